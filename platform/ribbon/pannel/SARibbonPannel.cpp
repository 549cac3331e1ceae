/*
 * Fills a grid from left to right with ribbon buttons, galleries and other widgets. The add
 * methods all end in placeWidget(), which keeps its place in m_column and m_smallRow, so the order
 * of the calls is the order on screen. Actions first pass through addButton(), which makes the
 * button and binds the action to it.
 */
#include "SARibbonPannel.h"

#include "SARibbonGallery.h"
#include "SARibbonToolButton.h"

#include <QAction>
#include <QGridLayout>
#include <QMenu>

namespace
{
// Small buttons stacked in one column.
constexpr int kSmallRows = 3;
}

SARibbonPannel::SARibbonPannel(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QGridLayout(this))
{
    m_layout->setSpacing(1);
}

SARibbonPannel::SARibbonPannel(const QString& name, QWidget* parent)
    : SARibbonPannel(parent)
{
    setWindowTitle(name);
    setObjectName(name);
}

SARibbonPannel::~SARibbonPannel() = default;

QString SARibbonPannel::pannelName() const
{
    return windowTitle();
}

void SARibbonPannel::setPannelName(const QString& name)
{
    // Only the title changes; an object name set by the naming constructor stays as it was.
    setWindowTitle(name);
}

QGridLayout* SARibbonPannel::pannelLayout() const
{
    return m_layout;
}

SARibbonToolButton* SARibbonPannel::addButton(QAction* action, bool large)
{
    auto* button = new SARibbonToolButton(this);
    button->setButtonType(large ? SARibbonToolButton::LargeButton : SARibbonToolButton::SmallButton);
    button->setAutoRaise(true);
    button->setDefaultAction(action);
    // An action that carries a menu: the main part runs it, the arrow opens the menu.
    if (action && action->menu())
        button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    placeWidget(button, large);
    return button;
}

void SARibbonPannel::placeWidget(QWidget* widget, bool large)
{
    widget->setParent(this);
    if (large) {
        // A large widget needs a column of its own, so a partly filled column of small ones is
        // closed first: after two small widgets in column 0, the large one goes to column 1 and
        // m_column ends at 2.
        if (m_smallRow > 0) {
            ++m_column;
            m_smallRow = 0;
        }
        m_layout->addWidget(widget, 0, m_column++, kSmallRows, 1);
    } else {
        m_layout->addWidget(widget, m_smallRow++, m_column);
        // The third small widget completes the column. With m_smallRow back at 0, a large widget
        // that follows takes the next column without skipping one.
        if (m_smallRow == kSmallRows) {
            m_smallRow = 0;
            ++m_column;
        }
    }
}

SARibbonGallery* SARibbonPannel::addGallery(bool expanding)
{
    auto* gallery = new SARibbonGallery(this);
    gallery->setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Expanding);
    placeWidget(gallery, true);
    return gallery;
}

void SARibbonPannel::addSmallWidget(QWidget* widget)
{
    if (widget)
        placeWidget(widget, false);
}

void SARibbonPannel::addLargeWidget(QWidget* widget)
{
    if (widget)
        placeWidget(widget, true);
}

SARibbonToolButton* SARibbonPannel::addLargeAction(QAction* action)
{
    return addButton(action, true);
}

SARibbonToolButton* SARibbonPannel::addSmallAction(QAction* action)
{
    return addButton(action, false);
}

SARibbonToolButton* SARibbonPannel::addLargeActionMenu(QAction* action, QMenu* menu,
                                                       QToolButton::ToolButtonPopupMode mode)
{
    SARibbonToolButton* button = addButton(action, true);
    // An action that carries this menu already gives it to the button; setting
    // it again would add the action a second time, and Qt then drops it as the
    // button's default action and menu.
    if (!action || action->menu() != menu)
        button->setMenu(menu);
    // Set after addButton(), so that the caller's mode replaces the one chosen there for an action
    // with its own menu.
    button->setPopupMode(mode);
    return button;
}

SARibbonToolButton* SARibbonPannel::actionToRibbonToolButton(QAction* action) const
{
    // Only direct children are searched. A null action matches a button that has no default
    // action.
    for (SARibbonToolButton* button : findChildren<SARibbonToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (button->defaultAction() == action)
            return button;
    return nullptr;
}
