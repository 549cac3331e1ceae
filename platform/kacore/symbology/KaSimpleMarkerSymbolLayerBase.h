#pragma once

#include "KaMarkerSymbolLayer.h"

#include <QList>
#include <QPainterPath>

// Marker drawn from a built-in shape; the shapes and their names.
class KACORE_EXPORT KaSimpleMarkerSymbolLayerBase : public KaMarkerSymbolLayer
{
public:
    enum MarkerShape
    {
        Square = 0,
        Diamond,
        Triangle,
        Pentagon,
        Hexagon,
        Octagon,
        Star,
        Cross,
        Circle,
        X,
        Arrow,
        Pin,
    };

    static QList<MarkerShape> availableShapes();
    static QString encodeShape(MarkerShape shape);
    // Case-insensitive; an unknown name gives Circle and sets *ok to false.
    static MarkerShape decodeShape(const QString& name, bool* ok = nullptr);
    // Outline of a shape of diameter 1 centred on the origin, y down.
    static QPainterPath shapePath(MarkerShape shape);

    MarkerShape shape() const { return m_shape; }
    void setShape(MarkerShape shape) { m_shape = shape; }

protected:
    KaSimpleMarkerSymbolLayerBase(MarkerShape shape, double size, double angle, KaMapping::ScaleMethod method,
                                  const QColor& color);
    KaSimpleMarkerSymbolLayerBase(const KaSimpleMarkerSymbolLayerBase&) = default;

private:
    MarkerShape m_shape;
};
