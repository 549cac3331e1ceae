#pragma once

#include "KaColorRamp.h"
#include "KaGradientStop.h"

// Linear RGB interpolation from color1 through the stops (by offset) to
// color2; a discrete ramp steps instead of blending.
class KACORE_EXPORT KaGradientColorRamp : public KaColorRamp
{
public:
    KaGradientColorRamp(const QColor& color1 = QColor(0, 0, 255), const QColor& color2 = QColor(0, 255, 0),
                        bool discrete = false, const KaGradientStopsList& stops = KaGradientStopsList());

    QColor color(double t) const override;
    int count() const override;
    KaColorRamp* clone() const override;
    QString type() const override { return QStringLiteral("gradient"); }

    QColor color1() const { return m_color1; }
    QColor color2() const { return m_color2; }
    bool isDiscrete() const { return m_discrete; }
    KaGradientStopsList stops() const { return m_stops; }

private:
    QColor m_color1;
    QColor m_color2;
    bool m_discrete;
    KaGradientStopsList m_stops;
};
