/*
 * Builds small item trees and reads them back as text, so a test can compare a whole tree with one
 * string. Folders own their children through a vector, and the underscore methods edit that vector
 * for inserts, removals, takes and undone takes. A drop decodes the dragged items, filters them by
 * mime type, inserts them and then pushes a copy or cut command on the shared undo stack. The
 * provider builds a root attached to the model and fills it top down, while the lazy root starts
 * empty and grows with each fetch.
 */
#pragma once

// Small tree items and providers of the tree tests: folders that hold their
// children in a vector, leaves, a folder that pages its children in lazily,
// and a provider that builds the same small forest for every model:
//
//   A (id 0)  [ F1 (12) [ a (345) b c d e ]  F2 [ f ]  g  K [ ] ]
//   B (id 1)  lazy: five leaves p0..p4, two per fetch
//
// K takes leaves only. A moved item leaves a placeholder (kind 0) in its old
// row, as the real layer folders do, for the view to remove.

#include "KaCopyItemCommand.h"
#include "KaCoreModule.h"
#include "KaCutItemCommand.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeItemProvider.h"
#include "KaMapTreeModel.h"

#include <QMimeData>
#include <QUndoStack>

namespace TstTree
{
inline QString folderMime()
{
    return QStringLiteral("application/x-tst-folder");
}
inline QString leafMime()
{
    return QStringLiteral("application/x-tst-leaf");
}

// Gives 1001 on the first call and counts up for the whole process, so cloned ids stay clear of
// the fixed ids below, the highest of which is 504.
inline qint64 nextId()
{
    static qint64 id = 1000;
    return ++id;
}

class Leaf : public KaMapTreeDataItem
{
public:
    Leaf(qint64 id, const QString& name, TreeItemType type = E_KA_TREE_ITEM_SYMBOL)
        : KaMapTreeDataItem(type, name)
    {
        setId(id);
        setDragEnabled(true);
        setCheckable(true);
    }
    // Sets no new id itself; Folder::clone does that for the leaves it copies.
    KaMapTreeDataItem* clone() const override { return new Leaf(*this); }
    QString mimeType() override { return leafMime(); }

protected:
    Leaf(const Leaf& other) = default;
};

class Folder : public KaMapTreeDataItem
{
public:
    Folder(qint64 id, const QString& name, QStringList accepts = {folderMime(), leafMime()})
        : KaMapTreeDataItem(E_KA_TREE_ITEM_LAYER_FOLDER, name)
        , m_accepts(accepts)
    {
        setId(id);
        setDragEnabled(true);
        setDropEnabled(true);
    }
    // Frees whatever is still in the vector, so an item that was taken out must have another
    // owner.
    ~Folder() override { qDeleteAll(m_children); }

    static Folder* makeRoot(qint64 id, const QString& name, KaMapTreeModel* model)
    {
        auto* root = new Folder(id, name);
        root->_setParent(nullptr, model);
        return root;
    }
    // Builds children without notifications, as an item loading its data.
    void adopt(KaMapTreeDataItem* item)
    {
        m_children.append(item);
        // The item is already appended, so its row is the new size minus one: the first child gets
        // row 0.
        KaMapTreeDataItem::_insertItems(m_children.size() - 1, {item});
    }

    int childCount() const override { return m_children.size(); }
    int childRow(const KaMapTreeDataItem* child) override
    {
        // The cast only matches the vector's element type; the child is not changed, and an item
        // that is not here gives -1.
        return m_children.indexOf(const_cast<KaMapTreeDataItem*>(child));
    }
    KaMapTreeDataItem* child(int row) override
    {
        return row >= 0 && row < m_children.size() ? m_children[row] : nullptr;
    }
    // Looks at direct children only and skips placeholders, so a moved item's old row never
    // answers for an id.
    KaMapTreeDataItem* childViaId(qint64 id) override
    {
        for (KaMapTreeDataItem* item : m_children) {
            if (item->id() == id && item->type() != E_KA_TREE_ITEM_NONE)
                return item;
        }
        return nullptr;
    }
    // Copies the whole subtree with fresh ids. Cloning F2 [ f ] first in a process gives the
    // folder 1001 and its leaf 1002. A LazyFolder clones to a plain Folder holding only the leaves
    // fetched so far.
    KaMapTreeDataItem* clone() const override
    {
        auto* copy = new Folder(*this);
        copy->setId(nextId());
        for (KaMapTreeDataItem* item : m_children) {
            KaMapTreeDataItem* childCopy = item->clone();
            childCopy->setId(nextId());
            copy->adopt(childCopy);
        }
        return copy;
    }
    QString mimeType() override { return folderMime(); }
    QStringList acceptDropMimeTypes() override { return m_accepts; }
    // One accepted format is enough, so a mixed drag passes here and dropData sorts out the items.
    // K takes a drag of a leaf and a folder but keeps just the leaf.
    bool canDropMimeData(const QMimeData* data) override
    {
        if (!data->hasFormat(KaMapTreeModel::mimeType()))
            return false;
        for (const QString& format : m_accepts) {
            if (data->hasFormat(format))
                return true;
        }
        return false;
    }
    // Returns false with nothing pushed when no item is accepted or the insert fails. A row
    // outside 0..childCount means append. The commands are pushed after the insert, so their first
    // redo meets a tree that already holds the items.
    bool dropData(const QMimeData* data, int row, Qt::DropAction action) override
    {
        QVector<KaMapTreeDataItem*> decoded;
        model()->decodeData(data, decoded);
        QVector<KaMapTreeDataItem*> items;
        for (KaMapTreeDataItem* item : decoded) {
            if (m_accepts.contains(item->mimeType()))
                items.append(item);
        }
        if (items.isEmpty())
            return false;
        if (row < 0 || row > childCount())
            row = childCount();
        if (action == Qt::CopyAction) {
            QVector<KaMapTreeDataItem*> clones;
            for (KaMapTreeDataItem* item : items)
                clones.append(item->clone());
            if (!insertItems(row, clones))
                return false;
            KaCoreModule::undoStackInstance()->push(new KaCopyItemCommand(this, row, clones));
            return true;
        }
        // Counts the moved items that sit above the target in this same folder; their old rows
        // vanish once the placeholders are removed. Moving b and d of [ a b c d e ] to row 4 gives
        // above = 2, and they end at row 2 in [ a c b d e ].
        int above = 0;
        for (KaMapTreeDataItem* item : items) {
            if (item->parent() == this && childRow(item) < row)
                ++above;
        }
        // Must be built before the insert, while the items still have their source parents and
        // rows.
        auto* command = new KaCutItemCommand(this, row - above, items);
        if (!insertItems(row, items)) {
            delete command;
            return false;
        }
        KaCoreModule::undoStackInstance()->push(command);
        return true;
    }

protected:
    // Leaves m_children empty on purpose: sharing the pointers would make two destructors delete
    // the same items.
    Folder(const Folder& other)
        : KaMapTreeDataItem(other)
        , m_accepts(other.m_accepts)
    {
    }

    // Each old row is looked up afresh, because inserting an earlier item into the same folder may
    // have shifted it. The base call comes last, since item->parent() must still name the old
    // folder in the loop.
    bool _insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override
    {
        for (int i = 0; i < items.size(); ++i) {
            KaMapTreeDataItem* item = items[i];
            auto* oldParent = dynamic_cast<Folder*>(item->parent());
            const int oldRow = oldParent ? oldParent->m_children.indexOf(item) : -1;
            // Swapping in a placeholder keeps the old folder's row count, so the rows of its other
            // children hold until the view removes it.
            if (oldRow >= 0)
                oldParent->m_children[oldRow] = new KaMapTreeDataItem(E_KA_TREE_ITEM_NONE, QString());
            m_children.insert(row + i, item);
        }
        KaMapTreeDataItem::_insertItems(row, items);
        return true;
    }
    void _removeItems(int row, int count) override
    {
        // The row stays fixed because the following items move up after each takeAt.
        for (int i = 0; i < count; ++i)
            delete m_children.takeAt(row);
    }
    // Unlike _removeItems this deletes nothing: the items pass to the caller in row order.
    QVector<KaMapTreeDataItem*> _take(int row, int count) override
    {
        QVector<KaMapTreeDataItem*> taken;
        for (int i = 0; i < count; ++i)
            taken.append(m_children.takeAt(row));
        return taken;
    }
    // Puts taken items back in consecutive rows and, unlike _insertItems, leaves no placeholder
    // behind.
    bool _undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items) override
    {
        for (int i = 0; i < items.size(); ++i)
            m_children.insert(row + i, items[i]);
        KaMapTreeDataItem::_insertItems(row, items);
        return true;
    }

    QVector<KaMapTreeDataItem*> m_children;
    QStringList m_accepts;
};

// Pages its leaves in, two per fetch.
class LazyFolder : public Folder
{
public:
    using Folder::Folder;
    static LazyFolder* makeRoot(qint64 id, const QString& name, KaMapTreeModel* model, int total)
    {
        auto* root = new LazyFolder(id, name);
        // Until this is set the total is 0 and canFetchMore answers false.
        root->m_total = total;
        root->_setParent(nullptr, model);
        return root;
    }
    bool canFetchMore() const override { return m_children.size() < m_total; }
    // Five leaves arrive as 2, 2 and 1.
    int pendingFetchCount() override { return qMin(2, m_total - m_children.size()); }
    void fetchMore() override
    {
        // Fixed before the loop, as every adopt lowers the pending count. The vector size supplies
        // both id and name, so the leaves run from 500 p0 to 504 p4.
        const int n = pendingFetchCount();
        for (int i = 0; i < n; ++i)
            adopt(new Leaf(500 + m_children.size(), QStringLiteral("p%1").arg(m_children.size())));
    }

private:
    int m_total = 0;
};

class Provider : public KaMapTreeItemProvider
{
public:
    explicit Provider(QString name, QString key = QString(), bool defaultDrop = false)
        : m_name(std::move(name))
        , m_key(std::move(key))
        , m_defaultDrop(defaultDrop)
    {
    }
    QString name() override { return m_name; }
    QString dataProviderKey() override { return m_key; }
    bool AcceptDefaultDrop() const override { return m_defaultDrop; }
    KaMapTreeDataItem* createRootItem(qint64 id, const QString&, KaMapTreeDataItem*, KaMapTreeModel* model) override
    {
        // Only the name "lazy" selects B; any other provider name gets A. The name passed in by
        // the caller is ignored.
        if (m_name == QLatin1String("lazy"))
            return LazyFolder::makeRoot(id, QStringLiteral("B"), model, 5);
        // Top down, as items load their children once they are attached.
        Folder* root = Folder::makeRoot(id, QStringLiteral("A"), model);
        auto* f1 = new Folder(12, QStringLiteral("F1"));
        auto* f2 = new Folder(20, QStringLiteral("F2"));
        root->adopt(f1);
        root->adopt(f2);
        root->adopt(new Leaf(30, QStringLiteral("g")));
        root->adopt(new Folder(40, QStringLiteral("K"), {leafMime()}));
        f1->adopt(new Leaf(345, QStringLiteral("a")));
        f1->adopt(new Leaf(346, QStringLiteral("b")));
        f1->adopt(new Leaf(347, QStringLiteral("c")));
        f1->adopt(new Leaf(348, QStringLiteral("d")));
        f1->adopt(new Leaf(349, QStringLiteral("e")));
        f2->adopt(new Leaf(21, QStringLiteral("f")));
        return root;
    }

private:
    QString m_name;
    QString m_key;
    bool m_defaultDrop;
};

// "A[F1[a,b],g]": names, children in brackets, placeholders as "_".
inline QString describe(KaMapTreeDataItem* item)
{
    QString text = item->type() == E_KA_TREE_ITEM_NONE ? QStringLiteral("_") : item->name();
    // An empty folder prints without brackets, so K is just "K".
    if (dynamic_cast<Folder*>(item) && item->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << describe(item->child(i));
        text += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

// Searches depth first, the item before its children, and returns the first match. With a copy of
// "a" in F2 the one in F1 still wins. Leaves not yet fetched are not found.
inline KaMapTreeDataItem* find(KaMapTreeDataItem* item, const QString& name)
{
    if (item->name() == name)
        return item;
    for (int i = 0; i < item->childCount(); ++i) {
        if (KaMapTreeDataItem* found = find(item->child(i), name))
            return found;
    }
    return nullptr;
}

inline KaMapTreeDataItem* find(KaMapTreeModel& model, const QString& name)
{
    for (KaMapTreeDataItem* root : model.rootItems()) {
        if (KaMapTreeDataItem* found = find(root, name))
            return found;
    }
    return nullptr;
}

// Must match what Provider::createRootItem builds for A; change both together.
inline const char* initialA()
{
    return "A[F1[a,b,c,d,e],F2[f],g,K]";
}
}
