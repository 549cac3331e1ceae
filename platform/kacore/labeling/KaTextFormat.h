/*
 * Plain value type that bundles what KaTextRenderer needs to draw a text, with the halo settings
 * held by value. The size that counts is the one kept here with its unit, as the renderer
 * overrides the size inside the font.
 */
#pragma once

#include "KaTextBufferSettings.h"

#include <QFont>

// How label text looks: font, colour, opacity, size and halo.
class KACORE_EXPORT KaTextFormat
{
public:
    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    double opacity() const { return m_opacity; }
    // Clamped to 0 to 1, so -0.2 is stored as 0; drawing multiplies it with the colour's alpha.
    void setOpacity(double opacity) { m_opacity = qBound(0.0, opacity, 1.0); }
    // The font's nominal size in sizeUnit.
    double size() const { return m_size; }
    void setSize(double size) { m_size = size; }
    KaUnitTypes::RenderUnit sizeUnit() const { return m_sizeUnit; }
    void setSizeUnit(KaUnitTypes::RenderUnit unit) { m_sizeUnit = unit; }

    // A reference to the member, so changes made through it alter this format directly.
    KaTextBufferSettings& buffer() { return m_buffer; }
    const KaTextBufferSettings& buffer() const { return m_buffer; }
    void setBuffer(const KaTextBufferSettings& buffer) { m_buffer = buffer; }

    QColor previewBackgroundColor() const { return m_previewBackground; }
    void setPreviewBackgroundColor(const QColor& color) { m_previewBackground = color; }

    bool operator==(const KaTextFormat& other) const;
    bool operator!=(const KaTextFormat& other) const { return !(*this == other); }

private:
    QFont m_font;
    QColor m_color = Qt::black;
    double m_opacity = 1.0;
    double m_size = 10.0;
    KaUnitTypes::RenderUnit m_sizeUnit = KaUnitTypes::RenderPoints;
    KaTextBufferSettings m_buffer;
    // Not used by KaTextRenderer::drawText(), yet two formats that differ in it compare unequal.
    QColor m_previewBackground = Qt::transparent;
};
