/*
 * Shows a list of colours as a grid with one button for each. A new colour list or column count
 * deletes and recreates the buttons in rebuild, while icon size and checkability are applied to
 * the existing buttons and also stored for the next rebuild. A button's click passes through
 * onButtonClicked, which settles the checked states before the grid emits its own colorClicked.
 */
#include "SAColorGridWidget.h"

#include "SAColorToolButton.h"

#include <QGridLayout>

SAColorGridWidget::SAColorGridWidget(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QGridLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
}

SAColorGridWidget::~SAColorGridWidget() = default;

void SAColorGridWidget::setColumnCount(int count)
{
    // Zero, which negative counts become too, puts all colours in a single row.
    m_columnCount = qMax(0, count);
    rebuild();
}

int SAColorGridWidget::columnCount() const
{
    return m_columnCount;
}

void SAColorGridWidget::setColorList(const QList<QColor>& colors)
{
    m_colors = colors;
    rebuild();
}

QList<QColor> SAColorGridWidget::colorList() const
{
    return m_colors;
}

void SAColorGridWidget::setColorIconSize(const QSize& size)
{
    m_iconSize = size;
    for (SAColorToolButton* button : qAsConst(m_buttons))
        button->setIconSize(size);
}

QSize SAColorGridWidget::colorIconSize() const
{
    return m_iconSize;
}

void SAColorGridWidget::setColorCheckable(bool on)
{
    m_checkable = on;
    for (SAColorToolButton* button : qAsConst(m_buttons))
        button->setCheckable(on);
}

bool SAColorGridWidget::isColorCheckable() const
{
    return m_checkable;
}

void SAColorGridWidget::setHorizontalSpacing(int spacing)
{
    m_layout->setHorizontalSpacing(spacing);
}

void SAColorGridWidget::setVerticalSpacing(int spacing)
{
    m_layout->setVerticalSpacing(spacing);
}

void SAColorGridWidget::setRowMinimumHeight(int row, int minSize)
{
    // The layout keeps this by row number, so it outlasts a rebuild.
    m_layout->setRowMinimumHeight(row, minSize);
}

void SAColorGridWidget::clearCheckedState()
{
    for (SAColorToolButton* button : qAsConst(m_buttons))
        button->setChecked(false);
}

void SAColorGridWidget::iterationColorBtns(const std::function<void(SAColorToolButton*)>& fn)
{
    // fn must not set the colour list or column count, since both clear the list being walked
    // here.
    for (SAColorToolButton* button : qAsConst(m_buttons))
        fn(button);
}

SAColorToolButton* SAColorGridWidget::colorButton(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index) : nullptr;
}

void SAColorGridWidget::rebuild()
{
    // Deletes at once: button pointers handed out earlier become invalid, and the checked state is
    // lost.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (int i = 0; i < m_colors.size(); ++i) {
        auto* button = new SAColorToolButton(this);
        button->setColor(m_colors.at(i));
        button->setIconSize(m_iconSize);
        button->setCheckable(m_checkable);
        connect(button, &SAColorToolButton::colorClicked, this, [this, button]() { onButtonClicked(button); });
        // With 3 columns, index 7 goes to row 2, column 1.
        const int row = m_columnCount > 0 ? i / m_columnCount : 0;
        const int column = m_columnCount > 0 ? i % m_columnCount : i;
        m_layout->addWidget(button, row, column);
        m_buttons.append(button);
    }
}

void SAColorGridWidget::onButtonClicked(SAColorToolButton* button)
{
    if (m_checkable) {
        // The clicked button is set as well, so clicking one that is already checked leaves it
        // checked instead of leaving the grid without a choice.
        for (SAColorToolButton* other : qAsConst(m_buttons))
            other->setChecked(other == button);
    }
    emit colorClicked(button->color());
}
