#pragma once

#include "KaTextFormat.h"

#include <QFontMetricsF>
#include <QPointF>

class KaRenderContext;

// Measures and draws label text in a text format: halo under the text, the
// format's size converted to pixels by the render context.
class KACORE_EXPORT KaTextRenderer
{
public:
    enum Part
    {
        Halo = 1,
        Glyphs = 2,
        HaloAndGlyphs = Halo | Glyphs
    };
    // The format's font at its size in the context's pixels, times scale.
    static QFont scaledFont(const KaRenderContext& context, const KaTextFormat& format, double scale = 1.0);
    static QFontMetricsF fontMetrics(const KaRenderContext& context, const KaTextFormat& format, double scale = 1.0);
    // Draws text with its baseline starting at origin (painter coordinates),
    // rotated by angle degrees around the origin: its halo (when the format
    // has one), its glyphs, or both.
    static void drawText(const QPointF& origin, double angle, const QString& text, KaRenderContext& context,
                         const KaTextFormat& format, Part parts = HaloAndGlyphs);
};
