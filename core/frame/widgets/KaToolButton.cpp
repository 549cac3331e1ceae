#include "KaToolButton.h"

#include <QBasicTimer>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

namespace
{
const int kFrameMargin = 3;
const int kIconTextSpace = 4;
const int kArrowWidth = 9;
const QColor kFill(240, 240, 240);
const QColor kHoverFill(250, 250, 250);
const QColor kBorder(181, 206, 233);
}

struct KaToolButtonPrivate
{
    bool keyboardFocus = false;
    bool mainFocused = false;
    bool overMain = false;
    bool menuSunken = false;
    int popupDelay = 600;
    QMargins iconMargins{3, 3, 3, 3};
    QMargins textMargins{3, 3, 3, 3};
    QBasicTimer popupTimer;
    KaToolButton::ToolButtonPopupMode popupMode = KaToolButton::InstantPopup;
    QMenu* menu = nullptr;
    KaToolButton::WrapMode wrapMode = KaToolButton::KeepText;
};

KaToolButton::KaToolButton(QWidget* parent)
    : QAbstractButton(parent)
    , d(new KaToolButtonPrivate)
{
    setMouseTracking(true);
    d->popupDelay = style()->styleHint(QStyle::SH_ToolButton_PopupDelay, nullptr, this);
}

KaToolButton::~KaToolButton()
{
    if (d->menu)
        d->menu->deleteLater();
}

void KaToolButton::setMenu(QMenu* menu)
{
    if (d->menu == menu)
        return;
    if (d->menu)
        d->menu->deleteLater();
    d->menu = menu;
    updateGeometry();
    update();
}

QMenu* KaToolButton::menu() const
{
    return d->menu;
}

void KaToolButton::setPopupMode(ToolButtonPopupMode mode)
{
    d->popupMode = mode;
    update();
}

KaToolButton::ToolButtonPopupMode KaToolButton::popupMode() const
{
    return d->popupMode;
}

void KaToolButton::setWrapMode(WrapMode mode)
{
    if (d->wrapMode == mode)
        return;
    d->wrapMode = mode;
    updateGeometry();
    update();
}

KaToolButton::WrapMode KaToolButton::wrapMode() const
{
    return d->wrapMode;
}

void KaToolButton::setIconMargins(const QMargins& margins)
{
    d->iconMargins = margins;
}
QMargins KaToolButton::iconMargins() const
{
    return d->iconMargins;
}
void KaToolButton::setIconLeftMargin(int margin)
{
    d->iconMargins.setLeft(margin);
}
void KaToolButton::setIconTopMargin(int margin)
{
    d->iconMargins.setTop(margin);
}
void KaToolButton::setIconRightMargin(int margin)
{
    d->iconMargins.setRight(margin);
}
void KaToolButton::setIconBottomMargin(int margin)
{
    d->iconMargins.setBottom(margin);
}
void KaToolButton::setTextMargins(const QMargins& margins)
{
    d->textMargins = margins;
}
QMargins KaToolButton::textMargins() const
{
    return d->textMargins;
}
void KaToolButton::setTextLeftMargin(int margin)
{
    d->textMargins.setLeft(margin);
}
void KaToolButton::setTextTopMargin(int margin)
{
    d->textMargins.setTop(margin);
}
void KaToolButton::setTextRightMargin(int margin)
{
    d->textMargins.setRight(margin);
}
void KaToolButton::setTextBottomMargin(int margin)
{
    d->textMargins.setBottom(margin);
}

bool KaToolButton::isSplit() const
{
    return d->popupMode == MenuButtonPopup;
}

int KaToolButton::splitY() const
{
    return iconSize().height() + 5;
}

QRect KaToolButton::mainPartRect() const
{
    if (!isSplit())
        return rect();
    return QRect(0, 0, width(), splitY());
}

QRect KaToolButton::menuPartRect() const
{
    return QRect(0, splitY(), width(), height() - splitY());
}

QRect KaToolButton::textRect() const
{
    const int right = kFrameMargin + (isSplit() ? kArrowWidth : 0);
    return rect().adjusted(kFrameMargin, iconSize().height() + kFrameMargin + kIconTextSpace, -right, -kFrameMargin);
}

QString KaToolButton::displayText() const
{
    if (d->wrapMode == WrapText || d->wrapMode == WrapTextAlways)
        return wrapText(text(), fontMetrics(), textRect().width());
    return text();
}

QString KaToolButton::wrapText(const QString& text, const QFontMetrics& metrics, int width, int maxLines)
{
    if (text.isEmpty())
        return QString();
    QString source = text;
    source.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const QStringList lines = source.split(QLatin1Char('\n'), Qt::KeepEmptyParts);

    int w = width;
    const int firstWidth = metrics.horizontalAdvance(lines.first());
    if (!lines.first().isEmpty() && firstWidth > w && firstWidth < 1.8 * w)
        w = metrics.horizontalAdvance(lines.first().at(0)) + firstWidth / 2;

    QString result;
    int emitted = 0;
    for (const QString& line : lines) {
        QString collected;
        int i = 0;
        while (i < line.size()) {
            const QChar c = line.at(i);
            if (metrics.horizontalAdvance(collected + c) < w) {
                collected += c;
                ++i;
                continue;
            }
            if (emitted >= maxLines - 1) {
                // The last allowed line takes the rest of the source line, elided.
                result += metrics.elidedText(collected + line.mid(i), Qt::ElideRight, w);
                return result.trimmed();
            }
            if (collected.isEmpty()) {
                result += c;
                ++i;
            } else {
                result += collected;
            }
            result += QLatin1Char('\n');
            ++emitted;
            collected.clear();
        }
        result += collected + QLatin1Char('\n');
        ++emitted;
    }
    return result.trimmed();
}

QSize KaToolButton::sizeHint() const
{
    const QSize icon = iconSize();
    const QString wrapped = wrapText(text(), fontMetrics(), width());
    QSize textSize(-1, -1);
    if (!wrapped.isEmpty())
        textSize = fontMetrics().boundingRect(QRect(0, 0, width(), 50), Qt::TextWordWrap, wrapped).size();
    int w = qMax(icon.width(), textSize.width());
    if (d->menu)
        w += kArrowWidth;
    const int h = icon.height() + textSize.height() + kIconTextSpace;
    return QSize(w + 2 * kFrameMargin, h + 2 * kFrameMargin);
}

QSize KaToolButton::minimumSizeHint() const
{
    return sizeHint();
}

void KaToolButton::initStyleOption(QStyleOptionToolButton* option) const
{
    if (!option)
        return;
    option->initFrom(this);
    option->text = text();
    option->icon = icon();
    option->iconSize = iconSize();
    option->toolButtonStyle = Qt::ToolButtonTextUnderIcon;
    option->features = QStyleOptionToolButton::None;
    if (d->menu) {
        option->features |= QStyleOptionToolButton::HasMenu;
        if (isSplit())
            option->features |= QStyleOptionToolButton::MenuButtonPopup;
    }
    if (isDown())
        option->state |= QStyle::State_Sunken;
    if (isChecked())
        option->state |= QStyle::State_On;
}

void KaToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool hovered = underMouse();
    const bool split = isSplit();

    if (hovered || isChecked()) {
        if (split) {
            painter.fillRect(mainPartRect(), hovered && d->overMain ? kHoverFill : kFill);
            painter.fillRect(menuPartRect(), hovered && !d->overMain ? kHoverFill : kFill);
        } else {
            painter.fillRect(rect(), hovered ? kHoverFill : kFill);
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(kBorder);
        painter.drawRoundedRect(QRectF(rect().adjusted(0, 0, -1, -1)), 2, 2);
        if (split)
            painter.drawLine(0, splitY(), width(), splitY());
        painter.restore();
    }

    if (d->keyboardFocus && hasFocus()) {
        const QRect part = split && !d->mainFocused ? menuPartRect() : mainPartRect();
        painter.save();
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRoundedRect(QRectF(part.adjusted(1, 1, -2, -2)), 2, 2);
        painter.restore();
    }

    const QSize iconArea = iconSize();
    QPixmap pixmap = icon().pixmap(iconArea, QIcon::Normal);
    if (!pixmap.isNull()) {
        const QSize logical = pixmap.size() / pixmap.devicePixelRatioF();
        if (logical.width() > iconArea.width() || logical.height() > iconArea.height()) {
            pixmap =
                pixmap.scaled(iconArea * pixmap.devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        const QSize drawn = pixmap.size() / pixmap.devicePixelRatioF();
        const QRect iconRect(0, kFrameMargin, width(), iconArea.height());
        QPoint topLeft(iconRect.x() + (iconRect.width() - drawn.width()) / 2,
                       iconRect.y() + (iconRect.height() - drawn.height()) / 2);
        if (isDown() && (!split || d->mainFocused))
            topLeft += QPoint(1, 1);
        painter.drawPixmap(topLeft, pixmap);
    }

    QRect textArea = textRect();
    if (isDown() && (!split || !d->mainFocused))
        textArea.translate(1, 1);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop, displayText());

    if (split) {
        const QPixmap arrow(QStringLiteral(":/Scrollbar/mark-downarrow-black.png"));
        QRect strip(textRect().right() + 1, textRect().top(), kArrowWidth, textRect().height());
        if (d->menuSunken)
            strip.translate(1, 1);
        if (!arrow.isNull()) {
            const QSize size = arrow.size() / arrow.devicePixelRatioF();
            painter.drawPixmap(strip.x() + (strip.width() - size.width()) / 2,
                               strip.y() + (strip.height() - size.height()) / 2, arrow);
        }
    }
}

void KaToolButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        d->keyboardFocus = false;
        if (isSplit()) {
            if (event->pos().y() > splitY()) {
                d->mainFocused = false;
                showMenu();
                return;
            }
        } else if (d->menu) {
            if (d->popupMode == InstantPopup) {
                d->mainFocused = false;
                showMenu();
                return;
            }
            if (d->popupMode == DelayedPopup)
                d->popupTimer.start(d->popupDelay, this);
        }
        d->mainFocused = true;
    }
    QAbstractButton::mousePressEvent(event);
}

void KaToolButton::mouseMoveEvent(QMouseEvent* event)
{
    if (isSplit() && rect().contains(event->pos())) {
        const bool overMain = event->pos().y() < height() - textRect().height() - kFrameMargin;
        if (overMain != d->overMain) {
            d->overMain = overMain;
            if (!overMain && isDown()) {
                d->menuSunken = true;
                setDown(false);
            }
            update();
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void KaToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    d->popupTimer.stop();
    if (isSplit() && !(d->menu && d->menu->isVisible()))
        d->menuSunken = false;
    QAbstractButton::mouseReleaseEvent(event);
}

void KaToolButton::enterEvent(QEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void KaToolButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

void KaToolButton::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        d->keyboardFocus = true;
        d->mainFocused = event->reason() == Qt::TabFocusReason;
    }
    QAbstractButton::focusInEvent(event);
}

void KaToolButton::focusOutEvent(QFocusEvent* event)
{
    d->keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

bool KaToolButton::focusNextPrevChild(bool next)
{
    if (d->menu) {
        const bool towardsOther = next ? d->mainFocused : !d->mainFocused;
        if (towardsOther) {
            d->keyboardFocus = true;
            d->mainFocused = !d->mainFocused;
            update();
            return true;
        }
    }
    return QAbstractButton::focusNextPrevChild(next);
}

void KaToolButton::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == d->popupTimer.timerId()) {
        showMenu();
        return;
    }
    QAbstractButton::timerEvent(event);
}

void KaToolButton::showMenu()
{
    d->popupTimer.stop();
    d->menuSunken = true;
    if (d->menu) {
        if (isDown())
            setDown(false);
        d->menu->exec(mapToGlobal(rect().bottomLeft()));
        update();
        d->menuSunken = false;
    }
}
