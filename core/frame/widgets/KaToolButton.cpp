/*
 * Draws and drives a button with the icon above its text and an optional menu. In MenuButtonPopup
 * mode it is split at splitY(): the upper part acts as a normal button and the lower part opens
 * the menu. Mouse and focus handlers record in the private struct which part is meant, and
 * paintEvent() reads those flags for hover fill, focus frame and pressed shift. Every way to the
 * menu ends in showMenu(). Text is broken into lines by the static wrapText(), which both painting
 * and sizeHint() use.
 */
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
    // True only when focus came by Tab or Backtab; a mouse press clears it, so clicking shows no
    // dotted frame.
    bool keyboardFocus = false;
    // The part last pressed or focused: true for the upper part, false for the menu part.
    bool mainFocused = false;
    // Kept up to date only in split mode, by mouse moves.
    bool overMain = false;
    // Shifts the arrow by a pixel while the menu part is in use.
    bool menuSunken = false;
    int popupDelay = 600;
    QMargins iconMargins{3, 3, 3, 3};
    QMargins textMargins{3, 3, 3, 3};
    QBasicTimer popupTimer;
    KaToolButton::ToolButtonPopupMode popupMode = KaToolButton::InstantPopup;
    // Owned by the button: deleted when replaced and when the button goes, so nobody else may
    // delete it while it is set.
    QMenu* menu = nullptr;
    KaToolButton::WrapMode wrapMode = KaToolButton::KeepText;
    int maxLines = 2;
};

KaToolButton::KaToolButton(QWidget* parent)
    : QAbstractButton(parent)
    , d(new KaToolButtonPrivate)
{
    // Without tracking, moves arrive only while a button is held, and the hover fill could not
    // follow the pointer between the two parts.
    setMouseTracking(true);
    // The style's own delay replaces the initial 600 ms.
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
    // Deferred deletion lets the old menu finish an event it may still be handling.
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

void KaToolButton::setMaxLines(int lines)
{
    // At least one line is kept, because wrapText() treats line maxLines - 1 as the last it may
    // fill.
    lines = qMax(1, lines);
    if (d->maxLines == lines)
        return;
    d->maxLines = lines;
    updateGeometry();
    update();
}

int KaToolButton::maxLines() const
{
    return d->maxLines;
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

// Goes by the mode alone; whether a menu is set does not matter here.
bool KaToolButton::isSplit() const
{
    return d->popupMode == MenuButtonPopup;
}

// For an icon 32 high the split is at 37: the upper part covers y 0 to 36 and the menu part starts
// at 37.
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

// For a split button of 60 by 80 with an icon 32 high, the text starts at x 3 and y 32 + 3 + 4 =
// 39 and is 60 - 3 - 12 = 45 wide. The 9 px kept free on the right are where paintEvent() puts the
// arrow.
QRect KaToolButton::textRect() const
{
    const int right = kFrameMargin + (isSplit() ? kArrowWidth : 0);
    return rect().adjusted(kFrameMargin, iconSize().height() + kFrameMargin + kIconTextSpace, -right, -kFrameMargin);
}

QString KaToolButton::displayText() const
{
    if (d->wrapMode == WrapText || d->wrapMode == WrapTextAlways)
        return wrapText(text(), fontMetrics(), textRect().width(), d->maxLines);
    return text();
}

namespace
{
// Scripts written without spaces (Chinese, Japanese, Korean) break between
// any two of their characters; other words break only at a space.
bool breaksAnywhere(QChar c)
{
    // Works on single UTF-16 units. Characters stored as surrogate pairs lie outside these ranges
    // and count as parts of words.
    const ushort u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF)
           || (u >= 0xFF00 && u <= 0xFFEF);
}

// The line's pieces that are never broken inside when they fit a line: words
// with the spaces that follow them, and single characters of the scripts above.
QStringList breakablePieces(const QString& line)
{
    // "Open 地图 now" gives "Open ", "地", "图", " " and "now". Nothing is dropped, so joining the
    // pieces gives the line back, which wrapText() relies on when it collects the rest for the
    // ellipsis.
    QStringList pieces;
    QString piece;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (breaksAnywhere(c)) {
            if (!piece.isEmpty())
                pieces << piece;
            pieces << QString(c);
            piece.clear();
            continue;
        }
        piece += c;
        // A run of spaces stays with the word before it; the piece ends at the last space of the
        // run.
        if (c.isSpace() && (i + 1 == line.size() || !line.at(i + 1).isSpace())) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

// Spaces at the ends do not count, so a word fits even when only its trailing space would pass the
// edge.
int textWidth(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text.trimmed());
}
}

QString KaToolButton::wrapText(const QString& text, const QFontMetrics& metrics, int width, int maxLines)
{
    if (text.isEmpty())
        return QString();
    QString source = text;
    // A backslash followed by the letter n, as typed in a text resource, counts as a line break as
    // well.
    source.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    const QStringList sourceLines = source.split(QLatin1Char('\n'), Qt::KeepEmptyParts);

    // One word a little too wide for the line breaks into two balanced halves
    // rather than a full line and a stub.
    int w = width;
    const QString& first = sourceLines.first();
    const int firstWidth = metrics.horizontalAdvance(first);
    // With w 60, a word 80 wide and a first letter 8 wide, 80 lies between 60 and 108, so w
    // becomes 8 + 40 = 48 and the word splits into about 48 and 32. The extra letter keeps
    // rounding from pushing the second half onto a third line. The smaller w then holds for all
    // lines.
    if (!first.isEmpty() && !first.contains(QLatin1Char(' ')) && firstWidth > w && firstWidth < 1.8 * w)
        w = metrics.horizontalAdvance(first.at(0)) + firstWidth / 2;

    QStringList lines;
    // The rest of the text from piece p of source line n, for the last line's
    // ellipsis: later source lines join it after a space.
    auto rest = [&](int n, const QStringList& pieces, int p, const QString& collected) {
        QString all = collected + pieces.mid(p).join(QString());
        for (int later = n + 1; later < sourceLines.size(); ++later)
            all += QLatin1Char(' ') + sourceLines.at(later);
        return all.trimmed();
    };
    for (int n = 0; n < sourceLines.size(); ++n) {
        const QStringList pieces = breakablePieces(sourceLines.at(n));
        QString collected;
        for (int p = 0; p < pieces.size(); ++p) {
            const QString& piece = pieces.at(p);
            if (textWidth(metrics, collected + piece) <= w) {
                collected += piece;
                continue;
            }
            // The line being filled is the last one allowed: with maxLines 2 and one line stored,
            // everything left goes into it and is elided.
            if (lines.size() >= maxLines - 1) {
                lines << metrics.elidedText(rest(n, pieces, p, collected), Qt::ElideRight, w);
                return lines.join(QLatin1Char('\n')).trimmed();
            }
            // The piece does not fit behind the collected text but fits a line of its own, so the
            // current line is closed and the piece starts the next.
            if (!collected.trimmed().isEmpty() && textWidth(metrics, piece) <= w) {
                lines << collected.trimmed();
                collected = piece.trimmed().isEmpty() ? QString() : piece;
                continue;
            }
            // A word wider than a whole line: filled character by character.
            QString word = collected + piece;
            collected.clear();
            int i = 0;
            while (i < word.size()) {
                // An empty line takes a character even if it is wider than w. Without that, i
                // would not advance and the loop would never end.
                if (metrics.horizontalAdvance(collected + word.at(i)) <= w || collected.isEmpty()) {
                    collected += word.at(i++);
                    continue;
                }
                if (lines.size() >= maxLines - 1) {
                    // The current word's remaining characters come from word.mid(i), so the rest
                    // is taken from the piece after it.
                    lines << metrics.elidedText(rest(n, pieces, p + 1, collected + word.mid(i)), Qt::ElideRight, w);
                    return lines.join(QLatin1Char('\n')).trimmed();
                }
                lines << collected;
                collected.clear();
            }
        }
        if (n + 1 < sourceLines.size() && lines.size() >= maxLines - 1) {
            // Further source lines do not get a line of their own: the last one
            // takes what is left, elided.
            lines << metrics.elidedText(rest(n, pieces, pieces.size(), collected), Qt::ElideRight, w);
            return lines.join(QLatin1Char('\n')).trimmed();
        }
        // What is left of the source line is stored even when empty, so a blank line inside the
        // text is kept.
        lines << collected.trimmed();
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

QSize KaToolButton::sizeHint() const
{
    const QSize icon = iconSize();
    // Wraps at the width the button has now, whatever the wrap mode, so the hint depends on the
    // current width.
    const QString wrapped = wrapText(text(), fontMetrics(), width(), d->maxLines);
    QSize textSize(-1, -1);
    if (!wrapped.isEmpty()) {
        const int lineRoom = fontMetrics().lineSpacing() * (wrapped.count(QLatin1Char('\n')) + 1);
        textSize =
            fontMetrics().boundingRect(QRect(0, 0, width(), qMax(50, lineRoom)), Qt::TextWordWrap, wrapped).size();
    }
    int w = qMax(icon.width(), textSize.width());
    if (d->menu)
        w += kArrowWidth;
    const int h = icon.height() + textSize.height() + kIconTextSpace;
    // Example: a 32 by 32 icon, text measuring 50 by 30 and a menu give 50 + 9 + 6 = 65 wide and
    // 32 + 30 + 4 + 6 = 72 high.
    return QSize(w + 2 * kFrameMargin, h + 2 * kFrameMargin);
}

QSize KaToolButton::minimumSizeHint() const
{
    return sizeHint();
}

// Describes the state for style code; paintEvent() draws by itself and does not use it. The split
// feature is reported only together with a menu.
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

    // Without hover or check no background or border is drawn. In a split button only the part
    // under the pointer gets the lighter fill.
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
        // In a split button the frame surrounds just the part that Space or Tab would currently
        // concern.
        const QRect part = split && !d->mainFocused ? menuPartRect() : mainPartRect();
        painter.save();
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRoundedRect(QRectF(part.adjusted(1, 1, -2, -2)), 2, 2);
        painter.restore();
    }

    const QSize iconArea = iconSize();
    QPixmap pixmap = icon().pixmap(iconArea, QIcon::Normal);
    if (!pixmap.isNull()) {
        // Sizes are compared in logical pixels: a 64 px pixmap with a device ratio of 2 counts as
        // 32 and fits a 32 icon unscaled.
        const QSize logical = pixmap.size() / pixmap.devicePixelRatioF();
        if (logical.width() > iconArea.width() || logical.height() > iconArea.height()) {
            pixmap =
                pixmap.scaled(iconArea * pixmap.devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        const QSize drawn = pixmap.size() / pixmap.devicePixelRatioF();
        const QRect iconRect(0, kFrameMargin, width(), iconArea.height());
        QPoint topLeft(iconRect.x() + (iconRect.width() - drawn.width()) / 2,
                       iconRect.y() + (iconRect.height() - drawn.height()) / 2);
        // A pressed look is a shift by one pixel. Unsplit, icon and text both move; split, only
        // the icon moves for the upper part and only the text for the menu part.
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
        // Lies just right of the text, in the width textRect() leaves free in split mode.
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

// Paths that open the menu return before the base class sees the press, so they cause no click.
// Other presses go on to the base class, which handles pressing and clicking.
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
            // The press also continues as a normal one: released before the delay it is a click,
            // held longer the timer opens the menu.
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
            // Repaints only when the pointer changes parts, not on every move.
            update();
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void KaToolButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Stopping the timer on release is what keeps a short click from opening a delayed menu.
    d->popupTimer.stop();
    // The arrow stays shifted while the menu is still showing.
    if (isSplit() && !(d->menu && d->menu->isVisible()))
        d->menuSunken = false;
    QAbstractButton::mouseReleaseEvent(event);
}

void KaToolButton::enterEvent(QEvent* event)
{
    // The fill depends on underMouse(), so entering and leaving must each trigger a repaint.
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
        // Tab enters at the upper part and Backtab at the menu part, so both directions visit the
        // parts in order.
        d->mainFocused = event->reason() == Qt::TabFocusReason;
    }
    QAbstractButton::focusInEvent(event);
}

void KaToolButton::focusOutEvent(QFocusEvent* event)
{
    d->keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// With a menu set, the button takes two Tab stops. Tab moves from the upper part to the menu part
// and returns true, so focus stays here; the next Tab finds nothing further and goes to the base
// class. Backtab does the reverse.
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
    // Only the popup timer is handled here; the base class runs timers of its own that must still
    // reach it.
    if (event->timerId() == d->popupTimer.timerId()) {
        showMenu();
        return;
    }
    QAbstractButton::timerEvent(event);
}

void KaToolButton::showMenu()
{
    // The timer repeats until stopped, so it must end before the menu opens.
    d->popupTimer.stop();
    d->menuSunken = true;
    if (d->menu) {
        // The menu takes over the mouse, so the release may not reach the button; without this it
        // could stay drawn as pressed.
        if (isDown())
            setDown(false);
        // exec() returns only when the menu closes, while other events keep running. The lines
        // after it use members, so the button must still exist then.
        d->menu->exec(mapToGlobal(rect().bottomLeft()));
        update();
        d->menuSunken = false;
    }
}
