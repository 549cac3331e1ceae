#pragma once

#include "KaRibbonGlobal.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QAction;
class QLabel;
class QHBoxLayout;
class QStackedWidget;
class QTabBar;
class QToolButton;
class SARibbonCategory;

// The ribbon: a row of tabs (with the application button at its left end and
// the minimum-mode button at its right end) over the pages of the categories
// on it. A category taken off the ribbon stays alive with its pannels and can
// be put back at any index. In minimum mode only the tab row shows.
class KARIBBON_EXPORT SARibbonBar : public QWidget
{
    Q_OBJECT

public:
    explicit SARibbonBar(QWidget* parent = nullptr);
    ~SARibbonBar() override;

    // --- Categories --------------------------------------------------------
    SARibbonCategory* addCategoryPage(const QString& name);
    void addCategoryPage(SARibbonCategory* category);
    // An index below 0 or past the end appends.
    void insertCategoryPage(SARibbonCategory* category, int index);
    // Takes the category off the ribbon; it is neither deleted nor emptied.
    void removeCategory(SARibbonCategory* category);
    // The categories on the ribbon, in tab order.
    QList<SARibbonCategory*> categoryPages(bool getAll = true) const;
    // Tab index of the category, -1 when it is off the ribbon.
    int categoryIndex(const SARibbonCategory* category) const;
    // The category on the ribbon with that object name, or null.
    SARibbonCategory* categoryByObjectName(const QString& objectName) const;
    SARibbonCategory* categoryByName(const QString& name) const;
    bool isCategoryVisible(const SARibbonCategory* category) const;

    int currentIndex() const;
    void setCurrentIndex(int index);
    void raiseCategory(SARibbonCategory* category);

    // --- Minimum mode --------------------------------------------------------
    bool isMinimumMode() const;
    void setMinimumMode(bool on);
    // Shows the button that switches the mode; its action's triggered toggles
    // the mode unless that connection is replaced.
    void showMinimumModeButton(bool show = true);
    bool haveShowMinimumModeButton() const;
    QAction* minimumModeAction() const;

    // --- Application button --------------------------------------------------
    QAbstractButton* applicationButton() const;
    // The bar takes the button; the former one is deleted. Null removes it.
    void setApplicationButton(QAbstractButton* button);

    // --- Look ------------------------------------------------------------------
    void setRibbonStyle(int style);
    int currentRibbonStyle() const;
    void setWindowTitleAligment(Qt::Alignment alignment);
    Qt::Alignment windowTitleAligment() const;
    void setCategoryHeight(int height, bool resizeNow = true);
    int categoryHeight() const;
    void setPannelTitleHeight(int height);
    int pannelTitleHeight() const;
    void setTabBarHeight(int height, bool resizeNow = true);
    int tabBarHeight() const;
    // The small icon left of the tabs.
    void setQuickAccessBarIcon(const QIcon& icon);
    QIcon quickAccessBarIcon() const;

    QTabBar* ribbonTabBar() const;

signals:
    void currentRibbonTabChanged(int index);
    void minimumModeChanged(bool minimum);

private:
    void updateHeights();
    void placeCategoryParent(SARibbonCategory* category);

    QHBoxLayout* m_topRow;
    QLabel* m_iconLabel;
    QTabBar* m_tabBar;
    QStackedWidget* m_stack;
    QToolButton* m_minimumButton;
    QAction* m_minimumAction;
    QPointer<QAbstractButton> m_applicationButton;
    QList<SARibbonCategory*> m_categories;
    QIcon m_quickAccessIcon;
    bool m_minimumMode = false;
    int m_style = 0;
    Qt::Alignment m_titleAlignment = Qt::AlignCenter;
    int m_categoryHeight = 94;
    int m_pannelTitleHeight = 15;
    int m_tabBarHeight = 25;
};
