#pragma once

// Texts a window shows cut: every label, button and combo box under a widget
// whose whole text (in the font it is drawn in, after the style sheet) needs
// more room than the widget gives it, or than its parents show of it (a
// widget laid out past its parent's edge), and every widget of a layout that
// lies over another of the same layout. Read in the process that shows them.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QtMath>
#include <QToolButton>

namespace KaTest
{
// "object: text (needs N px, has M)"
inline QString cutLine(const QWidget* widget, const QString& text, int needed, int room)
{
    return QStringLiteral("%1 (%2): \"%3\" needs %4 px, has %5")
        .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text)
        .arg(needed)
        .arg(room);
}

// The widest line of text in the widget's font; mnemonic ampersands are not drawn.
inline int textWidth(const QWidget* widget, QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    const QFontMetrics metrics(widget->font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The pixels of the widget's width that its parents, up to its window, do
// not show.
inline int hiddenWidth(const QWidget* widget)
{
    QRect shown = widget->rect();
    QPoint offset;
    for (const QWidget* at = widget; !at->isWindow() && at->parentWidget(); at = at->parentWidget()) {
        offset += at->pos();
        shown &= at->parentWidget()->rect().translated(-offset);
    }
    return widget->width() - qMax(0, shown.width());
}

inline void checkLabel(const QLabel* label, QStringList* cut)
{
    QString text = label->text();
    if (text.isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->wordWrap())
        return;
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    int needed = 0;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        needed = qCeil(document.idealWidth());
        text = document.toPlainText();
    } else {
        needed = textWidth(label, text);
    }
    const int room =
        label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent()) - hiddenWidth(label);
    if (needed > room)
        *cut << cutLine(label, text, needed, room);
    const int height = QFontMetrics(label->font()).height() * (text.count(QLatin1Char('\n')) + 1);
    if (height > label->contentsRect().height() + 1)
        *cut << cutLine(label, text, height, label->contentsRect().height()) + QStringLiteral(" (height)");
}

inline void checkButton(const QAbstractButton* button, QStringList* cut)
{
    const QString text = button->text();
    if (text.isEmpty())
        return;
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly
            || (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tool->icon().isNull()))
            return;
    }
    int needed = 0;
    if (qobject_cast<const QPushButton*>(button)) {
        // The push button's own hint has a least width of its style, wider
        // than short texts need: the text, the icon and the style's margins.
        needed = textWidth(button, text) + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin)
                 + (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
    } else {
        needed = button->sizeHint().width();
    }
    // One pixel of rounding in the style's layout.
    const int room = button->width() - hiddenWidth(button);
    if (needed > room + 1)
        *cut << cutLine(button, text, needed, room);
}

inline void checkComboBox(const QComboBox* box, QStringList* cut)
{
    const QString text = box->currentText();
    if (text.isEmpty() || box->isEditable())
        return;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = false;
    option.currentText = text;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const int needed =
        textWidth(box, text) + (box->itemIcon(box->currentIndex()).isNull() ? 0 : box->iconSize().width() + 4);
    const int room = field.width() - qMax(0, field.right() + 1 - (box->width() - hiddenWidth(box)));
    if (needed > room)
        *cut << cutLine(box, text, needed, room);
}

// Widgets of one layout lie side by side; one given less than its minimum
// width is laid over its neighbours, which hide what it shows or are hidden.
inline void checkOverlaps(const QWidget* parent, QStringList* cut)
{
    const QLayout* layout = parent->layout();
    if (!layout)
        return;
    QList<const QWidget*> laid;
    for (const QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->isWindow() && layout->indexOf(const_cast<QWidget*>(child)) >= 0)
            laid << child;
    for (int i = 0; i < laid.size(); ++i)
        for (int j = i + 1; j < laid.size(); ++j)
            if (laid.at(i)->geometry().intersects(laid.at(j)->geometry()))
                *cut << QStringLiteral("%1 (%2) lies over %3 (%4) in %5")
                            .arg(laid.at(i)->objectName(), QString::fromLatin1(laid.at(i)->metaObject()->className()),
                                 laid.at(j)->objectName(), QString::fromLatin1(laid.at(j)->metaObject()->className()),
                                 parent->objectName());
}

// Every shown text under root (root included) that does not fit its widget.
inline QStringList cutTexts(QWidget* root)
{
    QStringList cut;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        checkOverlaps(widget, &cut);
        widget->ensurePolished();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            checkLabel(label, &cut);
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            checkButton(button, &cut);
        else if (const auto* box = qobject_cast<const QComboBox*>(widget))
            checkComboBox(box, &cut);
    }
    return cut;
}
}
