/*
 * Supplies what the feature renderers share: it keeps a copy of the definition given to
 * startRender, and draws a feature by asking the subclass for a symbol and passing the feature on
 * to it.
 */
#include "KaFeatureRenderer.h"

#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSymbol.h"

KaFeatureRenderer::KaFeatureRenderer(const QString& type)
    : m_type(type)
{
}

// Copies only the type: featureDefn() of the copy stays null until the copy gets a startRender of
// its own.
KaFeatureRenderer::KaFeatureRenderer(const KaFeatureRenderer& other)
    : m_type(other.m_type)
{
}

KaFeatureRenderer::~KaFeatureRenderer() = default;

void KaFeatureRenderer::startRender(KaRenderContext& context, const KaFeatureDefn& definition)
{
    m_definition.reset(new KaFeatureDefn(definition));
}

void KaFeatureRenderer::stopRender(KaRenderContext& context)
{
}

bool KaFeatureRenderer::renderFeature(const KaFeature& feature, KaRenderContext& context, int layer, bool selected,
                                      bool drawVertexMarker)
{
    KaSymbol* symbol = symbolForFeature(feature, context);
    if (!symbol)
        return false;
    return symbol->renderFeature(feature, context, layer, selected);
}

QSet<QString> KaFeatureRenderer::usedFieldNames(const KaRenderContext& context) const
{
    return QSet<QString>();
}

KaFeatureRenderer* KaFeatureRenderer::defaultRenderer(KaWkbTypes::GeometryType type)
{
    KaSymbol* symbol = KaSymbol::defaultSymbol(type);
    // The new renderer takes the symbol; the caller owns the renderer.
    return symbol ? new KaSingleSymbolRenderer(symbol) : nullptr;
}
