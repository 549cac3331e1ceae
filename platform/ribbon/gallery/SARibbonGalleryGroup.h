#pragma once

#include "KaRibbonGlobal.h"

#include <QListView>
#include <QStyledItemDelegate>

class QAction;
class QActionGroup;
class QStandardItemModel;
class SARibbonGalleryGroup;

// Paints the items of a gallery group; the three hooks paint one item in the group's
// style, after the background the base paints.
class KARIBBON_EXPORT SARibbonGalleryGroupItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    SARibbonGalleryGroupItemDelegate(SARibbonGalleryGroup* group, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    virtual void paintIconOnly(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    virtual void paintIconWithText(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const;
    virtual void paintIconWithTextWordWrap(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const;

protected:
    SARibbonGalleryGroup* m_group;
};

// A titled list of action items shown as a grid of icons (with or without text).
// Triggering an item triggers its action; items of the group's action group are
// exclusive. A click on an item triggers it; so does, in a menu, a release over
// it after a press that opened the menu, as a menu entry's does. The actions
// stay with the caller.
class KARIBBON_EXPORT SARibbonGalleryGroup : public QListView
{
    Q_OBJECT

public:
    // An item's description, drawn under its title in list mode.
    static constexpr int DescriptionRole = Qt::UserRole + 23;

    enum GalleryGroupStyle
    {
        IconWithText = 0,
        IconWithWordWrapText,
        IconOnly
    };

    explicit SARibbonGalleryGroup(QWidget* parent = nullptr);
    ~SARibbonGalleryGroup() override;

    void setGalleryGroupStyle(GalleryGroupStyle style);
    GalleryGroupStyle galleryGroupStyle() const;
    void setGroupTitle(const QString& title);
    QString groupTitle() const;
    // While blocked the grid size is left as the caller set it.
    void setRecalcGridSizeBlock(bool block);
    bool isRecalcGridSizeBlock() const;
    void recalcGridSize();
    void addActionItem(QAction* action);
    // The same with a description line (DescriptionRole); it follows the
    // action's tool tip when that changes.
    void addActionItem(QAction* action, const QString& description);
    // List mode: one item per row, title and description beside the icon, no
    // grid. Icon mode again gives back the grid the group style calls for.
    void setListMode(bool list);
    bool isListMode() const;
    QActionGroup* actionGroup() const;
    QAction* actionAt(int row) const;
    int actionCount() const;
    // Makes the item at the row the current, selected one; an index outside the
    // items clears the selection.
    void selectByIndex(int row);
    // Shows another group's items (the model is shared, the selection is not);
    // a click here triggers the source group as if its own item was clicked.
    // Null shows this group's own items again.
    void setSourceGroup(SARibbonGalleryGroup* source);
    SARibbonGalleryGroup* sourceGroup() const;
    // Triggers the item's action and emits triggered.
    void triggerRow(int row);

signals:
    void triggered(QAction* action);
    void hovered(QAction* action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void addItem(QAction* action, bool described, const QString& description);
    void onItemClicked(const QModelIndex& index);

    QStandardItemModel* m_model;
    SARibbonGalleryGroup* m_source = nullptr;
    QActionGroup* m_actionGroup;
    GalleryGroupStyle m_style = IconWithText;
    QString m_title;
    bool m_recalcBlocked = false;
    // Whether the button held now went down on this view.
    bool m_isPressedHere = false;
};
