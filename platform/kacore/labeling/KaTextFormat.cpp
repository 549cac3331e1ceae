#include "KaTextFormat.h"

#include "KaRenderContext.h"

#include <cmath>

QFont KaTextFormat::scaledFont(double outputDpi) const
{
    KaRenderContext context;
    context.setOutputDpi(outputDpi);
    QFont font = m_font;
    const double pixels = context.convertToPainterUnits(m_size, m_sizeUnit);
    font.setPixelSize(qMax(1, int(std::lround(pixels))));
    return font;
}

bool KaTextFormat::operator==(const KaTextFormat& other) const
{
    return m_font == other.m_font && m_color == other.m_color && qFuzzyCompare(m_opacity, other.m_opacity) &&
           qFuzzyCompare(m_size + 1, other.m_size + 1) && m_sizeUnit == other.m_sizeUnit &&
           m_buffer == other.m_buffer && m_previewBackground == other.m_previewBackground;
}
