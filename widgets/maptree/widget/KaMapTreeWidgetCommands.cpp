// The tree widget's commands: open shapefiles as temporary layers, create a
// layer, export the current layer and import shapefiles into the native tree.

#include "KaMapTreeWidget.h"
#include "KaMapTreeWidget_p.h"

#include "KaApplication.h"
#include "KaCommand.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaExportPropertyDialog.h"
#include "KaExportTask.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaImportPropertyDialog.h"
#include "KaImportTask.h"
#include "KaItemAddCommand.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapCreateFolderOrLayer.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapImportFeatureCommand.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapLayerItem.h"
#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMapVectorRootItem.h"
#include "KaMapViewManager.h"
#include "KaNode.h"
#include "KaMessageBox.h"
#include "KaProgressManagerBar.h"
#include "KaRectangle.h"
#include "KaSpatialReference.h"
#include "KaSystemFields.h"
#include "KaTreeItemRef.h"
#include "KaVectorLayer.h"
#include "KaVectorTreeItem.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QtDebug>

#include <memory>

namespace
{
const QString kTempGroup = QStringLiteral("TempLayer");

bool isSingleGeometryLayer(int type)
{
    return type == E_KA_TREE_ITEM_POINT_LAYER || type == E_KA_TREE_ITEM_LINE_LAYER
           || type == E_KA_TREE_ITEM_POLYGON_LAYER;
}

// The geometry class a point, line or polygon layer item holds.
KaWkbTypes::GeometryType geometryClassOf(int type)
{
    switch (type) {
    case E_KA_TREE_ITEM_POINT_LAYER:
        return KaWkbTypes::PointGeometry;
    case E_KA_TREE_ITEM_LINE_LAYER:
        return KaWkbTypes::LineGeometry;
    default:
        return KaWkbTypes::PolygonGeometry;
    }
}

QString missingFilesMessage(const QString& name, bool hasShx, bool hasDbf)
{
    if (hasShx && hasDbf)
        return QCoreApplication::translate("KaMapTreeWidget", "%1.shp无法导入，请确认文件完整后再导入").arg(name);
    if (hasDbf)
        return QCoreApplication::translate("KaMapTreeWidget", "%1.shp缺少shx必要文件，请确认文件完整后再导入")
            .arg(name);
    if (hasShx)
        return QCoreApplication::translate("KaMapTreeWidget", "%1.shp缺少dbf必要文件，请确认文件完整后再导入")
            .arg(name);
    return QCoreApplication::translate("KaMapTreeWidget", "%1.shp缺少shx、dbf必要文件，请确认文件完整后再导入")
        .arg(name);
}

// A copy of the source's fields the store can hold: dates become date and
// time, times become text, and a column named like one of the store's tree
// fields gets a name of its own (the conversion writes its values there).
KaFeatureDefn importFields(const KaFeatureDefn& source)
{
    const QMap<QString, QString> renames = kaImportFieldRenames(source.names());
    KaFeatureDefn fields(source);
    for (int i = 0; i < fields.count(); ++i) {
        KaFieldDefn field = fields.at(i);
        if (field.type() == KaFieldDate)
            field.setType(KaFieldDateTime);
        else if (field.type() == KaFieldTime)
            field.setType(KaFieldString);
        else if (!renames.contains(field.name()))
            continue;
        field.setName(renames.value(field.name(), field.name()));
        fields.setFieldDefn(i, field);
    }
    return fields;
}

QString nameFieldOf(const QStringList& names)
{
    if (names.contains(QStringLiteral("ka_name")))
        return QStringLiteral("ka_name");
    for (const QString& name : names) {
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

void KaMapTreeWidget::replaceAction(QAction*& current, QAction* action, void (KaMapTreeWidget::*slot)(bool))
{
    if (!action || action == current)
        return;
    if (current) {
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

void KaMapTreeWidget::showReadOnlyNotice()
{
    const QString text = tr("Temporary layer is in read-only mode and cannot edit features.");
    const int shown = KaConfigIni::config(kTempGroup, QStringLiteral("OpenNumber"), 0).toInt();
    if (shown < 3) {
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
    KaMapTempLayerRootItem* root = nullptr;
    for (KaMapTreeDataItem* item : d->model->rootItems()) {
        if ((root = dynamic_cast<KaMapTempLayerRootItem*>(item)))
            break;
    }
    if (!root)
        return;
    KaConfigIni::setConfig(kTempGroup, QStringLiteral("OpenPath"), QFileInfo(files.first()).absolutePath());

    int row = root->childCount();
    KaMapTreeDataItem* current = currentItem();
    if (current && current->type() == E_KA_TREE_ITEM_TEMP_LAYER && current->parent() == root)
        row = root->childRow(current) + 1;

    QString failure;
    const QVector<KaMapTreeDataItem*> items = root->openLayers(files, failure);
    if (!failure.isEmpty())
        KaMessageBox::information(KaApplication::mainWindowWidget(), failure, KaMessageBox::Ok);
    if (items.isEmpty())
        return;
    QList<KaLayer*> opened;
    for (KaMapTreeDataItem* item : items)
        opened.append(static_cast<KaMapTempLayerItem*>(item)->layer());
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
    KaMapTreeDataItem* through = nullptr;
    while (walk) {
        if (walk->type() == E_KA_TREE_ITEM_LAYER_FOLDER || walk->type() == E_KA_TREE_ITEM_VECTOR_ROOT) {
            target = walk;
            row = through ? walk->childRow(through) : -1;
            break;
        }
        through = walk;
        walk = walk->parent();
    }
    if (!target) {
        for (KaMapTreeDataItem* root : d->model->rootItems()) {
            if (dynamic_cast<KaMapVectorRootItem*>(root)) {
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
    emit sigOnCreateLayer(kind);
    KaCoreModule::undoStackInstance()->push(new KaItemAddCommand(target, row, {item}, nullptr));
}

void KaMapTreeWidget::slotExportLayerActionTriggered(bool)
{
    // The layer may go while the dialog waits (its layer list read anew).
    const QPointer<KaVectorLayer> layer = dynamic_cast<KaVectorLayer*>(KaMapViewManager::instance()->currentLayer());
    if (!layer)
        return;
    KaExportPropertyDialog dialog(KaApplication::mainWindowWidget());
    dialog.setSaveFIleName(KaCoreModule::sanitizeFileName(layer->name().trimmed()) + QStringLiteral(".shp"));
    if (dialog.exec() != QDialog::Accepted || !layer)
        return;
    const QString path = dialog.exportPath();
    if (path.isEmpty())
        return;
    KaExportTask* task = KaExportPropertyDialog::createExportTask(this);
    task->setTaskName(tr("Export"));
    task->setLayerName(layer->name());
    task->setExportName(path);
    task->setExportEpsg(dialog.epsg());
    task->setExportEncoding(dialog.encoding());
    task->setSourceProvider(layer->dataProvider());
    task->setWriteWKT(dialog.exportCsvWkt());
    QThreadPool::globalInstance()->start(task, 0);
}

namespace
{
// The import of files from first on, in the words of a refused write.
QString importingText(const QStringList& files, int first)
{
    QStringList names;
    for (int i = first; i < files.size(); ++i)
        names << QCoreApplication::translate("KaFailureNotice", "\"%1\"").arg(QFileInfo(files.at(i)).fileName());
    if (names.isEmpty())
        return KaCommand::tr("The change");
    return KaMapTreeWidget::tr("Importing %1").arg(names.join(QCoreApplication::translate("KaFailureNotice", ", ")));
}
}

void KaMapTreeWidget::slotImportLayerActionTriggered(KaMapTreeDataItem* pItem, int nRow, QStringList listFiles)
{
    if (!pItem)
        return;
    if (d->importing) {
        // One import at a time: the running one holds rows and ids of its
        // target. This one follows its target if rows move meanwhile.
        d->pendingImports.enqueue({KaHeldTreeItem(pItem), nRow, listFiles});
        return;
    }
    int epsg = -1;
    QString encoding;
    if (listFiles.size() <= 1) {
        const KaHeldTreeItem target(pItem);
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
        pItem = target.again(importingText(listFiles, 0));
        if (!pItem) {
            startNextImport();
            return;
        }
    }
    const int children = pItem->childCount();
    const int row = (nRow >= 0 && nRow <= children) ? nRow : children;
    runImport(pItem, row, listFiles, epsg, encoding);
    startNextImport();
}

void KaMapTreeWidget::startNextImport()
{
    while (!d->importing && !d->pendingImports.isEmpty()) {
        const KaMapTreeWidgetPrivate::PendingImport next = d->pendingImports.dequeue();
        // From the event loop, as the first request came. A target gone or
        // read anew from another file meanwhile refuses its request, told.
        QTimer::singleShot(0, this, [this, next] {
            if (KaMapTreeDataItem* item = next.target.again(importingText(next.files, 0)))
                slotImportLayerActionTriggered(item, next.row, next.files);
            else
                startNextImport();
        });
        return;
    }
}

namespace
{
// Opens one shapefile to import into an item of targetType; null, with the
// message for the user, when the set is not whole or the target is a point,
// line or polygon layer of another kind.
std::unique_ptr<KaVectorLayer> openImportSource(const QString& file, const QString& name, int targetType,
                                                QString& refusal)
{
    const QFileInfo info(file);
    if (info.suffix().compare(QStringLiteral("shp"), Qt::CaseInsensitive) != 0) {
        qDebug().noquote() << QStringLiteral("导入矢量图层数据驱动为空！");
        refusal = QCoreApplication::translate("KaMapTreeWidget", "%1.shp无法导入，请确认文件完整后再导入").arg(name);
        return nullptr;
    }
    const bool hasShx = KaMapTreeItemKinds::hasShapefileCompanion(info, QStringLiteral("shx"));
    const bool hasDbf = KaMapTreeItemKinds::hasShapefileCompanion(info, QStringLiteral("dbf"));
    // A set without its index or its table is refused even where the
    // reader would open the geometry alone.
    std::unique_ptr<KaVectorLayer> source;
    if (hasShx && hasDbf)
        source.reset(new KaVectorLayer(file, name, QStringLiteral("OGR"), KaVectorLayer::LayerOptions(true)));
    if (!source || !source->isValid()) {
        qDebug().noquote() << QStringLiteral("导入矢量文件打开失败！");
        refusal = missingFilesMessage(name, hasShx, hasDbf);
        return nullptr;
    }
    if (!source->dataProvider()) {
        qDebug().noquote() << QStringLiteral("导入矢量图层数据驱动为空！");
        refusal = QCoreApplication::translate("KaMapTreeWidget", "%1.shp无法导入，请确认文件完整后再导入").arg(name);
        return nullptr;
    }
    // Data whose .prj cannot be understood would land wherever a guess put
    // it: refused (the reader logs GDAL's own words).
    if (KaMapTreeItemKinds::hasShapefileCompanion(info, QStringLiteral("prj"))
        && !source->dataProvider()->sourceSRS()) {
        refusal = KaMapTreeWidget::tr("%1.shp cannot be imported: the projection its .prj file gives cannot be "
                                      "understood.")
                      .arg(name);
        return nullptr;
    }
    // A point, line or polygon layer holds one kind only: nothing of
    // another kind is written into it.
    if (isSingleGeometryLayer(targetType) && source->geometryType() != geometryClassOf(targetType)) {
        refusal = KaMapTreeWidget::tr("%1.shp holds features of another kind than the layer and cannot be imported "
                                      "into it.")
                      .arg(name);
        return nullptr;
    }
    return source;
}

// What an import has done so far: the items it added under its target, the
// features it wrote into a point, line or polygon target itself, and the
// extent of all its sources.
struct ImportProgress
{
    int firstRow = 0;
    int count = 0;
    KaMapTreeDataItem* lastItem = nullptr;
    // Inserted unannounced while their files filled; announced at the end.
    QVector<KaMapTreeDataItem*> newItems;
    KaFeatureIdRanges featureIds;
    KaRectangle extent;
    // In the system of the first source with an extent (or the one chosen).
    KaSpatialReference* srs = nullptr;
};

void addSourceExtent(ImportProgress& progress, KaVectorLayer& source, int epsg)
{
    KaSpatialReference* layerSrs = source.spatialReference();
    if (progress.extent.isNull() || progress.extent.isEmpty()) {
        progress.extent = source.extent();
        if (progress.srs)
            progress.srs->release();
        progress.srs = epsg != -1 ? KaSpatialReference::fromEPSG(epsg) : (layerSrs ? layerSrs->clone() : nullptr);
    } else {
        progress.extent.combine(KaCoreModule::transformExtent(source.extent(), layerSrs, progress.srs));
    }
}

// Where one source's features go: a new item made for it (null when the
// target takes them itself or none could be made), the store written, and
// the feature folder's node the features hang under (-1: the layer's top).
struct ImportTarget
{
    KaMapTreeDataItem* newItem = nullptr;
    KaLayerDataProvider* store = nullptr;
    qint64 parentId = -1;
    // The tree refused the new item and has told the user why.
    bool refused = false;
    // Into a new feature folder of folderName at folderRow of this folder,
    // made by the import in its own transaction (folderId once written).
    KaMapFeatureFolderItem* folderParent = nullptr;
    int folderRow = -1;
    QString folderName;
    qint64 folderId = -1;
};

// The layer item kind that holds a source of this geometry class; false for
// a source without one.
bool layerKindFor(KaWkbTypes::GeometryType geometry, TreeItemType& kind)
{
    switch (geometry) {
    case KaWkbTypes::PointGeometry:
        kind = E_KA_TREE_ITEM_POINT_LAYER;
        return true;
    case KaWkbTypes::LineGeometry:
        kind = E_KA_TREE_ITEM_LINE_LAYER;
        return true;
    case KaWkbTypes::PolygonGeometry:
        kind = E_KA_TREE_ITEM_POLYGON_LAYER;
        return true;
    case KaWkbTypes::UnknownGeometry:
        kind = E_KA_TREE_ITEM_MIXED_LAYER;
        return true;
    default:
        return false;
    }
}

// A new layer of the source's kind at row of a layer root or folder, with
// the source's fields and its name field.
ImportTarget newLayerTarget(KaMapTreeWidget* tree, KaMapTreeDataItem* parent, int row, const QString& name,
                            KaWkbTypes::GeometryType geometry, const KaFeatureDefn& fields)
{
    ImportTarget target;
    TreeItemType kind = E_KA_TREE_ITEM_MIXED_LAYER;
    if (!layerKindFor(geometry, kind))
        return target;
    auto* layerItem = new KaMapLayerItem(-1, name, kind);
    if (!fields.isEmpty())
        layerItem->setData(QVariant::fromValue(fields), FeatureDefnRole);
    {
        const QSignalBlocker blocker(tree);
        if (!parent->insertItem(row, layerItem)) {
            delete layerItem;
            target.refused = true;
            return target;
        }
    }
    target.newItem = layerItem;
    target.store = layerItem->store();
    if (target.store && !fields.isEmpty()) {
        const QString nameField = nameFieldOf(fields.names());
        target.store->setFeatureNameField(nameField);
        target.store->setLabelNameField(nameField);
    }
    return target;
}

// A new feature folder at row of a mixed layer or feature folder, made with
// the features: a refused import leaves none in the file.
ImportTarget newFeatureFolderTarget(KaMapTreeDataItem* parent, int row, const QString& name)
{
    ImportTarget target;
    auto* folderItem = dynamic_cast<KaMapFeatureFolderItem*>(parent);
    if (!folderItem)
        return target;
    target.folderParent = folderItem;
    target.folderRow = row < 0 || row > folderItem->childCount() ? folderItem->childCount() : row;
    target.folderName = name;
    target.parentId = folderItem->nodeId();
    target.store = folderItem->store();
    return target;
}

// One switch over the kind of item imported into.
ImportTarget makeImportTarget(KaMapTreeWidget* tree, KaMapTreeDataItem* parent, int row, const QString& name,
                              KaWkbTypes::GeometryType geometry, const KaFeatureDefn& fields)
{
    switch (parent->type()) {
    case E_KA_TREE_ITEM_VECTOR_ROOT:
    case E_KA_TREE_ITEM_LAYER_FOLDER:
        return newLayerTarget(tree, parent, row, name, geometry, fields);
    case E_KA_TREE_ITEM_POINT_LAYER:
    case E_KA_TREE_ITEM_LINE_LAYER:
    case E_KA_TREE_ITEM_POLYGON_LAYER: {
        ImportTarget target;
        if (auto* layerItem = dynamic_cast<KaVectorTreeItem*>(parent))
            target.store = layerItem->store();
        return target;
    }
    case E_KA_TREE_ITEM_MIXED_LAYER:
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
        return newFeatureFolderTarget(parent, row, name);
    default:
        return ImportTarget();
    }
}

// Runs the import of one source on the thread pool, its progress on the
// progress bar; a file another program replaced since startedAt takes none
// of its writes (the target's items name rows of the file before). ids
// receives the ids of the features written, notes what a successful import
// left out, renamed, skipped or could not decode (empty when nothing). Input waits until the task is done: nothing the user does
// can delete or undo the target under the running import.
bool runImportTask(KaMapTreeWidget* tree, KaVectorLayer& source, ImportTarget& target, int epsg,
                   const QString& encoding, quint64 startedAt, KaFeatureIdRanges& ids, QString& failure, QString& notes)
{
    bool done = false;
    QEventLoop loop;
    auto* task = new KaImportTask(tree);
    task->setTargetProvider(target.store);
    task->setSourceProvider(source.dataProvider());
    task->setImportParentId(target.parentId);
    if (KaMapFeatureFolderItem* folder = target.folderParent) {
        const qint64 index = target.folderRow < folder->childCount() ? folder->storeRow(target.folderRow) : -1;
        task->setImportFolder(target.folderName, index, &target.folderId);
    }
    task->setImportEpsg(epsg);
    task->setImportEncoding(encoding);
    task->setImportFeatures(&ids);
    task->setImportStartedAt(startedAt);
    const int taskId = task->taskId();
    KaTaskSignalEmitter* emitter = task->kaSignals();
    KaProgressManagerBar* bar = KaProgressManagerBar::instance();
    QObject::connect(emitter, &KaTaskSignalEmitter::sigOnStart, tree, [bar, taskId](int64_t total) {
        bar->addTask(taskId, KaMapTreeWidget::tr("Import"), int(total), QString());
    });
    QObject::connect(emitter, &KaTaskSignalEmitter::sigOnProgress, tree,
                     [bar, taskId](int64_t value) { bar->updateTaskProgress(taskId, int(value)); });
    QObject::connect(emitter, &KaTaskSignalEmitter::sigOnFinishMessage, tree,
                     [bar, taskId, &done, &failure, &notes](bool ok, const QString& message) {
                         done = ok;
                         if (!ok)
                             failure = message;
                         else
                             notes = message;
                         bar->finishTask(taskId, ok, message);
                     });
    QObject::connect(emitter, &KaTaskSignalEmitter::sigOnFinish, tree, [&loop](bool) { loop.exit(0); });
    QThreadPool::globalInstance()->start(task, 0);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done;
}

// The layer or feature folder an import wrote its new folder into, as the
// tree now holds it, when another program put a copy in place of the file
// once the import had written it and the copy holds that folder whole: under
// the parent it went into, by its name, with every feature written. Such an
// import is done as the file now stands; null when the copy lacks any of it.
KaMapFeatureFolderItem* importHeldByFileNow(const KaTreeItemRef& targetRef, const ImportTarget& target,
                                            const KaFeatureIdRanges& ids)
{
    if (target.folderId < 0 || ids.isEmpty())
        return nullptr;
    auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(targetRef.item());
    KaLayerDataProvider* store = folder ? folder->store() : nullptr;
    if (!store || folder->nodeId() != target.parentId)
        return nullptr;
    bool deleted = false;
    qint64 index = -1;
    qint64 parentId = -1;
    if (!store->exist(target.folderId, deleted) || deleted || !store->findFidIndex(index, parentId, target.folderId)
        || parentId != target.parentId)
        return nullptr;
    const std::unique_ptr<KaNode> node(store->getNode(target.folderId));
    if (!node || !node->AsFolder() || node->GetName() != target.folderName
        || store->childCount(target.folderId, false) != ids.count())
        return nullptr;
    // The first and the last feature written are the folder's: an older
    // copy that gave the ids to other rows is not taken for it.
    for (const qint64 id : {ids.runFirst(0), ids.runLast(ids.runCount() - 1)}) {
        if (!store->exist(id, deleted) || deleted || !store->findFidIndex(index, parentId, id)
            || parentId != target.folderId)
            return nullptr;
    }
    return folder;
}

// Imports write into native layer files only: a layer item of another
// store (a single-geometry layer file) is none of the feature folders that
// hold one, and takes no imported features.
bool takesImports(const KaMapTreeDataItem* item)
{
    switch (item->type()) {
    case E_KA_TREE_ITEM_POINT_LAYER:
    case E_KA_TREE_ITEM_LINE_LAYER:
    case E_KA_TREE_ITEM_POLYGON_LAYER:
    case E_KA_TREE_ITEM_MIXED_LAYER:
    case E_KA_TREE_ITEM_FEATURE_FOLDER:
        return dynamic_cast<const KaMapFeatureFolderItem*>(item) != nullptr;
    default:
        return true;
    }
}

// Why an import into a new layer whose file could not be made failed: what
// the catalogue's folder tells (its disk full, say), else what the import
// said.
QString whyNotImported(KaMapTreeDataItem* parent, const ImportTarget& target, const QString& failure)
{
    auto* folder = dynamic_cast<KaMapLayerFolderItem*>(parent);
    KaMapKaLayersProvider* catalogue = folder ? folder->layersProvider() : nullptr;
    if (!catalogue || !target.newItem || target.store)
        return failure;
    return KaFailureNotice::fileReason(catalogue->folder(), failure);
}

// Takes the item a failed import made out of the tree again, and a new
// layer out of the catalogue and off the disk with it: a failure leaves no
// empty layer behind, nor one whose file is missing at the next start. A
// new feature folder needs nothing: the failed import wrote none.
void dropFailedTarget(KaMapTreeDataItem* parent, const ImportTarget& target)
{
    if (!target.newItem)
        return;
    const int row = parent->childRow(target.newItem);
    if (row < 0)
        return;
    auto* folder = dynamic_cast<KaMapLayerFolderItem*>(parent);
    KaMapKaLayersProvider* catalogue = folder ? folder->layersProvider() : nullptr;
    const qint64 id = target.newItem->id();
    if (catalogue && id >= 0) {
        // The layer's file is closed with its item before its folder goes.
        KaTakenItems(parent->takeUnwritten(row, {target.newItem}));
        if (!catalogue->deleteLayer(int(id)))
            catalogue->remove(int(id));
        return;
    }
    parent->take(row, 1);
}

// Shows the rows the task wrote: a new item loads them, a point, line or
// polygon target's own provider learns of them.
void showImported(KaMapTreeDataItem* parent, const ImportTarget& target, const KaFeatureIdRanges& ids,
                  ImportProgress& progress)
{
    if (target.newItem) {
        if (target.store)
            target.store->reloadDB();
        // The new item stays checked throughout: checking it afterwards
        // would rewrite the show flag of every imported feature.
        target.newItem->load();
        // The layer was opened before the import chose its label field and
        // wrote its label styles: it labels with them from now on.
        if (auto* layerItem = dynamic_cast<KaMapLayerItem*>(target.newItem)) {
            if (auto* layer = dynamic_cast<KaLayerVectorLayer*>(layerItem->layer())) {
                if (target.store)
                    layer->setLabelField(target.store->labelNameField());
                layer->refreshLabelSettings();
            }
        }
        if (target.newItem->type() == E_KA_TREE_ITEM_FEATURE_FOLDER) {
            KaVectorLayer* mixed = static_cast<KaMapFeatureFolderItem*>(target.newItem)->layer();
            if (auto* layer = dynamic_cast<KaLayerVectorLayer*>(mixed))
                layer->refreshLabelSettings();
            // An attribute table open on the layer shows the new rows.
            if (mixed)
                mixed->triggerRepaint(false);
        }
        progress.lastItem = target.newItem;
        progress.newItems.append(target.newItem);
        ++progress.count;
    } else if (isSingleGeometryLayer(parent->type())) {
        if (target.store)
            target.store->reloadDB();
        progress.featureIds.unite(ids);
        // An attribute table open on the layer shows the new rows.
        if (auto* layerItem = dynamic_cast<KaVectorTreeItem*>(parent))
            if (KaVectorLayer* layer = layerItem->layer())
                layer->triggerRepaint(false);
    }
}
}

void KaMapTreeWidget::runImport(KaMapTreeDataItem* pItem, int row, const QStringList& files, int epsg,
                                const QString& encoding)
{
    const int targetType = pItem->type();
    ImportProgress progress;
    progress.firstRow = row;
    // The target is found again by its ids before each file and after each
    // wait for the import: another program's file put in place of the
    // target's is shown by new items, which frees those of before.
    const KaTreeItemRef targetRef(pItem);
    quint64 startedAt = KaFileReplacements::current();
    KaMapTreeDataItem* parent = pItem;

    d->importing = true;
    // The user cannot change the tree while the import holds rows of it.
    const bool wasEnabled = isEnabled();
    setEnabled(false);
    emit sigBeginImport();

    auto pushStep = [&] {
        if (parent && (progress.count > 0 || !progress.featureIds.isEmpty()))
            KaCoreModule::undoStackInstance()->push(
                new KaMapImportFeatureCommand(parent, progress.firstRow, progress.count, progress.featureIds));
    };
    auto finish = [&] {
        if (progress.srs)
            progress.srs->release();
        setEnabled(wasEnabled);
        d->importing = false;
        // The items are whole now: whoever lists the tree's layers (the
        // maps) takes them in.
        for (KaMapTreeDataItem* item : qAsConst(progress.newItems))
            emit sigOnAddItem(item);
    };
    // What the imports left out, renamed, skipped or could not decode, file
    // by file: the progress bar's text goes after two seconds, this stays
    // until the user has read it.
    QStringList notes;
    auto tellNotes = [&] {
        if (!notes.isEmpty())
            KaMessageBox::information(KaApplication::mainWindowWidget(), notes.join(QStringLiteral("\n\n")),
                                      KaMessageBox::Ok);
    };
    // Stops at a bad file: what was imported keeps its undo step, then the
    // user learns which file it was.
    auto stop = [&](const QString& message) {
        pushStep();
        emit sigEndImport();
        finish();
        tellNotes();
        KaMessageBox::information(KaApplication::mainWindowWidget(), message, KaMessageBox::Ok);
    };
    // The target is no longer what the user dropped on (its file replaced:
    // where, reason): what was imported went into the file its items named
    // and is gone with them, and the files from first on are not imported.
    // Told as the write refused for the replacement, in the line that tells
    // of the replacement itself.
    auto lose = [&](int first, const QString& where, const QString& reason) {
        parent = nullptr;
        progress.count = 0;
        progress.featureIds = KaFeatureIdRanges();
        progress.newItems.clear();
        progress.lastItem = nullptr;
        KaFailureNotice::post(importingText(files, first), where, reason);
        emit sigEndImport();
        finish();
        tellNotes();
    };
    // The target as the tree now holds it; null, with where and reason,
    // when its rows were read anew from another file since the import began
    // or it is gone.
    auto targetNow = [&](QString& where, QString& reason) -> KaMapTreeDataItem* {
        if (targetRef.isNull())
            return pItem;
        const KaFileReplacements::Step step(startedAt);
        return targetRef.itemForStep(where, reason);
    };
    // Whether another program replaced the file of the target's layer, as
    // a look at the file now finds: its items name rows of the file before.
    auto replacedLayer = [](KaMapTreeDataItem* item) {
        auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(item);
        KaLayerDataProvider* store = vectorItem ? vectorItem->store() : nullptr;
        KaLayerSpatialiteDB* db = store ? store->GetSpatialiteDb() : nullptr;
        if (!db || !db->fileReplaced())
            return QString();
        KaVectorTreeItem* layerItem = vectorItem->layerItem();
        return layerItem ? layerItem->name() : item->name();
    };

    if (!takesImports(pItem)) {
        // Every file is refused for the same reason, so the one box names
        // them all; nothing is opened or written.
        const QString reason = tr("the layer \"%1\" does not take imported features").arg(pItem->name());
        QStringList refused;
        for (const QString& file : files)
            refused << tr("%1.shp could not be imported: %2").arg(KaLayer::layerNameFromPath(file), reason);
        stop(refused.join(QLatin1Char('\n')));
        return;
    }

    for (int fileIndex = 0; fileIndex < files.size(); ++fileIndex) {
        const QString& file = files.at(fileIndex);
        const QString name = KaLayer::layerNameFromPath(file);
        QString where;
        QString reason;
        parent = targetNow(where, reason);
        if (!parent) {
            lose(fileIndex, where, reason);
            return;
        }
        where = replacedLayer(parent);
        if (!where.isEmpty()) {
            lose(fileIndex, where, KaFailureNotice::replacedReason());
            return;
        }
        QString refusal;
        const std::unique_ptr<KaVectorLayer> source = openImportSource(file, name, targetType, refusal);
        if (!source) {
            stop(refusal);
            return;
        }
        // Names are read in the encoding the import uses before the new
        // layer takes them as its fields.
        source->dataProvider()->setEncoding(KaDataConvertController::importEncoding(source->dataProvider(), encoding));
        addSourceExtent(progress, *source, epsg);
        const KaFeatureDefn fields = importFields(source->dataProvider()->featureDefn());
        ImportTarget target = makeImportTarget(this, parent, row, name, source->geometryType(), fields);
        if (target.refused) {
            // One refusal, one box: the tree's own has said why.
            pushStep();
            emit sigEndImport();
            finish();
            tellNotes();
            return;
        }
        const KaTreeItemRef newItemRef(target.newItem);
        KaFeatureIdRanges ids;
        QString failure;
        QString told;
        const bool done = runImportTask(this, *source, target, epsg, encoding, startedAt, ids, failure, told);
        // Waiting, the tree may have read a file anew and freed the items
        // of before: found again, or the import is lost with them, unless
        // the file now in place holds what it wrote.
        parent = targetNow(where, reason);
        KaMapFeatureFolderItem* heldByCopy = parent || !done ? nullptr : importHeldByFileNow(targetRef, target, ids);
        if (heldByCopy)
            parent = heldByCopy;
        // The files after it go into the file now in place.
        const quint64 readFrom = startedAt;
        if (heldByCopy)
            startedAt = KaFileReplacements::current();
        if (!parent) {
            lose(fileIndex, where, reason);
            return;
        }
        if (target.newItem)
            target.newItem = newItemRef.isNull() ? target.newItem : newItemRef.item();
        if (target.folderParent)
            target.folderParent = dynamic_cast<KaMapFeatureFolderItem*>(parent);
        if (!done) {
            failure = whyNotImported(parent, target, failure);
            dropFailedTarget(parent, target);
            stop(tr("%1.shp could not be imported: %2").arg(name, failure));
            return;
        }
        if (!told.isEmpty())
            notes << tr("%1.shp was imported: %2").arg(name, told);
        if (target.folderParent && target.folderId >= 0) {
            // Written by the import: the tree shows the folder the file now
            // holds. Rows read anew from a copy holding it show it already.
            if (!heldByCopy || !heldByCopy->rowsReadAnewSince(readFrom))
                target.folderParent->adoptStoredRows(target.folderRow, 1);
            target.newItem = heldByCopy ? target.folderParent->childViaId(target.folderId)
                                        : target.folderParent->child(target.folderRow);
        }
        showImported(parent, target, ids, progress);
        if (target.newItem)
            ++row;
    }

    KaMapViewManager::instance()->zoomToExtent(progress.extent, progress.srs);
    pushStep();
    qDebug() << QStringLiteral("导入矢量完成-::") << files;
    emit sigEndImport();
    finish();
    if (progress.lastItem)
        setCurrentItem(progress.lastItem);
    tellNotes();
}
