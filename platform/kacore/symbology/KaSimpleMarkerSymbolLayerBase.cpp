/*
 * Supplies the built-in marker shapes with their names and outlines. availableShapes, encodeShape
 * and decodeShape treat the enum as an unbroken run from Square to Pin and use its value as the
 * index into kShapeNames. shapePath builds an outline within half a unit of the origin on each
 * axis, which a drawing layer then scales to the marker's size.
 */
#include "KaSimpleMarkerSymbolLayerBase.h"

#include <QtMath>

namespace
{
// Must keep the order and number of the enum values: Square is 0 and Pin is 11, for twelve names.
// A shape added to the enum needs its name at the same place.
const char* const kShapeNames[] = {"square", "diamond", "triangle", "pentagon", "hexagon", "octagon",
                                   "star",   "cross",   "circle",   "x",        "arrow",   "pin"};

QPolygonF regularPolygon(int corners, double radius, double startDegrees)
{
    QPolygonF polygon;
    for (int i = 0; i < corners; ++i) {
        // With y pointing down, growing angles run clockwise and -90 is the top. A triangle of
        // radius 0.5 gets its corners at -90, 30 and 150 degrees: (0, -0.5), then about (0.43,
        // 0.25) and (-0.43, 0.25).
        const double a = qDegreesToRadians(startDegrees + i * 360.0 / corners);
        polygon << QPointF(radius * std::cos(a), radius * std::sin(a));
    }
    return polygon;
}
}

KaSimpleMarkerSymbolLayerBase::KaSimpleMarkerSymbolLayerBase(MarkerShape shape, double size, double angle,
                                                             KaMapping::ScaleMethod method, const QColor& color)
    : KaMarkerSymbolLayer(size, angle, method, color)
    , m_shape(shape)
{
}

QList<KaSimpleMarkerSymbolLayerBase::MarkerShape> KaSimpleMarkerSymbolLayerBase::availableShapes()
{
    QList<MarkerShape> shapes;
    // Pin has to stay the last value; a shape added after it would be missed here and in the
    // checks of the other two methods.
    for (int i = Square; i <= Pin; ++i)
        shapes << static_cast<MarkerShape>(i);
    return shapes;
}

QString KaSimpleMarkerSymbolLayerBase::encodeShape(MarkerShape shape)
{
    // The range check keeps a value cast from a stray number from reading past the names.
    if (shape < Square || shape > Pin)
        return QString();
    return QString::fromLatin1(kShapeNames[shape]);
}

KaSimpleMarkerSymbolLayerBase::MarkerShape KaSimpleMarkerSymbolLayerBase::decodeShape(const QString& name, bool* ok)
{
    // The key is lowered, so the names in the table must be lower case to be found: " Star "
    // becomes "star".
    const QString key = name.trimmed().toLower();
    for (int i = Square; i <= Pin; ++i) {
        if (key == QLatin1String(kShapeNames[i])) {
            if (ok)
                *ok = true;
            return static_cast<MarkerShape>(i);
        }
    }
    if (ok)
        *ok = false;
    return Circle;
}

QPainterPath KaSimpleMarkerSymbolLayerBase::shapePath(MarkerShape shape)
{
    QPainterPath path;
    switch (shape) {
    case Square:
        path.addRect(QRectF(-0.5, -0.5, 1, 1));
        break;
    case Diamond:
        path.addPolygon(QPolygonF({QPointF(0, -0.5), QPointF(0.5, 0), QPointF(0, 0.5), QPointF(-0.5, 0)}));
        break;
    case Triangle:
        path.addPolygon(regularPolygon(3, 0.5, -90));
        break;
    case Pentagon:
        path.addPolygon(regularPolygon(5, 0.5, -90));
        break;
    case Hexagon:
        path.addPolygon(regularPolygon(6, 0.5, -90));
        break;
    case Octagon:
        // Starting half a step of 45 degrees off the top puts corners at -112.5 and -67.5, so the
        // octagon has a flat edge on top.
        path.addPolygon(regularPolygon(8, 0.5, -67.5));
        break;
    case Star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Even points are tips and odd points are notches, 36 degrees apart, which makes five
            // tips with the first at the top.
            const double r = i % 2 == 0 ? 0.5 : 0.2;
            const double a = qDegreesToRadians(-90 + i * 36.0);
            star << QPointF(r * std::cos(a), r * std::sin(a));
        }
        path.addPolygon(star);
        break;
    }
    case Cross: {
        const double t = 0.1;
        path.addPolygon(QPolygonF({QPointF(-t, -0.5), QPointF(t, -0.5), QPointF(t, -t), QPointF(0.5, -t),
                                   QPointF(0.5, t), QPointF(t, t), QPointF(t, 0.5), QPointF(-t, 0.5), QPointF(-t, t),
                                   QPointF(-0.5, t), QPointF(-0.5, -t), QPointF(-t, -t)}));
        break;
    }
    case X: {
        QPainterPath cross;
        cross.addPolygon(QPolygonF({QPointF(-0.1, -0.5), QPointF(0.1, -0.5), QPointF(0.1, -0.1), QPointF(0.5, -0.1),
                                    QPointF(0.5, 0.1), QPointF(0.1, 0.1), QPointF(0.1, 0.5), QPointF(-0.1, 0.5),
                                    QPointF(-0.1, 0.1), QPointF(-0.5, 0.1), QPointF(-0.5, -0.1), QPointF(-0.1, -0.1)}));
        // The same outline as Cross, turned by 45 degrees. Its corner (0.1, -0.5) lands at about
        // (0.42, -0.28), so an X fills some 85 percent of the unit box.
        path = QTransform().rotate(45).map(cross);
        break;
    }
    case Arrow:
        path.addPolygon(QPolygonF({QPointF(0, -0.5), QPointF(0.5, 0), QPointF(0.15, 0), QPointF(0.15, 0.5),
                                   QPointF(-0.15, 0.5), QPointF(-0.15, 0), QPointF(-0.5, 0)}));
        break;
    case Pin: {
        // A drop: round head above, tip at the bottom centre.
        path.moveTo(0, 0.5);
        path.cubicTo(QPointF(-0.15, 0.25), QPointF(-0.35, 0.05), QPointF(-0.35, -0.15));
        // The arc's box is centred on (0, -0.15), so 180 degrees is the point (-0.35, -0.15) where
        // the curve ended. The negative sweep goes clockwise over the top to (0.35, -0.15), where
        // the next curve takes up.
        path.arcTo(QRectF(-0.35, -0.5, 0.7, 0.7), 180, -180);
        path.cubicTo(QPointF(0.35, 0.05), QPointF(0.15, 0.25), QPointF(0, 0.5));
        break;
    }
    case Circle:
    // A value outside the enum is drawn as a circle, the same fallback as in decodeShape.
    default:
        path.addEllipse(QPointF(0, 0), 0.5, 0.5);
        break;
    }
    // addPolygon leaves its ring open; without this the stroke would miss the last edge.
    path.closeSubpath();
    return path;
}
