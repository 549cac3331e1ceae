/*
 * Formats the value with the box's decimals and trims zeros only after a point, so 100 stays 100.
 */
#include "KaDoubleSpinBox.h"

#include <QRegularExpression>

QString KaDoubleSpinBox::textFromValue(double value) const
{
    QString text = QString::number(value, 'f', decimals());
    if (text.contains(QLatin1Char('.'))) {
        text.remove(QRegularExpression(QStringLiteral("0+$")));
        text.remove(QRegularExpression(QStringLiteral("\\.$")));
    }
    return text;
}
