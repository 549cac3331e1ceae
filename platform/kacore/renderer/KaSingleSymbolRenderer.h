#pragma once

#include "KaFeatureRenderer.h"

// Draws every feature with one symbol, which it owns.
class KACORE_EXPORT KaSingleSymbolRenderer : public KaFeatureRenderer
{
public:
    // Takes the symbol.
    explicit KaSingleSymbolRenderer(KaSymbol* symbol);
    KaSingleSymbolRenderer(const KaSingleSymbolRenderer& other);
    ~KaSingleSymbolRenderer() override;

    // Both borrowed.
    KaSymbol* symbol() const { return m_symbol.get(); }
    KaSymbol* symbolRef() const { return m_symbol.get(); }
    // Takes the symbol and deletes the old one.
    void setSymbol(KaSymbol* symbol);

    KaSymbol* symbolForFeature(const KaFeature& feature, KaRenderContext& context) override;
    void startRender(KaRenderContext& context, const KaFeatureDefn& definition) override;
    void stopRender(KaRenderContext& context) override;
    KaSymbolList symbols(KaRenderContext& context) const override;
    KaFeatureRenderer* clone() const override;

private:
    std::unique_ptr<KaSymbol> m_symbol;
};
