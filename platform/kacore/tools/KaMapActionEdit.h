#pragma once

#include "KaMapAction.h"
#include "KaPointLocator.h"
#include "KaWkbTypes.h"

#include <QColor>

class KaGeometry;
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

    // Why an edit does not go into its layer, for the one who tells the user.
    enum Refusal
    {
        // Its longitudes would span the date line (see foldIntoWorld).
        AcrossDateLine,
        // A point does not transform into the layer's system or lies outside
        // its valid area (past a pole).
        OutsideValidArea,
        // The layer refused the feature (its last error says why).
        LayerRefused
    };
    Q_ENUM(Refusal)

    // The map point in the layer's system as it lies on the map: a point
    // past the date line keeps the longitude the map shows it at, continued
    // past 180 (181 rather than -179), so the vertices of one drawing stay
    // together. False (and one log line) as for mapToLayerSRSChecked
    // otherwise. What is stored goes through foldIntoWorld first.
    bool mapToLayerSRSAsDrawn(KaLayer* layer, const KaPointXY& point, KaPointXY* out) const;
    bool mapToLayerSRSAsDrawn(KaLayer* layer, const KaPointLocator::Match& match, const KaPointXY& point,
                              KaPointXY* out) const;
    // For a layer in degrees: shifts geometry by whole turns of 360 so that
    // its longitudes lie within +-180, where the layer keeps them; a feature
    // drawn wholly past the date line goes in where the map's read-out puts
    // it. False, geometry unchanged, when no shift does: the feature spans
    // the date line, and stored vertex by vertex it would run round the
    // other side of the world. True for other layers.
    static bool foldIntoWorld(const KaLayer* layer, KaGeometry* geometry);

private:
    bool mapToLayer(KaLayer* layer, const KaPointXY& point, bool asDrawn, KaPointXY* out) const;
    bool snappedToLayer(KaLayer* layer, const KaPointLocator::Match& match, const KaPointXY& point, bool asDrawn,
                        KaPointXY* out) const;
};
