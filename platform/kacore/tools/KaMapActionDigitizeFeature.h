#pragma once

#include "KaMapActionCapture.h"
#include "KaWkbTypes.h"

#include <QVector>

#include <memory>

class KaFeature;
class KaGeometry;
class KaPoint;
class KaVectorLayer;

// Captures a new feature on the view's current layer: each left release
// while drawing adds the (snapped) point; a point is made at once, a line or
// polygon when isDrawingFinished() says so and enough points exist. The
// feature goes into the layer's edit buffer and addFeatureSucceeded()
// announces it; committing is the receiver's business.
class KACORE_EXPORT KaMapActionDigitizeFeature : public KaMapActionCapture
{
    Q_OBJECT
public:
    KaMapActionDigitizeFeature(KaMapGraphicsView* view, CaptureMode mode);
    ~KaMapActionDigitizeFeature() override;

    // Base: the current layer is a vector layer that can be edited.
    virtual bool isDrawing(KaMapMouseEvent* event);
    // Base: false.
    virtual bool isDrawingFinished(KaMapMouseEvent* event);
    void CADViewReleaseEvent(KaMapMouseEvent* event) override;
    // With save and enough points makes the feature; always stops capturing.
    void drawingLineOrPolygonCompleted(bool save);

signals:
    void addFeatureSucceeded(KaLayer* layer, const KaFeature& feature);
    // The drawing was complete but did not go into layer, for reason; the
    // tool has stopped capturing it.
    void addFeatureRefused(KaLayer* layer, KaMapActionEdit::Refusal reason);

protected:
    // Whether a feature of the kind this tool draws could go into layer: an
    // editable vector layer of that kind or of mixed kinds.
    bool takesDrawnKind(const KaLayer* layer) const;

private:
    // The captured points less each that repeats the one before it (and, for
    // a polygon, those that repeat its first point at the end).
    QVector<KaPointXY> distinctPoints() const;
    bool hasEnoughPoints() const;
    void makeFeature();
    // The captured points in the layer's system as drawn (snapped ones as
    // the vertex they snapped to); false when one cannot be transformed.
    bool pointsInLayer(KaVectorLayer* layer, QVector<KaPoint>* points);
    // A point, line or polygon of the points (a ring closed here), in a
    // multi-geometry of one part when multi.
    static std::unique_ptr<KaGeometry> makeGeometry(KaWkbTypes::GeometryType kind, const QVector<KaPoint>& points,
                                                    bool multi);

    // Captured points snapped to a vertex of a layer in the target layer's
    // system, with that vertex's own coordinates in the target layer.
    struct SnappedVertex
    {
        KaPointXY mapPoint;
        KaPointXY layerPoint;
        const KaLayer* layer;
    };
    QVector<SnappedVertex> m_snapped;
};
