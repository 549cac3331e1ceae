#pragma once

#include "KaRibbonGlobal.h"

#include <QFrame>
#include <QList>

class QAction;
class QToolButton;
class SARibbonGalleryGroup;
class SARibbonGalleryViewport;

// A ribbon gallery: one row of items shown in the ribbon (the current view
// group) with up, down and "more" buttons beside it; "more" pops up the
// viewport holding every category group under its title. The current view
// group shows the items of one category group. Owns its groups and viewport;
// the actions stay with the caller. The view group shows one whole row of
// items at a time: its rows are as tall as the view. GUI thread only.
class KARIBBON_EXPORT SARibbonGallery : public QFrame
{
    Q_OBJECT

public:
    explicit SARibbonGallery(QWidget* parent = nullptr);
    ~SARibbonGallery() override;

    // A new category group of the actions under the title in the popup; the
    // first category becomes what the current view group shows.
    SARibbonGalleryGroup* addCategoryActions(const QString& title, const QList<QAction*>& actions);
    // The group shown in the ribbon.
    SARibbonGalleryGroup* currentViewGroup() const;
    // Shows the group's items in the ribbon.
    void setCurrentViewGroup(SARibbonGalleryGroup* group);
    SARibbonGalleryViewport* getPopupViewPort() const;
    // Opens the popup below the gallery.
    void showMoreDetail();
    void hidePopupWidget();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void triggered(QAction* action);
    void hovered(QAction* action);

private:
    void connectGroup(SARibbonGalleryGroup* group);
    void pageUp();
    void pageDown();
    // The view group's rows made as tall as it shows, and no less than the
    // shown group's own rows.
    void fitRowsToView();

    SARibbonGalleryGroup* m_viewGroup;
    SARibbonGalleryViewport* m_viewport;
    QWidget* m_popup;
    QToolButton* m_up;
    QToolButton* m_down;
    QToolButton* m_more;
    QList<SARibbonGalleryGroup*> m_groups;
};
