/*
 * Reads an angle written in degrees and minutes into decimal degrees, with one regular expression
 * that must match the whole text. A bad text and a true zero both give 0, so a caller needs *ok to
 * tell them apart.
 */
#include "KaCoordinateUtils.h"

#include <QRegularExpression>

#include <cmath>

double KaCoordinateUtils::dmsToDec(const QString& text, bool* ok, bool* isLongitude)
{
    if (ok)
        *ok = false;
    // sign, degrees °, minutes ′ or ', optional seconds ″ or ", optional letter
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([+-]?)\\s*(\\d+(?:\\.\\d*)?)\\s*\\x{00B0}\\s*(\\d+(?:\\.\\d*)?)\\s*[\\x{2032}']"
                       "\\s*(?:(\\d+(?:\\.\\d*)?)\\s*[\\x{2033}\"])?\\s*([nsewNSEW]?)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0.0;

    const double degrees = match.captured(2).toDouble();
    const double minutes = match.captured(3).toDouble();
    const double seconds = match.captured(4).isEmpty() ? 0.0 : match.captured(4).toDouble();
    if (minutes >= 60.0 || seconds >= 60.0 || !std::isfinite(degrees))
        return 0.0;

    // For example 12°30′36″S gives 12 + 0.5 + 0.01 = 12.51, and the letter below turns it into
    // -12.51.
    double value = degrees + minutes / 60.0 + seconds / 3600.0;
    const QString letter = match.captured(5).toLower();
    if (letter.isEmpty()) {
        if (match.captured(1) == QLatin1String("-"))
            value = -value;
    } else {
        // A letter overrides a leading sign: -5°0′N gives 5, and -5°0′S gives -5, not 5.
        if (letter == QLatin1String("s") || letter == QLatin1String("w"))
            value = -value;
        if (isLongitude)
            *isLongitude = letter == QLatin1String("e") || letter == QLatin1String("w");
    }
    if (ok)
        *ok = true;
    return value;
}
