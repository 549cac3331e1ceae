// The tree widget's commands: open shapefiles as temporary layers, create a
// layer, export the current layer and import shapefiles into the native tree.

#include "KaMapTreeWidget.h"
#include "KaMapTreeWidget_p.h"

#include "KaApplication.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaExportPropertyDialog.h"
#include "KaExportTask.h"
#include "KaImportPropertyDialog.h"
#include "KaImportTask.h"
#include "KaItemAddCommand.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMapCreateFolderOrLayer.h"
#include "KaMapImportFeatureCommand.h"
#include "KaMapLayerItem.h"
#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMapVectorRootItem.h"
#include "KaMapViewManager.h"
#include "KaMessageBox.h"
#include "KaProgressManagerBar.h"
#include "KaRectangle.h"
#include "KaSpatialReference.h"
#include "KaSystemFields.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QtDebug>

namespace
{
// Config group that holds the notice counter, the notice's opt-out flag and the last folder
// opened.
const QString kTempGroup = QStringLiteral("TempLayer");

// Mixed layers are left out: runImport writes straight into the store of these three kinds, but
// gives each file a folder of its own inside a mixed layer.
bool isSingleGeometryLayer(int type)
{
    return type == E_KA_TREE_ITEM_POINT_LAYER || type == E_KA_TREE_ITEM_LINE_LAYER
        || type == E_KA_TREE_ITEM_POLYGON_LAYER;
}

// The geometry class a point, line or polygon layer item holds.
KaWkbTypes::GeometryType geometryClassOf(int type)
{
    switch (type)
    {
    case E_KA_TREE_ITEM_POINT_LAYER:
        return KaWkbTypes::PointGeometry;
    case E_KA_TREE_ITEM_LINE_LAYER:
        return KaWkbTypes::LineGeometry;
    // Polygon layers land here, and so would any other type, so callers test isSingleGeometryLayer
    // first.
    default:
        return KaWkbTypes::PolygonGeometry;
    }
}

QString missingFilesMessage(const QString& name, bool hasShx, bool hasDbf)
{
    // With both companions present the file failed for another reason, so the general text is
    // used. With hasShx false and hasDbf true, only shx is named as missing.
    if (hasShx && hasDbf)
        return QCoreApplication::translate("KaMapTreeWidget", "%1.shp无法导入，请确认文件完整后再导入").arg(name);
    if (hasDbf)
        return QCoreApplication::translate("KaMapTreeWidget", "%1.shp缺少shx必要文件，请确认文件完整后再导入").arg(name);
    if (hasShx)
        return QCoreApplication::translate("KaMapTreeWidget", "%1.shp缺少dbf必要文件，请确认文件完整后再导入").arg(name);
    return QCoreApplication::translate("KaMapTreeWidget", "%1.shp缺少shx、dbf必要文件，请确认文件完整后再导入").arg(name);
}

// A copy of the source's fields the store can hold: dates become date and
// time, times become text, and a column named like one of the store's tree
// fields gets a name of its own (the conversion writes its values there).
KaFeatureDefn importFields(const KaFeatureDefn& source)
{
    const QMap<QString, QString> renames = kaImportFieldRenames(source.names());
    KaFeatureDefn fields(source);
    for (int i = 0; i < fields.count(); ++i)
    {
        KaFieldDefn field = fields.at(i);
        if (field.type() == KaFieldDate)
            field.setType(KaFieldDateTime);
        else if (field.type() == KaFieldTime)
            field.setType(KaFieldString);
        else if (!renames.contains(field.name()))
            continue;
        // A date or time column without a clash reaches this line for its type alone, and the
        // default argument then keeps its name.
        field.setName(renames.value(field.name(), field.name()));
        // field is a copy, so the changes count only once it is set back at its index.
        fields.setFieldDefn(i, field);
    }
    return fields;
}

// Prefers ka_name, then the first column spelled "name" in any case, then the first column. {"ID",
// "Name"} gives "Name", {"ID", "CODE"} gives "ID", and an empty list gives an empty string.
QString nameFieldOf(const QStringList& names)
{
    if (names.contains(QStringLiteral("ka_name")))
        return QStringLiteral("ka_name");
    for (const QString& name : names)
    {
        if (name.compare(QStringLiteral("name"), Qt::CaseInsensitive) == 0)
            return name;
    }
    return names.value(0);
}
}

QAction* KaMapTreeWidget::GetOpenLayerAction() const
{
    return d->openLayerAction;
}

QAction* KaMapTreeWidget::createLayerAction() const
{
    return d->createLayerAction;
}

QAction* KaMapTreeWidget::exportLayerAction() const
{
    return d->exportLayerAction;
}

// current is a reference to the pointer kept in d, so the assignment below changes what the
// getters return. The widget owns the action it is given and deletes the one it replaces. Passing
// the action already in place must stay a no-op, otherwise it would be deleted and then connected.
void KaMapTreeWidget::replaceAction(QAction*& current, QAction* action, void (KaMapTreeWidget::*slot)(bool))
{
    if (!action || action == current)
        return;
    if (current)
    {
        removeAction(current);
        delete current;
    }
    current = action;
    action->setParent(this);
    connect(action, &QAction::triggered, this, slot);
}

void KaMapTreeWidget::SetOpenLayerAction(QAction* action)
{
    replaceAction(d->openLayerAction, action, &KaMapTreeWidget::slotOpenLayerActionTriggered);
}

void KaMapTreeWidget::SetCreateLayerAction(QAction* action)
{
    replaceAction(d->createLayerAction, action, &KaMapTreeWidget::slotCreateLayerActionTriggered);
}

void KaMapTreeWidget::SetExportLayerAction(QAction* action)
{
    replaceAction(d->exportLayerAction, action, &KaMapTreeWidget::slotExportLayerActionTriggered);
}

bool KaMapTreeWidget::isImporting() const
{
    return d->importing;
}

// The first three calls show a plain notice and store 1, 2 and 3 in OpenNumber. From the fourth
// call on, the notice carries a check box and appears until the user ticks it.
void KaMapTreeWidget::showReadOnlyNotice()
{
    const QString text = tr("Temporary layer is in read-only mode and cannot edit features.");
    const int shown = KaConfigIni::config(kTempGroup, QStringLiteral("OpenNumber"), 0).toInt();
    if (shown < 3)
    {
        KaMessageBox::information(KaApplication::mainWindowWidget(), text, KaMessageBox::Ok);
        KaConfigIni::setConfig(kTempGroup, QStringLiteral("OpenNumber"), shown + 1);
        return;
    }
    if (KaConfigIni::config(kTempGroup, QStringLiteral("NotShowTip"), false).toBool())
        return;
    bool notShow = false;
    KaMessageBox::informationWithCheckBox(KaApplication::mainWindowWidget(), text, QString(), &notShow);
    KaConfigIni::setConfig(kTempGroup, QStringLiteral("NotShowTip"), notShow);
}

void KaMapTreeWidget::slotOpenLayerActionTriggered(bool)
{
    const QString start = KaConfigIni::config(kTempGroup, QStringLiteral("OpenPath"), QDir::homePath())
                              .toString()
                              .replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList files = QFileDialog::getOpenFileNames(nullptr, tr("select layerItem file"), start,
                                                            tr("ESRI Shapefiles") + QStringLiteral(" (*.shp)"));
    if (files.isEmpty())
        return;
    // The temporary root is found by its class, not by its position. Without one the command ends
    // before the chosen folder is remembered.
    KaMapTempLayerRootItem* root = nullptr;
    for (KaMapTreeDataItem* item : d->model->rootItems())
    {
        if ((root = dynamic_cast<KaMapTempLayerRootItem*>(item)))
            break;
    }
    if (!root)
        return;
    KaConfigIni::setConfig(kTempGroup, QStringLiteral("OpenPath"), QFileInfo(files.first()).absolutePath());

    // New layers go right below the current one if it is a direct child of the temporary root,
    // else at the end. With five children and the current layer at row 1, row becomes 2; with no
    // such layer it stays 5.
    int row = root->childCount();
    KaMapTreeDataItem* current = currentItem();
    if (current && current->type() == E_KA_TREE_ITEM_TEMP_LAYER && current->parent() == root)
        row = root->childRow(current) + 1;

    QString failure;
    // The failure text and the opened items are handled independently, so a message about some
    // files does not keep the others from being added.
    const QVector<KaMapTreeDataItem*> items = root->openLayers(files, failure);
    if (!failure.isEmpty())
        KaMessageBox::information(KaApplication::mainWindowWidget(), failure, KaMessageBox::Ok);
    if (items.isEmpty())
        return;
    QList<KaLayer*> opened;
    for (KaMapTreeDataItem* item : items)
        opened.append(static_cast<KaMapTempLayerItem*>(item)->layer());
    // QUndoStack::push runs the command's redo at once, so the add step has run before the zoom
    // and the notice.
    KaCoreModule::undoStackInstance()->push(new KaItemAddCommand(root, row, items, nullptr));
    zoomToLayers(opened);
    showReadOnlyNotice();
}

void KaMapTreeWidget::slotCreateLayerActionTriggered(bool)
{
    KaMapCreateFolderOrLayer dialog(KaMapCreateFolderOrLayer::E_KA_CREATE_LAYER, KaApplication::mainWindowWidget());
    dialog.setWindowTitle(tr("Create Layer"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.GetCreateName();
    const TreeItemType kind =
        KaMapTreeItemKinds::convertLayerType(static_cast<KaMapCore::E_KA_LAYERS_TYPE>(dialog.GetSelectLayer()));
    const KaFeatureDefn fields = dialog.createLayerFeatureDefn();

    // Above the current layer (or the branch holding the current item), else
    // at the end of the current folder, else at the end of the native root.
    KaMapTreeDataItem* target = nullptr;
    int row = -1;
    KaMapTreeDataItem* walk = currentItem();
    // The child of walk that the climb came through. If the current item is a feature of a layer
    // at row 2 of a folder, through is that layer when the folder is reached, and the new layer is
    // given row 2. If the folder itself is current, through is still null and row stays -1.
    KaMapTreeDataItem* through = nullptr;
    while (walk)
    {
        if (walk->type() == E_KA_TREE_ITEM_LAYER_FOLDER || walk->type() == E_KA_TREE_ITEM_VECTOR_ROOT)
        {
            target = walk;
            row = through ? walk->childRow(through) : -1;
            break;
        }
        through = walk;
        walk = walk->parent();
    }
    // Nothing was found if there is no current item, or if neither a folder nor the native root
    // lies on the way up from it.
    if (!target)
    {
        for (KaMapTreeDataItem* root : d->model->rootItems())
        {
            if (dynamic_cast<KaMapVectorRootItem*>(root))
            {
                target = root;
                break;
            }
        }
    }
    if (!target)
        return;

    auto* item = new KaMapLayerItem(-1, name, kind);
    if (!fields.isEmpty())
        item->setData(QVariant::fromValue(fields), FeatureDefnRole);
    // Listeners hear of the new layer before its item is added by the push below.
    emit sigOnCreateLayer(kind);
    KaCoreModule::undoStackInstance()->push(new KaItemAddCommand(target, row, {item}, nullptr));
}

void KaMapTreeWidget::slotExportLayerActionTriggered(bool)
{
    // The map view's current layer is exported, whatever item is current in the tree. The cast
    // gives null for no layer or one that is not a vector layer, and the command then does
    // nothing.
    auto* layer = dynamic_cast<KaVectorLayer*>(KaMapViewManager::instance()->currentLayer());
    if (!layer)
        return;
    KaExportPropertyDialog dialog(KaApplication::mainWindowWidget());
    dialog.setSaveFIleName(KaCoreModule::sanitizeFileName(layer->name().trimmed()) + QStringLiteral(".shp"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.exportPath();
    if (path.isEmpty())
        return;
    KaExportTask* task = KaExportPropertyDialog::createExportTask(this);
    task->setTaskName(tr("Export"));
    task->setExportName(path);
    task->setExportEpsg(dialog.epsg());
    task->setExportEncoding(dialog.encoding());
    task->setSourceProvider(layer->dataProvider());
    task->setWriteWKT(dialog.exportCsvWkt());
    // Every setting is in place by now, because the pool may run the task on another thread at
    // once. Unlike an import, this call does not wait for the task.
    QThreadPool::globalInstance()->start(task, 0);
}

// Entry point for new and queued requests alike. With no file or a single one the user confirms
// file, reference system and encoding in a dialog; several files go in without questions, with
// epsg -1 and an empty encoding.
void KaMapTreeWidget::slotImportLayerActionTriggered(KaMapTreeDataItem* pItem, int nRow, QStringList listFiles)
{
    if (!pItem)
        return;
    if (d->importing)
    {
        // One import at a time: the running one holds rows and ids of its
        // target. This one follows its target if rows move meanwhile.
        d->pendingImports.enqueue({QPersistentModelIndex(d->model->indexFromItem(pItem)), nRow, listFiles});
        return;
    }
    const int children = pItem->childCount();
    // A row outside the target means the end: with 4 children, 4 is kept while -1 and 7 become 4.
    // A queued request keeps its raw row and is fitted here when its turn comes, against the
    // children the target has by then.
    const int row = (nRow >= 0 && nRow <= children) ? nRow : children;
    // -1 means that no reference system was chosen, and runImport then uses the one each source
    // brings.
    int epsg = -1;
    QString encoding;
    if (listFiles.size() <= 1)
    {
        KaImportPropertyDialog dialog(KaApplication::mainWindowWidget());
        if (!listFiles.isEmpty())
            dialog.setFile(listFiles.first());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QString file = dialog.file();
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        listFiles = QStringList{file};
        epsg = dialog.epsg();
        encoding = dialog.encoding();
    }
    runImport(pItem, row, listFiles, epsg, encoding);
    // runImport returns only when its files are done or it stopped at one, so the next request can
    // be scheduled now.
    startNextImport();
}

// Schedules at most one live request per call. The loop goes round again only to pass over
// requests whose target is gone.
void KaMapTreeWidget::startNextImport()
{
    while (!d->importing && !d->pendingImports.isEmpty())
    {
        const KaMapTreeWidgetPrivate::PendingImport next = d->pendingImports.dequeue();
        // A target removed meanwhile drops its request.
        if (!next.target.isValid())
            continue;
        // From the event loop, as the first request came.
        QTimer::singleShot(0, this, [this, next] {
            // The index is resolved when the timer fires, not when it is set, since the tree may
            // change in between.
            if (KaMapTreeDataItem* item = d->model->itemFromIndex(next.target))
                slotImportLayerActionTriggered(item, next.row, next.files);
        });
        return;
    }
}

// Imports the files one after the other. Each is checked and opened, given a new item or the store
// of the existing layer as its target, and copied by a task on a pool thread while a nested event
// loop waits here. Afterwards the store is reloaded so that the tree and the map see the new rows.
// One undo step covers all files, including the case where a bad file ends the run early.
void KaMapTreeWidget::runImport(KaMapTreeDataItem* pItem, int row, const QStringList& files, int epsg,
                                const QString& encoding)
{
    const int targetType = pItem->type();
    // Stays put while row moves on with every new item, which keeps the files in their order.
    // Three files imported at row 2 land at 2, 3 and 4, and the undo step gets firstRow 2 and
    // count 3.
    const int firstRow = row;
    int count = 0;
    KaMapTreeDataItem* lastItem = nullptr;
    // Filled only when the target is a point, line or polygon layer; for other targets the undo
    // step works by row and count.
    QSet<qint64> featureIds;
    KaRectangle extent;
    // The reference system that extent is expressed in. This method owns it: it is released when
    // replaced and in finish.
    KaSpatialReference* srs = nullptr;

    d->importing = true;
    // The user cannot change the tree while the import holds rows of it.
    const bool wasEnabled = isEnabled();
    setEnabled(false);
    emit sigBeginImport();

    // Pushes nothing when nothing was imported, so that no empty step enters the history.
    auto pushStep = [&] {
        if (count > 0 || !featureIds.isEmpty())
            KaCoreModule::undoStackInstance()->push(new KaMapImportFeatureCommand(pItem, firstRow, count, featureIds));
    };
    // Used on both ways out. It releases srs, so it must come after the last use of it, the zoom
    // at the end.
    auto finish = [&] {
        if (srs)
            srs->release();
        setEnabled(wasEnabled);
        d->importing = false;
    };
    // Stops at a bad file: what was imported keeps its undo step, then the
    // user learns which file it was.
    auto stop = [&](const QString& message) {
        // The message box comes last because it waits for the user: by then the step is filed, the
        // tree is enabled again and importing is false.
        pushStep();
        emit sigEndImport();
        finish();
        KaMessageBox::information(KaApplication::mainWindowWidget(), message, KaMessageBox::Ok);
    };

    for (const QString& file : files)
    {
        const QFileInfo info(file);
        const QString name = KaLayer::layerNameFromPath(file);
        // The case does not matter, so ROADS.SHP passes; a file with another suffix ends the whole
        // import, not just its own turn.
        if (info.suffix().compare(QStringLiteral("shp"), Qt::CaseInsensitive) != 0)
        {
            qDebug().noquote() << QStringLiteral("导入矢量图层数据驱动为空！");
            stop(QCoreApplication::translate("KaMapTreeWidget", "%1.shp无法导入，请确认文件完整后再导入").arg(name));
            return;
        }
        const bool hasShx = KaMapTreeItemKinds::hasShapefileCompanion(info, QStringLiteral("shx"));
        const bool hasDbf = KaMapTreeItemKinds::hasShapefileCompanion(info, QStringLiteral("dbf"));
        // A set without its index or its table is refused even where the
        // reader would open the geometry alone.
        std::unique_ptr<KaVectorLayer> source;
        if (hasShx && hasDbf)
            source.reset(new KaVectorLayer(file, name, QStringLiteral("OGR"), KaVectorLayer::LayerOptions(true)));
        // source is null when a companion is missing and invalid when the reader failed.
        // missingFilesMessage tells the two apart by the flags.
        if (!source || !source->isValid())
        {
            qDebug().noquote() << QStringLiteral("导入矢量文件打开失败！");
            stop(missingFilesMessage(name, hasShx, hasDbf));
            return;
        }
        if (!source->dataProvider())
        {
            qDebug().noquote() << QStringLiteral("导入矢量图层数据驱动为空！");
            stop(QCoreApplication::translate("KaMapTreeWidget", "%1.shp无法导入，请确认文件完整后再导入").arg(name));
            return;
        }
        // A point, line or polygon layer holds one kind only: nothing of
        // another kind is written into it.
        if (isSingleGeometryLayer(targetType) && source->geometryType() != geometryClassOf(targetType))
        {
            stop(tr("%1.shp holds features of another kind than the layer and cannot be imported into it.").arg(name));
            return;
        }

        KaSpatialReference* layerSrs = source->spatialReference();
        // Until an area has been gathered, a file's extent and reference system replace those
        // held. Later extents are first transformed into srs, so the union stays in one coordinate
        // system.
        if (extent.isNull() || extent.isEmpty())
        {
            extent = source->extent();
            if (srs)
                srs->release();
            // A chosen EPSG code wins over the file's own system. The latter is cloned because
            // source is destroyed at the end of this turn, while srs is needed after the loop.
            srs = epsg != -1 ? KaSpatialReference::fromEPSG(epsg) : (layerSrs ? layerSrs->clone() : nullptr);
        }
        else
        {
            extent.combine(KaCoreModule::transformExtent(source->extent(), layerSrs, srs));
        }
        const KaFeatureDefn fields = importFields(source->featureDefn());

        KaMapTreeDataItem* newItem = nullptr;
        KaLayerDataProvider* target = nullptr;
        // -1 places the features directly under the layer; only the feature folder case below sets
        // a real parent.
        qint64 parentId = -1;
        switch (targetType)
        {
        case E_KA_TREE_ITEM_VECTOR_ROOT:
        case E_KA_TREE_ITEM_LAYER_FOLDER:
        {
            static const TreeItemType kinds[] = {E_KA_TREE_ITEM_POINT_LAYER, E_KA_TREE_ITEM_LINE_LAYER,
                                                 E_KA_TREE_ITEM_POLYGON_LAYER, E_KA_TREE_ITEM_MIXED_LAYER};
            const int geometry = int(source->geometryType());
            // The geometry value indexes kinds, so the order of that table must follow the
            // enumeration, and a value outside 0 to 3 must not reach it.
            if (geometry < 0 || geometry > 3)
                break;
            auto* layerItem = new KaMapLayerItem(-1, name, kinds[geometry]);
            if (!fields.isEmpty())
                layerItem->setData(QVariant::fromValue(fields), FeatureDefnRole);
            {
                // The widget emits nothing during the insertion. The extra braces end the blocking
                // before the store is set up.
                const QSignalBlocker blocker(this);
                if (!pItem->insertItem(row, layerItem))
                {
                    // A refused item was not taken over by the tree and still belongs to this
                    // method.
                    delete layerItem;
                    break;
                }
            }
            newItem = layerItem;
            target = layerItem->store();
            if (target && !fields.isEmpty())
            {
                // Picked from the converted fields rather than the source's, because a column may
                // have been renamed and the layer knows only the new name.
                const QString nameField = nameFieldOf(fields.names());
                target->setFeatureNameField(nameField);
                target->setLabelNameField(nameField);
            }
            break;
        }
        // No item is made here: the features join those already in the layer, so newItem stays
        // null and the ids the task reports are kept for undo.
        case E_KA_TREE_ITEM_POINT_LAYER:
        case E_KA_TREE_ITEM_LINE_LAYER:
        case E_KA_TREE_ITEM_POLYGON_LAYER:
            if (auto* layerItem = dynamic_cast<KaVectorTreeItem*>(pItem))
                target = layerItem->store();
            break;
        // Each file gets a folder named after it, and its features go below that folder in the
        // store of the surrounding layer.
        case E_KA_TREE_ITEM_MIXED_LAYER:
        case E_KA_TREE_ITEM_FEATURE_FOLDER:
        {
            auto* folderItem = dynamic_cast<KaMapFeatureFolderItem*>(pItem);
            if (!folderItem)
                break;
            auto* folder = new KaMapFeatureFolderItem(-1, name, E_KA_TREE_ITEM_FEATURE_FOLDER);
            {
                const QSignalBlocker blocker(this);
                if (!pItem->insertItem(row, folder))
                {
                    delete folder;
                    break;
                }
            }
            newItem = folder;
            // Read only after the insertion succeeded, as the folder was built with -1.
            parentId = folder->nodeId();
            target = folderItem->store();
            break;
        }
        default:
            break;
        }

        // The task writes into this set through a pointer, so the set must outlive it; the wait in
        // loop.exec below sees to that.
        QSet<qint64> ids;
        QEventLoop loop;
        auto* task = new KaImportTask(this);
        task->setTargetProvider(target);
        task->setSourceProvider(source->dataProvider());
        task->setImportParentId(parentId);
        task->setImportEpsg(epsg);
        task->setImportEncoding(encoding);
        task->setImportFeatures(&ids);
        // Fetched before the start, so that the handlers below need only the id and the bar and
        // never touch the task.
        const int taskId = task->taskId();
        KaTaskSignalEmitter* emitter = task->kaSignals();
        KaProgressManagerBar* bar = KaProgressManagerBar::instance();
        // With this as context, signals emitted on the pool thread are delivered in the widget's
        // thread, by way of the nested loop, so the progress bar is updated there.
        connect(emitter, &KaTaskSignalEmitter::sigOnStart, this, [bar, taskId](int64_t total) {
            bar->addTask(taskId, tr("Import"), int(total), QString());
        });
        connect(emitter, &KaTaskSignalEmitter::sigOnProgress, this, [bar, taskId](int64_t value) {
            bar->updateTaskProgress(taskId, int(value));
        });
        connect(emitter, &KaTaskSignalEmitter::sigOnFinishMessage, this,
                [bar, taskId](bool ok, const QString& message) { bar->finishTask(taskId, ok, message); });
        // Delivery is queued across threads, so a task that finishes before loop.exec is entered
        // still ends the loop: the call waits in the event queue until then.
        connect(emitter, &KaTaskSignalEmitter::sigOnFinish, this, [&loop](bool) { loop.exit(0); });
        QThreadPool::globalInstance()->start(task, 0);
        // Input waits until the task is done: nothing the user does can
        // delete or undo the target under the running import.
        loop.exec(QEventLoop::ExcludeUserInputEvents);

        if (newItem)
        {
            // The reload must precede load, so that the item reads the rows the task has just
            // written.
            if (target)
                target->reloadDB();
            // The new item stays checked throughout: checking it afterwards
            // would rewrite the show flag of every imported feature.
            newItem->load();
            // A folder joins a mixed layer that was there before, so that layer's labels and
            // picture are brought up to date as well.
            if (newItem->type() == E_KA_TREE_ITEM_FEATURE_FOLDER)
            {
                KaVectorLayer* mixed = static_cast<KaMapFeatureFolderItem*>(newItem)->layer();
                if (auto* layer = dynamic_cast<KaLayerVectorLayer*>(mixed))
                    layer->refreshLabelSettings();
                // An attribute table open on the layer shows the new rows.
                if (mixed)
                    mixed->triggerRepaint(false);
            }
            lastItem = newItem;
            ++row;
            ++count;
        }
        else if (isSingleGeometryLayer(targetType))
        {
            // The layer's own provider learns of the rows the task wrote.
            if (target)
                target->reloadDB();
            // United over all files, so that a single undo step names every feature added to the
            // layer.
            featureIds.unite(ids);
            // An attribute table open on the layer shows the new rows.
            if (auto* layerItem = dynamic_cast<KaVectorTreeItem*>(pItem))
                if (KaVectorLayer* layer = layerItem->layer())
                    layer->triggerRepaint(false);
        }
    }

    // Must run before finish, which releases srs.
    KaMapViewManager::instance()->zoomToExtent(extent, srs);
    pushStep();
    qDebug() << QStringLiteral("导入矢量完成-::") << files;
    emit sigEndImport();
    finish();
    // Selects the item of the last file once the tree is enabled again. An import into an existing
    // point, line or polygon layer leaves the current item alone.
    if (lastItem)
        setCurrentItem(lastItem);
}
