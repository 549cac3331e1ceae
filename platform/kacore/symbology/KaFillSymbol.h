/*
 * Declares the polygon drawing call and the overrides that let code holding a plain KaSymbol copy
 * or preview a fill symbol.
 */
#pragma once

#include "KaSymbol.h"

#include <QPolygonF>

// A symbol of fill layers, drawn over polygons.
class KACORE_EXPORT KaFillSymbol : public KaSymbol
{
public:
    explicit KaFillSymbol(const KaSymbolLayerList& layers = KaSymbolLayerList());

    // Passing null for holes means a polygon without any.
    void renderPolygon(const QPolygonF& exterior, const QList<QPolygonF>* holes, KaRenderContext& context,
                       int layerIndex = -1, bool selected = false);

    KaSymbol* clone() const override;

protected:
    void drawPreview(QPainter* painter, const QSize& size, KaRenderContext& context) override;
};
