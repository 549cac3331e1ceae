#pragma once

#include "KaMapAction.h"
#include "KaPointLocator.h"
#include "KaWkbTypes.h"

#include <QColor>

class KaRubberBand;
class KaVectorLayer;

// Base of the tools that edit layers: rubber bands in the digitizing look
// and the layer the edits go to.
class KACORE_EXPORT KaMapActionEdit : public KaMapAction
{
    Q_OBJECT
public:
    explicit KaMapActionEdit(KaMapGraphicsView* view);
    ~KaMapActionEdit() override;

    // New band on the tool's view (the caller owns it): red, width 1, light
    // red fill; the alternative band is dashed and paler.
    KaRubberBand* createRubberBand(KaWkbTypes::GeometryType geometryType, bool alternativeBand = false);
    static QColor digitizingStrokeColor();
    static QColor digitizingFillColor();
    static int digitizingStrokeWidth();
    static double defaultZValue();
    // The view's current layer when it is a vector layer, else null.
    KaVectorLayer* currentVectorLayer() const;

    // The map point in the layer's system; false (and one log line) when it
    // cannot be transformed or lies outside the layer system's valid area,
    // so no edit ever stores an infinite or wrapped-around coordinate.
    bool mapToLayerSRSChecked(KaLayer* layer, const KaPointXY& point, KaPointXY* out) const;
    // The same for a snapped point: a snap to a vertex of a layer in the
    // layer's own system gives that vertex's stored coordinates, so the two
    // features share the vertex exactly (the trip through the map's system
    // can round the last digit, and the features would not touch).
    bool mapToLayerSRSChecked(KaLayer* layer, const KaPointLocator::Match& match, const KaPointXY& point,
                              KaPointXY* out) const;
};
