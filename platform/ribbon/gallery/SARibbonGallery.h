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
// items at a time: its rows are as tall as the view. On a ribbon page short
// of room the page narrows the gallery (down to one whole cell), which then
// shows fewer items a row. GUI thread only.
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
    // One whole cell beside the buttons.
    QSize minimumSizeHint() const override;

    // The narrowest the gallery shows its items at: one whole cell beside its
    // buttons, in px.
    int leastWidth() const;
    // The width the gallery takes where its page has room, in px: its
    // minimum width as its pannel set it, and at least four cells.
    int wantedWidth() const;
    // Holds the gallery at that width (no less than leastWidth) while its
    // ribbon page lacks room for every pannel at its wanted width; 0 lets it
    // take its wanted width again. Set by the page (SARibbonCategory).
    void setSqueezedWidth(int width);
    // 0 while the gallery is not held narrower.
    int squeezedWidth() const;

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
    // Scrolls the view's current row to its top.
    void showCurrentRow();

    SARibbonGalleryGroup* m_viewGroup;
    SARibbonGalleryViewport* m_viewport;
    QWidget* m_popup;
    QToolButton* m_up;
    QToolButton* m_down;
    QToolButton* m_more;
    QList<SARibbonGalleryGroup*> m_groups;
    // While squeezed: the width held and the minimum and maximum widths the
    // pannel had given, restored when the page has room again.
    int m_squeezedWidth = 0;
    int m_ownMinimumWidth = 0;
    int m_ownMaximumWidth = QWIDGETSIZE_MAX;
};
