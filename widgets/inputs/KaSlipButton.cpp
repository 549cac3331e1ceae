/*
 * Draws a switch and slides its thumb. A toggle starts an animation that writes the offset
 * property, each write asks for a repaint, and paintEvent() draws the thumb at that offset. The
 * pill, the text area and both thumb ends come from slipGeometry(), so painting and animation
 * agree on the layout. The offset is stored state, not worked out while painting: it changes only
 * through the property and through resizeEvent().
 */
#include "KaSlipButton.h"

#include <QPainter>
#include <QPropertyAnimation>

// The state behind the button. offset is the x of the thumb's left edge in whole pixels. The two
// margin colours start invalid, which means no ring is drawn, and a pill side of -1 is worked out
// from the widget's size.
struct KaSlipButtonPrivate
{
    bool hovered = false;
    int offset = 0;
    int spacing = 6;
    qreal thumbMargin = 1.0;
    QColor thumbMarginColor;
    QColor thumbMarginHoverColor;
    QColor thumbColor = Qt::white;
    QColor uncheckedBackgroundColor = QColor(QStringLiteral("#9F9F9F"));
    QColor checkedBackgroundColor = QColor(QStringLiteral("#5382E0"));
    QSizeF pillSize{-1, -1};
    QPropertyAnimation* animation = nullptr;
};

namespace
{

// The layout of the switch for a widget of w x h pixels.
struct SlipGeometry
{
    qreal mx, my, sp, ph, tw, pw;
    bool hasText;
};

// Splits the width into margin, text, spacing and pill. At 220 x 44 with text, a spacing of 6 and
// no fixed pill, the margins are 10 and 2, the pill is 40 high, and text and pill get (220 - 20 -
// 6) / 2 = 97 each. Without text the spacing drops out and the pill takes the full width between
// the margins.
SlipGeometry slipGeometry(qreal w, qreal h, bool hasText, int spacing, const QSizeF& pill)
{
    SlipGeometry g;
    g.mx = w / 22.0;
    g.my = h / 22.0;
    g.hasText = hasText;
    g.sp = hasText ? spacing : 0;
    g.ph = pill.height() > 0 ? pill.height() : h - 2 * g.my;
    if (!hasText)
        g.tw = 0;
    else if (pill.width() > 0)
        g.tw = w - 2 * g.mx - pill.width() - spacing;
    else
        g.tw = (w - 2 * g.mx - spacing) * 0.5;
    g.pw = pill.width() > 0 ? pill.width() : w - 2 * g.mx - g.tw - g.sp;
    return g;
}

} // namespace

KaSlipButton::KaSlipButton(QWidget* parent)
    : QAbstractButton(parent)
    , d(new KaSlipButtonPrivate)
{
    // The animation finds its target by the property name, so "offset" must match the Q_PROPERTY
    // in the header. As a child of the button it is deleted with it.
    d->animation = new QPropertyAnimation(this, "offset", this);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(this, &QAbstractButton::toggled, this, &KaSlipButton::onStartAnimation);
}

KaSlipButton::~KaSlipButton() = default;

QColor KaSlipButton::checkedBackgroundColor() const
{
    return d->checkedBackgroundColor;
}
void KaSlipButton::setCheckedBackgroundColor(const QColor& color)
{
    d->checkedBackgroundColor = color;
    update();
}
QColor KaSlipButton::uncheckedBackgroundColor() const
{
    return d->uncheckedBackgroundColor;
}
void KaSlipButton::setUncheckedBackgroundColor(const QColor& color)
{
    d->uncheckedBackgroundColor = color;
    update();
}
QColor KaSlipButton::thumbColor() const
{
    return d->thumbColor;
}
void KaSlipButton::setThumbColor(const QColor& color)
{
    d->thumbColor = color;
    update();
}
QColor KaSlipButton::thumbMarginColor() const
{
    return d->thumbMarginColor;
}
void KaSlipButton::setThumbMarginColor(const QColor& color)
{
    d->thumbMarginColor = color;
    update();
}
QColor KaSlipButton::thumbMarginHoverColor() const
{
    return d->thumbMarginHoverColor;
}
void KaSlipButton::setThumbMarginHoverColor(const QColor& color)
{
    d->thumbMarginHoverColor = color;
    update();
}

qreal KaSlipButton::thumbMargin() const
{
    return d->thumbMargin;
}
void KaSlipButton::setThumbMargin(qreal margin)
{
    d->thumbMargin = margin;
}
int KaSlipButton::spacing() const
{
    return d->spacing;
}
void KaSlipButton::setSpacing(int spacing)
{
    d->spacing = spacing;
}
QSizeF KaSlipButton::pillSize() const
{
    return d->pillSize;
}
void KaSlipButton::setPillSize(const QSizeF& size)
{
    d->pillSize = size;
}
qreal KaSlipButton::pillWidth() const
{
    return d->pillSize.width();
}
void KaSlipButton::setPillWidth(qreal width)
{
    d->pillSize.setWidth(width);
}
qreal KaSlipButton::pillHeight() const
{
    return d->pillSize.height();
}
void KaSlipButton::setPillHeight(qreal height)
{
    d->pillSize.setHeight(height);
}

QSize KaSlipButton::minimumSizeHint() const
{
    return QSize(18, 10);
}

QRectF KaSlipButton::pillRect() const
{
    const qreal w = width(), h = height();
    const SlipGeometry g = slipGeometry(w, h, !text().isEmpty(), d->spacing, d->pillSize);
    // The pill sits against the right margin and is centred in height: in the 220 x 44 example it
    // starts at x 113 and y 2.
    return QRectF(w - g.mx - g.pw, (h - g.ph) * 0.5, g.pw, g.ph);
}

QRectF KaSlipButton::textRect() const
{
    const qreal w = width(), h = height();
    const SlipGeometry g = slipGeometry(w, h, !text().isEmpty(), d->spacing, d->pillSize);
    if (!g.hasText)
        return QRectF();
    const qreal th = h - 2 * g.my;
    return QRectF(g.mx, (h - th) * 0.5, g.tw, th);
}

qreal KaSlipButton::uncheckedThumbX() const
{
    const SlipGeometry g = slipGeometry(width(), height(), !text().isEmpty(), d->spacing, d->pillSize);
    return width() - g.mx - g.pw;
}

// The thumb is as wide as the pill is high, so at this end its right edge meets the pill's: 220 -
// 10 - 40 = 170, and 170 + 40 = 210 = 113 + 97.
qreal KaSlipButton::checkedThumbX() const
{
    const SlipGeometry g = slipGeometry(width(), height(), !text().isEmpty(), d->spacing, d->pillSize);
    return width() - g.mx - g.ph;
}

int KaSlipButton::offset() const
{
    return d->offset;
}

void KaSlipButton::setOffset(int offset)
{
    d->offset = offset;
    update();
}

void KaSlipButton::onStartAnimation()
{
    // Runs after the toggle, so isChecked() is already the new state.
    const qreal xu = uncheckedThumbX();
    const qreal xc = checkedThumbX();
    // A toggle during a slide starts over from the full end, not from where the thumb is. The ends
    // are qreal, but the property is an int, so the thumb moves in whole pixels.
    d->animation->stop();
    d->animation->setStartValue(isChecked() ? xu : xc);
    d->animation->setEndValue(isChecked() ? xc : xu);
    d->animation->setDuration(120);
    d->animation->start();
}

void KaSlipButton::enterEvent(QEvent* event)
{
    QAbstractButton::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
    d->hovered = true;
}

void KaSlipButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    d->hovered = false;
}

void KaSlipButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Both ends depend on the size, so the thumb is put at its end at once, without a slide. This
    // also replaces the starting offset of 0.
    d->offset = static_cast<int>(isChecked() ? checkedThumbX() : uncheckedThumbX());
    update();
}

void KaSlipButton::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setRenderHint(QPainter::Antialiasing);

    if (!text().isEmpty()) {
        painter.save();
        painter.setPen(QColor(QStringLiteral("#3D3D3D")));
        painter.drawText(textRect(), Qt::AlignCenter, text());
        painter.restore();
    }

    const QRectF pill = pillRect();
    const qreal radius = pill.height() / 2;
    painter.setBrush(d->uncheckedBackgroundColor);
    painter.drawRoundedRect(pill, radius, radius);
    const qreal ph = pill.height();
    // The checked colour is laid over the unchecked pill from its left edge to the thumb's right
    // edge: at offset 140 and height 40 it ends at 180. It grows with the thumb on the way in; on
    // the way back isChecked() is already false and no fill is drawn. A disabled switch keeps the
    // unchecked colour.
    if (isEnabled() && isChecked()) {
        QRectF filled = pill;
        filled.setRight(d->offset + ph);
        painter.setBrush(d->checkedBackgroundColor);
        painter.drawRoundedRect(filled, radius, radius);
    }

    const QRectF thumb(d->offset, (height() - ph) * 0.5, ph, ph);
    const QColor margin = d->hovered ? d->thumbMarginHoverColor : d->thumbMarginColor;
    // The ring is a full circle in the margin colour; the smaller thumb drawn over it leaves
    // thumbMargin pixels showing.
    if (margin.isValid()) {
        painter.setBrush(margin);
        painter.drawEllipse(thumb);
    }
    painter.setBrush(isEnabled() ? d->thumbColor : QColor(QStringLiteral("#FFE0E0E0")));
    const qreal m = d->thumbMargin;
    painter.drawEllipse(thumb.adjusted(m, m, -m, -m));
}
