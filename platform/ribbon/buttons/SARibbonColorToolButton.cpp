/*
 * Holds one colour and shows it in one of two ways: updateColorIcon draws it into the button's
 * icon, or paintEvent lays a bar over the base class's drawing. The swatches, the "No Color" entry
 * and the dialog of the standard menu all end in setColor, which stores the colour, refreshes the
 * look and then emits colorChanged. An invalid QColor means that no colour is set.
 */
#include "SARibbonColorToolButton.h"

#include <QColorDialog>
#include <QEvent>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QWidgetAction>

SARibbonColorToolButton::SARibbonColorToolButton(QWidget* parent)
    : SARibbonToolButton(parent)
{
    connect(this, &QToolButton::clicked, this, [this](bool checked) { emit colorClicked(m_color, checked); });
    updateColorIcon();
}

SARibbonColorToolButton::~SARibbonColorToolButton() = default;

QColor SARibbonColorToolButton::color() const
{
    return m_color;
}

void SARibbonColorToolButton::setColor(const QColor& color)
{
    // Setting the same colour again emits nothing, so a slot that writes the colour back cannot
    // loop.
    if (m_color == color)
        return;
    m_color = color;
    updateColorIcon();
    emit colorChanged(m_color);
}

void SARibbonColorToolButton::setColorStyle(ColorStyle style)
{
    m_colorStyle = style;
    updateColorIcon();
}

SARibbonColorToolButton::ColorStyle SARibbonColorToolButton::colorStyle() const
{
    return m_colorStyle;
}

QList<QColor> SARibbonColorToolButton::standardColors()
{
    return {QColor(192, 0, 0),     QColor(255, 0, 0),    QColor(255, 192, 0), QColor(255, 255, 0),
            QColor(146, 208, 80),  QColor(0, 176, 80),   QColor(0, 176, 240), QColor(0, 112, 192),
            QColor(0, 32, 96),     QColor(112, 48, 160), QColor(0, 0, 0),     QColor(127, 127, 127),
            QColor(191, 191, 191), QColor(255, 255, 255)};
}

QMenu* SARibbonColorToolButton::setupStandardColorMenu()
{
    auto* menu = new QMenu(this);
    auto* grid = new QWidget(menu);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(3);
    const QList<QColor> colors = standardColors();
    for (int i = 0; i < colors.size(); ++i) {
        auto* swatch = new QToolButton(grid);
        swatch->setObjectName(QStringLiteral("SARibbonColorSwatch"));
        swatch->setAutoRaise(true);
        swatch->setFixedSize(18, 18);
        QPixmap fill(12, 12);
        fill.fill(colors[i]);
        swatch->setIcon(QIcon(fill));
        swatch->setToolTip(colors[i].name());
        const QColor color = colors[i];
        connect(swatch, &QToolButton::clicked, this, [this, menu, color]() {
            setColor(color);
            // A click on a widget embedded in a menu does not close the menu by itself.
            menu->hide();
        });
        // Seven swatches to a row: index 9 lands in row 1, column 2, and the 14 standard colours
        // fill two rows.
        layout->addWidget(swatch, i / 7, i % 7);
    }
    auto* gridAction = new QWidgetAction(menu);
    gridAction->setDefaultWidget(grid);
    menu->addAction(gridAction);
    menu->addSeparator();
    menu->addAction(tr("No Color"), this, [this]() { setColor(QColor()); });
    menu->addAction(tr("More Colors..."), this, [this]() {
        const QColor chosen = QColorDialog::getColor(m_color.isValid() ? m_color : Qt::white, this);
        // A cancelled dialog returns an invalid colour, which must not be taken for "No Color".
        if (chosen.isValid())
            setColor(chosen);
    });
    // setMenu does not delete the menu it replaces. Deferred deletion keeps the old one alive
    // until control is back in the event loop, in case this call came from one of its own actions.
    if (QMenu* old = this->menu())
        old->deleteLater();
    setMenu(menu);
    setPopupMode(QToolButton::MenuButtonPopup);
    return menu;
}

void SARibbonColorToolButton::updateColorIcon()
{
    // In fill style the colour is the icon; under-icon style keeps the
    // owner's icon and paints a bar below it.
    if (m_colorStyle != ColorFillToIcon) {
        update();
        return;
    }
    const QSize size = iconSize().isValid() ? iconSize() : QSize(16, 16);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (m_color.isValid())
        painter.fillRect(pixmap.rect().adjusted(1, 1, -1, -1), m_color);
    painter.setPen(QColor(160, 160, 160));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the
    // shrink: a 16x16 pixmap gets a 15x15 rectangle, which covers pixels 0 to 15. With no colour
    // only this frame shows.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    painter.end();
    setIcon(QIcon(pixmap));
}

void SARibbonColorToolButton::paintEvent(QPaintEvent* event)
{
    SARibbonToolButton::paintEvent(event);
    if (m_colorStyle != ColorUnderIcon || !m_color.isValid())
        return;
    const QSize size = iconSize();
    // A 16-pixel icon gets a 3-pixel bar, a 32-pixel one 6. On a small button 24 high, top is (24
    // + 16) / 2 - 3 = 17, so the bar covers rows 17 to 19, the lowest of a centred icon.
    const int bar = qMax(3, size.height() / 5);
    const int left = isLargeButton() ? (width() - size.width()) / 2 : 3;
    const int top = isLargeButton() ? 3 + size.height() - bar : (height() + size.height()) / 2 - bar;
    QPainter painter(this);
    painter.fillRect(QRect(left, top, size.width(), bar), m_color);
}
