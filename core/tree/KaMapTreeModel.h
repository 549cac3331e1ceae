#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaTakenItems.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QMimeData;
class KaMapTreeDataItem;
class KaMapTreeModelPrivate;

// One-column item model over the forest of tree items whose roots come from
// the registered item providers. Owns the roots. An index stores its PARENT
// item as internal pointer, so a row can be answered for before its item
// exists. Defines the drag and clipboard stream of tree items: a concatenation
// of records (signed 32-bit count, then that many signed 64-bit ids of the
// item's path), big-endian, with no header.
class KACOREMODULE_EXPORT KaMapTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit KaMapTreeModel(QObject* parent = nullptr);
    ~KaMapTreeModel() override;

    bool initialized() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // A search by the start of the shown names (the views' type-ahead) asks
    // the parent item first: a folder of many rows answers from its file
    // instead of having an item built for every row it passes.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;
    // The rows below parent that may have rows of their own, ascending
    // (every row when its item cannot tell): the rows a view going through
    // what it shows needs to look into.
    QList<int> expandableRows(const QModelIndex& parent) const;

    KaMapTreeDataItem* itemFromIndex(const QModelIndex& index) const;
    // The item for flags and child questions, possibly not loaded yet.
    KaMapTreeDataItem* peekItem(const QModelIndex& index) const;
    QModelIndex indexFromItem(const KaMapTreeDataItem* item) const;
    KaMapTreeDataItem* item(const QVector<qint64>& path) const;
    KaMapTreeDataItem* item(int row, KaMapTreeDataItem* parent) const;
    QVector<KaMapTreeDataItem*> rootItems() const;
    KaMapTreeDataItem* AcceptDefaultDropItem() const;
    KaMapTreeDataItem* currentSelectItem() const;
    void setCurrentSelectItem(const QModelIndex& index);
    void setCurrentSelectItem(const KaMapTreeDataItem* item);

    static QString mimeType();
    void decodeData(const QMimeData* data, QVector<KaMapTreeDataItem*>& items) const;
    // True when the tree data was written by this process. Ids only name items
    // of the process that wrote them, so only such data may move items.
    static bool isLocalData(const QMimeData* data);
    // Marks data as written by this process, so that isLocalData accepts it.
    // Writers of other clipboard formats that name tree items (copied map
    // features) stamp their data with it.
    static void stampLocalData(QMimeData* data);
    // Whether data was taken (copied, cut, dragged) before another program
    // replaced a file whose ids the paths of its items run through, and the
    // tree read that file anew: its ids may name other entries now, so it is
    // refused, told in one box naming action, the file and the reason.
    bool refusesDataTakenBeforeReplacement(const QMimeData* data, const QString& action) const;
    // The name of such a file for paths of items data carries in a format of
    // its own (copied map features); empty when none was replaced since.
    // With lastNamesIds the last item of each path is asked too: the data
    // names rows below it by ids of their own (a layer's features).
    QString replacedSinceTaken(const QMimeData* data, const QVector<QVector<qint64>>& paths,
                               bool lastNamesIds = false) const;
    // The action a drop of the data may perform: a move of data from another
    // process becomes a copy.
    static Qt::DropAction effectiveDropAction(const QMimeData* data, Qt::DropAction action);

    // Inserting a root of this model, or an item into its own subtree, is
    // refused (false, nothing changed).
    bool insertItems(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items);
    bool insertItem(KaMapTreeDataItem* parent, int row, KaMapTreeDataItem* item);
    bool appendItem(KaMapTreeDataItem* parent, KaMapTreeDataItem* item);
    bool undoTakeItem(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items);
    KaTakenItems take(KaMapTreeDataItem* parent, int row, int count);
    void removeItems(KaMapTreeDataItem* parent, int row, int count);
    void removeItem(KaMapTreeDataItem* parent, int row);
    void removeItem(KaMapTreeDataItem* parent, KaMapTreeDataItem* child);

    // The row notifications of count rows at row of parent around a change the
    // caller makes to them (none for a parent not shown in this model).
    void removeRowsAround(KaMapTreeDataItem* parent, int row, int count, const std::function<void()>& change);
    void insertRowsAround(KaMapTreeDataItem* parent, int row, int count, const std::function<void()>& change);
    // The same of one row of parent moved from row to stand at row to
    // (counted after the move): its item, and a view's hold on it, go along.
    void moveRowAround(KaMapTreeDataItem* parent, int row, int to, const std::function<void()>& change);
    // The same of a row of from moved to stand at row at of another parent:
    // take takes it out of from, put puts it into to.
    void moveRowAcross(KaMapTreeDataItem* from, int row, KaMapTreeDataItem* to, int at,
                       const std::function<void()>& take, const std::function<void()>& put);

    void itemNotifyDataChanged(const KaMapTreeDataItem* item, QVector<int> roles);
    void itemNotifyInsertRow(int row, int count, const KaMapTreeDataItem* parent);
    void itemNotifyRemoveRow(int row, int count, const KaMapTreeDataItem* parent);
    void itemNotifyDropFiles(KaMapTreeDataItem* item, int row, const QStringList& files);

public slots:
    void initialize();

signals:
    void sigDropFiles(KaMapTreeDataItem* item, int row, const QStringList& files);

private:
    // False for a root of this model or an item at or above parent.
    bool canTakeItems(const KaMapTreeDataItem* parent, const QVector<KaMapTreeDataItem*>& items) const;
    // Puts the items in at row (the end when out of range) through the
    // parent's storage hook, inside the row notification when the parent is
    // in this model.
    bool insertThrough(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                       bool (KaMapTreeDataItem::*hook)(int, const QVector<KaMapTreeDataItem*>&));

    std::unique_ptr<KaMapTreeModelPrivate> d;
};
