#include "KaMapActionEdit.h"

#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaException.h"
#include "KaGeometry.h"
#include "KaMapGraphicsView.h"
#include "KaPoint.h"
#include "KaRubberBand.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"

#include <algorithm>
#include <cmath>
#include <memory>

KaMapActionEdit::KaMapActionEdit(KaMapGraphicsView* view)
    : KaMapAction(view)
{
}

KaMapActionEdit::~KaMapActionEdit() = default;

KaRubberBand* KaMapActionEdit::createRubberBand(KaWkbTypes::GeometryType geometryType, bool alternativeBand)
{
    KaMapGraphicsView* view = mapView();
    if (!view)
        return nullptr;
    auto* band = new KaRubberBand(view, geometryType);
    QColor stroke = digitizingStrokeColor();
    if (alternativeBand) {
        stroke.setAlpha(100);
        band->setPenStyle(Qt::DashLine);
    }
    band->setStrokeColor(stroke);
    band->setStrokeWidth(digitizingStrokeWidth());
    band->setBrushColor(digitizingFillColor());
    return band;
}

QColor KaMapActionEdit::digitizingStrokeColor()
{
    return QColor(255, 0, 0, 200);
}

QColor KaMapActionEdit::digitizingFillColor()
{
    return QColor(255, 0, 0, 30);
}

int KaMapActionEdit::digitizingStrokeWidth()
{
    return 1;
}

double KaMapActionEdit::defaultZValue()
{
    return 0.0;
}

KaVectorLayer* KaMapActionEdit::currentVectorLayer() const
{
    KaMapGraphicsView* view = mapView();
    return view ? qobject_cast<KaVectorLayer*>(view->currentLayer()) : nullptr;
}

bool KaMapActionEdit::mapToLayerSRSChecked(KaLayer* layer, const KaPointXY& point, KaPointXY* out) const
{
    KaMapGraphicsView* view = mapView();
    KaPointXY result = point;
    const KaSpatialReference* viewSrs = view ? view->spatialReference() : nullptr;
    const KaSpatialReference* layerSrs = layer ? layer->spatialReference() : nullptr;
    bool ok = std::isfinite(point.x()) && std::isfinite(point.y());
    if (ok && viewSrs && layerSrs && !viewSrs->isNull() && !layerSrs->isNull() && !viewSrs->isSame(layerSrs)) {
        std::unique_ptr<KaCoordinateTransformation> ct(KaCoordinateTransformation::create(viewSrs, layerSrs));
        ok = ct != nullptr;
        if (ok) {
            try {
                result = ct->transform(point);
                // A point past the map system's edge comes back wrapped
                // (PROJ folds longitudes into +-180): the round trip
                // does not return to where the user clicked.
                const KaPointXY back = ct->transform(result, true);
                const double scale = std::max({1.0, std::fabs(point.x()), std::fabs(point.y())});
                ok = std::fabs(back.x() - point.x()) <= 1e-6 * scale && std::fabs(back.y() - point.y()) <= 1e-6 * scale;
            } catch (const KaException&) {
                ok = false;
            }
        }
    }
    ok = ok && std::isfinite(result.x()) && std::isfinite(result.y());
    if (ok && layerSrs && layerSrs->isGeographic())
        ok = std::fabs(result.x()) <= 180.0 && std::fabs(result.y()) <= 90.0;
    if (!ok) {
        KaCore::log(KaLogWarn, QStringLiteral("[Map tool]:the point (%1, %2) lies outside the valid area of layer "
                                              "'%3'; nothing is stored")
                                   .arg(point.x(), 0, 'g', 17)
                                   .arg(point.y(), 0, 'g', 17)
                                   .arg(layer ? layer->name() : QString()));
        return false;
    }
    if (out)
        *out = result;
    return true;
}

bool KaMapActionEdit::mapToLayerSRSChecked(KaLayer* layer, const KaPointLocator::Match& match, const KaPointXY& point,
                                           KaPointXY* out) const
{
    KaPointXY converted;
    if (!mapToLayerSRSChecked(layer, point, &converted))
        return false;
    KaVectorLayer* source = match.layer();
    const KaSpatialReference* own = layer ? layer->spatialReference() : nullptr;
    const KaSpatialReference* other = source ? source->spatialReference() : nullptr;
    const bool sameSystem = source && (static_cast<KaLayer*>(source) == layer || (own && other && own->isSame(other)));
    if (match.type() == KaPointLocator::Match::Vertex && point == match.point() && sameSystem) {
        std::unique_ptr<KaGeometry> geometry(source->geometry(match.featureID()));
        KaVertexId id;
        if (geometry && geometry->vertexIdFromIndex(match.vertexIndex(), id)) {
            const KaPoint vertex = geometry->vertexAt(id);
            // Only the vertex the conversion lands on, within rounding.
            const double scale = std::max({1.0, std::fabs(converted.x()), std::fabs(converted.y())});
            if (std::fabs(vertex.x() - converted.x()) <= 1e-9 * scale
                && std::fabs(vertex.y() - converted.y()) <= 1e-9 * scale)
                converted = KaPointXY(vertex.x(), vertex.y());
        }
    }
    if (out)
        *out = converted;
    return true;
}
