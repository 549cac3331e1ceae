/*
 * Paints a placeholder over the normal combo box drawing when no item is current.
 */
#include "KaComboBox.h"

#include <QPainter>
#include <QStyleOptionComboBox>

KaComboBox::KaComboBox(QWidget* parent)
    : SARibbonComboBox(parent)
{
}

KaComboBox::~KaComboBox() = default;

void KaComboBox::setPlaceholderText(const QString& text)
{
    m_placeholderText = text;
    update();
}

QString KaComboBox::placeholderText() const
{
    return m_placeholderText;
}

void KaComboBox::paintEvent(QPaintEvent* event)
{
    // The base paints first and finishes with its own painter before another is opened on the
    // widget.
    QComboBox::paintEvent(event);
    if (currentIndex() >= 0 || m_placeholderText.isEmpty())
        return;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QPainter painter(this);
    // With the text cleared, redrawing frame and label covers the first drawing and leaves the
    // edit field free for the placeholder.
    option.currentText.clear();
    style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
    style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setPen(QColor(160, 160, 160, 255));
    painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter, m_placeholderText);
}
