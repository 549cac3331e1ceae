#pragma once

#include "KaSymbol.h"
#include "KaUnitTypes.h"

#include <QPolygonF>

// A symbol of line layers, drawn along polylines.
class KACORE_EXPORT KaLineSymbol : public KaSymbol
{
public:
    explicit KaLineSymbol(const KaSymbolLayerList& layers = KaSymbolLayerList());

    // The largest layer width; the setters apply to every line layer.
    double width() const;
    void setWidth(double width);
    KaUnitTypes::RenderUnit widthUnit() const;
    void setWidthUnit(KaUnitTypes::RenderUnit unit);

    void renderPolyline(const QPolygonF& points, KaRenderContext& context, int layerIndex = -1, bool selected = false);

    KaSymbol* clone() const override;

protected:
    void drawPreview(QPainter* painter, const QSize& size, KaRenderContext& context) override;
};
