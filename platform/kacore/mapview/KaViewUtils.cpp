/*
 * Scales a 96 dpi size for the primary screen, so 16 becomes 24 at 144 dpi; with no screen the
 * size is returned unchanged.
 */
#include "KaViewUtils.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

int KaViewUtils::scaleIconSize(int size, bool forceHighDpi)
{
    double dpi = 96.0;
    double ratio = 1.0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = screen->logicalDotsPerInch();
        ratio = screen->devicePixelRatio();
    }
    double scaled = size * dpi / 96.0;
    if (forceHighDpi)
        scaled *= ratio;
    return int(std::lround(scaled));
}
