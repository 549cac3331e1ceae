#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaPointXY.h"
#include "KaRectangle.h"
#include "KaWkbTypes.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QSet>
#include <memory>

class KaFeature;
class KaGeometry;
class KaLayer;
class KaMapAction;
class KaMapViewManagerPrivate;
class KaMapWidget;
class QWidget;
class KaPoint;
class KaSpatialReference;
class KaVectorLayer;

// The one hub through which the program drives its map views: the views are
// registered under integer ids and every operation applies to all of them in
// ascending id order (the id of a widget is the id of its stored basemap
// state). Owns the temporary result layers "KaTempPoint", "KaTempLine" and
// "KaTempPolygon" that every view shows above the user's layers. Widgets stay
// owned by their Qt parents; a widget that is destroyed leaves the registry
// and the linked set by itself. GUI thread only.
class KACOREMODULE_EXPORT KaMapViewManager : public QObject
{
    Q_OBJECT
public:
    // The smallest scale denominator any zoom of the manager leaves a view at.
    static constexpr double kMinZoomScale = 2256.0;

    static KaMapViewManager* instance();
    ~KaMapViewManager() override;

    // A new map widget, registered under its id; null (and the widget deleted
    // later) when it got no stored state. Every view's layers are reset.
    KaMapWidget* createMapWidget(QWidget* parent);
    // A widget for the stored state statusId, registered under it; null when
    // the state is not valid or a widget already shows it.
    KaMapWidget* createMapWidget(int statusId, QWidget* parent);
    // A new registered view showing the widget's basemap, type, labels,
    // centre, scale and layers.
    KaMapWidget* cloneMapWidget(const KaMapWidget* widget);
    // Removes the entry; the widget itself is not deleted.
    void destroyMapView(int id);
    KaMapWidget* mapWidget(int id) const;
    // In ascending id order.
    QList<KaMapWidget*> views() const;
    KaPointXY center(int id) const;

    // Gives every view the layers followed by the three temporary layers.
    void setLayers(const QList<KaLayer*>& layers);
    bool removeLayer(KaLayer* layer);
    KaLayer* currentLayer() const;
    void setCurrentLayer(KaLayer* layer);
    void setCurrentFeature(KaVectorLayer* layer, qint64 fid);

    void setMapAction(KaMapAction* action, bool flag);
    void unsetMapAction(KaMapAction* action);
    void refresh();
    void setMapScale(double scale);
    // Views closer than scale are set to it; views farther out stay.
    void setMapMinScale(double scale);
    void setViewpointGeometry(const KaGeometry* geometry);

    // Each view shows the extent (given in srs, or in the view's own system
    // without one), with a margin of 5 % each side unless margin is false: a
    // saved extent comes back as it was.
    void zoomToExtent(const KaRectangle& extent, KaSpatialReference* srs, bool margin = true);
    void zoomToLayer(KaLayer* layer);
    void zoomToCurrentLayer();
    void zoomToSelected(KaLayer* layer);
    void zoomToSelected(const QList<KaLayer*>& layers);
    void zoomToFeature(KaVectorLayer* layer, qint64 fid);
    void zoomToFullEarthExtent();
    void translationalTo(const KaPointXY& point, KaSpatialReference* srs);
    void translationalTo(KaVectorLayer* layer, QList<qint64> fids);

    // Blinks the feature in every view; a feature without geometry is not
    // flashed. By id, a hidden feature flashes too.
    void flashFeature(KaVectorLayer* layer, const KaFeature& feature);
    void flashFeature(KaVectorLayer* layer, qint64 fid);

    void continueDrawing(KaVectorLayer* layer, qint64 fid);
    void reverseDrawing(KaVectorLayer* layer, qint64 fid);
    void startCreateFeature(KaVectorLayer* layer, KaWkbTypes::Type type);

    // Linked views follow each other's scale, extent and rotation.
    void linkView(KaMapWidget* widget);
    void linkViews(KaMapWidget* a, KaMapWidget* b);
    void linkViews(QSet<KaMapWidget*> widgets);
    QSet<KaMapWidget*> linkViews() const;
    void unlinkView(KaMapWidget* widget);
    void unlinkAllViews();

    // Temporary layers. createTempLayer lists a new memory layer (shown by no
    // view until the caller adds it); the three built-in ones are not listed.
    KaVectorLayer* createTempLayer(const QString& name, int wkbType, int epsg, const QString& fieldDefinition,
                                   bool createIndex);
    KaVectorLayer* findTempLayer(const QString& name) const;
    KaVectorLayer* findTempLayerViaId(const QString& id) const;
    void removeTempLayer(KaVectorLayer* layer);
    void destoryTempLayer(KaVectorLayer* layer);
    void clearTempPointLayer();
    // Search results: replace the points of "KaTempPoint" and show them.
    void locationPoint(const QString& name, const KaPoint& point);
    void locationPoints(const QList<QPair<QString, QPointF>>& points);
    KaVectorLayer* kaTempPointLayer() const;
    KaVectorLayer* kaTempLineLayer() const;
    KaVectorLayer* kaTempPolygonLayer() const;

signals:
    void SigCurrentLayerChanged(KaLayer* layer);
    void SigSetMapAction(KaMapAction* action, bool flag = false);
    void sigContinueDrawing(KaVectorLayer* layer, qint64 fid);
    void sigReverseDrawing(KaVectorLayer* layer, qint64 fid);
    void sigCurrentFeatureChanged(KaVectorLayer* layer, qint64 fid);
    void sigStartCreateFeature(KaVectorLayer* layer, KaWkbTypes::Type type);

private:
    KaMapViewManager();
    void applyMinScaleAndRefresh();
    void registerMapWidget(KaMapWidget* widget, int id);

    std::unique_ptr<KaMapViewManagerPrivate> d;
    friend class KaMapViewManagerPrivate;
};
