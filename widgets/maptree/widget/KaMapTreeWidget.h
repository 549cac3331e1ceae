#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapTreeDefine.h"
#include "KaMapTreeView.h"

#include <QList>
#include <QMap>
#include <QVector>

#include <cstdint>
#include <memory>

class QAction;
class KaLayer;
class KaVectorLayer;
class KaMapTreeDataItem;
class KaMapTreeWidgetPrivate;

// The layer tree of the main window: a tree view over its own model whose
// native-layer root mirrors the layer catalogue. Turns the model's
// notifications into signals of its own, keeps the current item, lists the
// layers of the tree, zooms the map to them and finds the item of a layer or
// of one of its features. Owns its model (and through it every item).
class KAWIDGETMODULE_EXPORT KaMapTreeWidget : public KaMapTreeView
{
    Q_OBJECT

public:
    explicit KaMapTreeWidget(QWidget* parent = nullptr);
    ~KaMapTreeWidget() override;

    // Builds the tree once for this widget; later calls change nothing.
    void initialize();

    KaMapTreeDataItem* currentItem() const;
    // Native layers first, then temporary layers, each in tree order; with
    // checkedOnly, layers whose item is unchecked are left out.
    QList<KaLayer*> layers(bool checkedOnly) const;

    // The items shown expanded, each as the ids from its root down (an item
    // inside a collapsed parent keeps its own state), parents first.
    QList<QVector<qint64>> expandedPaths() const;
    // The tree as expandedPaths() gave it: these items expanded, every other
    // one collapsed; paths of items that are gone are passed over.
    void setExpandedPaths(const QList<QVector<qint64>>& paths);

    // The map zoomed to the shown native (temporary) layers; false, the map
    // left as it is, when none of them has features to zoom to.
    bool ZoomToKaLayersExtent();
    bool ZoomToTempLayersExtent();

    void noticeOnCreateLayer(TreeItemType type);

    // Puts the features of exactly one layer on the clipboard as copied or
    // cut; false (clipboard untouched) for none or several layers.
    bool copyOrCutFeatures(const QMap<KaVectorLayer*, QList<qint64>>& features, bool cut);

    QAction* GetOpenLayerAction() const;
    QAction* createLayerAction() const;
    QAction* exportLayerAction() const;
    // A null action is ignored; otherwise the widget takes the action over,
    // drops its former one and runs the matching command when it triggers.
    void SetOpenLayerAction(QAction* action);
    void SetCreateLayerAction(QAction* action);
    void SetExportLayerAction(QAction* action);

    // True while an import waits for its task; the tree refuses changes then.
    bool isImporting() const;

signals:
    void sigCurrentItemChange(KaMapTreeDataItem* pItem);
    void sigItemDataChange(KaMapTreeDataItem* pItem, const QVector<int>& roles = QVector<int>());
    void sigOnAddItem(KaMapTreeDataItem* pItem);
    void sigOnDeleteItem(QVector<KaMapTreeDataItem*> vecItems);
    void sigInitialized();
    void sigOnCreateLayer(TreeItemType eItemType);
    void sigBeginImport();
    void sigEndImport();
    void sigOpenAttributeTableWidget(KaVectorLayer* pVectorLayer);

public slots:
    void setCurrentItem(KaMapTreeDataItem* pItem);
    void setCurrentItem(KaVectorLayer* pLayer, int64_t nFid);
    void openLayerAttributeTableWidget(KaVectorLayer* pLayer);

    void slotOpenLayerActionTriggered(bool bChecked = false);
    void slotCreateLayerActionTriggered(bool bChecked = false);
    void slotExportLayerActionTriggered(bool bChecked = false);
    // Imports shapefiles into the native tree under or into the item; with no
    // more than one file the import dialog asks first.
    void slotImportLayerActionTriggered(KaMapTreeDataItem* pItem, int nRow = -1, QStringList listFiles = QStringList());

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool isCustomPaste(const QMimeData* data) override;
    bool customPaste(const QMimeData* data, Qt::DropAction action, int row, const QModelIndex& parent) override;

private:
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent);
    // Feature rows of a layer's file came or went: the layer is asked to
    // draw again once the write under way has committed, and whatever keeps
    // its rows (an open attribute table) counts them again.
    void askLayerToFollowRows(const QModelIndex& parent);
    void onInsertItems(const QModelIndex& parent, int first, int last);
    bool zoomToLayers(const QList<KaLayer*>& layers);
    void showReadOnlyNotice();
    void replaceAction(QAction*& current, QAction* action, void (KaMapTreeWidget::*slot)(bool));
    void runImport(KaMapTreeDataItem* item, int row, const QStringList& files, int epsg, const QString& encoding);
    void startNextImport();
    QList<KaLayer*> rootLayers(TreeItemType rootType) const;

    std::unique_ptr<KaMapTreeWidgetPrivate> d;
};
