/*
 * Holds the values of one tree item and its links to parent and model. Values written through
 * setData() are stored first and then reported to the model. Row changes go the other way round:
 * insertItems(), take() and undoTakeItem() ask the model, and then let the check state follow.
 * takeRuns() and undoTakeRuns() bundle several such changes into one write and reverse the
 * finished ones when a run is refused. This class keeps no children itself, so its child lookups
 * find nothing and its underscore methods for rows store nothing.
 */
#include "KaMapTreeDataItem.h"

#include "KaMapTreeModel.h"

#include <QPair>

class KaMapTreeDataItemPrivate
{
public:
    QFlags<KaMapTreeItemState> status;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    // Not visible at first: data() hides the state until the item is user checkable, so
    // checkState() of a new item answers Unchecked.
    Qt::CheckState checkState = Qt::Checked;
    TreeItemType type = E_KA_TREE_ITEM_NONE;
    qint64 id = -1;
    QString name;
    QIcon icon;
    KaMapTreeDataItem* parent = nullptr;
    // While this is null, insertItems() and undoTakeItem() refuse, take() gives nothing and
    // changes of data go unreported.
    KaMapTreeModel* model = nullptr;
    // Roles without a field of their own, in the order they were first set.
    QVector<QPair<int, QVariant>> roles;
};

namespace
{
// These three roles reach fields of the item through data() and setData(), so they never enter the
// roles list.
const int kFlagsRole = Qt::UserRole + 1;
const int kTypeRole = Qt::UserRole + 2;
const int kIdRole = Qt::UserRole + 3;

Qt::CheckState toCheckState(const QVariant& value)
{
    bool ok = false;
    const int state = value.toInt(&ok);
    // Qt numbers the states 0 to 2 with PartiallyChecked as 1. So 1 is kept, while 3, -1 or a text
    // that is no number becomes Unchecked.
    if (!ok || state < Qt::Unchecked || state > Qt::Checked)
        return Qt::Unchecked;
    return static_cast<Qt::CheckState>(state);
}

// Common check state of items: PartiallyChecked as soon as two differ.
Qt::CheckState commonCheckState(const QVector<KaMapTreeDataItem*>& items)
{
    // The answer when the list is empty or holds only nulls. Nulls are skipped: Checked, null,
    // Checked gives Checked.
    Qt::CheckState common = Qt::Unchecked;
    bool first = true;
    for (KaMapTreeDataItem* item : items) {
        if (!item)
            continue;
        const Qt::CheckState state = item->checkState();
        if (first) {
            common = state;
            first = false;
        } else if (state != common) {
            return Qt::PartiallyChecked;
        }
    }
    return common;
}
}

KaMapTreeDataItem::KaMapTreeDataItem(TreeItemType type, const QString& name)
    : d(new KaMapTreeDataItemPrivate)
{
    d->type = type;
    d->name = name;
}

KaMapTreeDataItem::KaMapTreeDataItem(const KaMapTreeDataItem& other)
    : d(new KaMapTreeDataItemPrivate(*other.d))
{
    // No parent lists the copy as a child yet; it gets one when it is inserted.
    d->parent = nullptr;
}

KaMapTreeDataItem::~KaMapTreeDataItem() = default;

void KaMapTreeDataItem::setName(const QString& name)
{
    setData(name, Qt::DisplayRole);
}

// Judged by reading the name back, so writing the name the item already shows counts as success.
// KaItemRenameCommand takes this answer to decide whether its step was applied.
bool KaMapTreeDataItem::writeName(const QString& name)
{
    setName(name);
    return this->name() == name;
}

void KaMapTreeDataItem::setIcon(const QIcon& icon)
{
    setData(icon, Qt::DecorationRole);
}

void KaMapTreeDataItem::setToolTip(const QString& toolTip)
{
    setData(toolTip, Qt::ToolTipRole);
}

// Writes the field without a report to the model, unlike setData() with kTypeRole. setId() does
// the same for the id.
void KaMapTreeDataItem::setType(TreeItemType type)
{
    d->type = type;
}

TreeItemType KaMapTreeDataItem::childType(int row)
{
    KaMapTreeDataItem* item = child(row);
    return item ? item->type() : E_KA_TREE_ITEM_NONE;
}

void KaMapTreeDataItem::setId(qint64 id)
{
    d->id = id;
}

void KaMapTreeDataItem::setCheckState(Qt::CheckState state)
{
    setData(static_cast<int>(state), Qt::CheckStateRole);
}

int KaMapTreeDataItem::childCount() const
{
    return 0;
}

int KaMapTreeDataItem::childRow(const KaMapTreeDataItem*)
{
    return -1;
}

KaMapTreeDataItem* KaMapTreeDataItem::child(int)
{
    return nullptr;
}

KaMapTreeDataItem* KaMapTreeDataItem::peekChild(int row)
{
    return child(row);
}

KaMapTreeDataItem* KaMapTreeDataItem::childViaId(qint64)
{
    return nullptr;
}

bool KaMapTreeDataItem::findChildRowsByName(const QString&, Qt::CaseSensitivity, int, bool, int, QList<int>&)
{
    return false;
}

bool KaMapTreeDataItem::findExpandableChildRows(QList<int>&)
{
    return false;
}

void KaMapTreeDataItem::childChangedAfterInsert(const QVector<KaMapTreeDataItem*>& items)
{
    // A mixed parent stays mixed whatever is added. Otherwise only the new items are summed up:
    // one Checked and one Unchecked pass on PartiallyChecked.
    if (d->checkState != Qt::PartiallyChecked)
        _childChangedState(commonCheckState(items));
}

bool KaMapTreeDataItem::insertItems(int row, const QVector<KaMapTreeDataItem*>& items)
{
    // The check state is touched only after the model took the items; no model, an empty list and
    // a refusal all end here.
    if (!d->model || items.isEmpty() || !d->model->insertItems(this, row, items))
        return false;
    childChangedAfterInsert(items);
    return true;
}

void KaMapTreeDataItem::removeItems(int row, int count)
{
    if (d->model)
        d->model->removeRows(row, count, index());
    // Rows that leave can only make a mixed state uniform, as when the one unchecked child goes. A
    // parent that is Checked or Unchecked needs no new look.
    if (d->checkState == Qt::PartiallyChecked)
        _childChangedState(Qt::Unchecked);
}

// Unlike removeItems(), hands the items out in a KaTakenItems, which owns them until they are
// released. An empty one means that nothing was taken.
KaTakenItems KaMapTreeDataItem::take(int row, int count)
{
    if (!d->model)
        return {};
    KaTakenItems taken = d->model->take(this, row, count);
    if (d->checkState == Qt::PartiallyChecked)
        _childChangedState(Qt::Unchecked);
    return taken;
}

bool KaMapTreeDataItem::undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items)
{
    if (!d->model || items.isEmpty() || !d->model->undoTakeItem(this, row, items))
        return false;
    childChangedAfterInsert(items);
    return true;
}

bool KaMapTreeDataItem::inOneWrite(const std::function<bool()>& write)
{
    // No file is held open here, so the callable simply runs, and its answer is the answer of the
    // write. An empty function counts as refused instead of being called.
    return write && write();
}

bool KaMapTreeDataItem::writesWith(const KaMapTreeDataItem* other) const
{
    Q_UNUSED(other)
    return false;
}

QVector<KaMapTreeDataItem*> KaMapTreeDataItem::takeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items)
{
    // The items stay whoever held them before the write that is undone.
    return take(row, items.size()).release();
}

bool KaMapTreeDataItem::undoTakeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items)
{
    return undoTakeItem(row, items);
}

QVector<QVector<KaMapTreeDataItem*>> KaMapTreeDataItem::takeRuns(const QVector<QPair<int, int>>& runs)
{
    // One slot for each run, in the order of runs, whatever order they are taken in. The released
    // items are plain pointers that the caller must take charge of.
    QVector<QVector<KaMapTreeDataItem*>> taken(runs.size());
    // One run is one write already, and tells its own refusal.
    if (runs.size() == 1) {
        taken[0] = take(runs.at(0).first, runs.at(0).second).release();
        return taken;
    }
    // All runs in one write of the file, the last run first, so that the
    // rows of the others stay where they are.
    int done = runs.size();
    const bool stored = inOneWrite([&]() {
        for (int i = runs.size() - 1; i >= 0; --i) {
            taken[i] = take(runs.at(i).first, runs.at(i).second).release();
            // Nothing taken although rows were asked for is a refusal, and it ends the whole
            // write. A run of 0 rows passes.
            if (taken.at(i).isEmpty() && runs.at(i).second > 0)
                return false;
            // The lowest run taken so far. With three runs, if run 2 is taken and run 1 refuses,
            // done is 2 and only run 2 is put back. If the write fails after all runs went, done
            // is 0 and all are put back.
            done = i;
        }
        return true;
    });
    if (stored)
        return taken;
    // A run refused: all or nothing; the file took back every write, the
    // runs taken come back in the tree alone.
    for (int j = done; j < runs.size(); ++j) {
        // From the lower run to the higher, so that each first row is right again when its items
        // arrive.
        if (!taken.at(j).isEmpty())
            undoTakeUnwritten(runs.at(j).first, taken.at(j));
    }
    // A fresh list of empty runs: the pointers in taken belong to items that are back in the tree.
    return QVector<QVector<KaMapTreeDataItem*>>(runs.size());
}

bool KaMapTreeDataItem::undoTakeRuns(const QVector<QPair<int, int>>& runs,
                                     const QVector<QVector<KaMapTreeDataItem*>>& items)
{
    // A single run needs no write around it, and a run without items counts as restored.
    if (runs.size() == 1 && items.size() == 1)
        return items.at(0).isEmpty() || undoTakeItem(runs.at(0).first, items.at(0));
    int back = 0;
    const bool stored = inOneWrite([&]() {
        for (int i = 0; i < runs.size() && i < items.size(); ++i) {
            // The runs go in from the first, since each row number counts the rows of the lower
            // runs: for (1,2) and (4,1), rows 1 and 2 must stand before row 4 is the right place.
            if (!items.at(i).isEmpty() && !undoTakeItem(runs.at(i).first, items.at(i)))
                return false;
            // The number of leading runs dealt with. If run 1 refuses, back is 1 and only run 0 is
            // taken out again.
            back = i + 1;
        }
        return true;
    });
    if (stored)
        return true;
    // A run refused: all or nothing, the runs put back leave the tree again.
    for (int j = back - 1; j >= 0; --j) {
        // The result is not needed, because the caller still has the same pointers in items.
        if (!items.at(j).isEmpty())
            takeUnwritten(runs.at(j).first, items.at(j));
    }
    return false;
}

KaMapTreeDataItem* KaMapTreeDataItem::clone() const
{
    return new KaMapTreeDataItem(*this);
}

QStringList KaMapTreeDataItem::acceptDropMimeTypes()
{
    return {};
}

bool KaMapTreeDataItem::canDropMimeData(const QMimeData*)
{
    return false;
}

bool KaMapTreeDataItem::dropData(const QMimeData*, int, Qt::DropAction)
{
    return false;
}

QString KaMapTreeDataItem::idsReplacedSince(quint64) const
{
    return QString();
}

bool KaMapTreeDataItem::canFetchMore() const
{
    return false;
}

int KaMapTreeDataItem::pendingFetchCount()
{
    return 0;
}

void KaMapTreeDataItem::fetchMore()
{
}

QString KaMapTreeDataItem::mimeType()
{
    return itemMimeType();
}

bool KaMapTreeDataItem::equal(const KaMapTreeDataItem* other)
{
    if (!other)
        return false;
    // Compares identity, not content: two separate objects can be equal, while icon, flags, check
    // state and other roles do not count. The path makes items with the same id under different
    // parents differ.
    return other->type() == type() && other->id() == id() && other->name() == name() && other->path() == path();
}

void KaMapTreeDataItem::load()
{
}

QVariant KaMapTreeDataItem::data(int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return d->name;
    case Qt::DecorationRole:
        return d->icon;
    case Qt::CheckStateRole:
        // Views draw a check box for any valid value here, so an item that is not checkable must
        // answer an invalid one.
        if (d->flags & Qt::ItemIsUserCheckable)
            return static_cast<int>(d->checkState);
        return QVariant();
    case kFlagsRole:
        return static_cast<int>(d->flags);
    case kTypeRole:
        return static_cast<int>(d->type);
    case kIdRole:
        return static_cast<qlonglong>(d->id);
    default:
        break;
    }
    for (const auto& entry : d->roles) {
        if (entry.first == role)
            return entry.second;
    }
    return QVariant();
}

void KaMapTreeDataItem::setData(const QVariant& value, int role)
{
    // Both roles share the name field; folding them here keeps an edit from landing in the roles
    // list, where data() would not look for it.
    if (role == Qt::EditRole)
        role = Qt::DisplayRole;
    QVector<int> reported{role};
    switch (role) {
    case Qt::DisplayRole:
        d->name = value.toString();
        reported = {Qt::DisplayRole, Qt::EditRole};
        break;
    case Qt::DecorationRole:
        d->icon = value.value<QIcon>();
        break;
    case Qt::CheckStateRole: {
        const Qt::CheckState state = toCheckState(value);
        // An unchanged state ends here, before it is passed to children or parent and before any
        // report.
        if (state == d->checkState)
            return;
        // Stored before it is passed on, so that code called below already reads the new state.
        d->checkState = state;
        // The flag of this item decides, not that of the parent: without it the change goes
        // neither down nor up.
        if (d->flags & Qt::ItemIsAutoTristate) {
            _updateChildCheckState(state);
            if (d->parent)
                d->parent->_childChangedState(state);
        }
        break;
    }
    case kFlagsRole:
        d->flags = Qt::ItemFlags(value.toInt());
        break;
    case kTypeRole:
        d->type = static_cast<TreeItemType>(value.toInt());
        break;
    case kIdRole:
        d->id = value.toLongLong();
        break;
    default: {
        bool found = false;
        for (auto& entry : d->roles) {
            if (entry.first != role)
                continue;
            // The types are compared first because QVariant may convert when comparing: the number
            // 1 and the text "1" could pass as equal, and the new value would be lost.
            if (entry.second.userType() == value.userType() && entry.second == value)
                return;
            entry.second = value;
            found = true;
            break;
        }
        // An invalid value is stored like any other; setting one does not remove the entry.
        if (!found)
            d->roles.append(qMakePair(role, value));
        break;
    }
    }
    // Reached once the value is stored. A name or icon is reported even if it is the same as
    // before, unlike the check state and the listed roles.
    emitDataChanged(reported);
}

QString KaMapTreeDataItem::name() const
{
    return data(Qt::DisplayRole).toString();
}

QIcon KaMapTreeDataItem::icon() const
{
    return data(Qt::DecorationRole).value<QIcon>();
}

QString KaMapTreeDataItem::toolTip() const
{
    return data(Qt::ToolTipRole).toString();
}

// What data() answers for these roles, without a variant: views ask for
// every row at each layout.
TreeItemType KaMapTreeDataItem::type() const
{
    return d->type;
}

qint64 KaMapTreeDataItem::id() const
{
    return d->id;
}

Qt::CheckState KaMapTreeDataItem::checkState() const
{
    // Asked through data(), so an item that is not checkable answers Unchecked even while its
    // field holds Checked.
    const QVariant state = data(Qt::CheckStateRole);
    return state.isValid() ? toCheckState(state) : Qt::Unchecked;
}

Qt::ItemFlags KaMapTreeDataItem::flags() const
{
    return d->flags;
}

// Replaces all flags without a report to the model, and changeFlags() is as silent for a single
// one. setData() with kFlagsRole does report.
void KaMapTreeDataItem::setFlags(Qt::ItemFlags flags)
{
    d->flags = flags;
}

void KaMapTreeDataItem::changeFlags(bool on, Qt::ItemFlag flag)
{
    d->flags.setFlag(flag, on);
}

bool KaMapTreeDataItem::isDragEnabled() const
{
    return d->flags & Qt::ItemIsDragEnabled;
}

void KaMapTreeDataItem::setDragEnabled(bool on)
{
    changeFlags(on, Qt::ItemIsDragEnabled);
}

bool KaMapTreeDataItem::isDropEnabled() const
{
    return d->flags & Qt::ItemIsDropEnabled;
}

void KaMapTreeDataItem::setDropEnabled(bool on)
{
    changeFlags(on, Qt::ItemIsDropEnabled);
}

bool KaMapTreeDataItem::isCheckable() const
{
    return d->flags & Qt::ItemIsUserCheckable;
}

void KaMapTreeDataItem::setCheckable(bool on)
{
    changeFlags(on, Qt::ItemIsUserCheckable);
}

bool KaMapTreeDataItem::isEnabled() const
{
    return d->flags & Qt::ItemIsEnabled;
}

void KaMapTreeDataItem::setEnabled(bool on)
{
    changeFlags(on, Qt::ItemIsEnabled);
}

bool KaMapTreeDataItem::isAutoTristate() const
{
    return d->flags & Qt::ItemIsAutoTristate;
}

void KaMapTreeDataItem::setAutoTristate(bool on)
{
    changeFlags(on, Qt::ItemIsAutoTristate);
}

QFlags<KaMapTreeItemState> KaMapTreeDataItem::status() const
{
    return d->status;
}

void KaMapTreeDataItem::setStatus(QFlags<KaMapTreeItemState> status)
{
    d->status = status;
}

void KaMapTreeDataItem::changeStatus(bool on, KaMapTreeItemState state)
{
    d->status.setFlag(state, on);
}

bool KaMapTreeDataItem::isExpanded() const
{
    return d->status.testFlag(E_KA_TREE_ITEM_STATE_EXPANDED);
}

void KaMapTreeDataItem::seExpanded(bool on)
{
    changeStatus(on, E_KA_TREE_ITEM_STATE_EXPANDED);
}

KaMapTreeDataItem* KaMapTreeDataItem::parent() const
{
    return d->parent;
}

KaMapTreeModel* KaMapTreeDataItem::model() const
{
    return d->model;
}

int KaMapTreeDataItem::row() const
{
    // Asked from the parent at each call, so it follows rows that shift. An item without a parent
    // has row -1.
    return d->parent ? d->parent->childRow(this) : -1;
}

QModelIndex KaMapTreeDataItem::index() const
{
    return d->model ? d->model->indexFromItem(this) : QModelIndex();
}

bool KaMapTreeDataItem::hasChildren() const
{
    return childCount() > 0;
}

// Runs from the topmost item down to this one, both included: a root with id -1, a layer 7 and a
// feature 42 give {-1, 7, 42}.
QVector<qint64> KaMapTreeDataItem::path() const
{
    QVector<qint64> ids;
    for (const KaMapTreeDataItem* item = this; item; item = item->parent())
        ids.prepend(item->id());
    return ids;
}

bool KaMapTreeDataItem::isValid() const
{
    // A root item is not valid in this sense, since it has no parent.
    return d->type != E_KA_TREE_ITEM_NONE && d->parent && d->model;
}

bool KaMapTreeDataItem::appendItem(KaMapTreeDataItem* item)
{
    // The child count is the row just past the last child.
    return insertItems(childCount(), QVector<KaMapTreeDataItem*>{item});
}

bool KaMapTreeDataItem::appendItems(const QVector<KaMapTreeDataItem*>& items)
{
    return insertItems(childCount(), items);
}

bool KaMapTreeDataItem::insertItem(int row, KaMapTreeDataItem* item)
{
    return insertItems(row, QVector<KaMapTreeDataItem*>{item});
}

bool KaMapTreeDataItem::undoTakeItem(int row, KaMapTreeDataItem* item)
{
    return undoTakeItem(row, QVector<KaMapTreeDataItem*>{item});
}

void KaMapTreeDataItem::removeItem(int row)
{
    removeItems(row, 1);
}

void KaMapTreeDataItem::removeItem(KaMapTreeDataItem* child)
{
    // An item of another parent is ignored, so its row is never looked up here.
    if (child && child->parent() == this)
        removeItems(childRow(child), 1);
}

std::unique_ptr<KaMapTreeDataItem> KaMapTreeDataItem::take(int row)
{
    return take(row, 1).releaseFirst();
}

std::unique_ptr<KaMapTreeDataItem> KaMapTreeDataItem::take(KaMapTreeDataItem* child)
{
    return take(childRow(child));
}

QString KaMapTreeDataItem::itemMimeType()
{
    return QStringLiteral("application/x-kalmora-treeitem");
}

void KaMapTreeDataItem::_setParent(KaMapTreeDataItem* parent, KaMapTreeModel* model)
{
    d->parent = parent;
    // The model argument counts only without a parent, as for a root or an item being detached;
    // otherwise the model of the parent wins. Children are not updated.
    d->model = parent ? parent->model() : model;
}

bool KaMapTreeDataItem::_insertItems(int, const QVector<KaMapTreeDataItem*>& items)
{
    for (KaMapTreeDataItem* item : items) {
        // The null model is ignored, as the items get the one of this parent. The answer stays
        // false because no child list is kept here.
        if (item)
            item->_setParent(this, nullptr);
    }
    return false;
}

void KaMapTreeDataItem::_removeItems(int, int)
{
}

// setData() calls this on an item with the auto-tristate flag after its state changed; there are
// no children here to pass it to.
void KaMapTreeDataItem::_updateChildCheckState(Qt::CheckState)
{
}

// Called when a child changes its state and after rows come or go. Nothing is worked out here, so
// the state of this item stays.
void KaMapTreeDataItem::_childChangedState(Qt::CheckState)
{
}

QVector<KaMapTreeDataItem*> KaMapTreeDataItem::_take(int, int)
{
    return {};
}

bool KaMapTreeDataItem::_undoTakeItem(int, const QVector<KaMapTreeDataItem*>&)
{
    return false;
}

void KaMapTreeDataItem::emitDataChanged(const QVector<int>& roles)
{
    // An item outside a model changes silently, so it can be filled before it is inserted.
    if (d->model)
        d->model->itemNotifyDataChanged(this, roles);
}
