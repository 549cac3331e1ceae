/*
 * Draws all colours once in the constructor; afterwards color() only looks them up, so a ramp
 * gives stable answers.
 */
#include "KaLimitedRandomColorRamp.h"

#include <QRandomGenerator>
#include <cmath>

namespace
{
int randomBetween(int low, int high)
{
    if (high < low)
        std::swap(low, high);
    // The upper limit of bounded() is exclusive, hence the added one.
    return QRandomGenerator::global()->bounded(low, high + 1);
}
}

KaLimitedRandomColorRamp::KaLimitedRandomColorRamp(int count, int hueMin, int hueMax, int satMin, int satMax,
                                                   int valMin, int valMax)
{
    // At least one colour keeps the division by count valid.
    count = qMax(1, count);
    hueMin = qBound(0, hueMin, 359);
    hueMax = qBound(0, hueMax, 359);
    satMin = qBound(0, satMin, 255);
    satMax = qBound(0, satMax, 255);
    valMin = qBound(0, valMin, 255);
    valMax = qBound(0, valMax, 255);
    // Hues are spread evenly from a random start so neighbouring classes differ.
    const double hueStep = double(qAbs(hueMax - hueMin) + 1) / count;
    // With the defaults the step is 36, so the start lies in 0..35 and the tenth hue, start + 324,
    // stays within 359.
    const double start = randomBetween(0, qMax(0, int(hueStep) - 1));
    for (int i = 0; i < count; ++i) {
        const int hue = qMin(hueMin, hueMax) + int(std::fmod(start + i * hueStep, qAbs(hueMax - hueMin) + 1));
        m_colors.append(
            QColor::fromHsv(qBound(0, hue, 359), randomBetween(satMin, satMax), randomBetween(valMin, valMax)));
    }
}

QColor KaLimitedRandomColorRamp::color(double t) const
{
    if (m_colors.isEmpty())
        return QColor();
    // Rounds to the nearest entry: with 10 colours, t = 0.04 gives 0.36 and so index 0.
    const int index = qBound(0, int(std::lround(qBound(0.0, t, 1.0) * (m_colors.count() - 1))), m_colors.count() - 1);
    return m_colors.at(index);
}

KaColorRamp* KaLimitedRandomColorRamp::clone() const
{
    // Copies the colours already drawn, so the clone matches this ramp.
    return new KaLimitedRandomColorRamp(*this);
}
