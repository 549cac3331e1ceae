/*
 * Paints four gradient bands, one along each edge, from values held in a private struct. The
 * setters only store; a change shows at the next repaint, which the caller has to bring about.
 */
#include "KaInternalShadowWidget.h"

#include <QLinearGradient>
#include <QPainter>

struct KaInternalShadowWidgetPrivate
{
    int shadowWidth = 10;
    // Black with an alpha of 20 out of 255 fades to fully transparent black.
    QColor startColor{0, 0, 0, 20};
    QColor finalColor{0, 0, 0, 0};
};

KaInternalShadowWidget::KaInternalShadowWidget(QWidget* parent)
    : QWidget(parent)
    , d(new KaInternalShadowWidgetPrivate)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

KaInternalShadowWidget::~KaInternalShadowWidget() = default;

void KaInternalShadowWidget::setShadowWidth(int width)
{
    d->shadowWidth = width;
}

int KaInternalShadowWidget::shadowWidth() const
{
    return d->shadowWidth;
}

void KaInternalShadowWidget::setStartColor(const QColor& color)
{
    d->startColor = color;
}

void KaInternalShadowWidget::setFinalStopColor(const QColor& color)
{
    d->finalColor = color;
}

void KaInternalShadowWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int s = d->shadowWidth;
    const int w = width();
    const int h = height();
    // Each band runs from the start colour at the widget's edge to the final colour inside, so the
    // order of the two points sets the direction.
    auto band = [&](const QRect& area, QPointF from, QPointF to) {
        QLinearGradient gradient(from, to);
        gradient.setColorAt(0, d->startColor);
        gradient.setColorAt(1, d->finalColor);
        painter.fillRect(area, gradient);
    };
    // For width 200 and shadow 10, the right band covers x 190 to 199 and fades from 200 back to
    // 190. The bands overlap in the corner squares, where both are blended and the shadow is
    // stronger.
    band(QRect(0, 0, s, h), QPointF(0, 0), QPointF(s, 0));
    band(QRect(0, h - s, w, s), QPointF(0, h), QPointF(0, h - s));
    band(QRect(w - s, 0, s, h), QPointF(w, 0), QPointF(w - s, 0));
    band(QRect(0, 0, w, s), QPointF(0, 0), QPointF(0, s));
}
