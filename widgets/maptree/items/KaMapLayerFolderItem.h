#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapTreeDataItem.h"

#include <QHash>
#include <QList>
#include <QVector>

class KaLayer;
class KaMapKaLayers;
class KaMapKaLayersProvider;

// A folder of the native-layer tree. It mirrors one folder of the layer
// catalogue: every insert, move, copy, removal, undo, rename and check of its
// children is written to the catalogue at once, so the next start rebuilds the
// same tree. Owns its children. A folder without a folder parent (and so
// without catalogue) works in memory only. GUI thread only.
class KAWIDGETMODULE_EXPORT KaMapLayerFolderItem : public KaMapTreeDataItem
{
public:
    KaMapLayerFolderItem(qint64 id, const QString& name, TreeItemType type = E_KA_TREE_ITEM_LAYER_FOLDER);
    ~KaMapLayerFolderItem() override;

    void setName(const QString& name) override;
    // The folder's icon is fixed.
    void setIcon(const QIcon& icon) override;
    void setCheckState(Qt::CheckState state) override;

    int childCount() const override;
    int childRow(const KaMapTreeDataItem* child) override;
    KaMapTreeDataItem* child(int row) override;
    KaMapTreeDataItem* childViaId(qint64 id) override;

    // A failed insertion leaves the folder, its rows and the catalogue as
    // they were.
    bool insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    // Removes the rows' entries from the catalogue first: rows the catalogue
    // refuses to give up stay where they stand (the catalogue tells the
    // user), and the answer is empty.
    KaTakenItems take(int row, int count) override;
    using KaMapTreeDataItem::take;
    // Puts the items back in the catalogue and the tree, all or none.
    bool undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items) override;
    // One transaction of the catalogue.
    bool inOneWrite(const std::function<bool()>& write) override;
    QVector<KaMapTreeDataItem*> takeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items) override;
    bool undoTakeUnwritten(int row, const QVector<KaMapTreeDataItem*>& items) override;

    KaMapTreeDataItem* clone() const override;

    QStringList acceptDropMimeTypes() override;
    bool canDropMimeData(const QMimeData* data) override;
    bool dropData(const QMimeData* data, int row, Qt::DropAction action) override;
    QString mimeType() override;
    void load() override;
    // The catalogue's, which names the rows of every folder: asked of the
    // parent folder up to the root.
    QString idsReplacedSince(quint64 takenAt) const override;

    // The layers below the folder in tree order (depth first); with
    // checkedOnly, layers whose item is unchecked are left out. A layer item
    // whose layer did not open gives a null entry.
    virtual QList<KaLayer*> layers(bool checkedOnly);
    // The catalogue id the children are filed under; the root's is -1.
    virtual qint64 layerId() const;
    // The catalogue, asked of the parent folder up to the root; null when the
    // folder hangs below no folder.
    virtual KaMapKaLayersProvider* layersProvider() const;

    // Brings the rows below the folder to the catalogue's entries as they
    // now stand (another program put another file in place): rows of entries
    // the file lacks leave the tree into gone (undo steps may still hold
    // their items), its new entries get rows, and a row of an entry it still
    // holds keeps its item (open table, expansion, selection), moved to the
    // file's order and folder, with the entry's check state and a layer's name.
    void followCatalogue(QVector<KaMapTreeDataItem*>& gone);
    // Whether item shows the catalogue's entry: the same id and kind, and
    // for a folder the same name, for a layer the same layer file.
    static bool showsEntry(const KaMapTreeDataItem* item, const KaMapKaLayers& entry, KaMapKaLayersProvider* provider);

    static QString itemMimeType();

protected:
    KaMapLayerFolderItem(const KaMapLayerFolderItem& other);

    bool _insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    void _removeItems(int row, int count) override;
    void _updateChildCheckState(Qt::CheckState state) override;
    void _childChangedState(Qt::CheckState state) override;
    QVector<KaMapTreeDataItem*> _take(int row, int count) override;
    bool _undoTakeItem(int row, const QVector<KaMapTreeDataItem*>& items) override;

    // Builds the items of the catalogue's children of this folder, each
    // parented and loaded (folders depth first), and appends them silently.
    void initChild();
    void _appendChild(const QVector<KaMapTreeDataItem*>& items);
    // The item of one catalogue row, or null for a type the tree does not show.
    KaMapTreeDataItem* createCatalogueItem(const KaMapKaLayers& entry);
    void setFolderIcon(const QString& closed, const QString& open);
    void deleteChildren();

private:
    // The items below that show an entry the catalogue holds, by id.
    void collectKept(KaMapKaLayersProvider* provider, QHash<qint64, KaMapTreeDataItem*>& kept);
    // followCatalogue of this folder and those below: an entry without a row
    // here takes its kept item from where it stands; with kept empty, rows
    // the catalogue does not hold here leave.
    void followEntries(QVector<KaMapTreeDataItem*>& gone, const QHash<qint64, KaMapTreeDataItem*>& kept);
    // Moves item from the folder that holds it to stand at row here; false
    // when it cannot come (not in a folder, or this folder's ancestor).
    bool moveHere(KaMapTreeDataItem* item, int row);
    // Catalogue id of the nearest real item before the row (placeholders and
    // items listed in skip are passed over); -1 when there is none.
    int previousCatalogueId(int row, const QVector<KaMapTreeDataItem*>& skip = {}) const;
    void setParentOf(KaMapTreeDataItem* item);
    // made[i] tells whether items[i] got a new entry of its own (not a copy
    // of an existing one nor a move).
    bool fileItems(const QVector<KaMapTreeDataItem*>& items, int row, QVector<int>& newIds, QVector<bool>& made);
    // The rows of a refused insertion or restore hold placeholders, which
    // dropRefusedRows() removes.
    void fillRefusedRows(int row, int count);
    void dropRefusedRows();

    QVector<KaMapTreeDataItem*> m_children;
    // Rows of a refused insertion that were filled with placeholders so the
    // announced rows and the count stay equal; removed right after.
    int m_refusedRow = -1;
    int m_refusedCount = 0;
    // take() has written the removal, or the rows leave or come back in the
    // tree alone: _take and _undoTakeItem write nothing.
    bool m_removalWritten = false;
};
