#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaMapTreeItemGuiProvider.h"

#include <QObject>

class KaMapTreeView;
class QAbstractItemDelegate;

// Once the editor the delegate has open on the item (editor, when known)
// closes with a new name the model took, pushes that rename as one undo step
// (the name is already set).
KAWIDGETMODULE_EXPORT void kaPushRenameWhenCommitted(KaMapTreeDataItem* item, QAbstractItemDelegate* delegate,
                                                     QObject* context, QWidget* editor = nullptr);

// The layer tree's context menus, in four parts the tree widget installs in
// this order: creating and opening, import and export, the clipboard and
// item operations, and properties. Each part only adds entries; the
// operations live in the tree widget, the undo commands and the maps.
// A feature row's double click zooms the maps to the feature.

// First part: adding folders, layers and features, zooming, the attribute
// table, continued drawing, and opening temporary layers. Owned by the view
// it is installed in.
class KAWIDGETMODULE_EXPORT KaCreateItemGuiProvider : public QObject, public KaMapTreeItemGuiProvider
{
    Q_OBJECT
public:
    QString name() override;
    void populateContextMenu(KaMapTreeDataItem* item, QMenu* menu, const KaMapDataItemGuiContext& context) override;
    bool handleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext& context) override;
    bool handleDoubleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext& context) override;
};

// Second part: importing shapefiles into the native tree and exporting a
// layer. Owned by the view it is installed in.
class KAWIDGETMODULE_EXPORT KaImportExportGuiProvider : public QObject, public KaMapTreeItemGuiProvider
{
    Q_OBJECT
public:
    QString name() override;
    void populateContextMenu(KaMapTreeDataItem* item, QMenu* menu, const KaMapDataItemGuiContext& context) override;
    bool handleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext& context) override;
};

// Third part: the clipboard and the item operations (rename, delete and the
// like). Owned by the view it is installed in.
class KAWIDGETMODULE_EXPORT KaOperatorGuiProvider : public QObject, public KaMapTreeItemGuiProvider
{
    Q_OBJECT
public:
    QString name() override;
    void populateContextMenu(KaMapTreeDataItem* item, QMenu* menu, const KaMapDataItemGuiContext& context) override;
    bool handleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext& context) override;

private:
    void addClipboardGroup(int kind, QMenu* menu, KaMapTreeView* view);
    void startRename(KaMapTreeDataItem* item, KaMapTreeView* view);
};

// Last part: the properties of a layer or a drawn feature. Owned by the view
// it is installed in.
class KAWIDGETMODULE_EXPORT KaPropertiesGuiProvider : public QObject, public KaMapTreeItemGuiProvider
{
    Q_OBJECT
public:
    QString name() override;
    void populateContextMenu(KaMapTreeDataItem* item, QMenu* menu, const KaMapDataItemGuiContext& context) override;
    bool handleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext& context) override;
};
