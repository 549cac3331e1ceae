/*
 * Recolours an image in place, pixel by pixel in HSL space. A disabled effect, a switched-off
 * tint, an invalid colour or a null image leaves the image untouched.
 */
#include "KaColorEffect.h"

#include <QImage>

KaPaintEffect* KaColorEffect::clone() const
{
    return new KaColorEffect(*this);
}

void KaColorEffect::apply(QImage& image) const
{
    if (!enabled() || !m_colorizeOn || !m_colorizeColor.isValid() || image.isNull())
        return;
    // The loop reads each pixel as a plain QRgb with unmultiplied channels, so other formats are
    // converted first. The caller's image then stays in ARGB32.
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);

    // Achromatic colours report hue -1, which is replaced by 0 below; their saturation is 0, so
    // the result is grey.
    const int hue = m_colorizeColor.hslHue();
    const int saturation = m_colorizeColor.hslSaturation();
    const double alphaFactor = m_colorizeColor.alphaF();
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            QColor source = QColor::fromRgb(pixel);
            const int lightness = source.lightness();
            QColor tinted = QColor::fromHsl(hue < 0 ? 0 : hue, saturation, lightness);
            // Partial strength mixes per channel: red 100 tinted to 200 at strength 0.5 gives
            // about 150.
            if (m_strength < 1.0) {
                tinted.setRgbF(source.redF() + (tinted.redF() - source.redF()) * m_strength,
                               source.greenF() + (tinted.greenF() - source.greenF()) * m_strength,
                               source.blueF() + (tinted.blueF() - source.blueF()) * m_strength);
            }
            line[x] = qRgba(tinted.red(), tinted.green(), tinted.blue(), qRound(alpha * alphaFactor));
        }
    }
}
