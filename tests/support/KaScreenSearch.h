#pragma once

// Pictures and words looked for in screen grabs. Built with optimisation,
// unlike the tests: the window tests search every grab they wait on, and
// unoptimised these searches took a good part of the suite's processor time.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace KaRun
{
// Where the picture shows on the screen: the top-left corner of the best
// match inside area, or a null point when no place matches closely.
QPoint findPicture(const QImage& screen, const QImage& picture, const QRect& area);

// Where text shows inside area as drawn in font (dark on a light ground), or
// a null rectangle. Compared by ink, not colour, and at eight offsets within
// a pixel: a label aligned right starts between pixels, which moves every
// letter's smoothing. share, when given, gets the part of the words' ink that
// differs at the place found (1 when none is).
QRect findText(const QImage& screen, const QString& text, const QRect& area, const QFont& font,
               double* share = nullptr);

// Pixels darker than mid-grey inside area.
int darkPixels(const QImage& screen, const QRect& area);

// Pixels inside area for which match is true.
int pixelsWhere(const QImage& screen, const QRect& area, bool (*match)(QRgb));

// The picture an XWD dump holds (ZPixmap, 24 or 32 bits per pixel, true
// colour), or a null image. Decoded here, with optimisation: a waiting
// window test decodes a whole screen many times a second.
QImage xwdImage(const QByteArray& data);
}
