/*
 * Builds a ribbon from a top row, with icon, application button, tabs and minimize button, above a
 * stack of category pages. m_categories holds the pages in tab order, and a tab's index is its
 * category's index there. The stack may have another order, so pages are shown by pointer, not by
 * index. Pages enter through insertCategoryPage and leave through removeCategory or their own
 * destruction, and each path must keep list and tab bar in step.
 */
#include "SARibbonBar.h"

#include "SARibbonApplicationButton.h"
#include "SARibbonCategory.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

SARibbonBar::SARibbonBar(QWidget* parent)
    : QWidget(parent)
    , m_topRow(new QHBoxLayout)
    , m_iconLabel(new QLabel(this))
    , m_tabBar(new QTabBar(this))
    , m_stack(new QStackedWidget(this))
    , m_minimumButton(new QToolButton(this))
    , m_minimumAction(new QAction(this))
{
    setObjectName(QStringLiteral("SARibbonBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topRow->setContentsMargins(0, 0, 0, 0);
    m_topRow->setSpacing(2);
    m_iconLabel->setObjectName(QStringLiteral("SARibbonQuickAccessBarIcon"));
    m_iconLabel->hide();
    m_topRow->addWidget(m_iconLabel);
    m_applicationButton = new SARibbonApplicationButton(this);
    m_topRow->addWidget(m_applicationButton);
    m_tabBar->setObjectName(QStringLiteral("SARibbonTabBar"));
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    m_topRow->addWidget(m_tabBar);
    m_topRow->addStretch(1);
    m_minimumButton->setObjectName(QStringLiteral("SARibbonBarHideGroupButton"));
    m_minimumButton->setAutoRaise(true);
    // The button triggers the shared action, so a click on it and a trigger from elsewhere take
    // the same path.
    m_minimumButton->setDefaultAction(m_minimumAction);
    m_minimumButton->hide();
    m_topRow->addWidget(m_minimumButton);
    layout->addLayout(m_topRow);
    m_stack->setObjectName(QStringLiteral("SARibbonStackedWidget"));
    layout->addWidget(m_stack);

    connect(m_minimumAction, &QAction::triggered, this, [this]() { setMinimumMode(!isMinimumMode()); });
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        // The index is -1 once the last tab is gone; the stack is then left alone, but the signal
        // still goes out.
        if (index >= 0 && index < m_categories.size())
            m_stack->setCurrentWidget(m_categories.at(index));
        emit currentRibbonTabChanged(index);
    });
    updateHeights();
}

SARibbonBar::~SARibbonBar()
{
    // The categories go with the stack after the tab bar is gone.
    for (SARibbonCategory* category : qAsConst(m_categories)) {
        // Child widgets are deleted in the base destructor, when the bar's own members no longer
        // exist; a destroyed handler running then would still reach for m_categories.
        disconnect(category, nullptr, this, nullptr);
        category->m_bar = nullptr;
    }
    m_categories.clear();
}

SARibbonCategory* SARibbonBar::addCategoryPage(const QString& name)
{
    auto* category = new SARibbonCategory(name, this);
    category->setObjectName(name);
    addCategoryPage(category);
    return category;
}

void SARibbonBar::addCategoryPage(SARibbonCategory* category)
{
    insertCategoryPage(category, -1);
}

void SARibbonBar::insertCategoryPage(SARibbonCategory* category, int index)
{
    // Null and a category already in the bar are ignored, so no page gets two tabs or two sets of
    // connections.
    if (!category || m_categories.contains(category))
        return;
    // With three pages, both -1 and 7 become 3, which appends.
    if (index < 0 || index > m_categories.size())
        index = m_categories.size();
    m_categories.insert(index, category);
    category->m_bar = this;
    // The page goes to the end of the stack whatever its tab index is.
    m_stack->addWidget(category);
    connect(category, &SARibbonCategory::categoryNameChanged, this, [this, category](const QString& name) {
        // The position is looked up when the name changes, because later inserts and removals
        // shift it.
        const int at = m_categories.indexOf(category);
        if (at >= 0)
            m_tabBar->setTabText(at, name);
    });
    // By the time this runs the category is partly destroyed, so its pointer is only compared, not
    // followed.
    connect(category, &QObject::destroyed, this, [this, category]() {
        const int at = m_categories.indexOf(category);
        if (at >= 0) {
            m_categories.removeAt(at);
            m_tabBar->removeTab(at);
        }
    });
    // Comes last because the first tab becomes current at once, and the handler of that change
    // needs the page in both list and stack.
    m_tabBar->insertTab(index, category->categoryName());
}

void SARibbonBar::removeCategory(SARibbonCategory* category)
{
    const int at = m_categories.indexOf(category);
    if (at < 0)
        return;
    disconnect(category, nullptr, this, nullptr);
    // The list is shortened before the tab goes, as removing the current tab reports a new index
    // straight away. With A, B, C and B current, C becomes current at index 1 and must already be
    // found there.
    m_categories.removeAt(at);
    category->m_bar = nullptr;
    m_tabBar->removeTab(at);
    // Takes the page out of the stack without deleting it. It stays a child of the stack until the
    // caller gives it another parent or deletes it, hence the hide below.
    m_stack->removeWidget(category);
    category->hide();
}

QList<SARibbonCategory*> SARibbonBar::categoryPages(bool) const
{
    // The caller gets a list of its own; changing it does not alter the bar.
    return m_categories;
}

int SARibbonBar::categoryIndex(const SARibbonCategory* category) const
{
    // The cast only matches the list's element type; nothing is modified. An unknown category
    // gives -1.
    return m_categories.indexOf(const_cast<SARibbonCategory*>(category));
}

SARibbonCategory* SARibbonBar::categoryByObjectName(const QString& objectName) const
{
    // Names need not be unique; the first match in tab order wins.
    for (SARibbonCategory* category : m_categories)
        if (category->objectName() == objectName)
            return category;
    return nullptr;
}

SARibbonCategory* SARibbonBar::categoryByName(const QString& name) const
{
    for (SARibbonCategory* category : m_categories)
        if (category->categoryName() == name)
            return category;
    return nullptr;
}

bool SARibbonBar::isCategoryVisible(const SARibbonCategory* category) const
{
    // Means that the category belongs to the bar, not that its page is the one showing.
    return categoryIndex(category) >= 0;
}

int SARibbonBar::currentIndex() const
{
    return m_tabBar->currentIndex();
}

void SARibbonBar::setCurrentIndex(int index)
{
    if (index >= 0 && index < m_categories.size())
        m_tabBar->setCurrentIndex(index);
}

void SARibbonBar::raiseCategory(SARibbonCategory* category)
{
    // An unknown category gives index -1, which setCurrentIndex ignores.
    setCurrentIndex(categoryIndex(category));
}

bool SARibbonBar::isMinimumMode() const
{
    return m_minimumMode;
}

void SARibbonBar::setMinimumMode(bool on)
{
    // Without this, setting the same mode again would repeat the signal.
    if (on == m_minimumMode)
        return;
    // Must be set before updateHeights(), which reads it.
    m_minimumMode = on;
    m_stack->setVisible(!on);
    updateHeights();
    emit minimumModeChanged(on);
}

void SARibbonBar::showMinimumModeButton(bool show)
{
    m_minimumButton->setVisible(show);
}

bool SARibbonBar::haveShowMinimumModeButton() const
{
    // Tests the button's own hidden flag; isVisible() would also be false while the bar itself is
    // not yet shown.
    return !m_minimumButton->isHidden();
}

QAction* SARibbonBar::minimumModeAction() const
{
    return m_minimumAction;
}

QAbstractButton* SARibbonBar::applicationButton() const
{
    return m_applicationButton.data();
}

void SARibbonBar::setApplicationButton(QAbstractButton* button)
{
    // Passing the present button again must stop here, or it would be deleted below and then used.
    if (button == m_applicationButton)
        return;
    // The bar owns its button: the old one is deleted, and null leaves the bar without one.
    delete m_applicationButton.data();
    m_applicationButton = button;
    if (button) {
        button->setParent(this);
        // Position 0 is the icon label, so the button lands between it and the tabs.
        m_topRow->insertWidget(1, button);
        // Changing a widget's parent hides it, so it has to be shown again.
        button->show();
    }
}

void SARibbonBar::setRibbonStyle(int style)
{
    m_style = style;
}

int SARibbonBar::currentRibbonStyle() const
{
    return m_style;
}

void SARibbonBar::setWindowTitleAligment(Qt::Alignment alignment)
{
    m_titleAlignment = alignment;
}

Qt::Alignment SARibbonBar::windowTitleAligment() const
{
    return m_titleAlignment;
}

void SARibbonBar::setCategoryHeight(int height, bool resizeNow)
{
    m_categoryHeight = height;
    // Without resizeNow the value waits for the next updateHeights(), so two heights can be set
    // and applied in one go.
    if (resizeNow)
        updateHeights();
}

int SARibbonBar::categoryHeight() const
{
    return m_categoryHeight;
}

void SARibbonBar::setPannelTitleHeight(int height)
{
    m_pannelTitleHeight = height;
}

int SARibbonBar::pannelTitleHeight() const
{
    return m_pannelTitleHeight;
}

void SARibbonBar::setTabBarHeight(int height, bool resizeNow)
{
    m_tabBarHeight = height;
    if (resizeNow)
        updateHeights();
}

int SARibbonBar::tabBarHeight() const
{
    return m_tabBarHeight;
}

void SARibbonBar::setQuickAccessBarIcon(const QIcon& icon)
{
    m_quickAccessIcon = icon;
    m_iconLabel->setPixmap(icon.pixmap(QSize(16, 16)));
    // A null icon hides the label, so it takes no room in the row.
    m_iconLabel->setVisible(!icon.isNull());
}

QIcon SARibbonBar::quickAccessBarIcon() const
{
    return m_quickAccessIcon;
}

QTabBar* SARibbonBar::ribbonTabBar() const
{
    return m_tabBar;
}

void SARibbonBar::updateHeights()
{
    m_tabBar->setFixedHeight(m_tabBarHeight);
    m_stack->setFixedHeight(m_categoryHeight);
    // With a tab bar of 30 and categories of 90, the bar is 120 high, or 30 in minimum mode, where
    // the stack is hidden.
    setFixedHeight(m_tabBarHeight + (m_minimumMode ? 0 : m_categoryHeight));
}
