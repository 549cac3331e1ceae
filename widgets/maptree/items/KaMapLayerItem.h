#pragma once

#include "KaFeature.h"
#include "KaLayer_Spatialite.h"
#include "KaMapFeatureFolderItem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class KaGeometry;
class KaLayerVectorLayer;
class KaMapKaLayersProvider;
class KaMapLayerItem;

// The layer item's link to its layer: the catalogue, the layer it owns and
// the slots the layer's signals reach.
class KaMapLayerItemPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KaMapLayerItemPrivate(KaMapLayerItem* owner);

    KaMapLayerItem* item = nullptr;
    KaMapKaLayersProvider* catalogue = nullptr;
    KaLayerVectorLayer* layer = nullptr;
    // Deletions of one edit, gathered until the event loop hands them over.
    QList<qint64> deleted;
    bool deletionQueued = false;
    bool renaming = false;
    // The next load makes the layer's file when it has none.
    bool makesFile = false;
    // The layer file the item opened (or tried to), as layerFilePath gave it.
    QString filePath;

public slots:
    void slotLayerAddedFeatures(QString strLayerID, QList<KaFeature> features);
    void slotGeometryChanged(qint64 nFID, const KaGeometry* pGeom);
    void slotFeatureDeleted(qint64 nFID);
    void slotLayerNameChanged();
    void slotNameFieldChange();
    void slotFeatureSymbolChanged(QList<qint64> ids);
    void slotFieldsValuesChanges(QString strLayerID, QMap<qint64, QMap<int, QVariant>> changedFieldsValues);
    // Commits the gathered deletions as one step.
    void flushDeleted();
};

// The tree item of one native layer (point, line, polygon or mixed) listed in
// the layer catalogue. Owns its layer, opened from or created as the file
// "ka_layer.db" in the layer's catalogue folder when the item is loaded, and
// keeps catalogue, layer and tree in step: its check box is the layer's
// visibility, its name the layer's name, and the features the tools add or
// delete become feature items and undo steps. A mixed layer item is also the
// root folder of its layer's feature tree.
class KAWIDGETMODULE_EXPORT KaMapLayerItem : public KaMapFeatureFolderItem
{
public:
    KaMapLayerItem(int id, const QString& name, TreeItemType type);
    KaMapLayerItem(const KaMapLayerItem& other);
    ~KaMapLayerItem() override;

    void setName(const QString& name) override;
    // Written into the layer list and the layer's file, not as a folder's.
    bool writeName(const QString& name) override { return KaMapTreeDataItem::writeName(name); }
    void setCheckState(Qt::CheckState state) override;
    int childCount() const override;
    int childRow(const KaMapTreeDataItem* child) override;
    KaMapTreeDataItem* child(int row) override;
    KaMapTreeDataItem* childViaId(qint64 id) override;
    bool insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    void removeItems(int row, int count) override;
    KaMapTreeDataItem* clone() const override;
    QStringList acceptDropMimeTypes() override;
    bool canFetchMore() const override;
    QString mimeType() override;
    // Opens the layer file (or creates it, for a layer filed as new); a
    // second call reloads the open layer in place, so that whoever holds the
    // layer keeps a live object.
    void load() override;
    // Whether the next load makes the layer's file when it has none: only
    // for a layer just filed as new in the catalogue. An existing layer
    // whose file is missing is opened as it is (refused, with its reason),
    // so that an empty file never hides the real one on a drive mounted later.
    void setMakesFile(bool makes);
    KaVectorLayer* layer() const override;
    KaVectorTreeItem* layerItem() override;
    qint64 nodeId() const override;

    KaLayerVectorLayer* vectorLayer() const;
    KaMapKaLayersProvider* catalogue() const;
    // The layer file the item opened or tried to open; empty before its load.
    QString filePath() const;

    static QString itemPointLayerMimeType();
    static QString itemLineLayerMimeType();
    static QString itemPolygonLayerMimeType();
    static QString itemMixedLayerMimeType();

    // The layer file of a catalogue entry, or empty (with a log line) when
    // the entry's folder does not lie inside the catalogue's folder: no "..",
    // no absolute path, no symbolic link leading out. A missing folder is
    // made only with makeFolder; else the path is given as it is.
    static QString layerFilePath(KaMapKaLayersProvider* catalogue, int id, bool makeFolder = false);
    // The catalogue of a layer item (the one it knows, else its layer
    // folder's), with the item's check box set to the entry's state without
    // writing anything; null when the item has none.
    static KaMapKaLayersProvider* showCatalogueState(KaMapTreeDataItem* item, KaMapKaLayersProvider* known);
    // A new layer file at path for the item: its name, its kind, and the
    // fields it was given (FeatureDefnRole) or the default ones of its kind.
    static KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS createOptions(const KaMapTreeDataItem* item,
                                                                        const QString& path);

    // Where features added by the tools go: the selected feature folder of
    // this layer (at its end), right below a selected feature of this layer,
    // else the end of the layer.
    bool findInsertLocation(int& row, KaMapFeatureFolderItem*& folder);

protected:
    void _setParent(KaMapTreeDataItem* parent, KaMapTreeModel* model) override;
    bool _insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    void _removeItems(int row, int count) override;
    void adoptCheckState(Qt::CheckState state) override;
    bool dropCopies(int row, const QVector<KaMapTreeDataItem*>& items) override;
    bool dropMoves(int row, const QVector<KaMapTreeDataItem*>& items) override;

private:
    bool isMixed() const;
    // Copies the items' features into this point, line or polygon layer;
    // the new feature ids, false when nothing could be copied.
    bool copyFeatures(const QVector<KaMapTreeDataItem*>& items, QList<qint64>& copied);
    bool dropIntoSingleLayer(const QVector<KaMapTreeDataItem*>& items, bool move);
    void openLayer();
    void connectLayer();

    std::unique_ptr<KaMapLayerItemPrivate> d;

    friend class KaMapLayerItemPrivate;
};
