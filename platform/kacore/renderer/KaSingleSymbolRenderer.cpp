/*
 * Draws features with one owned symbol: startRender and stopRender pass through to it,
 * symbolForFeature hands it out whatever the feature holds, and clone copies it deep.
 */
#include "KaSingleSymbolRenderer.h"

#include "KaSymbol.h"

KaSingleSymbolRenderer::KaSingleSymbolRenderer(KaSymbol* symbol)
    : KaFeatureRenderer(QStringLiteral("singleSymbol"))
    , m_symbol(symbol)
{
}

KaSingleSymbolRenderer::KaSingleSymbolRenderer(const KaSingleSymbolRenderer& other)
    : KaFeatureRenderer(other)
    , m_symbol(other.m_symbol ? other.m_symbol->clone() : nullptr)
{
}

KaSingleSymbolRenderer::~KaSingleSymbolRenderer() = default;

void KaSingleSymbolRenderer::setSymbol(KaSymbol* symbol)
{
    // Resetting to the pointer already held would delete the symbol and leave a dangling pointer.
    if (symbol != m_symbol.get())
        m_symbol.reset(symbol);
}

KaSymbol* KaSingleSymbolRenderer::symbolForFeature(const KaFeature& feature, KaRenderContext& context)
{
    return m_symbol.get();
}

void KaSingleSymbolRenderer::startRender(KaRenderContext& context, const KaFeatureDefn& definition)
{
    KaFeatureRenderer::startRender(context, definition);
    if (m_symbol)
        m_symbol->startRender(context, definition);
}

void KaSingleSymbolRenderer::stopRender(KaRenderContext& context)
{
    if (m_symbol)
        m_symbol->stopRender(context);
    // Stops in the reverse order of startRender: the symbol first, then the base.
    KaFeatureRenderer::stopRender(context);
}

KaSymbolList KaSingleSymbolRenderer::symbols(KaRenderContext& context) const
{
    // Without a symbol the list is empty rather than holding a null entry.
    return m_symbol ? KaSymbolList{m_symbol.get()} : KaSymbolList();
}

KaFeatureRenderer* KaSingleSymbolRenderer::clone() const
{
    return new KaSingleSymbolRenderer(*this);
}
