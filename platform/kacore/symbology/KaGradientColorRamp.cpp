/*
 * Finds a colour by walking the sorted stops until one lies beyond the position, then blends or
 * steps between its neighbours. The constructor sorts the stops, and color() relies on that order.
 */
#include "KaGradientColorRamp.h"

#include <algorithm>

namespace
{
QColor blend(const QColor& a, const QColor& b, double f)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}
}

KaGradientColorRamp::KaGradientColorRamp(const QColor& color1, const QColor& color2, bool discrete,
                                         const KaGradientStopsList& stops)
    : m_color1(color1)
    , m_color2(color2)
    , m_discrete(discrete)
    , m_stops(stops)
{
    // The stable sort keeps stops with equal offsets in the given order, so the last of them
    // supplies the colour at that offset.
    std::stable_sort(m_stops.begin(), m_stops.end(),
                     [](const KaGradientStop& a, const KaGradientStop& b) { return a.offset < b.offset; });
}

QColor KaGradientColorRamp::color(double t) const
{
    t = qBound(0.0, t, 1.0);
    double lowerOffset = 0.0;
    QColor lowerColor = m_color1;
    // With one stop at 0.5, t = 0.25 blends color1 and the stop half and half; t = 0.5 is already
    // past the test and gives the stop's colour.
    for (const KaGradientStop& stop : m_stops) {
        if (t < stop.offset) {
            if (m_discrete)
                return lowerColor;
            const double span = stop.offset - lowerOffset;
            return span <= 0 ? stop.color : blend(lowerColor, stop.color, (t - lowerOffset) / span);
        }
        lowerOffset = stop.offset;
        lowerColor = stop.color;
    }
    if (m_discrete)
        return t >= 1.0 ? m_color2 : lowerColor;
    // A last stop at 1.0 leaves no span; color2 is returned instead of dividing by zero.
    const double span = 1.0 - lowerOffset;
    return span <= 0 ? m_color2 : blend(lowerColor, m_color2, (t - lowerOffset) / span);
}

int KaGradientColorRamp::count() const
{
    return m_stops.count() + 2;
}

KaColorRamp* KaGradientColorRamp::clone() const
{
    return new KaGradientColorRamp(*this);
}
