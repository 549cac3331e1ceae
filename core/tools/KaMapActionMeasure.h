#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeature.h"
#include "KaFeatureID.h"
#include "KaMapActionAdvancedDigitizing.h"
#include "KaSnappingConfig.h"

#include <QCursor>
#include <QList>
#include <QMap>
#include <QPointer>

#include <memory>

class KaCoordinateTransformation;
class KaGeometry;
class KaMeasureBubble;
class KaRubberBand;
class KaSpatialReference;
class KaVectorLayer;
class KaVertexMarker;

// What the distance and area tools share: the user clicks vertices, a double
// click stores the measurement as a feature of a temporary memory layer, and
// the finished measurement stays on the map with its bands and label boxes
// until its delete button is clicked, which works whether the tool is active
// or not. Finished vertices can be dragged. The tool owns every item it
// draws; the layer is borrowed. GUI thread only.
class KACOREMODULE_EXPORT KaMapActionMeasure : public KaMapActionAdvancedDigitizing
{
    Q_OBJECT
public:
    ~KaMapActionMeasure() override;

    void viewMouseMoveEvent(KaMapMouseEvent* event) override;
    void viewMousePressEvent(KaMapMouseEvent* event) override;
    void viewMouseReleaseEvent(KaMapMouseEvent* event) override;
    void viewMouseDoubleClickEvent(KaMapMouseEvent* event) override;
    void activate() override;
    void deactivate() override;

    // Borrowed; null once the layer is gone.
    KaVectorLayer* layer() const { return m_layer.data(); }
    // Feature ids of the finished measurements, ascending.
    QList<qint64> measurementIds() const { return m_finished.keys(); }
    // Borrowed; null for an unknown id.
    KaRubberBand* measurementBand(qint64 id) const;
    KaMeasureBubble* measurementBubble(qint64 id) const;
    // The measurement being drawn.
    KaRubberBand* currentBand() const { return m_current.band; }
    KaRubberBand* currentVertexBand() const { return m_current.vertices; }
    KaMeasureBubble* currentBubble() const { return m_current.bubble; }

public slots:
    void slotCommittedFeaturesAdded(const QString& layerId, const QList<KaFeature>& features);
    void slotMouseClicked(KaMapMouseEvent* event);
    void slotMouseMoved(KaMapMouseEvent* event);

protected:
    KaMapActionMeasure(KaMapGraphicsView* view, KaVectorLayer* layer);

    enum FinishResult
    {
        Stored,
        // Not a measurement worth storing: nothing was tried.
        Refused,
        // The layer did not take it.
        Failed
    };

    struct Items
    {
        KaRubberBand* band = nullptr;
        KaRubberBand* vertices = nullptr;
        KaMeasureBubble* bubble = nullptr;
    };

    // Subclass constructors call this once their virtuals can run.
    void createItems();
    KaRubberBand* createVertexBand();
    KaRubberBand* editBand() const { return m_editBand; }

    virtual KaRubberBand* createMeasureBand() = 0;
    virtual KaRubberBand* createEditBand() = 0;
    virtual KaMeasureBubble* createBubble() = 0;
    // Band vertices (the following point included) below which a
    // deactivation drops the measurement.
    virtual int keptVertexCount() const = 0;
    // The feature to store from the current band; false when the band does
    // not make a measurement worth storing.
    virtual bool buildFeature(KaFeature& feature) = 0;
    // Takes the geometry (view coordinates), brings it into the layer's
    // system and gives it to the feature; false (and one log line) when it
    // does not come out finite.
    bool buildGeometry(KaFeature& feature, KaGeometry* geometry);
    // The edit band's preview at the start of a drag of vertex `index`
    // (returns the index of the vertex that is dragged) and on a move.
    virtual int startDragPreview(const Items& items, int index, const KaPointXY& point) = 0;
    virtual void moveDragPreview(const KaPointXY& point) = 0;
    virtual bool filtersRelease() const = 0;
    virtual QString addMacroName() const = 0;
    virtual QString deleteMacroName() const = 0;
    virtual QString storeFailedText() const = 0;
    virtual QString deleteFailedText() const = 0;
    virtual QString moveFailedText() const = 0;
    virtual bool tracesEvents() const = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool saveFeature(KaFeature& feature);
    bool deleteMeasurement(qint64 id);
    bool moveMeasurementVertex(const KaPointXY& layerPoint, qint64 id, int index);
    qint64 measurementAt(const KaPointXY& mapPoint) const;
    // Stores the band as a double click does.
    FinishResult finishMeasurement();
    void removeMeasurement(qint64 id);
    void clearCurrent();
    void deleteItems(Items& items);
    void viewSRSChanged();
    void transformItems(Items& items, const KaCoordinateTransformation& transform, double period);
    void setHover(qint64 id);
    void clearHover(const QCursor& restore);
    bool commitLayerEdit(bool edited, const QString& failureText);

    QPointer<KaVectorLayer> m_layer;
    bool m_dragging = false;
    bool m_deletePressed = false;
    bool m_hovering = false;
    bool m_hoveringInactive = false;
    bool m_wasActivated = false;
    int m_dragIndex = -1;
    qint64 m_hoveredId = KA_NULL_FID;
    qint64 m_dragId = KA_NULL_FID;
    // The measurement whose delete button took the press: a release deletes
    // only that one, never another button the pointer was dragged onto.
    qint64 m_pressedId = KA_NULL_FID;
    qint64 m_inactivePressedId = KA_NULL_FID;
    Items m_current;
    KaVertexMarker* m_marker = nullptr;
    KaRubberBand* m_editBand = nullptr;
    std::unique_ptr<KaSpatialReference> m_itemSRS;
    QMap<qint64, Items> m_finished;
    QCursor m_savedCursor;
    KaSnappingConfig m_savedSnapping;
};
