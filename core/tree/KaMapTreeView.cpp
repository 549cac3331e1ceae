#include "KaMapTreeView.h"

#include "KaApplication.h"
#include "KaBatchDeleteItemCommand.h"
#include "KaCoreModule.h"
#include "KaDragEvent.h"
#include "KaItemDelCommand.h"
#include "KaMapDataItemGuiContext.h"
#include "KaMapItemGuiProviderRegistry.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeDefine.h"
#include "KaMapTreeItemGuiProvider.h"
#include "KaMapTreeModel.h"
#include "KaMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QUndoStack>

#include <algorithm>
#include <functional>

class KaMapTreeViewPrivate
{
public:
    explicit KaMapTreeViewPrivate(KaMapTreeView* view)
        : view(view)
    {
    }

    KaMapTreeView* view;
    QVector<KaMapTreeItemGuiProvider*> firstPartProviders;
    QVector<KaMapTreeItemGuiProvider*> lastPartProviders;
    QMenu* contextMenu = nullptr;
    KaMapTreeModel* treeModel = nullptr;
    // Insertions waiting for the queued follow-up: the parent, persistent so
    // a parent removed in between is noticed, and its rows (first, last).
    // Runs put back below one another in one step (the undo of a delete of
    // rows here and there) wait as one, with one follow-up: thousands of
    // runs would each post an event and wake the event loop.
    struct PendingInsert
    {
        QPersistentModelIndex parent;
        QVector<QPair<int, int>> rows;
    };
    QList<PendingInsert> pendingInserts;
    // Type-ahead: the text typed so far and the time of its last letter, as
    // the item views keep them.
    QString typed;
    QElapsedTimer typedAt;

    // The first row at or after from that the view does not hide, or -1.
    int firstShownRow(const QModelIndex& parent, int from = 0) const;
    // The rows from the root down to index when the view shows it (every
    // parent expanded, no row on the way hidden), else empty: compared as
    // vectors, places come in the order the rows are shown.
    QVector<int> shownPlace(const QModelIndex& index) const;
    // The row shown below index (the first row shown when index is not
    // shown), in its column; invalid at the end.
    QModelIndex shownBelow(const QModelIndex& index) const;
    // Each parent whose rows are shown (the root, every expanded row shown)
    // with its first row shown; the rows of a folder that never have rows
    // of their own are not asked one by one.
    void forEachShownParent(const QModelIndex& parent, const std::function<void(const QModelIndex&, int)>& visit) const;
};

int KaMapTreeViewPrivate::firstShownRow(const QModelIndex& parent, int from) const
{
    const int count = view->model()->rowCount(parent);
    for (int row = from; row < count; ++row) {
        if (!view->isRowHidden(row, parent))
            return row;
    }
    return -1;
}

QVector<int> KaMapTreeViewPrivate::shownPlace(const QModelIndex& index) const
{
    const QModelIndex root = view->rootIndex();
    QVector<int> rows;
    QModelIndex at = index.sibling(index.row(), 0);
    if (!at.isValid())
        return rows;
    while (at != root) {
        if (!at.isValid())
            return {};
        const QModelIndex up = at.parent();
        if (view->isRowHidden(at.row(), up) || (up != root && !view->isExpanded(up)))
            return {};
        rows.prepend(at.row());
        at = up;
    }
    return rows;
}

QModelIndex KaMapTreeViewPrivate::shownBelow(const QModelIndex& index) const
{
    QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    const QModelIndex first = index.sibling(index.row(), 0);
    const auto inColumn = [&index](const QModelIndex& found) { return found.sibling(found.row(), index.column()); };
    if (shownPlace(first).isEmpty()) {
        const int row = firstShownRow(root);
        return row < 0 ? QModelIndex() : inColumn(model->index(row, 0, root));
    }
    if (view->isExpanded(first)) {
        const int row = firstShownRow(first);
        if (row >= 0)
            return inColumn(model->index(row, 0, first));
    }
    for (QModelIndex at = first; at.isValid() && at != root; at = at.parent()) {
        const QModelIndex up = at.parent();
        const int row = firstShownRow(up, at.row() + 1);
        if (row >= 0)
            return inColumn(model->index(row, 0, up));
    }
    return QModelIndex();
}

void KaMapTreeViewPrivate::forEachShownParent(const QModelIndex& parent,
                                              const std::function<void(const QModelIndex&, int)>& visit) const
{
    const int first = firstShownRow(parent);
    if (first < 0)
        return;
    visit(parent, first);
    QAbstractItemModel* model = view->model();
    QList<int> rows;
    if (treeModel && treeModel == model) {
        rows = treeModel->expandableRows(parent);
    } else {
        for (int row = first; row < model->rowCount(parent); ++row)
            rows.append(row);
    }
    for (int row : rows) {
        const QModelIndex child = model->index(row, 0, parent);
        if (!view->isRowHidden(row, parent) && view->isExpanded(child))
            forEachShownParent(child, visit);
    }
}

namespace
{
bool hasAncestorIn(const QModelIndex& index, const QSet<QModelIndex>& set)
{
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        if (set.contains(up))
            return true;
    }
    return false;
}

// The indexes without an ancestor among them, each once, in list order.
QList<QModelIndex> topMostIndexes(const QList<QModelIndex>& indexes)
{
    const QSet<QModelIndex> set(indexes.begin(), indexes.end());
    QList<QModelIndex> result;
    QSet<QModelIndex> added;
    for (const QModelIndex& index : indexes) {
        if (added.contains(index) || hasAncestorIn(index, set))
            continue;
        added.insert(index);
        result.append(index);
    }
    return result;
}

bool isCutData(const QMimeData* data)
{
    return data && data->data(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA)).toInt() == 1;
}

void replaceProviders(QVector<KaMapTreeItemGuiProvider*>& held, const QVector<KaMapTreeItemGuiProvider*>& given,
                      const QVector<KaMapTreeItemGuiProvider*>& other)
{
    QSet<KaMapTreeItemGuiProvider*> keep(given.begin(), given.end());
    keep.unite(QSet<KaMapTreeItemGuiProvider*>(other.begin(), other.end()));
    QSet<KaMapTreeItemGuiProvider*> freed;
    for (KaMapTreeItemGuiProvider* provider : held) {
        if (provider && !keep.contains(provider) && !freed.contains(provider)) {
            freed.insert(provider);
            delete provider;
        }
    }
    held = given;
}
}

KaMapTreeView::KaMapTreeView(QWidget* parent)
    : QTreeView(parent)
    , d(new KaMapTreeViewPrivate(this))
{
    qRegisterMetaType<KaMapTreeDataItem*>("KaMapTreeDataItem*");

    setRootIsDecorated(true);
    setItemsExpandable(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    sortByColumn(-1, Qt::AscendingOrder);
    setTextElideMode(Qt::ElideRight);

    connect(this, &QWidget::customContextMenuRequested, this, &KaMapTreeView::slotShowContextMenu);
    connect(this, &QAbstractItemView::clicked, this, &KaMapTreeView::slotItemClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, &KaMapTreeView::slotItemDoubleClicked);
    connect(this, &KaMapTreeView::sigInsertItems, this, &KaMapTreeView::slotInsertItems, Qt::QueuedConnection);
}

KaMapTreeView::~KaMapTreeView()
{
    QVector<KaMapTreeItemGuiProvider*> none;
    replaceProviders(d->firstPartProviders, none, d->lastPartProviders);
    replaceProviders(d->lastPartProviders, none, none);
}

QEvent::Type KaMapTreeView::dragEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void KaMapTreeView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    d->treeModel = qobject_cast<KaMapTreeModel*>(model);
    d->pendingInserts.clear();
}

void KaMapTreeView::setMapTreeModel(KaMapTreeModel* model)
{
    setModel(model);
}

KaMapTreeModel* KaMapTreeView::mapTreeModel() const
{
    return d->treeModel ? d->treeModel : qobject_cast<KaMapTreeModel*>(model());
}

bool KaMapTreeView::putOnClipboard(const QList<QModelIndex>& given, bool isCut)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard || !model())
        return false;
    QList<QModelIndex> indexes = given.isEmpty() ? selectedIndexes() : given;
    if (indexes.isEmpty())
        return false;
    if (indexes.size() > 1)
        indexes = topMostIndexes(indexes);
    const QModelIndex parent = indexes.first().parent();
    for (const QModelIndex& index : indexes) {
        if (index.parent() != parent)
            return false;
    }
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return false;
    if (isCut)
        data->setData(QString::fromLatin1(KA_MIME_TREEVIEW_CUT_DATA), QByteArray("1"));
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return true;
}

bool KaMapTreeView::copy(const QList<QModelIndex>& indexes)
{
    return putOnClipboard(indexes, false);
}

bool KaMapTreeView::cut(const QList<QModelIndex>& indexes)
{
    return putOnClipboard(indexes, true);
}

bool KaMapTreeView::pasteEnable(const QList<QModelIndex>& given) const
{
    QClipboard* clipboard = QApplication::clipboard();
    QAbstractItemModel* itemModel = model();
    if (!clipboard || !itemModel)
        return false;
    QList<QModelIndex> indexes = given.isEmpty() ? selectedIndexes() : given;
    if (indexes.isEmpty())
        indexes.append(QModelIndex());
    for (const QModelIndex& index : indexes) {
        if (index.parent() != indexes.first().parent())
            return false;
    }
    const QModelIndex target = indexes.last();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!target.isValid() || !data)
        return false;
    const Qt::DropAction action =
        KaMapTreeModel::effectiveDropAction(data, isCutData(data) ? Qt::MoveAction : Qt::CopyAction);
    if (itemModel->canDropMimeData(data, action, itemModel->rowCount(target), 0, target))
        return true;
    if (target.parent().isValid())
        return itemModel->canDropMimeData(data, action, target.row() + 1, 0, target.parent());
    return false;
}

bool KaMapTreeView::paste(const QList<QModelIndex>& given)
{
    QClipboard* clipboard = QApplication::clipboard();
    KaMapTreeModel* treeModel = mapTreeModel();
    if (!clipboard || !treeModel)
        return false;
    QList<QModelIndex> indexes = given.isEmpty() ? selectedIndexes() : given;
    if (indexes.isEmpty())
        return false;
    for (const QModelIndex& index : indexes) {
        if (index.parent() != indexes.first().parent())
            return false;
    }
    QModelIndex target = indexes.last();
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!target.isValid() || !data)
        return false;
    // Ids taken before a file naming the items was replaced may name others.
    if (treeModel->refusesDataTakenBeforeReplacement(data, tr("The paste")))
        return false;
    // Ids name items of the process that wrote them: data of another process
    // is pasted as a copy, never as a move.
    const Qt::DropAction action =
        KaMapTreeModel::effectiveDropAction(data, isCutData(data) ? Qt::MoveAction : Qt::CopyAction);
    expand(target);

    int row = treeModel->rowCount(target);
    QVector<KaMapTreeDataItem*> decoded;
    treeModel->decodeData(data, decoded);
    KaMapTreeDataItem* targetItem = treeModel->itemFromIndex(target);

    // Onto one of the pasted items, or onto an item that refuses the data:
    // paste into its parent, right after it.
    if (decoded.contains(targetItem) || !treeModel->canDropMimeData(data, action, row, 0, target)) {
        row = target.row() + 1;
        target = target.parent();
        if (!target.isValid() || !treeModel->canDropMimeData(data, action, row, 0, target))
            return false;
        targetItem = treeModel->itemFromIndex(target);
    }

    if (isCustomPaste(data))
        return customPaste(data, action, row, target);

    QList<QPersistentModelIndex> sources;
    for (KaMapTreeDataItem* item : decoded) {
        for (KaMapTreeDataItem* up = targetItem; up; up = up->parent()) {
            if (up == item) {
                showTargetInsideSourceMessage();
                return false;
            }
        }
        sources.append(QPersistentModelIndex(treeModel->indexFromItem(item)));
    }

    if (!treeModel->dropMimeData(data, action, row, 0, target))
        return false;
    if (action == Qt::MoveAction) {
        clipboard->clear(QClipboard::Clipboard);
        removeMovedPlaceholders(sources);
    }
    return true;
}

void KaMapTreeView::removeMovedPlaceholders(const QList<QPersistentModelIndex>& sources)
{
    KaMapTreeModel* treeModel = mapTreeModel();
    if (!treeModel)
        return;
    // The persistent indexes followed the rows the drop inserted. A moved item
    // left a placeholder (kind 0) at its old row; any other item there was not
    // moved (the target refused it) and stays.
    QList<QPersistentModelIndex> rows = sources;
    std::sort(rows.begin(), rows.end(),
              [](const QPersistentModelIndex& a, const QPersistentModelIndex& b) { return a.row() > b.row(); });
    for (const QPersistentModelIndex& source : rows) {
        if (!source.isValid())
            continue;
        KaMapTreeDataItem* item = treeModel->itemFromIndex(source);
        if (item && item->type() == E_KA_TREE_ITEM_NONE)
            treeModel->removeRows(source.row(), 1, source.parent());
    }
}

void KaMapTreeView::showTargetInsideSourceMessage()
{
    KaMessageBox::information(KaApplication::mainWindowWidget(), tr("目标节点是源节点的子节点"),
                              KaMessageBox::StandardButtons(KaMessageBox::Ok));
}

void KaMapTreeView::slotDeleteSelectItems()
{
    KaMapTreeModel* treeModel = mapTreeModel();
    if (!treeModel || !selectionModel())
        return;
    const QList<QModelIndex> selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;

    // The rows of each parent, sorted once, in runs of neighbours; the rows'
    // own items are not needed (a feature row need not be built to go).
    QVector<KaMapTreeDataItem*> parents;
    QHash<KaMapTreeDataItem*, QVector<int>> rowsOf;
    QHash<KaMapTreeDataItem*, QVector<QPair<int, int>>> wholeOf;
    for (const QModelIndex& index : topMostIndexes(selected)) {
        const QModelIndex parentIndex = index.parent();
        if (!parentIndex.isValid()) {
            // Deleting a root empties it; the root itself stays.
            KaMapTreeDataItem* root = treeModel->itemFromIndex(index);
            if (root && root->childCount() > 0 && !wholeOf.contains(root)) {
                parents.append(root);
                wholeOf.insert(root, {qMakePair(0, root->childCount())});
            }
            continue;
        }
        KaMapTreeDataItem* parent = treeModel->itemFromIndex(parentIndex);
        if (!parent)
            continue;
        auto rows = rowsOf.find(parent);
        if (rows == rowsOf.end()) {
            parents.append(parent);
            rows = rowsOf.insert(parent, {});
        }
        rows->append(index.row());
    }

    auto* batch = new KaBatchDeleteItemCommand;
    for (KaMapTreeDataItem* parent : parents) {
        // A root emptied takes its selected children with it.
        QVector<QPair<int, int>> runs = wholeOf.value(parent);
        if (runs.isEmpty()) {
            QVector<int>& rows = rowsOf[parent];
            std::sort(rows.begin(), rows.end());
            for (int row : rows) {
                if (!runs.isEmpty() && row <= runs.last().first + runs.last().second - 1)
                    continue;
                if (!runs.isEmpty() && row == runs.last().first + runs.last().second)
                    ++runs.last().second;
                else
                    runs.append(qMakePair(row, 1));
            }
        }
        new KaItemDelCommand(parent, runs, batch);
    }
    if (batch->childCount() == 0) {
        delete batch;
        return;
    }
    // The selected rows all go: the selection goes first in one change rather
    // than shrinking with every run removed.
    selectionModel()->clearSelection();
    // Done before it is pushed, which drops the steps the user could redo: a
    // deletion refused whole leaves them.
    batch->redo();
    if (batch->isObsolete()) {
        delete batch;
        return;
    }
    KaCoreModule::undoStackInstance()->push(batch);
}

QVector<KaMapTreeItemGuiProvider*> KaMapTreeView::menuFirstPartProvider() const
{
    return d->firstPartProviders;
}

QVector<KaMapTreeItemGuiProvider*> KaMapTreeView::menuLastPartProvider() const
{
    return d->lastPartProviders;
}

void KaMapTreeView::setMenuFirstPartProvider(QVector<KaMapTreeItemGuiProvider*>& providers)
{
    replaceProviders(d->firstPartProviders, providers, d->lastPartProviders);
}

void KaMapTreeView::setMenuLastPartProvider(QVector<KaMapTreeItemGuiProvider*>& providers)
{
    replaceProviders(d->lastPartProviders, providers, d->firstPartProviders);
}

void KaMapTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (current.isValid() && mapTreeModel())
        mapTreeModel()->setCurrentSelectItem(current);
}

void KaMapTreeView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    KaMapTreeViewPrivate::PendingInsert* last = d->pendingInserts.isEmpty() ? nullptr : &d->pendingInserts.last();
    if (last && last->parent == parent && start > last->rows.last().second) {
        last->rows.append(qMakePair(start, end));
        return;
    }
    d->pendingInserts.append({QPersistentModelIndex(parent), {qMakePair(start, end)}});
    emit sigInsertItems(parent, start, end);
}

void KaMapTreeView::slotInsertItems(const QModelIndex& parent, int first, int last)
{
    QModelIndex current = parent;
    QVector<QPair<int, int>> rows{qMakePair(first, last)};
    if (!d->pendingInserts.isEmpty()) {
        const KaMapTreeViewPrivate::PendingInsert pending = d->pendingInserts.takeFirst();
        // The parent may have moved or gone while the event loop ran.
        const QPersistentModelIndex at = pending.parent;
        rows = pending.rows;
        if (parent.isValid() && !at.isValid())
            return;
        current = at;
    }
    if (!model() || (current.isValid() && current.model() != model()))
        return;
    const int count = model()->rowCount(current);
    QItemSelection selection;
    int lastRow = -1;
    for (const auto& run : rows) {
        const int to = qMin(run.second, count - 1);
        if (run.first < 0 || run.first > to)
            continue;
        selection.append(QItemSelectionRange(model()->index(run.first, 0, current), model()->index(to, 0, current)));
        lastRow = to;
    }
    if (selection.isEmpty())
        return;
    expand(current);
    // One column: the ranges are rows already (widening each to its row would
    // merge every range with all before it).
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    setCurrentIndex(model()->index(lastRow, 0, current));
}

void KaMapTreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_C:
            copy();
            break;
        case Qt::Key_V:
            if (pasteEnable())
                paste();
            break;
        case Qt::Key_X:
            cut();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
        slotDeleteSelectItems();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (state() != QAbstractItemView::EditingState)
            emit doubleClicked(currentIndex());
        event->accept();
        return;
    default:
        QTreeView::keyPressEvent(event);
        return;
    }
}

void KaMapTreeView::keyboardSearch(const QString& search)
{
    // The tree view's own search, but for its cost: that one goes over every
    // row shown to learn where its finds stand, this one over the parents
    // shown alone, placing each find by its rows from the root. A letter
    // costs as much in a folder of many thousand rows as in one of ten.
    QAbstractItemModel* itemModel = model();
    const QModelIndex root = rootIndex();
    if (!itemModel || itemModel->rowCount(root) == 0 || itemModel->columnCount(root) == 0)
        return;
    executeDelayedItemsLayout();
    if (d->firstShownRow(root) < 0)
        return;
    QModelIndex start = currentIndex().isValid() ? currentIndex() : itemModel->index(0, 0, root);
    bool skipRow = false;
    const bool timed = d->typedAt.isValid();
    const qint64 elapsed = timed ? d->typedAt.restart() : 0;
    if (!timed)
        d->typedAt.start();
    // Letters typed in quick succession make one text; a new one starts
    // below the current row.
    if (search.isEmpty() || !timed || elapsed > QApplication::keyboardInputInterval()) {
        d->typed = search;
        skipRow = currentIndex().isValid();
    } else {
        d->typed += search;
    }
    // One letter typed again and again goes from row to row starting with it.
    bool sameKey = false;
    if (d->typed.length() > 1) {
        sameKey = d->typed.count(d->typed.back()) == d->typed.length();
        skipRow = skipRow || sameKey;
    }
    if (skipRow) {
        const QModelIndex below = d->shownBelow(start);
        start = below.isValid() ? below : itemModel->index(0, start.column(), root);
    }
    const QVector<int> startPlace = d->shownPlace(start);
    if (startPlace.isEmpty())
        return;
    const QString text = sameKey ? QString(d->typed.at(0)) : d->typed;
    // The first find of each parent shown, from its first row (from start in
    // start's own, wrapping): the nearest at or below start wins, else the
    // topmost above it.
    QModelIndex below;
    QModelIndex above;
    QVector<int> belowPlace;
    QVector<int> abovePlace;
    d->forEachShownParent(root, [&](const QModelIndex& parent, int firstRow) {
        const QModelIndex from = parent == start.parent() ? start : itemModel->index(firstRow, start.column(), parent);
        const QModelIndexList found = itemModel->match(from, Qt::DisplayRole, text);
        const QVector<int> place = found.isEmpty() ? QVector<int>() : d->shownPlace(found.first());
        if (place.isEmpty())
            return;
        QModelIndex& best = place < startPlace ? above : below;
        QVector<int>& bestPlace = place < startPlace ? abovePlace : belowPlace;
        if (!best.isValid() || place < bestPlace) {
            best = found.first();
            bestPlace = place;
        }
    });
    const QModelIndex hit = below.isValid() ? below : above;
    if (hit.isValid())
        setCurrentIndex(hit.sibling(hit.row(), start.column()));
    if (currentIndex().isValid() && selectionModel())
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void KaMapTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeView::dragMoveEvent(event);
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls() || indexAt(event->pos()).isValid() || !mapTreeModel())
        return;
    KaMapTreeDataItem* item = mapTreeModel()->AcceptDefaultDropItem();
    if (item && item->isDropEnabled() && item->canDropMimeData(data))
        event->acceptProposedAction();
}

void KaMapTreeView::dropEvent(QDropEvent* event)
{
    // A move of another process's tree data arrives as a copy.
    const Qt::DropAction action = KaMapTreeModel::effectiveDropAction(event->mimeData(), event->dropAction());
    if (action != event->dropAction())
        event->setDropAction(action);
    QTreeView::dropEvent(event);
}

void KaMapTreeView::startDrag(Qt::DropActions supportedActions)
{
    if (!model() || !selectionModel())
        return;
    QList<QModelIndex> indexes;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (model()->flags(index) & Qt::ItemIsDragEnabled)
            indexes.append(index);
    }
    if (indexes.isEmpty())
        return;
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return;
    QList<QPersistentModelIndex> sources;
    for (const QModelIndex& index : topMostIndexes(indexes))
        sources.append(QPersistentModelIndex(index));

    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The rows being dragged follow the cursor, as in any item view.
    QRect shown;
    for (const QModelIndex& index : indexes)
        shown |= visualRect(index) & viewport()->rect();
    if (!shown.isEmpty()) {
        drag->setPixmap(viewport()->grab(shown));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - shown.topLeft());
    }
    Qt::DropAction defaultAction = Qt::IgnoreAction;
    if (defaultDropAction() != Qt::IgnoreAction && (supportedActions & defaultDropAction()))
        defaultAction = defaultDropAction();
    // Only placeholders left by the drop are removed, never the rows that
    // happen to be selected once the drop is over.
    if (drag->exec(supportedActions, defaultAction) == Qt::MoveAction)
        removeMovedPlaceholders(sources);
}

void KaMapTreeView::customEvent(QEvent* event)
{
    if (event->type() != dragEventType()) {
        QTreeView::customEvent(event);
        return;
    }
    auto* wrapper = dynamic_cast<KaDragEvent*>(event);
    QEvent* inner = wrapper ? wrapper->m_pEvent : nullptr;
    if (!inner)
        return;
    switch (inner->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(inner));
        break;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent*>(inner));
        break;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(inner));
        break;
    case QEvent::DragLeave:
        dragLeaveEvent(static_cast<QDragLeaveEvent*>(inner));
        break;
    default:
        break;
    }
}

bool KaMapTreeView::isCustomPaste(const QMimeData*)
{
    return false;
}

bool KaMapTreeView::customPaste(const QMimeData*, Qt::DropAction, int, const QModelIndex&)
{
    return false;
}

void KaMapTreeView::slotShowContextMenu(const QPoint& point)
{
    KaMapTreeModel* treeModel = mapTreeModel();
    KaMapTreeDataItem* item = treeModel ? treeModel->itemFromIndex(indexAt(point)) : nullptr;
    if (!item)
        return;
    if (!d->contextMenu) {
        d->contextMenu = new QMenu(this);
        // At least 193 px, wider where a text and its shortcut need it.
        d->contextMenu->setMinimumWidth(193);
    }
    d->contextMenu->clear();

    KaMapDataItemGuiContext context;
    context.setView(this);
    for (KaMapTreeItemGuiProvider* provider : d->firstPartProviders)
        provider->populateContextMenu(item, d->contextMenu, context);
    QList<KaMapTreeItemGuiProvider*> registered =
        KaMapProviderRegistryManage::dataItemGuiProviderRegistry()->providers();
    std::stable_sort(registered.begin(), registered.end(),
                     [](const KaMapTreeItemGuiProvider* a, const KaMapTreeItemGuiProvider* b) {
                         return a->precedenceWhenPopulatingMenus() < b->precedenceWhenPopulatingMenus();
                     });
    for (KaMapTreeItemGuiProvider* provider : registered)
        provider->populateContextMenu(item, d->contextMenu, context);
    for (KaMapTreeItemGuiProvider* provider : d->lastPartProviders)
        provider->populateContextMenu(item, d->contextMenu, context);

    if (!d->contextMenu->actions().isEmpty())
        d->contextMenu->popup(viewport()->mapToGlobal(point));
}

void KaMapTreeView::slotItemClicked(const QModelIndex& index)
{
    KaMapTreeModel* treeModel = mapTreeModel();
    KaMapTreeDataItem* item = treeModel ? treeModel->itemFromIndex(index) : nullptr;
    if (!item)
        return;
    KaMapDataItemGuiContext context;
    context.setView(this);
    for (KaMapTreeItemGuiProvider* provider : KaMapProviderRegistryManage::dataItemGuiProviderRegistry()->providers()) {
        if (provider->handleClick(item, context))
            return;
    }
}

void KaMapTreeView::slotItemDoubleClicked(const QModelIndex& index)
{
    KaMapTreeModel* treeModel = mapTreeModel();
    KaMapTreeDataItem* item = treeModel ? treeModel->itemFromIndex(index) : nullptr;
    if (!item)
        return;
    KaMapDataItemGuiContext context;
    context.setView(this);
    for (KaMapTreeItemGuiProvider* provider : d->firstPartProviders) {
        if (provider->handleDoubleClick(item, context))
            return;
    }
    for (KaMapTreeItemGuiProvider* provider : KaMapProviderRegistryManage::dataItemGuiProviderRegistry()->providers()) {
        if (provider->handleDoubleClick(item, context))
            return;
    }
}
