#pragma once

#include "KaSymbolLayer.h"
#include "KaUnitTypes.h"

#include <QPointF>
#include <QSizeF>

class QPainter;

// Base of the marker layers: size, rotation, offset and anchor of a marker
// drawn at a point.
class KACORE_EXPORT KaMarkerSymbolLayer : public KaSymbolLayer
{
public:
    KaMapping::SymbolType symbolType() const override { return KaMapping::Marker; }

    double size() const { return m_size; }
    void setSize(double size) { m_size = size; }
    KaUnitTypes::RenderUnit sizeUnit() const { return m_sizeUnit; }
    void setSizeUnit(KaUnitTypes::RenderUnit unit) { m_sizeUnit = unit; }
    double angle() const { return m_angle; }
    void setAngle(double angle) { m_angle = angle; }
    // x right, y down, in the offset unit.
    QPointF offset() const { return m_offset; }
    void setOffset(const QPointF& offset) { m_offset = offset; }
    KaUnitTypes::RenderUnit offsetUnit() const { return m_offsetUnit; }
    void setOffsetUnit(KaUnitTypes::RenderUnit unit) { m_offsetUnit = unit; }
    // Which side of the marker sits on the point.
    KaMapping::HorizontalAnchor horizontalAnchorPoint() const { return m_horizontalAnchor; }
    void setHorizontalAnchorPoint(KaMapping::HorizontalAnchor anchor) { m_horizontalAnchor = anchor; }
    KaMapping::VerticalAnchor verticalAnchorPoint() const { return m_verticalAnchor; }
    void setVerticalAnchorPoint(KaMapping::VerticalAnchor anchor) { m_verticalAnchor = anchor; }
    KaMapping::ScaleMethod scaleMethod() const { return m_scaleMethod; }
    void setScaleMethod(KaMapping::ScaleMethod method) { m_scaleMethod = method; }

    // Draws the marker at a point given in painter coordinates.
    void renderPoint(const QPointF& point, KaRenderContext& context, bool selected = false);
    // Bounds of the marker drawn at point, in painter coordinates.
    QRectF bounds(const QPointF& point, const KaRenderContext& context) const;

protected:
    KaMarkerSymbolLayer(double size, double angle, KaMapping::ScaleMethod method, const QColor& color);
    KaMarkerSymbolLayer(const KaMarkerSymbolLayer&) = default;

    // Width and height of the marker in painter pixels.
    virtual QSizeF markerSize(const KaRenderContext& context) const;
    // Extra room around the marker (half a stroke) in painter pixels.
    virtual double bleed(const KaRenderContext& context) const { return 0; }
    // Draws the marker centred on the painter's origin, unrotated.
    virtual void drawMarker(QPainter* painter, const QSizeF& size, KaRenderContext& context, bool selected) = 0;

private:
    QTransform markerTransform(const QPointF& point, const KaRenderContext& context) const;

    double m_size;
    KaUnitTypes::RenderUnit m_sizeUnit = KaUnitTypes::RenderPixels;
    double m_angle;
    QPointF m_offset;
    KaUnitTypes::RenderUnit m_offsetUnit = KaUnitTypes::RenderPixels;
    KaMapping::HorizontalAnchor m_horizontalAnchor = KaMapping::AnchorHCentre;
    KaMapping::VerticalAnchor m_verticalAnchor = KaMapping::AnchorVCentre;
    KaMapping::ScaleMethod m_scaleMethod;
};
