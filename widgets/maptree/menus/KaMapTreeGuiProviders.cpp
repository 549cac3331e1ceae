/*
 * Fills the layer tree's context menu from four providers and answers clicks on its rows. Each
 * populateContextMenu chooses entries by the item's kind and the size of the selection, and the
 * handlers run later, when the user picks an entry. Handlers that need the row's item go through
 * addItemEntry, which looks the item up again instead of keeping its pointer. Changes made here
 * are pushed as commands on the shared undo stack. Drawing and zooming go to KaMapViewManager,
 * while import, export, the clipboard and the deletion of several rows go to the tree view.
 */
#include "KaMapTreeGuiProviders.h"

#include "KaApplication.h"
#include "KaCommand.h"
#include "KaCoreModule.h"
#include "KaGeometry.h"
#include "KaItemAddCommand.h"
#include "KaItemDelCommand.h"
#include "KaItemRenameCommand.h"
#include "KaLayerPropertiesDialog.h"
#include "KaMapCreateFolderOrLayer.h"
#include "KaMapDataItemGuiContext.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureItem.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapLayerItem.h"
#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"
#include "KaMapVectorRootItem.h"
#include "KaMapViewManager.h"
#include "KaMessageBox.h"
#include "KaTreeItemRef.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QUndoStack>

#include <functional>
#include <memory>

namespace
{
// A range test, so it depends on the order of the enumerators: a kind added between the point
// layer and the mixed layer counts as a layer in each menu that asks here. Callers that also want
// temporary layers name that kind themselves.
bool isLayerKind(int kind)
{
    return kind >= E_KA_TREE_ITEM_POINT_LAYER && kind <= E_KA_TREE_ITEM_MIXED_LAYER;
}

// Also depends on enumerator order. handleDoubleClick does not use this test, because its range
// begins at E_KA_TREE_ITEM_FEATURE.
bool isDrawnFeatureKind(int kind)
{
    return kind >= E_KA_TREE_ITEM_POINT_FEATURE && kind <= E_KA_TREE_ITEM_POLYGON_FEATURE;
}

// Kinds that can be cut, copied, renamed and deleted one by one.
bool isEditableKind(int kind)
{
    // Two ranges instead of one, so that kinds numbered between the layer folder and the point
    // feature stay out.
    return (kind >= E_KA_TREE_ITEM_POINT_LAYER && kind <= E_KA_TREE_ITEM_LAYER_FOLDER)
           || (kind >= E_KA_TREE_ITEM_POINT_FEATURE && kind <= E_KA_TREE_ITEM_FEATURE_FOLDER);
}

// Counts selected indexes, not rows: in a view with several columns, one selected row can count
// more than once. Without a view or a selection model the result is 0, which callers testing for
// more than 1 treat like a single selection.
int selectedCount(const KaMapDataItemGuiContext& context)
{
    KaMapTreeView* view = context.view();
    return view && view->selectionModel() ? view->selectionModel()->selectedIndexes().size() : 0;
}

// The action is both sender and context of the connection, so the handler goes away with the
// action, which the menu owns. It is returned so that callers can add a shortcut.
QAction* addEntry(QMenu* menu, const QString& text, std::function<void()> handler)
{
    QAction* action = menu->addAction(text);
    QObject::connect(action, &QAction::triggered, action, [handler](bool) { handler(); });
    return action;
}

// An entry acting on item. The menu waits for the user, and meanwhile the
// tree may free item (its layer file read anew): the handler gets the item
// found again, else it does not run and the user is told that action (the
// entry's change; none for an entry that writes nothing, whose item's file
// was told replaced already) could not be written.
QAction* addItemEntry(QMenu* menu, const QString& text, KaMapTreeDataItem* item, const QString& action,
                      std::function<void(KaMapTreeDataItem*)> handler)
{
    // Taken while the menu is being filled, when item is still alive. The lambda captures this
    // reference and not the pointer.
    const KaHeldTreeItem held(item);
    return addEntry(menu, text, [held, action, handler] {
        if (KaMapTreeDataItem* now = held.again(action))
            handler(now);
    });
}

// The words given to held.again() for an edit of the tree. They are translated at each call, so
// they follow the language in force at that moment.
QString theChange()
{
    return KaCommand::tr("The change");
}

// The Chinese text is the source string of the translation, so it is shown as it stands when no
// translation is installed.
void showComingSoon()
{
    KaMessageBox::information(KaApplication::mainWindowWidget(),
                              QCoreApplication::translate("KaMapTreeWidget", "当前功能即将开放，敬请期待。"),
                              KaMessageBox::Ok);
}

// Null for a null item, for an item that is no KaVectorTreeItem, and for one that has no layer, so
// callers test the result before using it.
KaVectorLayer* layerOf(KaMapTreeDataItem* item)
{
    auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
    return vectorItem ? vectorItem->layer() : nullptr;
}

// The stack takes ownership and runs the command's redo() at once. Set the command up completely
// before this call and do not touch it afterwards.
void pushOnStack(QUndoCommand* command)
{
    KaCoreModule::undoStackInstance()->push(command);
}

// Asks for a name of the kind and, when accepted, adds the item the factory
// makes from it as the last child of the parent in one step.
void addByDialog(KaMapTreeDataItem* parent, KaMapCreateFolderOrLayer::E_KA_CREATE_TYPE type, const QString& title,
                 std::function<KaMapTreeDataItem*(const QString&)> make)
{
    // A second hold, besides the one in addItemEntry: exec() runs its own event loop, and the
    // parent may be freed while the user types the name.
    const KaHeldTreeItem held(parent);
    KaMapCreateFolderOrLayer dialog(type, KaApplication::mainWindowWidget());
    dialog.setWindowTitle(title);
    // The order of the tests matters: the parent is looked up only after the dialog was accepted,
    // so a cancelled dialog never reports a lost change.
    if (dialog.exec() != QDialog::Accepted || !(parent = held.again(theChange())))
        return;
    // The factory runs only here, after both tests, so a cancelled dialog leaves no item behind to
    // free.
    pushOnStack(new KaItemAddCommand(parent, -1, {make(dialog.GetCreateName())}, nullptr));
}

// Does nothing when the item is no feature, has no layer, or has no valid geometry to draw on
// from.
void continueDrawing(KaMapTreeDataItem* item, bool reverse)
{
    auto* feature = dynamic_cast<KaMapFeatureItem*>(item);
    KaVectorLayer* layer = feature ? feature->layer() : nullptr;
    if (!layer)
        return;
    // The tree item's id is also the feature's id in the layer. The smart pointer frees the
    // geometry on the early return as well.
    const std::unique_ptr<KaGeometry> geometry(layer->geometry(item->id()));
    if (!geometry || !geometry->isValid())
        return;
    KaMapViewManager* manager = KaMapViewManager::instance();
    // The viewpoint is set first, so that the feature is the target of the view before drawing
    // starts on it.
    manager->setViewpointGeometry(geometry.get());
    if (reverse)
        manager->reverseDrawing(layer, item->id());
    else
        manager->continueDrawing(layer, item->id());
}
}

// ---------------------------------------------------------------------------

QString KaCreateItemGuiProvider::name()
{
    return QStringLiteral("CreateItems");
}

namespace
{
// A layer folder or the native root: a folder or a layer under it.
void addFolderAndLayerEntries(KaMapTreeDataItem* item, QMenu* menu, KaMapTreeView* view)
{
    // The entry's handler gets the item found again, and addByDialog holds it once more while its
    // dialog is open.
    addItemEntry(menu, KaCreateItemGuiProvider::tr("Add Folder"), item, theChange(), [](KaMapTreeDataItem* item) {
        addByDialog(
            item, KaMapCreateFolderOrLayer::E_KA_CREATE_LAYER_FOLDER, KaCreateItemGuiProvider::tr("Add Folder"),
            [](const QString& name) { return new KaMapLayerFolderItem(-1, name, E_KA_TREE_ITEM_LAYER_FOLDER); });
    });
    // Written out instead of using addByDialog, because this dialog also yields the layer's type
    // and its fields. The view is captured as a plain pointer and so has to outlive the menu.
    addItemEntry(menu, KaCreateItemGuiProvider::tr("New Layer"), item, theChange(), [view](KaMapTreeDataItem* item) {
        const KaHeldTreeItem held(item);
        KaMapCreateFolderOrLayer dialog(KaMapCreateFolderOrLayer::E_KA_CREATE_LAYER, KaApplication::mainWindowWidget());
        dialog.setWindowTitle(KaCreateItemGuiProvider::tr("New Layer"));
        // As in addByDialog, the item is looked up again only after the dialog was accepted.
        if (dialog.exec() != QDialog::Accepted || !(item = held.again(theChange())))
            return;
        // The dialog's number is cast without a range check, so GetSelectLayer() has to return a
        // KaMapCore::E_KA_LAYERS_TYPE value.
        const TreeItemType layerKind =
            KaMapTreeItemKinds::convertLayerType(static_cast<KaMapCore::E_KA_LAYERS_TYPE>(dialog.GetSelectLayer()));
        auto* layerItem = new KaMapLayerItem(-1, dialog.GetCreateName(), layerKind);
        const KaFeatureDefn fields = dialog.createLayerFeatureDefn();
        // The fields are attached before the push below, because the push runs the command at once
        // and the new item must already carry them. With no fields defined, the role is not set.
        if (!fields.isEmpty())
            layerItem->setData(QVariant::fromValue(fields), FeatureDefnRole);
        // A null view, or one that is no KaMapTreeWidget, fails the cast and only this notice is
        // skipped; the layer is still added.
        if (auto* widget = qobject_cast<KaMapTreeWidget*>(view))
            widget->noticeOnCreateLayer(layerKind);
        pushOnStack(new KaItemAddCommand(item, -1, {layerItem}, nullptr));
    });
}

// A point, line or polygon layer: drawing a feature of its kind.
void addNewFeatureEntry(KaMapTreeDataItem* item, int kind, QMenu* menu)
{
    // The caller passes only point, line and polygon layers, so whatever is neither point nor line
    // is a polygon layer.
    const QString text = kind == E_KA_TREE_ITEM_POINT_LAYER  ? KaCreateItemGuiProvider::tr("Add Point")
                         : kind == E_KA_TREE_ITEM_LINE_LAYER ? KaCreateItemGuiProvider::tr("Add Line")
                                                             : KaCreateItemGuiProvider::tr("Add Polygon");
    // The action is empty because starting to draw writes nothing yet. The shape comes from the
    // layer's own wkbType(), not from the kind that chose the text.
    addItemEntry(menu, text, item, QString(), [](KaMapTreeDataItem* item) {
        auto* layerItem = dynamic_cast<KaMapLayerItem*>(item);
        if (KaVectorLayer* layer = layerItem ? layerItem->layer() : nullptr)
            KaMapViewManager::instance()->startCreateFeature(layer, layer->wkbType());
    });
}

// A mixed layer or feature folder: the "Add" menu of a folder and the three
// kinds of feature.
void addFeatureFolderEntries(KaMapTreeDataItem* item, QMenu* menu)
{
    QMenu* add = menu->addMenu(KaCreateItemGuiProvider::tr("Add"));
    addItemEntry(add, KaCreateItemGuiProvider::tr("FeatureFolder"), item, theChange(), [](KaMapTreeDataItem* item) {
        addByDialog(item, KaMapCreateFolderOrLayer::E_KA_CREATE_FEATURE_FOLDER,
                    KaCreateItemGuiProvider::tr("Add Feature Folder"), [](const QString& name) {
                        return new KaMapFeatureFolderItem(-1, name, E_KA_TREE_ITEM_FEATURE_FOLDER);
                    });
    });
    add->addSeparator();
    const QList<QPair<QString, KaWkbTypes::Type>> shapes{{KaCreateItemGuiProvider::tr("Point"), KaWkbTypes::Point},
                                                         {KaCreateItemGuiProvider::tr("Line"), KaWkbTypes::LineString},
                                                         {KaCreateItemGuiProvider::tr("Polygon"), KaWkbTypes::Polygon}};
    for (const auto& shape : shapes) {
        // Copied out of the loop so that each handler captures its own value: the list and the
        // reference into it are gone when the user picks an entry.
        const KaWkbTypes::Type type = shape.second;
        addItemEntry(add, shape.first, item, QString(), [type](KaMapTreeDataItem* item) {
            // The menu is offered on mixed layers as well as feature folders, so both must be
            // KaMapFeatureFolderItem objects for the entry to act.
            auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(item);
            if (KaVectorLayer* layer = folder ? folder->layer() : nullptr)
                KaMapViewManager::instance()->startCreateFeature(layer, type);
        });
    }
}

// Any layer: zooming to it and its attribute table.
void addLayerEntries(KaMapTreeDataItem* item, QMenu* menu, KaMapTreeView* view)
{
    // Goes through layerOf() and not through KaMapLayerItem, because a temporary layer's item
    // derives straight from KaVectorTreeItem and gets this entry too.
    addItemEntry(menu, KaCreateItemGuiProvider::tr("Zoom To Layer"), item, QString(), [](KaMapTreeDataItem* item) {
        if (KaVectorLayer* layer = layerOf(item))
            KaMapViewManager::instance()->zoomToLayer(layer);
    });
    addItemEntry(menu, KaCreateItemGuiProvider::tr("Open Attribute Table"), item, QString(),
                 [view](KaMapTreeDataItem* item) {
                     auto* widget = qobject_cast<KaMapTreeWidget*>(view);
                     if (widget && dynamic_cast<KaVectorTreeItem*>(item))
                         widget->openLayerAttributeTableWidget(layerOf(item));
                 });
}

// A drawn feature: locating it, its style, and drawing a line on at either
// end or a polygon on.
void addDrawnFeatureEntries(KaMapTreeDataItem* item, int kind, QMenu* menu)
{
    // Called for each single item whatever its kind, so the kind tests stand here and other items
    // simply get no entry.
    if (isDrawnFeatureKind(kind)) {
        addItemEntry(menu, KaCreateItemGuiProvider::tr("Locate"), item, QString(), [](KaMapTreeDataItem* item) {
            if (KaVectorLayer* layer = layerOf(item))
                KaMapViewManager::instance()->zoomToFeature(layer, item->id());
        });
        addEntry(menu, KaCreateItemGuiProvider::tr("Style Settings"), [] { showComingSoon(); });
    }
    // A line can grow at either end, hence a submenu with two directions. A polygon gets one plain
    // entry, which takes the forward path of continueDrawing.
    if (kind == E_KA_TREE_ITEM_LINE_FEATURE) {
        QMenu* more = menu->addMenu(KaCreateItemGuiProvider::tr("Continue Drawing"));
        addItemEntry(more, KaCreateItemGuiProvider::tr("Forward Drawing"), item, QString(),
                     [](KaMapTreeDataItem* item) { continueDrawing(item, false); });
        addItemEntry(more, KaCreateItemGuiProvider::tr("Reverse Drawing"), item, QString(),
                     [](KaMapTreeDataItem* item) { continueDrawing(item, true); });
    } else if (kind == E_KA_TREE_ITEM_POLYGON_FEATURE) {
        addItemEntry(menu, KaCreateItemGuiProvider::tr("Continue Drawing"), item, QString(),
                     [](KaMapTreeDataItem* item) { continueDrawing(item, false); });
    }
}
}

// The tests are independent, so one item can collect several groups. A mixed layer, for example,
// first gets the Add submenu and then Zoom To Layer and Open Attribute Table. With more than one
// index selected nothing is added, as these entries act on one item.
void KaCreateItemGuiProvider::populateContextMenu(KaMapTreeDataItem* item, QMenu* menu,
                                                  const KaMapDataItemGuiContext& context)
{
    if (!item || !menu || selectedCount(context) > 1)
        return;
    const int kind = item->type();
    KaMapTreeView* view = context.view();

    // The native root is recognised by its class, the folder by its kind.
    if (kind == E_KA_TREE_ITEM_LAYER_FOLDER || dynamic_cast<KaMapVectorRootItem*>(item))
        addFolderAndLayerEntries(item, menu, view);
    if (kind == E_KA_TREE_ITEM_POINT_LAYER || kind == E_KA_TREE_ITEM_LINE_LAYER || kind == E_KA_TREE_ITEM_POLYGON_LAYER)
        addNewFeatureEntry(item, kind, menu);
    if (kind == E_KA_TREE_ITEM_MIXED_LAYER || kind == E_KA_TREE_ITEM_FEATURE_FOLDER)
        addFeatureFolderEntries(item, menu);
    if (isLayerKind(kind) || kind == E_KA_TREE_ITEM_TEMP_LAYER)
        addLayerEntries(item, menu, view);
    addDrawnFeatureEntries(item, kind, menu);
    // A plain entry without a held item, since the widget's slot is not given the root.
    if (dynamic_cast<KaMapTempLayerRootItem*>(item)) {
        addEntry(menu, tr("Open"), [view] {
            if (auto* widget = qobject_cast<KaMapTreeWidget*>(view))
                widget->slotOpenLayerActionTriggered();
        });
    }
}

// Acts on nothing and only answers by kind: a mixed or temporary layer gives true, while a point,
// line or polygon layer gives false.
bool KaCreateItemGuiProvider::handleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext&)
{
    if (!item)
        return false;
    const int kind = item->type();
    return kind == E_KA_TREE_ITEM_MIXED_LAYER || kind == E_KA_TREE_ITEM_FEATURE || kind == E_KA_TREE_ITEM_FEATURE_FOLDER
           || kind == E_KA_TREE_ITEM_TEMP_LAYER || kind == E_KA_TREE_ITEM_SYMBOL;
}

bool KaCreateItemGuiProvider::handleDoubleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext&)
{
    // The range begins at the general feature kind, so it is wider at its lower end than
    // isDrawnFeatureKind.
    if (!item || item->type() < E_KA_TREE_ITEM_FEATURE || item->type() > E_KA_TREE_ITEM_POLYGON_FEATURE)
        return false;
    if (KaVectorLayer* layer = layerOf(item))
        KaMapViewManager::instance()->zoomToFeature(layer, item->id());
    // Also true when the row has no layer and nothing was zoomed: the double click still counts as
    // handled.
    return true;
}

// ---------------------------------------------------------------------------

QString KaImportExportGuiProvider::name()
{
    return QStringLiteral("ImportExportItems");
}

// Import is offered wherever imported data can hang, Export only on layers. A feature folder thus
// gets Import alone, a point layer gets both, and a temporary layer neither.
void KaImportExportGuiProvider::populateContextMenu(KaMapTreeDataItem* item, QMenu* menu,
                                                    const KaMapDataItemGuiContext& context)
{
    if (!item || !menu || selectedCount(context) > 1)
        return;
    const int kind = item->type();
    KaMapTreeView* view = context.view();
    if (kind == E_KA_TREE_ITEM_VECTOR_ROOT || isLayerKind(kind) || kind == E_KA_TREE_ITEM_LAYER_FOLDER
        || kind == E_KA_TREE_ITEM_FEATURE_FOLDER) {
        menu->addSeparator();
        addItemEntry(menu, tr("Import"), item, theChange(), [view](KaMapTreeDataItem* item) {
            if (auto* widget = qobject_cast<KaMapTreeWidget*>(view))
                widget->slotImportLayerActionTriggered(item, -1, QStringList());
        });
    }
    if (isLayerKind(kind)) {
        // The slot receives only the flag and not the row, so the widget has to find the layer to
        // export by itself.
        addEntry(menu, tr("Export"), [view] {
            if (auto* widget = qobject_cast<KaMapTreeWidget*>(view))
                widget->slotExportLayerActionTriggered(false);
        });
    }
}

bool KaImportExportGuiProvider::handleClick(KaMapTreeDataItem*, const KaMapDataItemGuiContext&)
{
    return false;
}

// ---------------------------------------------------------------------------

QString KaOperatorGuiProvider::name()
{
    return QStringLiteral("VectorItems");
}

// Uses view without a test; populateContextMenu returns before calling this when there is none.
// The kinds are again an enumerator range, from the vector root to the feature folder, with the
// general feature kind taken out.
void KaOperatorGuiProvider::addClipboardGroup(int kind, QMenu* menu, KaMapTreeView* view)
{
    if (kind == E_KA_TREE_ITEM_FEATURE || kind < E_KA_TREE_ITEM_VECTOR_ROOT || kind > E_KA_TREE_ITEM_FEATURE_FOLDER)
        return;
    // The root itself can be neither cut nor copied, but it can take a paste.
    const bool cutAndCopy = kind != E_KA_TREE_ITEM_VECTOR_ROOT;
    if (cutAndCopy) {
        menu->addSeparator();
        addEntry(menu, tr("Cut"), [view] { view->cut(); })->setShortcut(QKeySequence::Cut);
        addEntry(menu, tr("Copy"), [view] { view->copy(); })->setShortcut(QKeySequence::Copy);
    }
    // Asked while the menu is filled, not when the entry is picked.
    if (view->pasteEnable()) {
        // Cut and Copy have already brought a separator. On the root it is added only together
        // with Paste, so none is left dangling when there is nothing to paste.
        if (!cutAndCopy)
            menu->addSeparator();
        addEntry(menu, tr("Paste"), [view] { view->paste(); })->setShortcut(QKeySequence::Paste);
    }
}

// Call this while the item still has its old name: the name is read here and compared when the
// editor closes, by which time the model has stored the new one. If "Roads" was edited to
// "Rivers", the item is then named "Rivers" and the command is pushed with "Rivers" as new and
// "Roads" as old name.
void kaPushRenameWhenCommitted(KaMapTreeDataItem* item, QAbstractItemDelegate* delegate, QObject* context,
                               QWidget* editor)
{
    const QString oldName = item->name();
    // The tree may free the item while its name is edited (its file read
    // anew), and close the editor with its row unannounced: another
    // editor's closing is not this one's.
    const KaHeldTreeItem held(item);
    // Kept apart from the guarded pointer, which turns null once the editor is destroyed. Without
    // this flag, a vanished editor would look the same as one that was never known, and another
    // editor's closing would be accepted.
    const bool known = editor;
    const QPointer<QWidget> own(editor);
    QObject::connect(
        delegate, &QAbstractItemDelegate::closeEditor, context,
        [context, delegate, held, oldName, known, own](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
            if (known && editor != own)
                return;
            // Makes the watch a single shot. It removes all closeEditor connections from this
            // delegate to context, so watches left by editors that vanished unannounced go too. It
            // comes after the test above, because another editor's closing must leave this watch
            // in place.
            QObject::disconnect(delegate, &QAbstractItemDelegate::closeEditor, context, nullptr);
            auto* line = qobject_cast<QLineEdit*>(editor);
            // Escape keeps the old name, and an unchanged name is no step;
            // neither is one the model refused (empty or blank, or the root's).
            if (!line || hint == QAbstractItemDelegate::RevertModelCache || line->text() == oldName
                || line->text().trimmed().isEmpty())
                return;
            // Looked up only after the cheap tests, so the user hears of a lost change only when
            // there was a new name to lose.
            KaMapTreeDataItem* item = held.again(theChange());
            if (!item || item->name() == oldName)
                return;
            pushOnStack(new KaItemRenameCommand(item, line->text(), oldName, nullptr));
        });
}

// The view must not be null. An item that the model has no valid index for is left alone.
void KaOperatorGuiProvider::startRename(KaMapTreeDataItem* item, KaMapTreeView* view)
{
    KaMapTreeModel* model = view->mapTreeModel();
    const QModelIndex index = model ? model->indexFromItem(item) : QModelIndex();
    if (!index.isValid())
        return;
    QAbstractItemDelegate* delegate = view->itemDelegate();
    view->setCurrentIndex(index);
    view->edit(index);
    // Comes after edit(), since only then is there an open editor for indexWidget() to return. The
    // editor is still open here, so the item's old name can still be read.
    kaPushRenameWhenCommitted(item, delegate, this, view->indexWidget(index));
}

// Unlike the other providers, this one also serves a selection of several rows, with its own
// shorter menu.
void KaOperatorGuiProvider::populateContextMenu(KaMapTreeDataItem* item, QMenu* menu,
                                                const KaMapDataItemGuiContext& context)
{
    KaMapTreeView* view = context.view();
    if (!item || !menu || !view)
        return;
    const int kind = item->type();
    const QModelIndexList selected =
        view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.size() >= 2) {
        // The clipboard entries need all selected rows under one parent. Two layers in the same
        // folder get them along with Delete; two layers in different folders get Delete alone. The
        // kind tested is that of the clicked item only.
        bool oneParent = true;
        for (const QModelIndex& index : selected)
            oneParent = oneParent && index.parent() == selected.first().parent();
        if (oneParent) {
            addClipboardGroup(kind, menu, view);
            menu->addSeparator();
        }
        // Deletes through the widget, which works on the selection, because a held item would
        // cover just one row.
        addEntry(menu, tr("Delete"), [view] {
            if (auto* widget = qobject_cast<KaMapTreeWidget*>(view))
                widget->slotDeleteSelectItems();
        })->setShortcut(QKeySequence(Qt::Key_Delete));
        // The entries below act on a single item and must not appear for several rows.
        return;
    }

    addClipboardGroup(kind, menu, view);
    if (kind == E_KA_TREE_ITEM_VECTOR_ROOT || kind == E_KA_TREE_ITEM_TEMP_ROOT) {
        menu->addSeparator();
        const QString text = kind == E_KA_TREE_ITEM_VECTOR_ROOT ? tr("Delete All") : tr("Clear All");
        addItemEntry(menu, text, item, KaCommand::tr("The deletion"), [text](KaMapTreeDataItem* item) {
            // Counted when the entry is picked, not when the menu was filled. An empty root pushes
            // no command, so the undo stack gets no step that does nothing.
            const int count = item->childCount();
            if (count < 1)
                return;
            auto* command = new KaItemDelCommand(item, 0, count, nullptr);
            // Set before the push, which hands the command over. The undo step then carries the
            // same words as the menu entry.
            command->setText(text);
            pushOnStack(command);
        });
    }
    if (kind == E_KA_TREE_ITEM_VECTOR_ROOT)
        addEntry(menu, tr("Collapse All"), [view] { view->collapseAll(); });
    if (isEditableKind(kind)) {
        menu->addSeparator();
        addItemEntry(menu, tr("Rename"), item, theChange(),
                     [this, view](KaMapTreeDataItem* item) { startRename(item, view); });
    }
    if (isEditableKind(kind) || kind == E_KA_TREE_ITEM_TEMP_LAYER) {
        // Editable kinds already got their separator with Rename above; a temporary layer has no
        // Rename and needs its own.
        if (kind == E_KA_TREE_ITEM_TEMP_LAYER)
            menu->addSeparator();
        addItemEntry(menu, tr("Delete"), item, KaCommand::tr("The deletion"), [](KaMapTreeDataItem* item) {
            pushOnStack(new KaItemDelCommand(item, nullptr));
        })->setShortcut(QKeySequence(Qt::Key_Delete));
    }
}

bool KaOperatorGuiProvider::handleClick(KaMapTreeDataItem*, const KaMapDataItemGuiContext&)
{
    return false;
}

// ---------------------------------------------------------------------------

QString KaPropertiesGuiProvider::name()
{
    return QStringLiteral("PropertiesItem");
}

// Layers and temporary layers open the real dialog, drawn features only a notice; other kinds get
// no entry and no separator.
void KaPropertiesGuiProvider::populateContextMenu(KaMapTreeDataItem* item, QMenu* menu,
                                                  const KaMapDataItemGuiContext& context)
{
    if (!item || !menu || selectedCount(context) > 1)
        return;
    const int kind = item->type();
    if (isLayerKind(kind) || kind == E_KA_TREE_ITEM_TEMP_LAYER) {
        menu->addSeparator();
        addItemEntry(menu, tr("Properties"), item, QString(), [](KaMapTreeDataItem* item) {
            KaVectorLayer* layer = layerOf(item);
            if (!layer)
                return;
            KaLayerPropertiesDialog dialog(layer, KaApplication::mainWindowWidget());
            // Must come before exec(), which returns only when the dialog closes; the tree may
            // free the item in the meantime.
            dialog.holdItem(item);
            dialog.exec();
        });
    } else if (isDrawnFeatureKind(kind)) {
        menu->addSeparator();
        addEntry(menu, tr("Properties"), [] { showComingSoon(); });
    }
}

bool KaPropertiesGuiProvider::handleClick(KaMapTreeDataItem*, const KaMapDataItemGuiContext&)
{
    return false;
}
