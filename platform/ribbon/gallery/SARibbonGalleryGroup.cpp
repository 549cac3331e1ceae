/*
 * Turns actions into model items and shows them as a grid or a list, painted by a delegate that
 * follows the group's style. Each item carries its action's pointer under a private role, and
 * actionAt reads it back from the model on view. Setting a source swaps in another group's model,
 * after which triggers are passed on to that group. Clicks and popup releases both end in
 * triggerRow, which triggers the action first and emits the signal second. Style, icon size and
 * font together decide the cell size.
 */
#include "SARibbonGalleryGroup.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

namespace
{
// Must stay different from DescriptionRole, which is stored on the same items.
constexpr int kActionRole = Qt::UserRole + 1;
}

SARibbonGalleryGroupItemDelegate::SARibbonGalleryGroupItemDelegate(SARibbonGalleryGroup* group, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_group(group)
{
}

void SARibbonGalleryGroupItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    // The hooks are virtual, so a subclass can replace the painting of one style alone. Without a
    // group the icon-with-text style is used.
    switch (m_group ? m_group->galleryGroupStyle() : SARibbonGalleryGroup::IconWithText) {
    case SARibbonGalleryGroup::IconOnly:
        paintIconOnly(painter, option, index);
        break;
    case SARibbonGalleryGroup::IconWithWordWrapText:
        paintIconWithTextWordWrap(painter, option, index);
        break;
    default:
        paintIconWithText(painter, option, index);
        break;
    }
}

QSize SARibbonGalleryGroupItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Filling the whole cell keeps items the same size whatever their text length; list mode
    // measures each item instead.
    if (m_group && m_group->viewMode() == QListView::IconMode)
        return m_group->gridSize();
    return QStyledItemDelegate::sizeHint(option, index);
}

void SARibbonGalleryGroupItemDelegate::paintIconOnly(QPainter* painter, const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The text is cleared after initStyleOption, which fills it in. The style is then called
    // directly, since the base paint would initialise its own copy and bring the text back.
    opt.text.clear();
    QStyle* style = m_group ? m_group->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, m_group);
}

void SARibbonGalleryGroupItemDelegate::paintIconWithText(QPainter* painter, const QStyleOptionViewItem& option,
                                                         const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

void SARibbonGalleryGroupItemDelegate::paintIconWithTextWordWrap(QPainter* painter, const QStyleOptionViewItem& option,
                                                                 const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Lets the caption use the second text line that recalcGridSize reserves for this style.
    opt.features |= QStyleOptionViewItem::WrapText;
    QStyle* style = m_group ? m_group->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, m_group);
}

SARibbonGalleryGroup::SARibbonGalleryGroup(QWidget* parent)
    : QListView(parent)
    , m_model(new QStandardItemModel(this))
    , m_actionGroup(new QActionGroup(this))
{
    // Icon mode has to be set before the recalcGridSize call below, which does nothing in
    // QListView's default list mode.
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, entered would come only while a mouse button is held, and hovered with it.
    setMouseTracking(true);
    setModel(m_model);
    setItemDelegate(new SARibbonGalleryGroupItemDelegate(this, this));
    connect(this, &QListView::clicked, this, &SARibbonGalleryGroup::onItemClicked);
    connect(this, &QListView::entered, this, [this](const QModelIndex& index) {
        if (QAction* action = actionAt(index.row()))
            emit hovered(action);
    });
    recalcGridSize();
}

SARibbonGalleryGroup::~SARibbonGalleryGroup() = default;

void SARibbonGalleryGroup::setGalleryGroupStyle(GalleryGroupStyle style)
{
    m_style = style;
    recalcGridSize();
    viewport()->update();
}

SARibbonGalleryGroup::GalleryGroupStyle SARibbonGalleryGroup::galleryGroupStyle() const
{
    return m_style;
}

void SARibbonGalleryGroup::setGroupTitle(const QString& title)
{
    m_title = title;
    setWindowTitle(title);
}

QString SARibbonGalleryGroup::groupTitle() const
{
    return m_title;
}

void SARibbonGalleryGroup::setRecalcGridSizeBlock(bool block)
{
    m_recalcBlocked = block;
}

bool SARibbonGalleryGroup::isRecalcGridSizeBlock() const
{
    return m_recalcBlocked;
}

// Changing the icon size does not lead here, so a caller who does that calls this afterwards.
void SARibbonGalleryGroup::recalcGridSize()
{
    if (m_recalcBlocked || isListMode())
        return;
    const int text = m_style == IconOnly ? 0 : fontMetrics().lineSpacing() * (m_style == IconWithWordWrapText ? 2 : 1);
    // An unset or empty icon size counts as 32x32. With a line spacing of 15 the cell is then 64
    // px wide and 44, 59 or 74 px high for no text, one line or two; a 60 px icon widens it to 76.
    const QSize icon = iconSize().isValid() && !iconSize().isEmpty() ? iconSize() : QSize(32, 32);
    setGridSize(QSize(std::max(icon.width() + 16, 64), icon.height() + text + 12));
}

void SARibbonGalleryGroup::addActionItem(QAction* action)
{
    addItem(action, false, QString());
}

void SARibbonGalleryGroup::addActionItem(QAction* action, const QString& description)
{
    addItem(action, true, description);
}

// A null action is ignored. Items go into the group's own model even while a source is shown, so
// they appear in this view only once the source is removed.
void SARibbonGalleryGroup::addItem(QAction* action, bool described, const QString& description)
{
    if (!action)
        return;
    auto* item = new QStandardItem(action->icon(), action->text());
    item->setToolTip(action->toolTip());
    item->setData(QVariant::fromValue(static_cast<QObject*>(action)), kActionRole);
    if (described)
        item->setData(description, DescriptionRole);
    item->setEditable(false);
    m_model->appendRow(item);
    // Joining this group takes the action out of any action group it was in before.
    m_actionGroup->addAction(action);
    QString toolTip = action->toolTip();
    // changed fires for any property, such as the checked state, so the tool tip is compared with
    // the last one seen. A description given by the caller therefore survives until the tool tip
    // really changes, and is then replaced by it. An action without its own tool tip reports its
    // text, so a new text can do this too.
    connect(action, &QAction::changed, this, [action, item, described, toolTip]() mutable {
        item->setText(action->text());
        item->setIcon(action->icon());
        if (action->toolTip() != toolTip) {
            toolTip = action->toolTip();
            item->setToolTip(toolTip);
            if (described)
                item->setData(toolTip, DescriptionRole);
        }
    });
}

void SARibbonGalleryGroup::setListMode(bool list)
{
    if (list == isListMode())
        return;
    if (list) {
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        // An invalid size turns the grid off; the view would otherwise keep the one set by
        // recalcGridSize.
        setGridSize(QSize());
    } else {
        // The mode changes first because recalcGridSize returns early in list mode.
        setViewMode(QListView::IconMode);
        recalcGridSize();
    }
}

bool SARibbonGalleryGroup::isListMode() const
{
    return viewMode() == QListView::ListMode;
}

QActionGroup* SARibbonGalleryGroup::actionGroup() const
{
    return m_actionGroup;
}

QAction* SARibbonGalleryGroup::actionAt(int row) const
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    return index.isValid() ? qobject_cast<QAction*>(index.data(kActionRole).value<QObject*>()) : nullptr;
}

int SARibbonGalleryGroup::actionCount() const
{
    return model() ? model()->rowCount() : 0;
}

// Only the selection changes; no action is triggered. With three items, row 3 and row -1 both
// clear it.
void SARibbonGalleryGroup::selectByIndex(int row)
{
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.isValid()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

void SARibbonGalleryGroup::setSourceGroup(SARibbonGalleryGroup* source)
{
    // A group given itself as source falls back to its own model, which also keeps triggerRow from
    // calling itself forever.
    m_source = source == this ? nullptr : source;
    // setModel installs a new selection model, so a current item must be selected again after the
    // switch.
    setModel(m_source ? m_source->model() : m_model);
}

SARibbonGalleryGroup* SARibbonGalleryGroup::sourceGroup() const
{
    return m_source;
}

void SARibbonGalleryGroup::triggerRow(int row)
{
    // Both groups share the model, so the row means the same item in the source.
    if (m_source) {
        // The source group answers for its items; the gallery relays it.
        m_source->triggerRow(row);
        return;
    }
    QAction* action = actionAt(row);
    if (!action)
        return;
    // An action group is exclusive by default, so trigger leaves the already checked action
    // checked instead of toggling it off.
    if (action->isCheckable())
        action->setChecked(true);
    action->trigger();
    emit triggered(action);
}

void SARibbonGalleryGroup::onItemClicked(const QModelIndex& index)
{
    triggerRow(index.row());
}

void SARibbonGalleryGroup::mousePressEvent(QMouseEvent* event)
{
    m_isPressedHere = true;
    QListView::mousePressEvent(event);
}

void SARibbonGalleryGroup::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click arrives here, not in mousePressEvent. Unmarked, its
    // release would pass for one without a press and trigger the item below.
    m_isPressedHere = true;
    QListView::mouseDoubleClickEvent(event);
}

void SARibbonGalleryGroup::mouseReleaseEvent(QMouseEvent* event)
{
    // The flag is read and reset before the base handler, which can emit clicked and so run slots.
    const bool isPressedHere = m_isPressedHere;
    m_isPressedHere = false;
    QListView::mouseReleaseEvent(event);
    // A release without a press here comes only inside a popup, the press
    // having opened it (a press on a menu button, dragged to the item): the
    // view counts no click for it, a menu entry would be chosen.
    if (isPressedHere || event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && (index.flags() & Qt::ItemIsEnabled))
        triggerRow(index.row());
}
