#pragma once

#include "KaCoreGlobal.h"
#include "KaMapRendererJob.h"
#include "KaMapSettings.h"
#include "KaMapToPixel.h"
#include "KaRectangle.h"
#include "KaUnitTypes.h"

#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>

class KaGeometry;
class KaLayer;
class KaSpatialReference;

// The map state of a view and its rendering: layers, reference system,
// extent, scale and rotation, navigation, render jobs and the map image.
// Tools, events and items live in the subclass KaMapGraphicsView.
//
// The scene is pinned to the viewport: scene coordinates are viewport
// pixels, so items are placed in pixels. The rendered map is drawn in
// drawBackground(); while a new render runs, the last image is shown moved
// and scaled to the current extent.
//
// For subclasses:
// - extentChangedInternally() is called after every change of extent,
//   scale, rotation, viewport size or reference system, before the change
//   signals go out; items are repositioned (updatePosition()) there.
// - setRenderingSuspended(true) keeps extent changes from starting renders
//   (the last image follows them as a preview), e.g. during a live pan;
//   setRenderingSuspended(false) refreshes once if anything changed.
// - drawBackground() may be extended; call the base to get the map image.
//
// GUI thread only. Change signals fire only on a real change (extents
// compared with a relative tolerance of 1e-12).
class KACORE_EXPORT KaMapView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit KaMapView(QWidget* parent = nullptr);
    ~KaMapView() override;

    void setBackground(const QColor& color);
    QColor background() const { return m_settings.backgroundColor(); }

    // Drawing order, first = bottom; not owned. A layer that is deleted
    // leaves the list by itself.
    QList<KaLayer*> layers() const { return m_settings.layers(); }
    void setLayers(const QList<KaLayer*>& layers);
    // True when the layer is no longer in the list (also when it never was).
    bool removeLayer(KaLayer* layer);
    KaLayer* currentLayer() const { return m_currentLayer; }
    void setCurrentLayer(KaLayer* layer);

    // Borrowed; null until one is set.
    KaSpatialReference* spatialReference() const { return m_settings.destinationSrs(); }
    // Copies; the numeric extent stays as it is (the caller transforms it).
    void setSpatialReference(const KaSpatialReference* srs);

    // The visible extent (view SRS, without rotation).
    KaRectangle extent() const { return m_settings.extent(); }
    // Fits the rectangle into the viewport with the aspect kept.
    void setExtent(const KaRectangle& extent);
    KaPointXY center() const { return m_settings.center(); }
    void setCenter(const KaPointXY& center);
    double mapScale() const { return m_settings.scale(); }
    // Around the centre.
    void setMapScale(double scale);
    double mapUnitsPerPixel() const { return m_settings.mapUnitsPerPixel(); }
    KaUnitTypes::DistanceUnit mapUnits() const { return m_settings.mapUnits(); }
    double mapRotation() const { return m_settings.rotation(); }
    void setMapRotation(double degrees);
    const KaMapSettings& mapSettings() const { return m_settings; }
    const KaMapToPixel& mapToPixel() const { return m_settings.mapToPixel(); }

    // Margin: 5 % added on each side. A degenerate rectangle only centres.
    void zoomToExtent(const KaRectangle& extent, bool margin = false);
    // The layer's extent transformed to the view's system.
    // Margin for features (here and for the selection): 5 %, and at least
    // kSymbolRoom pixels once the view has its size, for their markers.
    void zoomToLayer(KaLayer* layer, bool margin = false);
    static constexpr int kSymbolRoom = 40;
    // The extent of the selected features; nothing happens when none is.
    void zoomToSelected(KaLayer* layer);
    void zoomToSelected(const QList<KaLayer*>& layers);
    // Frames the geometry's envelope with a 5 % margin; a point only
    // centres. The geometry's reference-system tag is transformed to the
    // view's; an untagged geometry is in the view's system.
    void setViewpointGeometry(const KaGeometry* geometry);
    void setViewpointCenter(const KaPointXY& center);

    // Coalesced; starts a render job.
    void refresh();
    // Starts at once the refresh of every view that has one waiting, rather
    // than when the event loop comes round: a caller with long work left on
    // the GUI thread lets the render threads draw meanwhile.
    static void startWaitingRefreshes();
    void setCachingEnabled(bool enabled);
    bool isCachingEnabled() const { return m_cachingEnabled; }
    bool isRendering() const;
    // The last completed map image (device pixels).
    QImage renderedImage() const { return m_image; }
    // Label rectangles (viewport pixels) of the last completed render.
    QVector<QRectF> placedLabelRects() const { return m_labelRects; }
    // The labels of the last completed render, with their runs of text as
    // drawn (painter pixels).
    QVector<KaPlacedLabel> placedLabels() const { return m_labels; }

signals:
    void layersChanged();
    void currentLayerChanged(KaLayer* layer);
    void SRSChanged();
    void scaleChanged(double scale);
    void extentsChanged();
    void rotationChanged();
    void renderStarting();
    void renderFinished();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // After every change of extent, scale, rotation, size or system, before
    // the change signals; subclasses reposition their items here.
    virtual void extentChangedInternally() {}
    void setRenderingSuspended(bool suspended);
    bool isRenderingSuspended() const { return m_renderingSuspended; }

private:
    // The extent with the feature margin; null when the view has no size yet.
    KaRectangle withSymbolRoom(const KaRectangle& extent) const;
    void zoomToFeatures(const KaRectangle& extent, bool margin);
    void applySettings(const KaMapSettings& next);
    void scheduleRefresh();
    void startRender();
    void jobFinished();
    void cancelJob();
    void layerWillBeDeleted();
    void layerRepaintRequested(bool deferred);
    void invalidateLayer(const QString& layerId);
    void connectLayer(KaLayer* layer);
    void disconnectLayer(KaLayer* layer);
    KaRectangle layerExtentInView(KaLayer* layer, const KaRectangle& extent) const;
    void retireLayer(KaLayer* layer);
    void dropRetired(const QString& layerId);
    void clearRetired();

    KaMapSettings m_settings;
    KaLayer* m_currentLayer = nullptr;
    bool m_cachingEnabled = true;
    bool m_renderingSuspended = false;
    bool m_refreshPending = false;
    bool m_hadSize = false;
    QTimer m_refreshTimer;

    KaMapRendererJob* m_job = nullptr;
    QImage m_image;
    KaMapSettings m_imageSettings;
    QVector<QRectF> m_labelRects;
    QVector<KaPlacedLabel> m_labels;
    // Layer images and labels of the last completed render, valid for
    // m_cacheSettings.
    KaMapRendererJob::LayerCache m_cache;
    KaMapSettings m_cacheSettings;
    // Layers changed while a job ran: that job's images of them are stale.
    QSet<QString> m_invalidatedDuringJob;
    // Images of layers that recently left the list, valid for
    // m_retiredSettings, so a layer put back (a basemap switched back to) is
    // not drawn again. The layers stay connected while they are kept here.
    KaMapRendererJob::LayerCache m_retired;
    QHash<QString, KaLayer*> m_retiredLayers;
    QList<QString> m_retiredOrder;
    KaMapSettings m_retiredSettings;
    // An extent asked for before the viewport had its real size.
    KaRectangle m_pendingExtent;
};
