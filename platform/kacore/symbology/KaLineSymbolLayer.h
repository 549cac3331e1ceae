#pragma once

#include "KaSymbolLayer.h"
#include "KaUnitTypes.h"

#include <QPolygonF>

// Base of the line layers: a width in a render unit and a polyline drawing.
class KACORE_EXPORT KaLineSymbolLayer : public KaSymbolLayer
{
public:
    KaMapping::SymbolType symbolType() const override { return KaMapping::Line; }

    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    KaUnitTypes::RenderUnit widthUnit() const { return m_widthUnit; }
    void setWidthUnit(KaUnitTypes::RenderUnit unit) { m_widthUnit = unit; }

    // Draws a polyline given in painter coordinates.
    virtual void renderPolyline(const QPolygonF& points, KaRenderContext& context, bool selected = false) = 0;

protected:
    KaLineSymbolLayer(const QColor& color, double width)
        : KaSymbolLayer(color)
        , m_width(width)
    {
    }
    KaLineSymbolLayer(const KaLineSymbolLayer&) = default;

private:
    double m_width;
    KaUnitTypes::RenderUnit m_widthUnit = KaUnitTypes::RenderPixels;
};
