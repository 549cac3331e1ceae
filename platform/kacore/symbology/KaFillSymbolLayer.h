#pragma once

#include "KaSymbolLayer.h"

#include <QList>
#include <QPolygonF>

// Base of the fill layers: draws a polygon with holes.
class KACORE_EXPORT KaFillSymbolLayer : public KaSymbolLayer
{
public:
    KaMapping::SymbolType symbolType() const override { return KaMapping::Fill; }

    // Draws a polygon given in painter coordinates; holes may be null.
    virtual void renderPolygon(const QPolygonF& exterior, const QList<QPolygonF>* holes, KaRenderContext& context,
                               bool selected = false) = 0;

protected:
    explicit KaFillSymbolLayer(const QColor& color)
        : KaSymbolLayer(color)
    {
    }
    KaFillSymbolLayer(const KaFillSymbolLayer&) = default;
};
