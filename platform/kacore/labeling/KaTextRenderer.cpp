/*
 * Turns a text format into a pixel-sized font and draws text as a filled outline. Measuring and
 * drawing both go through scaledFont(), so metrics at scale 1 match the drawn glyphs.
 */
#include "KaTextRenderer.h"

#include "KaRenderContext.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

QFont KaTextRenderer::scaledFont(const KaRenderContext& context, const KaTextFormat& format, double scale)
{
    QFont font = format.font();
    const double pixels = context.convertToPainterUnits(format.size(), format.sizeUnit()) * scale;
    // QFont takes whole pixel sizes above 0, so the size is rounded and held at 1 or more: 12.6
    // gives 13, 0.3 gives 1.
    font.setPixelSize(qMax(1, int(std::lround(pixels))));
    return font;
}

QFontMetricsF KaTextRenderer::fontMetrics(const KaRenderContext& context, const KaTextFormat& format, double scale)
{
    return QFontMetricsF(scaledFont(context, format, scale));
}

void KaTextRenderer::drawText(const QPointF& origin, double angle, const QString& text, KaRenderContext& context,
                              const KaTextFormat& format, Part parts)
{
    QPainter* painter = context.painter();
    if (!painter || text.isEmpty())
        return;
    QPainterPath path;
    // The path has its baseline start at (0, 0), so translating to origin and then rotating turns
    // the text around that point. Swapping the two would rotate the origin as well.
    path.addText(QPointF(0, 0), scaledFont(context, format), text);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(origin);
    painter->rotate(angle);
    const KaTextBufferSettings& buffer = format.buffer();
    if ((parts & Halo) && buffer.enabled() && buffer.size() > 0) {
        QColor haloColor = buffer.color();
        haloColor.setAlphaF(haloColor.alphaF() * buffer.opacity());
        // The halo reaches buffer size beyond the glyph outline.
        QPen pen(haloColor, 2 * context.convertToPainterUnits(buffer.size(), buffer.sizeUnit()));
        // A pen is centred on the outline, hence the doubled width: a 1 pixel halo needs a 2 pixel
        // pen, half of it falling inside the glyph.
        pen.setJoinStyle(buffer.joinStyle());
        painter->setPen(pen);
        painter->setBrush(haloColor);
        painter->drawPath(path);
    }
    // Comes after the halo so that the glyphs cover the part of it lying inside their outlines.
    if (parts & Glyphs) {
        QColor textColor = format.color();
        textColor.setAlphaF(textColor.alphaF() * format.opacity());
        painter->setPen(Qt::NoPen);
        painter->setBrush(textColor);
        painter->drawPath(path);
    }
    painter->restore();
}
