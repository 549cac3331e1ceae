#pragma once

#include "KaFillSymbolLayer.h"
#include "KaUnitTypes.h"

#include <QBrush>
#include <QPen>
#include <QPointF>

// A polygon filled with one brush and outlined with one pen.
class KACORE_EXPORT KaSimpleFillSymbolLayer : public KaFillSymbolLayer
{
public:
    KaSimpleFillSymbolLayer(const QColor& color = QColor(166, 206, 227), Qt::BrushStyle brushStyle = Qt::SolidPattern,
                            const QColor& strokeColor = QColor(35, 35, 35), double strokeWidth = 1.0,
                            Qt::PenStyle strokeStyle = Qt::SolidLine, Qt::PenJoinStyle joinStyle = Qt::BevelJoin,
                            Qt::PenCapStyle capStyle = Qt::SquareCap);

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SimpleFill; }
    QString layerTypeName() const override { return QStringLiteral("SimpleFill"); }
    KaSymbolLayer* clone() const override;

    QColor fillColor() const { return color(); }
    void setFillColor(const QColor& color) { setColor(color); }
    Qt::BrushStyle brushStyle() const { return m_brushStyle; }
    void setBrushStyle(Qt::BrushStyle style) { m_brushStyle = style; }
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor& color) { m_strokeColor = color; }
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width) { m_strokeWidth = width; }
    KaUnitTypes::RenderUnit strokeWidthUnit() const { return m_strokeWidthUnit; }
    void setStrokeWidthUnit(KaUnitTypes::RenderUnit unit) { m_strokeWidthUnit = unit; }
    Qt::PenStyle strokeStyle() const { return m_strokeStyle; }
    void setStrokeStyle(Qt::PenStyle style) { m_strokeStyle = style; }
    Qt::PenJoinStyle penJoinStyle() const { return m_joinStyle; }
    void setPenJoinStyle(Qt::PenJoinStyle style) { m_joinStyle = style; }
    Qt::PenCapStyle penCapStyle() const { return m_capStyle; }
    void setPenCapStyle(Qt::PenCapStyle style) { m_capStyle = style; }
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF& offset) { m_offset = offset; }
    KaUnitTypes::RenderUnit offsetUnit() const { return m_offsetUnit; }
    void setOffsetUnit(KaUnitTypes::RenderUnit unit) { m_offsetUnit = unit; }

    void renderPolygon(const QPolygonF& exterior, const QList<QPolygonF>* holes, KaRenderContext& context,
                       bool selected = false) override;
    // Between the two the pen and brush stay on the context's painter from
    // one polygon to the next: set and put back per polygon they cost more
    // than a small polygon's drawing. stopRender puts the painter's state
    // back.
    void startRender(KaRenderContext& context) override;
    void stopRender(KaRenderContext& context) override;

private:
    // The pen and brush of a polygon, made again only when what they are
    // made of changed: the painter takes the same pen or brush again for
    // nothing.
    const QPen& pen(double width);
    const QBrush& brush(const QColor& color);

    Qt::BrushStyle m_brushStyle;
    QColor m_strokeColor;
    double m_strokeWidth;
    KaUnitTypes::RenderUnit m_strokeWidthUnit = KaUnitTypes::RenderPixels;
    Qt::PenStyle m_strokeStyle;
    Qt::PenJoinStyle m_joinStyle;
    Qt::PenCapStyle m_capStyle;
    QPointF m_offset;
    KaUnitTypes::RenderUnit m_offsetUnit = KaUnitTypes::RenderPixels;
    QPen m_pen{Qt::NoPen};
    QBrush m_brush;
    QBrush m_selectedBrush;
    // The painter whose state startRender saved, and how many startRender
    // calls are open on it.
    QPainter* m_keptOn = nullptr;
    int m_starts = 0;
};
