#pragma once

#include "KaVectorTreeItem.h"

#include <QObject>
#include <QSharedPointer>
#include <QVariant>
#include <QVector>

#include <memory>

class KaMapKaLayersProvider;
class KaSymbolContent;
class KaVectorLayerItem;

// The pro layer item's link to its catalogue, its layer and its symbol rows.
class KaVectorLayerItemPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KaVectorLayerItemPrivate(KaVectorLayerItem* owner)
        : item(owner)
    {
    }

    KaVectorLayerItem* item = nullptr;
    KaMapKaLayersProvider* catalogue = nullptr;
    KaVectorLayer* layer = nullptr;
    QVector<KaMapTreeDataItem*> symbolItems;

public slots:
    void slotLayerNameChanged();
    void slotRendererChanged();
    void slotSymbolChanged(QSharedPointer<KaSymbolContent> symbol);
    void slotUniqueSymbolChanged(QVariant value, QSharedPointer<KaSymbolContent> symbol);
};

// The tree item of a layer kept in a "KA_PRO_LAYER" file: one catalogue
// entry under a layer folder, whose file it opens or creates when loaded. Its
// rows are the symbol classes of the layer's style; style changes of the
// layer are written back to its file. Features dropped or pasted on it are
// copied in through the layer's edit buffer as one undo step.
class KAWIDGETMODULE_EXPORT KaVectorLayerItem : public KaVectorTreeItem
{
public:
    KaVectorLayerItem(int id, const QString& name, TreeItemType type);
    KaVectorLayerItem(const KaVectorLayerItem& other);
    ~KaVectorLayerItem() override;

    void setName(const QString& name) override;
    void setCheckState(Qt::CheckState state) override;
    int childCount() const override;
    int childRow(const KaMapTreeDataItem* child) override;
    KaMapTreeDataItem* child(int row) override;
    KaMapTreeDataItem* childViaId(qint64 id) override;
    // Feature items are copied into the layer, all of them in one undo step
    // or none; symbol items become rows; anything else answers false.
    bool insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    void removeItems(int row, int count) override;
    KaMapTreeDataItem* clone() const override;
    QStringList acceptDropMimeTypes() override;
    bool canDropMimeData(const QMimeData* data) override;
    bool dropData(const QMimeData* data, int row, Qt::DropAction action) override;
    QString mimeType() override;
    void load() override;
    KaVectorLayer* layer() const override;
    KaVectorTreeItem* layerItem() override;

    static QString itemPointLayerMimeType();
    static QString itemLineLayerMimeType();
    static QString itemPolygonLayerMimeType();
    static QString itemMixedLayerMimeType();

protected:
    void _setParent(KaMapTreeDataItem* parent, KaMapTreeModel* model) override;
    bool _insertItems(int row, const QVector<KaMapTreeDataItem*>& items) override;
    void _removeItems(int row, int count) override;

private:
    static bool isSupportFileFormat(const QString& suffix);
    void replaceSymbolItems();
    bool copyFeatures(const QVector<KaMapTreeDataItem*>& items);

    std::unique_ptr<KaVectorLayerItemPrivate> d;

    friend class KaVectorLayerItemPrivate;
};
