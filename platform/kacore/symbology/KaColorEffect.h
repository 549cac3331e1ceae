#pragma once

#include "KaPaintEffect.h"

#include <QColor>

// Tints an image: every pixel keeps its lightness and takes hue and
// saturation from the colorize colour; alpha is multiplied by the colour's.
class KACORE_EXPORT KaColorEffect : public KaPaintEffect
{
public:
    KaColorEffect() = default;

    bool colorizeOn() const { return m_colorizeOn; }
    void setColorizeOn(bool on) { m_colorizeOn = on; }
    QColor colorizeColor() const { return m_colorizeColor; }
    void setColorizeColor(const QColor& color) { m_colorizeColor = color; }
    double colorizeStrength() const { return m_strength; }
    void setColorizeStrength(double strength) { m_strength = qBound(0.0, strength, 1.0); }

    KaPaintEffect* clone() const override;
    void apply(QImage& image) const override;

private:
    bool m_colorizeOn = false;
    QColor m_colorizeColor = QColor(255, 128, 128);
    double m_strength = 1.0;
};
