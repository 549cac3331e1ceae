/*
 * Declares a QScrollArea whose content is a row of DockWidgetTab widgets addressed by index. Its
 * user inserts and removes the tabs and learns of changes through the signals. Closing is just
 * announced: closeTab() hides nothing, so a listener has to act on tabCloseRequested.
 */
#pragma once

#include "KaCoreModuleGlobal.h"

#include <QScrollArea>
#include <memory>

namespace kadock
{
class DockAreaWidget;
class DockWidgetTab;

// The scrolling row of tabs of one dock area; keeps the current index and
// turns tab events into index-based signals.
class KACOREMODULE_EXPORT DockAreaTabBar : public QScrollArea
{
    Q_OBJECT
public:
    explicit DockAreaTabBar(DockAreaWidget* parent);
    ~DockAreaTabBar() override;

    void insertTab(int index, DockWidgetTab* tab);
    void removeTab(DockWidgetTab* tab);
    int count() const;
    int currentIndex() const;
    DockWidgetTab* currentTab() const;
    DockWidgetTab* tab(int index) const;
    int tabAt(const QPoint& pos) const;
    int tabInsertIndexAt(const QPoint& pos) const;
    bool isTabOpen(int index) const;
    bool areTabsOverflowing() const;
    QWidget* tabsContainer() const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Sent before currentIndex() changes, so a directly connected slot still reads the old index;
    // currentChanged follows once the tabs are updated.
    void currentChanging(int Index);
    void currentChanged(int Index);
    void tabBarClicked(int index);
    void tabCloseRequested(int index);
    void tabClosed(int index);
    void tabOpened(int index);
    void tabMoved(int from, int to);
    // Sent while the tab is still in the layout, so tab() can still return it for this index.
    void removingTab(int index);
    void tabInserted(int index);
    void elidedChanged(bool elided);

private slots:
    void onTabClicked();
    void onTabCloseRequested();
    void onCloseOtherTabsRequested();
    void onTabWidgetMoved(const QPoint& GlobalPos);

public slots:
    void setCurrentIndex(int Index);
    void closeTab(int Index);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateTabs();

    struct Private;
    std::unique_ptr<Private> d;
};
}
