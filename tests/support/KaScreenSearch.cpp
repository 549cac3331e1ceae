/*
 * Finds pictures and words in screen grabs by sliding a pattern over every place in an area and
 * keeping the one that differs least. Dumps of the X server are first turned into 32-bit images,
 * the layout the picture search and the pixel counts read directly as QRgb rows. Both searches
 * give up a place as soon as its running difference reaches the best so far, so an early good
 * match makes the rest cheap. Nothing is kept between calls.
 */
#include "KaScreenSearch.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtEndian>

#include <cstring>

#include <limits>
#include <vector>

namespace KaRun
{
// Sums the red, green and blue differences at each place; alpha is ignored. Both images must
// already hold 32-bit pixels, as nothing is converted here. On equal sums the first place in
// reading order stays, and after an exact match (sum 0) no further row is compared.
QPoint findPicture(const QImage& screen, const QImage& picture, const QRect& area)
{
    const QRect within = area.intersected(screen.rect());
    qint64 best = std::numeric_limits<qint64>::max();
    QPoint at;
    for (int y = within.top(); y + picture.height() <= within.bottom() + 1; ++y) {
        for (int x = within.left(); x + picture.width() <= within.right() + 1; ++x) {
            qint64 sum = 0;
            for (int py = 0; py < picture.height() && sum < best; ++py) {
                const auto* s = reinterpret_cast<const QRgb*>(screen.constScanLine(y + py)) + x;
                const auto* p = reinterpret_cast<const QRgb*>(picture.constScanLine(py));
                for (int px = 0; px < picture.width(); ++px)
                    sum += qAbs(qRed(s[px]) - qRed(p[px])) + qAbs(qGreen(s[px]) - qGreen(p[px]))
                           + qAbs(qBlue(s[px]) - qBlue(p[px]));
            }
            if (sum < best) {
                best = sum;
                at = QPoint(x, y);
            }
        }
    }
    // On average less than 12 levels off per pixel and channel.
    return best < qint64(picture.width()) * picture.height() * 36 ? at : QPoint();
}

// Draws the words itself, reduces drawing and screen to ink or no ink, and counts the pixels where
// the two disagree.
QRect findText(const QImage& screen, const QString& text, const QRect& area, const QFont& font, double* share)
{
    if (share)
        *share = 1;
    const QFontMetrics metrics(font);
    // Two pixels of ground on every side: words that run on are no match.
    const QSize size(metrics.horizontalAdvance(text) + 5, metrics.height() + 4);
    const QRect within = area.intersected(screen.rect());
    // Also ends the search for an area wholly off the screen, before any buffer is sized from it.
    if (within.width() < size.width() || within.height() < size.height())
        return QRect();
    auto ink = [](QRgb c) { return qGray(c) < 150; };
    std::vector<char> ground(size_t(within.width()) * within.height());
    for (int y = 0; y < within.height(); ++y)
        for (int x = 0; x < within.width(); ++x)
            ground[size_t(y) * within.width() + x] = ink(screen.pixel(within.left() + x, within.top() + y));
    // The least share of the words' ink found differing, of all places and
    // offsets. The same words differed in under a fifth of their ink, others
    // in over half: a place is given up once it differs in more than 0.3.
    double best = 0.3;
    // Negative means nothing found yet, since (0, 0) is a valid place.
    QPoint at(-1, -1);
    for (int eighth = 0; eighth < 8; ++eighth) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setFont(font);
            painter.setPen(QColor(0x33, 0x33, 0x33));
            // The fifth extra column of the width takes up this shift of at most 7/8 pixel, so the
            // right margin keeps its two pixels.
            painter.drawText(QPointF(2 + eighth / 8.0, 2 + metrics.ascent()), text);
        }
        std::vector<char> words(size_t(size.width()) * size.height());
        int inked = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                inked += words[size_t(y) * size.width() + x] = ink(picture.pixel(x, y));
        // Blank text leaves no ink to measure against, so it is never found.
        if (inked == 0)
            return QRect();
        for (int y = 0; y + size.height() <= within.height(); ++y)
            for (int x = 0; x + size.width() <= within.width(); ++x) {
                int differing = 0;
                for (int py = 0; py < size.height() && differing < best * inked; ++py) {
                    const char* g = &ground[size_t(y + py) * within.width() + x];
                    const char* w = &words[size_t(py) * size.width()];
                    for (int px = 0; px < size.width(); ++px)
                        differing += g[px] != w[px];
                }
                // Measured against this offset's own ink, so offsets compare fairly: with 200
                // inked pixels a place needs fewer than 60 differing, and once one has 20, later
                // ones must beat 0.1.
                if (differing < best * inked) {
                    best = double(differing) / inked;
                    at = QPoint(x, y);
                }
            }
    }
    if (at.x() < 0)
        return QRect();
    if (share)
        *share = best;
    // Takes the margins off again: an advance of 40 and height of 15 were searched as 45 by 19.
    return QRect(within.topLeft() + at + QPoint(2, 2), size - QSize(5, 4));
}

// Uses HSL lightness, not the weighted grey of findText, so pure yellow (about 127) counts as
// dark. The area is not clipped and must lie on the screen.
int darkPixels(const QImage& screen, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += screen.pixelColor(x, y).lightness() < 140;
    return count;
}

int pixelsWhere(const QImage& screen, const QRect& area, bool (*match)(QRgb))
{
    const QImage image = screen.format() == QImage::Format_RGB32 || screen.format() == QImage::Format_ARGB32
                             ? screen
                             : screen.convertToFormat(QImage::Format_RGB32);
    const QRect within = area.intersected(image.rect());
    int count = 0;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x)
            count += match(line[x]);
    }
    return count;
}

QImage xwdImage(const QByteArray& data)
{
    auto field = [&data](int index) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + 4 * index);
    };
    // The size test comes first because field() reads without a bounds check.
    if (data.size() < 100 || (field(11) != 32 && field(11) != 24))
        return QImage();
    const int width = int(field(4));
    const int height = int(field(5));
    const int stride = int(field(12));
    // Pixels follow the header and a colour table of 12 bytes an entry: 104 bytes and 256 colours
    // put them at 3176.
    const qint64 pixels = qint64(field(0)) + qint64(field(19)) * 12;
    if (data.size() < pixels + qint64(stride) * height)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    const bool little = field(7) == 0;
    const int bytes = int(field(11)) / 8;
    for (int y = 0; y < height; ++y) {
        const uchar* row = reinterpret_cast<const uchar*>(data.constData() + pixels + qint64(y) * stride);
        auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
        if (little && bytes == 4 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            std::memcpy(out, row, size_t(width) * 4);
            // The dump's fourth byte is mere padding, while Format_RGB32 expects 0xff there.
            for (int x = 0; x < width; ++x)
                out[x] |= 0xff000000u;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + bytes * x;
            quint32 value = 0;
            // Little-endian bytes 30 20 10 and big-endian 10 20 30 (hex) both give 0x102030.
            for (int b = 0; b < bytes; ++b)
                value |= quint32(p[little ? b : bytes - 1 - b]) << (8 * b);
            out[x] = value | 0xff000000u;
        }
    }
    return image;
}
}
