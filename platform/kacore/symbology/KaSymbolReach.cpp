#include "KaSymbolReach.h"

#include "KaFillSymbolLayer.h"
#include "KaLineSymbolLayer.h"
#include "KaMapToPixel.h"
#include "KaMarkerSymbolLayer.h"
#include "KaRenderContext.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSymbol.h"

#include <QtMath>
#include <cmath>
#include <limits>

namespace
{
// A miter join reaches up to QPen's miter limit (2, in pen widths) from its
// vertex; a square cap half the width along the line and half across it,
// which is half the width times the square root of 2 at 45 degrees.
const double kMiterReach = 2.0;
const double kSquareCapReach = M_SQRT1_2;

double strokeReach(double width, Qt::PenJoinStyle join, Qt::PenCapStyle cap)
{
    // A width of 0 draws a hairline of one pixel.
    width = qMax(width, 1.0);
    if (join == Qt::MiterJoin || join == Qt::SvgMiterJoin)
        return kMiterReach * width;
    return (cap == Qt::SquareCap ? kSquareCapReach : 0.5) * width;
}

double markerReach(const KaMarkerSymbolLayer* layer, const KaRenderContext& context)
{
    const QRectF bounds = layer->bounds(QPointF(0, 0), context);
    if (!bounds.isValid())
        return 0;
    return qMax(qMax(-bounds.left(), bounds.right()), qMax(-bounds.top(), bounds.bottom()));
}

double lineReach(const KaLineSymbolLayer* layer, const KaRenderContext& context)
{
    const double width = context.convertToPainterUnits(layer->width(), layer->widthUnit());
    if (const auto* simple = dynamic_cast<const KaSimpleLineSymbolLayer*>(layer))
        return strokeReach(width, simple->penJoinStyle(), simple->penCapStyle());
    return strokeReach(width, Qt::MiterJoin, Qt::SquareCap);
}

double fillReach(const KaFillSymbolLayer* layer, const KaRenderContext& context)
{
    const auto* simple = dynamic_cast<const KaSimpleFillSymbolLayer*>(layer);
    if (!simple)
        return std::numeric_limits<double>::infinity();
    const double offset = qMax(std::abs(context.convertToPainterUnits(simple->offset().x(), simple->offsetUnit())),
                               std::abs(context.convertToPainterUnits(simple->offset().y(), simple->offsetUnit())));
    if (simple->strokeStyle() == Qt::NoPen)
        return offset;
    const double width = context.convertToPainterUnits(simple->strokeWidth(), simple->strokeWidthUnit());
    return offset + strokeReach(width, simple->penJoinStyle(), simple->penCapStyle());
}

// Map units this many pixels each make constants in pixels (an outline's
// antialiasing, a hairline's width) vanish beside the map-unit sizes.
const double kPixelsPerMapUnit = 1e6;

// A context in which only one kind of unit has a size: resolution-bound
// units at 96 dpi with map units of next to no size, or map units of
// kPixelsPerMapUnit pixels each with resolution-bound units of next to none.
KaRenderContext contextSizingOnly(bool mapUnits)
{
    KaRenderContext context;
    context.setOutputDpi(mapUnits ? 1e-9 : 96.0);
    context.setMapToPixel(KaMapToPixel(mapUnits ? 1 / kPixelsPerMapUnit : 1e12, KaPointXY(0, 0), 1, 1));
    return context;
}
}

double KaSymbolReach::ofSymbol(const KaSymbol* symbol, const KaRenderContext& context)
{
    if (!symbol)
        return 0;
    double reach = 0;
    for (const KaSymbolLayer* layer : symbol->symbolLayers()) {
        if (!layer || !layer->enabled())
            continue;
        double own = std::numeric_limits<double>::infinity();
        if (const auto* marker = dynamic_cast<const KaMarkerSymbolLayer*>(layer))
            own = markerReach(marker, context);
        else if (const auto* line = dynamic_cast<const KaLineSymbolLayer*>(layer))
            own = lineReach(line, context);
        else if (const auto* fill = dynamic_cast<const KaFillSymbolLayer*>(layer))
            own = fillReach(fill, context);
        // NaN from a broken size counts as unknown.
        reach = std::isnan(own) ? std::numeric_limits<double>::infinity() : qMax(reach, own);
    }
    return reach;
}

double KaSymbolReach::ofSymbols(const QList<KaSymbol*>& symbols, const KaRenderContext& context)
{
    double reach = 0;
    for (const KaSymbol* symbol : symbols)
        reach = qMax(reach, ofSymbol(symbol, context));
    return reach;
}

KaSymbolReach::Bound KaSymbolReach::boundOf(const KaSymbol* symbol)
{
    Bound bound;
    bound.pixelsAt96Dpi = ofSymbol(symbol, contextSizingOnly(false));
    bound.mapUnits = ofSymbol(symbol, contextSizingOnly(true)) / kPixelsPerMapUnit;
    return bound;
}

double KaSymbolReach::Bound::inPainterPixels(const KaRenderContext& context) const
{
    const double mapUnitsPerPixel = context.mapUnitsPerPixel();
    // Map units fall back to pixels without a map scale, as symbols do.
    const double fromMapUnits =
        mapUnits <= 0 ? 0 : (mapUnitsPerPixel > 0 ? mapUnits / mapUnitsPerPixel : mapUnits * context.outputDpi() / 96);
    return pixelsAt96Dpi * context.outputDpi() / 96 + fromMapUnits;
}

void KaSymbolReach::Bound::unite(const Bound& other)
{
    pixelsAt96Dpi = qMax(pixelsAt96Dpi, other.pixelsAt96Dpi);
    mapUnits = qMax(mapUnits, other.mapUnits);
}
