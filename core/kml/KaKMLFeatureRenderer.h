#pragma once
#include "KaCoreModuleGlobal.h"
#include "KaFeatureRenderer.h"
#include "KaUnitTypes.h"
#include <QColor>

class KaFillSymbol;
class KaLineSymbol;
class KaMarkerSymbol;

// Draws KML features: points with one fixed two-shape marker, lines and
// polygons with the colours of each feature's KML style. Owns its three
// working symbols and recolours them per feature: not thread-safe, a layer
// renderer draws with its own clone.
class KACOREMODULE_EXPORT KaKMLFeatureRenderer : public KaFeatureRenderer
{
public:
    // The text is not used: the type is always "KaKMLFeatureRenderer".
    explicit KaKMLFeatureRenderer(const QString& text = QString());
    ~KaKMLFeatureRenderer() override;

    KaSymbol* symbolForFeature(const KaFeature& feature, KaRenderContext& context) override;
    void startRender(KaRenderContext& context, const KaFeatureDefn& definition) override;
    // Collections are drawn part by part; false at the first part not drawn.
    bool renderFeature(const KaFeature& feature, KaRenderContext& context, int layer = -1, bool selected = false,
                       bool drawVertexMarker = false) override;
    void stopRender(KaRenderContext& context) override;
    QSet<QString> usedFieldNames(const KaRenderContext& context) const override;
    // A fresh renderer with its own symbols, for one render pass.
    KaFeatureRenderer* clone() const override;
    int capabilities() const override { return Filter; }
    KaSymbolList symbols(KaRenderContext& context) const override;

    // What a line or polygon without a style of its kind is drawn with.
    static QColor defaultLineColor() { return QColor(255, 255, 0); }
    static QColor defaultFillColor() { return QColor(0, 0, 255); }

private:
    KaFillSymbol* m_fillSymbol;
    KaLineSymbol* m_lineSymbol;
    KaMarkerSymbol* m_markerSymbol;
    double m_defaultLineWidth;
    KaUnitTypes::RenderUnit m_defaultLineUnit;
};
