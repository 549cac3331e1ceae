#pragma once

#include "KaFeature.h"
#include "KaMapViewItem.h"

#include <QColor>

#include <memory>

class KaCoordinateTransformation;
class KaFeatureRenderer;
class KaLayer;
class KaSpatialReference;
class KaSymbol;

// A feature drawn over the map with its layer's symbol, recoloured. Works on
// its own clone of the layer's feature renderer, so nothing it changes there
// reaches the layer's drawing. GUI thread only.
class KACORE_EXPORT KaHighlight : public KaMapViewItem
{
    Q_OBJECT
public:
    // Copies the feature; layer (borrowed for the call) gives the renderer
    // and the reference system of the geometry.
    KaHighlight(KaMapGraphicsView* view, const KaFeature& feature, KaLayer* layer);
    ~KaHighlight() override;

    // Valid: every layer of the symbol, stroke and fill, is drawn in it;
    // invalid: the symbol's own colours stay.
    void setColor(const QColor& color);
    // Stroke colour of every symbol layer.
    void setSymbolColor(const QColor& color);
    // Fill colour of fill and marker layers.
    void setSymbolFillColor(const QColor& color);
    // Pixels added to stroke widths and marker sizes.
    void setSymbolBuffer(double pixels);

    void updatePosition() override;
    void paint(QPainter* painter) override;
    QRectF boundingRect() const override;

protected:
    virtual void beforeUpdateRenderer(KaFeatureRenderer* renderer);
    virtual void afterUpdateRenderer(KaFeatureRenderer* renderer);
    virtual void beforeUpdateSymbol(KaSymbol* symbol);
    virtual void afterUpdateSymbol(KaSymbol* symbol);

private:
    void applyLook(KaSymbol* symbol, const class KaRenderContext& context) const;

    KaFeature m_feature;
    std::unique_ptr<KaFeatureRenderer> m_renderer;
    KaSpatialReference* m_layerSrs = nullptr;
    QColor m_color;
    QColor m_symbolColor;
    QColor m_symbolFillColor;
    double m_buffer = 0;
};
