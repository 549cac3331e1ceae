#pragma once

#include "KaSymbol.h"
#include "KaUnitTypes.h"

#include <QPointF>

// A symbol of marker layers, drawn at points.
class KACORE_EXPORT KaMarkerSymbol : public KaSymbol
{
public:
    explicit KaMarkerSymbol(const KaSymbolLayerList& layers = KaSymbolLayerList());

    // The largest layer size; setSize sets every marker layer's size.
    double size() const;
    void setSize(double size);
    KaUnitTypes::RenderUnit sizeUnit() const;
    void setSizeUnit(KaUnitTypes::RenderUnit unit);
    // The first layer's angle; setAngle rotates every layer.
    double angle() const;
    void setAngle(double angle);

    // Draws every enabled layer (or only the one at layerIndex) at a point in
    // painter coordinates.
    void renderPoint(const QPointF& point, KaRenderContext& context, int layerIndex = -1, bool selected = false);

    KaSymbol* clone() const override;

protected:
    void drawPreview(QPainter* painter, const QSize& size, KaRenderContext& context) override;
};
