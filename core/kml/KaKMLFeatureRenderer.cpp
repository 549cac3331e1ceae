/*
 * Draws KML features with three symbols made once in the constructor. startRender() must come
 * before any drawing and stopRender() after it; in between, symbolForFeature() picks a symbol by
 * geometry type and, for lines and polygons, sets it to the feature's style. renderFeature()
 * splits the collection of a mixed-geometry node and passes everything else to the base class
 * whole. The symbols are shared state: what is set for one feature holds until a later call
 * changes it.
 */
#include "KaKMLFeatureRenderer.h"
#include "KaFeature.h"
#include "KaFillSymbol.h"
#include "KaGeometry.h"
#include "KaLineSymbol.h"
#include "KaMapping.h"
#include "KaMarkerSymbol.h"
#include "KaMultiGeometryFeature.h"
#include "KaMultiGeometryFeatureRenderer.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"

namespace
{
KaSimpleMarkerSymbolLayer* markerLayer(const QColor& color, double size,
                                       KaSimpleMarkerSymbolLayerBase::MarkerShape shape)
{
    // The setters below replace the shape and size passed here. The size is in pixels, so the
    // marker does not grow or shrink with the map scale.
    auto* layer = new KaSimpleMarkerSymbolLayer(
        KaSimpleMarkerSymbolLayerBase::Circle, KaMapping::DEFAULT_SYMBOL_POINT_SIZE, 0, KaMapping::DEFAULT_SCALE_METHOD,
        QColor(255, 0, 0, 255), QColor(0, 38, 97, 255), Qt::BevelJoin);
    layer->setColor(color);
    layer->setSize(size);
    layer->setShape(shape);
    layer->setSizeUnit(KaUnitTypes::RenderPixels);
    return layer;
}
}

KaKMLFeatureRenderer::KaKMLFeatureRenderer(const QString&)
    : KaFeatureRenderer(QStringLiteral("KaKMLFeatureRenderer"))
    , m_fillSymbol(new KaFillSymbol(KaSymbolLayerList()))
    , m_lineSymbol(new KaLineSymbol(KaSymbolLayerList()))
    , m_markerSymbol(new KaMarkerSymbol(KaSymbolLayerList()))
{
    // A green pin with a smaller red circle drawn over it.
    m_markerSymbol->appendSymbolLayer(markerLayer(QColor(0, 255, 0), 25, KaSimpleMarkerSymbolLayerBase::Pin));
    m_markerSymbol->appendSymbolLayer(markerLayer(QColor(255, 0, 0), 10, KaSimpleMarkerSymbolLayerBase::Circle));
    // Symbols without layers draw nothing in the core library: one simple
    // layer each, recoloured per feature.
    m_lineSymbol->appendSymbolLayer(new KaSimpleLineSymbolLayer(defaultLineColor()));
    m_fillSymbol->appendSymbolLayer(new KaSimpleFillSymbolLayer(defaultFillColor()));
    // Read before any feature changes the symbol: symbolForFeature() puts these back for a line
    // without a line style.
    m_defaultLineWidth = m_lineSymbol->width();
    m_defaultLineUnit = m_lineSymbol->widthUnit();
}

KaKMLFeatureRenderer::~KaKMLFeatureRenderer()
{
    delete m_fillSymbol;
    delete m_lineSymbol;
    delete m_markerSymbol;
}

KaFeatureRenderer* KaKMLFeatureRenderer::clone() const
{
    return new KaKMLFeatureRenderer();
}

KaSymbolList KaKMLFeatureRenderer::symbols(KaRenderContext&) const
{
    return {m_markerSymbol, m_lineSymbol, m_fillSymbol};
}

QSet<QString> KaKMLFeatureRenderer::usedFieldNames(const KaRenderContext&) const
{
    // Colours come from the node's style, not from attributes, so no field has to be loaded for
    // drawing.
    return QSet<QString>();
}

void KaKMLFeatureRenderer::startRender(KaRenderContext& context, const KaFeatureDefn& definition)
{
    // All three symbols are started because the geometry types to come are not known yet. The base
    // class starts first and, in stopRender(), stops last.
    KaFeatureRenderer::startRender(context, definition);
    m_markerSymbol->startRender(context, definition);
    m_lineSymbol->startRender(context, definition);
    m_fillSymbol->startRender(context, definition);
}

void KaKMLFeatureRenderer::stopRender(KaRenderContext& context)
{
    // Each symbol started above is stopped, or the painter keeps its saved
    // states past the draw.
    m_markerSymbol->stopRender(context);
    m_lineSymbol->stopRender(context);
    m_fillSymbol->stopRender(context);
    KaFeatureRenderer::stopRender(context);
}

// Returns one of the renderer's own symbols, not a new one, so it must be used before the next
// feature is asked for. Null means no symbol: the feature has no geometry or one of another type.
KaSymbol* KaKMLFeatureRenderer::symbolForFeature(const KaFeature& feature, KaRenderContext&)
{
    if (!feature.hasGeometry())
        return nullptr;
    const auto* node = dynamic_cast<const KaMultiGeometryFeature*>(&feature);
    // Static, so the reference below stays valid. A plain KaFeature carries no KML style and ends
    // up with the default colours.
    static const KaStyleContext::KaStyleContent kEmptyStyle;
    const KaStyleContext::KaStyleContent& style = node ? node->GetStyleContent() : kEmptyStyle;
    switch (feature.geometry()->geometryType()) {
    case KaWkbTypes::PointGeometry:
        return m_markerSymbol;
    case KaWkbTypes::LineGeometry:
        // A line without a line style gets the defaults back, never the
        // colour of the line drawn before it.
        if (const auto* line = style.GetSymbol<KaStyleContext::KaLineSymbolContent>()) {
            const KaStyleContext::KaStrokeContent& stroke = line->Stroke().get();
            m_lineSymbol->setColor(stroke.Color);
            m_lineSymbol->setWidth(stroke.Width().get());
            m_lineSymbol->setWidthUnit(stroke.WidthUnits().get());
        } else {
            m_lineSymbol->setColor(defaultLineColor());
            m_lineSymbol->setWidth(m_defaultLineWidth);
            m_lineSymbol->setWidthUnit(m_defaultLineUnit);
        }
        return m_lineSymbol;
    case KaWkbTypes::PolygonGeometry:
        if (const auto* polygon = style.GetSymbol<KaStyleContext::KaPolygonSymbolContent>())
            m_fillSymbol->setColor(polygon->Fill().get().Color);
        else
            m_fillSymbol->setColor(defaultFillColor());
        return m_fillSymbol;
    default:
        return nullptr;
    }
}

bool KaKMLFeatureRenderer::renderFeature(const KaFeature& feature, KaRenderContext& context, int layer, bool selected,
                                         bool drawVertexMarker)
{
    const auto* node = dynamic_cast<const KaMultiGeometryFeature*>(&feature);
    // Only a collection on a mixed-geometry node is split; a plain KaFeature goes to the base
    // class even when it holds a collection.
    if (!node || !feature.hasGeometry() || feature.geometry()->wkbType() != KaWkbTypes::GeometryCollection)
        return KaFeatureRenderer::renderFeature(feature, context, layer, selected, drawVertexMarker);
    for (const KaMultiGeometryFeature& part : KaMultiGeometryFeatureRenderer::splitFeature(*node)) {
        if (!KaFeatureRenderer::renderFeature(part, context, layer, selected, drawVertexMarker))
            return false;
    }
    // A collection that splits into no parts also counts as drawn.
    return true;
}
