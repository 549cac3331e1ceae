/*
 * Gives a random colour for a position and remembers it under a mutex, so that asking again
 * returns the same one; a copy takes over the colours given so far and then goes its own way.
 */
#include "KaRandomColorRamp.h"

#include <QRandomGenerator>
#include <cstring>

KaRandomColorRamp::KaRandomColorRamp(const KaRandomColorRamp& other)
    : KaColorRamp(other)
{
    QMutexLocker lock(&other.m_mutex);
    m_colors = other.m_colors;
}

QColor KaRandomColorRamp::color(double t) const
{
    quint64 key = 0;
    // The key is the bit pattern of t, so positions match only when bit-identical: 0.0 and -0.0
    // are two keys.
    std::memcpy(&key, &t, sizeof(key));
    QMutexLocker lock(&m_mutex);
    auto found = m_colors.constFind(key);
    if (found != m_colors.constEnd())
        return found.value();
    QRandomGenerator* random = QRandomGenerator::global();
    const QColor color = QColor::fromHsv(random->bounded(0, 360), random->bounded(100, 241), random->bounded(180, 241));
    m_colors.insert(key, color);
    return color;
}

KaColorRamp* KaRandomColorRamp::clone() const
{
    return new KaRandomColorRamp(*this);
}
