/*
 * Guards numbers read from stored styles: fromJson checks that the member is a number, then
 * bounded checks that it is finite and limits it.
 */
#include "KaStyleSize.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

double KaStyleSize::bounded(double value, QLatin1String key, double fallback)
{
    // Must come before the clamp: NaN compares false with both limits and would pass through, and
    // infinity would become 128 instead of the fallback.
    if (!std::isfinite(value)) {
        qWarning().noquote() << QStringLiteral("[StyleSize]:%1 is not a finite number, %2 used").arg(key).arg(fallback);
        return fallback;
    }
    // 200 becomes 128 and -3 becomes 0, while a fallback is returned unclamped.
    const double result = std::clamp(value, kMinimum, kMaximum);
    if (result != value)
        qWarning().noquote() << QStringLiteral("[StyleSize]:%1 %2 is outside %3 to %4, %5 used")
                                    .arg(key)
                                    .arg(value)
                                    .arg(kMinimum)
                                    .arg(kMaximum)
                                    .arg(result);
    return result;
}

double KaStyleSize::fromJson(const QJsonValue& value, QLatin1String key, double fallback)
{
    if (!value.isDouble()) {
        qWarning().noquote() << QStringLiteral("[StyleSize]:%1 is not a number, %2 used").arg(key).arg(fallback);
        return fallback;
    }
    return bounded(value.toDouble(), key, fallback);
}
