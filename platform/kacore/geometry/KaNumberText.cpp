/*
 * Turns a double into coordinate text: special values first, then either shortest round-trip
 * digits or fixed decimals with the zeros trimmed.
 */
#include "KaNumberText.h"

#include <QLocale>

#include <cmath>

namespace KaNumberText
{
QString format(double value, int precision)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (precision < 0 || precision >= 17) {
        QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
        return text == QLatin1String("-0") ? QStringLiteral("0") : text;
    }
    QString text = QString::number(value, 'f', precision);
    // Zeros may go only after a decimal point, or 100 with precision 0 would shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // -0.001 with precision 2 goes from -0.00 to -0 and ends as 0.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}
} // namespace KaNumberText
