#pragma once

#include "KaColorRamp.h"

#include <QVector>

// A fixed set of random colours drawn at construction: hues spread over the
// hue range, saturation and value random within theirs (HSV, 0..359/0..255).
class KACORE_EXPORT KaLimitedRandomColorRamp : public KaColorRamp
{
public:
    KaLimitedRandomColorRamp(int count = 10, int hueMin = 0, int hueMax = 359, int satMin = 100, int satMax = 240,
                             int valMin = 200, int valMax = 240);

    QColor color(double t) const override;
    int count() const override { return m_colors.count(); }
    KaColorRamp* clone() const override;
    QString type() const override { return QStringLiteral("random"); }

private:
    QVector<QColor> m_colors;
};
