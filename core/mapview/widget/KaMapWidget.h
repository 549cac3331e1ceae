#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLevelOfDetail.h"
#include "KaMapViewStatus.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QWidget>

class KaFeature;
class KaFeatureFlash;
class KaLayer;
class KaMapGraphicsView;
class KaMapMouseEvent;
class KaMapStatusBar;
class KaMapSwitchWidget;
class KaSearchBar;
class KaSpatialReference;
class KaVectorLayer;
class QTimer;
class QToolButton;

// One map view of the program: the map canvas with the status bar, the
// basemap button and switcher and the search bar floating over it. The
// basemap picked in the switcher becomes web tile layers under the user's
// layers; every tile layer built stays cached per (map id, type), so switching
// back reuses it and its tiles. Tile layers of a user map source that changed
// or was removed leave the view and memory only after the view's next
// finished render, since render threads may still read them. Created and
// registered by KaMapViewManager. GUI thread only.
class KACOREMODULE_EXPORT KaMapWidget : public QWidget
{
    Q_OBJECT
public:
    ~KaMapWidget() override;

    // The id of the view's stored basemap state; -1 without one.
    int id() const;
    KaMapGraphicsView* view() const;
    KaMapSwitchWidget* switchWidget() const;
    // Basemap (and, with labels on, label) tile layers first, then these.
    void setLayers(const QList<KaLayer*>& layers);
    // The feature must have a geometry.
    void flashFeature(KaVectorLayer* layer, const KaFeature& feature);
    // Every tile layer this widget built (basemap and label layers).
    QList<KaLayer*> tileLayers() const;
    // Receives the drag and drop events of the map as KaDragEvent.
    void attachDragWidget(QWidget* widget);

protected:
    void slotMapChanged(int mapId, int type);
    void slotLabelChanged(bool visible);
    void slotCustomMapChange(int mapId);
    void slotOnViewRenderFinished();
    void slotTileNoImageTipSwitch();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class KaMapViewManager;
    friend class KaMapViewTestSeam;
    explicit KaMapWidget(QWidget* parent = nullptr);
    KaMapWidget(KaMapViewStatus status, QWidget* parent);

    void createView();
    void setUpSearchBar();
    void forwardDragEvent(QEvent* event);
    void updateScale(double scale);
    void updateMousePosition(KaMapMouseEvent* event);
    void placeStatusBar();
    void placeSwitcher();
    void showSwitcher();
    KaLayer* cachedOrNewLayer(QMap<int, QMap<int, KaLayer*>>& cache, int mapId, int type, bool label);

    // Tiling of the basemap layer; none without a tiled basemap layer.
    QList<KaLevelOfDetail> imageLayerLevelsOfDetail() const;
    int imageLayerTileWidth() const;
    int mapLevel(double resolution) const;
    double mapLevelScale(int level) const;
    // The fractional tiling level of a scale denominator.
    double levelOfScale(double scale) const;

    KaMapGraphicsView* m_view = nullptr;
    KaMapStatusBar* m_statusBar = nullptr;
    QToolButton* m_switchButton = nullptr;
    KaMapSwitchWidget* m_switcher = nullptr;
    KaSearchBar* m_searchBar = nullptr;
    KaLayer* m_basemapLayer = nullptr;
    KaLayer* m_labelLayer = nullptr;
    QPointer<QWidget> m_dragWidget;
    KaSpatialReference* m_srs = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QMap<int, QMap<int, KaLayer*>> m_basemapCache;
    QMap<int, QMap<int, KaLayer*>> m_labelCache;
    mutable QMutex m_releaseLock;
    QList<KaLayer*> m_pendingRelease;
    bool m_restrictionNoticeBusy = false;
    KaFeatureFlash* m_flasher = nullptr;
};
