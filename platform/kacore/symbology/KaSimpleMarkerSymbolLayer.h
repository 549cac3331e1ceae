/*
 * Adds an outline with its own colour, width and join to the built-in shapes of the base class.
 * drawMarker and bleed work from the same stroke width and unit: the one draws the outline, the
 * other gives the room it takes outside the marker's size, so a change to how the stroke is drawn
 * concerns both.
 */
#pragma once

#include "KaSimpleMarkerSymbolLayerBase.h"

// A shape filled with the layer colour and outlined with the stroke colour.
class KACORE_EXPORT KaSimpleMarkerSymbolLayer : public KaSimpleMarkerSymbolLayerBase
{
public:
    KaSimpleMarkerSymbolLayer(MarkerShape shape = Circle, double size = KaMapping::DEFAULT_SYMBOL_POINT_SIZE,
                              double angle = 0, KaMapping::ScaleMethod method = KaMapping::DEFAULT_SCALE_METHOD,
                              const QColor& color = QColor(255, 0, 0), const QColor& strokeColor = QColor(35, 35, 35),
                              Qt::PenJoinStyle penJoinStyle = Qt::BevelJoin);

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SimpleMarker; }
    QString layerTypeName() const override { return QStringLiteral("SimpleMarker"); }
    KaSymbolLayer* clone() const override;

    // The fill colour is the layer colour.
    QColor fillColor() const { return color(); }
    void setFillColor(const QColor& color) { setColor(color); }
    QColor strokeColor() const { return m_strokeColor; }
    // An invalid or fully transparent colour switches the outline off in drawMarker; bleed goes by
    // the width alone.
    void setStrokeColor(const QColor& color) { m_strokeColor = color; }
    double strokeWidth() const { return m_strokeWidth; }
    // Measured in strokeWidthUnit; 0 leaves the shape without an outline.
    void setStrokeWidth(double width) { m_strokeWidth = width; }
    KaUnitTypes::RenderUnit strokeWidthUnit() const { return m_strokeWidthUnit; }
    void setStrokeWidthUnit(KaUnitTypes::RenderUnit unit) { m_strokeWidthUnit = unit; }
    Qt::PenJoinStyle penJoinStyle() const { return m_penJoinStyle; }
    void setPenJoinStyle(Qt::PenJoinStyle style) { m_penJoinStyle = style; }

protected:
    // The result is in painter units, already converted from the stroke's unit.
    double bleed(const KaRenderContext& context) const override;
    void drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context, bool selected) override;

private:
    QColor m_strokeColor;
    // Width and unit are not constructor arguments: a new layer has an outline of 1 pixel until
    // the setters change it.
    double m_strokeWidth = 1.0;
    KaUnitTypes::RenderUnit m_strokeWidthUnit = KaUnitTypes::RenderPixels;
    Qt::PenJoinStyle m_penJoinStyle;
};
