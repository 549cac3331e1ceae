#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapLayerFolderItem.h"
#include "KaVectorTreeItem.h"

#include <QVector>

class KaVectorLayer;

// The root of the temporary layers. Like a folder it is checkable and takes
// drops, but it cannot be dragged and keeps no catalogue: its layers live for
// the process only. Dropped shapefiles become temporary layers in one undo
// step.
class KAWIDGETMODULE_EXPORT KaMapTempLayerRootItem : public KaMapLayerFolderItem
{
public:
    KaMapTempLayerRootItem(qint64 id, const QString& name, KaMapTreeModel* model);
    ~KaMapTempLayerRootItem() override;

    QStringList acceptDropMimeTypes() override;
    bool canDropMimeData(const QMimeData* data) override;
    bool dropData(const QMimeData* data, int row, Qt::DropAction action) override;
    QString mimeType() override;

    // The id for the next temporary layer; ids are never reused.
    int nextLayerId();

    // New temporary layer items for the shapefiles, in order. A file that
    // does not open gets no item: it is named in the returned message (empty
    // when every file opened), for the caller to show.
    QVector<KaMapTreeDataItem*> openLayers(const QStringList& paths, QString& failure);

private:
    int* m_nextId = nullptr;
};

// A shapefile opened read-only, drawn with the default style and labelled by
// its most name-like field. For a file that does not open, or a set without
// its .shx or .dbf, the item has no layer, icon or children. Owns its layer
// and symbol children.
class KAWIDGETMODULE_EXPORT KaMapTempLayerItem : public KaVectorTreeItem
{
public:
    KaMapTempLayerItem(qint64 id, const QString& path, KaMapTreeDataItem* parent, KaMapTreeModel* model);
    ~KaMapTempLayerItem() override;

    void setCheckState(Qt::CheckState state) override;
    int childCount() const override;
    int childRow(const KaMapTreeDataItem* child) override;
    KaMapTreeDataItem* child(int row) override;
    KaMapTreeDataItem* childViaId(qint64 id) override;
    bool canDropMimeData(const QMimeData* data) override;
    QString mimeType() override;
    KaVectorLayer* layer() const override;
    KaVectorTreeItem* layerItem() override;

    // Shows the layer's current symbol (the first class of unique values) on
    // the symbol children; their number stays.
    void refreshSymbolItems();

    // The field a new temporary layer is labelled by: "ka_name", else the
    // first field named "name" in any case, else the first field, else none.
    static QString labelField(const QStringList& names);

private:
    KaVectorLayer* m_layer = nullptr;
    QVector<KaMapTreeDataItem*> m_symbolItems;
};
