/*
 * Adds pen style, join and cap to a line layer; colour and width come from the base class, and
 * renderPolyline joins both sets in one pen.
 */
#pragma once

#include "KaLineSymbolLayer.h"

// A line drawn with one pen.
class KACORE_EXPORT KaSimpleLineSymbolLayer : public KaLineSymbolLayer
{
public:
    explicit KaSimpleLineSymbolLayer(const QColor& color = QColor(35, 35, 35),
                                     double width = KaMapping::DEFAULT_SYMBOL_LINE_WIDTH,
                                     Qt::PenStyle penStyle = Qt::SolidLine);

    KaMapping::SymbolLayerType layerType() const override { return KaMapping::SimpleLine; }
    QString layerTypeName() const override { return QStringLiteral("SimpleLine"); }
    // Returns a new object with the same settings, which the caller has to take over.
    KaSymbolLayer* clone() const override;

    Qt::PenStyle penStyle() const { return m_penStyle; }
    // Qt::NoPen makes renderPolyline return at once, so an effect is not run either.
    void setPenStyle(Qt::PenStyle style) { m_penStyle = style; }
    Qt::PenJoinStyle penJoinStyle() const { return m_joinStyle; }
    void setPenJoinStyle(Qt::PenJoinStyle style) { m_joinStyle = style; }
    Qt::PenCapStyle penCapStyle() const { return m_capStyle; }
    void setPenCapStyle(Qt::PenCapStyle style) { m_capStyle = style; }

    // Draws nothing with fewer than two points, without a painter on the context or when the layer
    // is disabled.
    void renderPolyline(const QPolygonF& points, KaRenderContext& context, bool selected = false) override;

private:
    Qt::PenStyle m_penStyle;
    Qt::PenJoinStyle m_joinStyle = Qt::BevelJoin;
    Qt::PenCapStyle m_capStyle = Qt::SquareCap;
};
