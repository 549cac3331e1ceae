/*
 * Plain value type holding the halo's switch, colour, opacity, size and pen join.
 * KaTextRenderer::drawText() reads it and draws a halo only when it is enabled and its size is
 * above 0.
 */
#pragma once

#include "KaCoreGlobal.h"
#include "KaUnitTypes.h"

#include <QColor>

// The halo drawn under label text.
class KACORE_EXPORT KaTextBufferSettings
{
public:
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    double opacity() const { return m_opacity; }
    // Clamped to 0 to 1, so 1.5 is stored as 1. The renderer multiplies it with the colour's own
    // alpha.
    void setOpacity(double opacity) { m_opacity = qBound(0.0, opacity, 1.0); }
    double size() const { return m_size; }
    void setSize(double size) { m_size = size; }
    KaUnitTypes::RenderUnit sizeUnit() const { return m_sizeUnit; }
    void setSizeUnit(KaUnitTypes::RenderUnit unit) { m_sizeUnit = unit; }
    Qt::PenJoinStyle joinStyle() const { return m_joinStyle; }
    void setJoinStyle(Qt::PenJoinStyle style) { m_joinStyle = style; }

    bool operator==(const KaTextBufferSettings& other) const;
    bool operator!=(const KaTextBufferSettings& other) const { return !(*this == other); }

private:
    bool m_enabled = false;
    QColor m_color = Qt::white;
    double m_opacity = 1.0;
    // How far the halo reaches beyond the glyph outline, in m_sizeUnit.
    double m_size = 1.0;
    KaUnitTypes::RenderUnit m_sizeUnit = KaUnitTypes::RenderPixels;
    Qt::PenJoinStyle m_joinStyle = Qt::RoundJoin;
};
