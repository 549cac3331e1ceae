#pragma once

// Texts a window shows cut: every label, button and combo box under a widget
// whose whole text (in the font it is drawn in, after the style sheet) needs
// more room than the widget gives it. Read in the process that shows them.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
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
    const int room = label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent());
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
    if (needed > button->width() + 1)
        *cut << cutLine(button, text, needed, button->width());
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
    if (needed > field.width())
        *cut << cutLine(box, text, needed, field.width());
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
