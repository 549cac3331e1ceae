#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapTreeDefine.h"
#include "KaTakenItems.h"

#include <QFlags>
#include <QIcon>
#include <QModelIndex>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class QMimeData;
class KaMapTreeModel;
class KaMapTreeDataItemPrivate;

// Base of every node of the layer tree: what a node shows (name, icon, tool tip,
// check state, flags) and what identifies it (kind, 64-bit id). The base holds
// no children; container items derive from it and own their children, the model
// owns the roots. The virtual operations are the contract with every item kind.
class KACOREMODULE_EXPORT KaMapTreeDataItem
{
public:
    KaMapTreeDataItem(TreeItemType type, const QString& name);
    virtual ~KaMapTreeDataItem();

    virtual void setName(const QString& name);
    // The same, answering whether the item's file took the name: an item
    // read anew from another program's file may show the name already while
    // its file refused the write, so the name shown tells nothing.
    virtual bool writeName(const QString& name);
    virtual void setIcon(const QIcon& icon);
    virtual void setToolTip(const QString& toolTip);
    virtual void setType(TreeItemType type);
    virtual TreeItemType childType(int row);
    virtual void setId(qint64 id);
    virtual void setCheckState(Qt::CheckState state);

    virtual int childCount() const;
    virtual int childRow(const KaMapTreeDataItem* child);
    virtual KaMapTreeDataItem* child(int row);
    // The item of a row for what a view asks of every row (its flags, whether
    // it has children): an item may answer without loading what it shows.
    virtual KaMapTreeDataItem* peekChild(int row);
    virtual KaMapTreeDataItem* childViaId(qint64 id);
    // The rows of the children whose name starts with prefix (compared with
    // cs), from row from to the last and then, with wrap, from the first up
    // to from: in that order, at most hits of them (-1: all). False when the
    // item has no way quicker than asking every row, which the model then
    // does.
    virtual bool findChildRowsByName(const QString& prefix, Qt::CaseSensitivity cs, int from, bool wrap, int hits,
                                     QList<int>& rows);
    // The rows of the children that may have rows of their own, ascending:
    // a view going through the rows it shows looks into these alone. False
    // when the item cannot tell without asking every row.
    virtual bool findExpandableChildRows(QList<int>& rows);

    virtual bool insertItems(int row, const QVector<KaMapTreeDataItem*>& items);
    virtual void removeItems(int row, int count);
    // Takes the rows out of the tree (and its file, if any); the items are
    // the caller's. Empty when refused.
    virtual KaTakenItems take(int row, int count);
    virtual bool undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items);
    // Runs of neighbouring rows (first row, count), ascending and apart, taken
    // as one step: the items of each run. This takes run by run, the last
    // first; an item may take them all at once.
    virtual QVector<QVector<KaMapTreeDataItem*>> takeRuns(const QVector<QPair<int, int>>& runs);
    // Puts back what takeRuns took, run by run from the first.
    virtual bool undoTakeRuns(const QVector<QPair<int, int>>& runs, const QVector<QVector<KaMapTreeDataItem*>>& items);
    // Runs write, which changes this item's file through the item and others
    // of the same file, as one write of that file: the file takes all of it
    // or none (false). An item without a file runs write as it is.
    virtual bool inOneWrite(const std::function<bool()>& write);
    // Whether this item's rows and other's go to one file, so that a write
    // of either (inOneWrite) holds the changes of both. False for an item
    // without a file.
    virtual bool writesWith(const KaMapTreeDataItem* other) const;
    // After inOneWrite answered false, the rows its write took out or put
    // back in the tree go back to what the file still holds, in the tree
    // alone: these take the items' rows out and put them back unwritten.
    // takeUnwritten names the items without handing them over: they stay
    // whoever held them before the write that was undone.
    virtual QVector<KaMapTreeDataItem*> takeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items);
    virtual bool undoTakeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items);

    virtual KaMapTreeDataItem* clone() const;

    virtual QStringList acceptDropMimeTypes();
    virtual bool canDropMimeData(const QMimeData* data);
    virtual bool dropData(const QMimeData* data, int row, Qt::DropAction action);
    // The file that names the items below this one by their ids, when another
    // program replaced it and the items were read anew since the replacement
    // numbered takenAt (KaFileReplacements): ids taken before then may name
    // other entries now. Empty when it was not.
    virtual QString idsReplacedSince(quint64 takenAt) const;

    virtual bool canFetchMore() const;
    virtual int pendingFetchCount();
    virtual void fetchMore();

    virtual QString mimeType();
    virtual bool equal(const KaMapTreeDataItem* other);
    virtual void load();

    QVariant data(int role) const;
    void setData(const QVariant& value, int role);

    QString name() const;
    QIcon icon() const;
    QString toolTip() const;
    TreeItemType type() const;
    qint64 id() const;
    Qt::CheckState checkState() const;

    Qt::ItemFlags flags() const;
    void setFlags(Qt::ItemFlags flags);
    bool isDragEnabled() const;
    void setDragEnabled(bool on);
    bool isDropEnabled() const;
    void setDropEnabled(bool on);
    bool isCheckable() const;
    void setCheckable(bool on);
    bool isEnabled() const;
    void setEnabled(bool on);
    bool isAutoTristate() const;
    void setAutoTristate(bool on);

    QFlags<KaMapTreeItemState> status() const;
    void setStatus(QFlags<KaMapTreeItemState> status);
    bool isExpanded() const;
    void seExpanded(bool on);

    KaMapTreeDataItem* parent() const;
    KaMapTreeModel* model() const;
    int row() const;
    QModelIndex index() const;
    // Whether any row is below; an item may know without counting them.
    virtual bool hasChildren() const;
    QVector<qint64> path() const;
    bool isValid() const;

    bool appendItem(KaMapTreeDataItem* item);
    bool appendItems(const QVector<KaMapTreeDataItem*>& items);
    bool insertItem(int row, KaMapTreeDataItem* item);
    bool undoTakeItem(int row, KaMapTreeDataItem* item);
    void removeItem(int row);
    void removeItem(KaMapTreeDataItem* child);
    std::unique_ptr<KaMapTreeDataItem> take(int row);
    std::unique_ptr<KaMapTreeDataItem> take(KaMapTreeDataItem* child);

    static QString itemMimeType();

protected:
    KaMapTreeDataItem(const KaMapTreeDataItem& other);

    // Storage hooks: they change the children only; the public wrappers bracket
    // them with the model's row notifications.
    virtual void _setParent(KaMapTreeDataItem* parent, KaMapTreeModel* model);
    virtual bool _insertItems(int row, const QVector<KaMapTreeDataItem*>& items);
    virtual void _removeItems(int row, int count);
    virtual void _updateChildCheckState(Qt::CheckState state);
    virtual void _childChangedState(Qt::CheckState state);
    virtual QVector<KaMapTreeDataItem*> _take(int row, int count);
    virtual bool _undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items);

    void emitDataChanged(const QVector<int>& roles);

private:
    KaMapTreeDataItem& operator=(const KaMapTreeDataItem&) = delete;
    void changeFlags(bool on, Qt::ItemFlag flag);
    void changeStatus(bool on, KaMapTreeItemState state);
    void childChangedAfterInsert(const QVector<KaMapTreeDataItem*>& items);

    std::unique_ptr<KaMapTreeDataItemPrivate> d;

    friend class KaMapTreeModel;
};

Q_DECLARE_METATYPE(KaMapTreeDataItem*)
