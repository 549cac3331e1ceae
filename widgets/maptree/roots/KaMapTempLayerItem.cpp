/*
 * Shows shapefiles as read-only layers under a root of their own. Dropped files go from dropData
 * to openLayers, which builds one KaMapTempLayerItem per file and keeps those that obtained a
 * layer; these are then added in one undoable step. Each item opens, styles and labels its layer
 * in its constructor, owns it, and shows its symbol as a child row. When the layer's renderer
 * changes, refreshSymbolItems brings that row up to date.
 */
#include "KaMapTempLayerItem.h"

#include "KaApplication.h"
#include "KaCoreModule.h"
#include "KaDataConvertController.h"
#include "KaFeatureDefn.h"
#include "KaItemAddCommand.h"
#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaMapFeatureItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapTreeModel.h"
#include "KaMessageBox.h"
#include "KaRandomColorRamp.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleConfig.h"
#include "KaSymbol.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

KaMapTempLayerRootItem::KaMapTempLayerRootItem(qint64 id, const QString& name, KaMapTreeModel* model)
    : KaMapLayerFolderItem(id, name, E_KA_TREE_ITEM_TEMP_ROOT)
    , m_nextId(new int(0))
{
    setDragEnabled(false);
    setAutoTristate(true);
    // The root has no parent item, only the model, which openLayers later passes on to each new
    // layer item.
    _setParent(nullptr, model);
    setFolderIcon(QStringLiteral(":/Resource/temp_layer.png"), QStringLiteral(":/Resource/temp_layer_open.png"));
    // Names the base version, so no override in between runs during construction.
    KaMapTreeDataItem::setCheckState(Qt::Checked);
}

KaMapTempLayerRootItem::~KaMapTempLayerRootItem()
{
    // The children go while this object is still a complete root, not later in a base destructor.
    deleteChildren();
    delete m_nextId;
}

QStringList KaMapTempLayerRootItem::acceptDropMimeTypes()
{
    return KaMapTreeItemKinds::acceptedDropMimeTypes(E_KA_TREE_ITEM_TEMP_ROOT);
}

bool KaMapTempLayerRootItem::canDropMimeData(const QMimeData* data)
{
    return KaMapTreeItemKinds::canDropMimeData(data, acceptDropMimeTypes());
}

QString KaMapTempLayerRootItem::mimeType()
{
    return KaMapTreeItemKinds::tempRootMimeType();
}

int KaMapTempLayerRootItem::nextLayerId()
{
    // Numbers start at 0 and are not given back. A file that fails to open uses one up too: if the
    // first of two fails, the second gets 1.
    return (*m_nextId)++;
}

// Takes two kinds of drop: rows of the tree itself, which the folder class moves, and file URLs,
// which are opened. For files, true means that at least one layer was added.
bool KaMapTempLayerRootItem::dropData(const QMimeData* data, int row, Qt::DropAction action)
{
    if (!data)
        return false;
    if (data->hasFormat(KaMapTreeModel::mimeType())) {
        // Temporary layers only move within the root; a copy would open the
        // same file twice for nothing.
        if (action == Qt::CopyAction)
            return false;
        return KaMapLayerFolderItem::dropData(data, row, action);
    }
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return false;

    QStringList paths;
    for (const QUrl& url : urls) {
        // Empty for a URL that is no local file; the existence test below then drops it.
        QString path = url.toLocalFile();
        path.remove(QStringLiteral("file:///"));
        const QFileInfo info(path);
        // Folders, missing files and unsupported suffixes are passed over silently. Only files
        // that get past this test can appear in the failure message.
        if (!info.exists() || !info.isFile() || !KaMapTreeItemKinds::isSupportFileFormat(info.suffix().toLower()))
            continue;
        paths << path;
    }
    QString failure;
    const QVector<KaMapTreeDataItem*> items = openLayers(paths, failure);
    // The model is the timer's context, so the message is dropped if the model goes first. A
    // failure does not stop the files that did open from being added.
    if (!failure.isEmpty()) {
        // Shown once the drop is over, not inside the drop event.
        QTimer::singleShot(0, model(), [failure] {
            KaMessageBox::information(KaApplication::mainWindowWidget(), failure, KaMessageBox::Ok);
        });
    }
    if (items.isEmpty())
        return false;
    const int count = childCount();
    // A row outside the children means the end: with 3 children, both -1 and 7 become 3.
    if (row < 0 || row > count)
        row = count;
    KaCoreModule::undoStackInstance()->push(new KaItemAddCommand(this, row, items, nullptr));
    return true;
}

namespace
{
// Whether the file is the main file of a shapefile: its suffix, and the file code
// 9994 (big-endian) that begins every such file. A file too short for the code is
// left to the reader, which tells a damaged shapefile.
bool isShapefileMainFile(const QString& path)
{
    if (!KaMapTreeItemKinds::isSupportFileFormat(QFileInfo(path).suffix()))
        return false;
    QFile file(path);
    // A file that cannot be read counts as a shapefile here, so that it is reported as unopened
    // and not as the wrong type.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray code = file.read(4);
    return code.size() < 4 || code == QByteArray::fromHex("0000270a");
}
}

// The returned items have no parent yet and pass to the caller. The failure text is overwritten on
// each call and is empty when every path opened.
QVector<KaMapTreeDataItem*> KaMapTempLayerRootItem::openLayers(const QStringList& paths, QString& failure)
{
    QVector<KaMapTreeDataItem*> items;
    QStringList unopened;
    QStringList notShapefiles;
    for (const QString& path : paths) {
        if (!isShapefileMainFile(path)) {
            notShapefiles << QFileInfo(path).fileName();
            continue;
        }
        auto* item = new KaMapTempLayerItem(nextLayerId(), path, nullptr, model());
        if (item->layer()) {
            items.append(item);
            continue;
        }
        // An item without a layer would look like an opened file that shows
        // nothing.
        unopened << QFileInfo(path).fileName();
        delete item;
    }
    // At most two lines, one per cause. With b.txt and c.txt of the wrong type and a.shp damaged,
    // the first names "b.txt, c.txt" and the second "a.shp".
    QStringList said;
    if (notShapefiles.size() == 1)
        said << QCoreApplication::translate("KaMapTempItemProvider",
                                            "%1 is not a shapefile; only shapefiles (.shp) can be opened.")
                    .arg(notShapefiles.first());
    else if (!notShapefiles.isEmpty())
        said << QCoreApplication::translate("KaMapTempItemProvider",
                                            "%1 are not shapefiles; only shapefiles (.shp) can be opened.")
                    .arg(notShapefiles.join(QStringLiteral(", ")));
    if (!unopened.isEmpty())
        said << QCoreApplication::translate(
                    "KaMapTempItemProvider",
                    "%1 could not be opened. Make sure each shapefile is whole and has its .shx "
                    "and .dbf files beside it.")
                    .arg(unopened.join(QStringLiteral(", ")));
    failure = said.join(QLatin1Char('\n'));
    return items;
}

// ---------------------------------------------------------------------------

KaMapTempLayerItem::KaMapTempLayerItem(qint64 id, const QString& path, KaMapTreeDataItem* parent, KaMapTreeModel* model)
    : KaVectorTreeItem(E_KA_TREE_ITEM_TEMP_LAYER, QString())
{
    setId(id);
    _setParent(parent, model);
    setCheckable(true);
    setDragEnabled(true);
    setAutoTristate(true);
    setDropEnabled(false);

    const QString name = KaLayer::layerNameFromPath(path);
    KaMapTreeDataItem::setName(name);
    KaMapTreeDataItem::setCheckState(Qt::Checked);

    // A set without its index or its table is not opened, even where the
    // reader would show the shapes alone, as an import refuses it.
    const QFileInfo info(path);
    // Returning here leaves the item without a layer, which openLayers takes as a failure: it
    // notes the file name and deletes the item.
    if (!KaMapTreeItemKinds::hasShapefileCompanion(info, QStringLiteral("shx"))
        || !KaMapTreeItemKinds::hasShapefileCompanion(info, QStringLiteral("dbf")))
        return;
    auto* opened = new KaVectorLayer(path, name, QStringLiteral("OGR"), KaVectorLayer::LayerOptions(true));
    if (!opened->isValid()) {
        delete opened;
        return;
    }
    // Read as its import would read it, with the encoding the import dialog
    // proposes: an undeclared file in GBK shows its Chinese, not U+FFFD.
    KaDataConvertController::readAsProposed(opened->dataProvider());
    // Must follow the change of encoding, so that the layer's fields are taken from the provider
    // as it now reads them.
    opened->reloadFieldsFromProvider();
    // Looked at, never written: the file stays as the user has it.
    opened->setReadOnly(true);
    m_layer = opened;
    // Lets the layer be traced back to this row, which the style hook in KaMapTempItemProvider
    // relies on.
    KaMapTreeItemKinds::setLayerTreeItem(m_layer, this);

    auto* single = dynamic_cast<KaSingleSymbolRenderer*>(m_layer->renderer());
    // With another renderer the layer stays open, but without the default symbol, labels, icon and
    // symbol row set up below.
    if (!single || !single->symbol())
        return;
    KaSymbol* symbol = single->symbol();
    // Points take the configured default marker; lines and areas keep their symbol and get only a
    // random colour.
    if (symbol->symbolType() == KaMapping::Marker)
        KaStyleConfig::instance()->defaultMarkerSymbolContent()->toKaSymbol(symbol);
    else
        symbol->setColor(KaRandomColorRamp().color(0.0));

    KaLabelSettings settings;
    if (KaLabelSettingsContent* content =
            KaStyleConfig::instance()->defaultFeatureLabelContent(m_layer->geometryType()))
        content->toKaLabelSettings(&settings);
    // Set after the configured content, so that this file's own field replaces whatever field the
    // defaults carried. Without such content the plain settings are used.
    settings.setFieldNameOrExpr(labelField(m_layer->featureDefn().names()));
    m_layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
    m_layer->setLabelsEnabled(true);

    QString iconFile = QStringLiteral(":/Resource/layer.png");
    // An upper-case suffix keeps the generic icon.
    if (path.endsWith(QLatin1String(".shp"))) {
        switch (symbol->symbolType()) {
        case KaMapping::Fill:
            iconFile = QStringLiteral(":/Resource/polygon_layer.png");
            break;
        case KaMapping::Line:
            iconFile = QStringLiteral(":/Resource/line_layer.png");
            break;
        case KaMapping::Marker:
            iconFile = QStringLiteral(":/Resource/point_layer.png");
            break;
        default:
            break;
        }
    }
    // The same file is given for the selected state, so that Qt does not tint the icon on a
    // selected row.
    QIcon icon;
    icon.addFile(iconFile, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(iconFile, QSize(), QIcon::Selected, QIcon::Off);
    KaMapTreeDataItem::setIcon(icon);

    m_symbolItems.append(new KaSymbolItem(0, QString(), symbol, this, model));
    // The layer is the context too, so the connection ends with it. Being direct, the refresh is
    // done before the signal returns.
    QObject::connect(
        m_layer, &KaLayer::rendererChanged, m_layer, [this] { refreshSymbolItems(); }, Qt::DirectConnection);
}

KaMapTempLayerItem::~KaMapTempLayerItem()
{
    // The symbol rows go before the layer whose symbol they were built from.
    qDeleteAll(m_symbolItems);
    m_symbolItems.clear();
    delete m_layer;
}

// Tries the program's default name field, then a field called "name" in any case, then the first
// field. If the default is absent, "ID, NAME" gives NAME and "ID, Code" gives ID. A table without
// fields gives an empty string.
QString KaMapTempLayerItem::labelField(const QStringList& names)
{
    const QString nameField = KaCoreModule::defaultFeatureNameField();
    if (names.contains(nameField))
        return nameField;
    for (const QString& field : names) {
        if (field.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
            return field;
    }
    return names.isEmpty() ? QString() : names.first();
}

void KaMapTempLayerItem::refreshSymbolItems()
{
    // Without a symbol row, as after an early return in the constructor, there is nothing to
    // update.
    if (!m_layer || m_symbolItems.isEmpty())
        return;
    const KaSymbol* symbol = nullptr;
    if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(m_layer->renderer())) {
        // The single row stands for the whole layer, so the first value's symbol represents them
        // all. With no values the row keeps the symbol it had.
        if (!unique->uniqueValues().isEmpty())
            symbol = unique->uniqueSymbolRef(0);
    } else if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(m_layer->renderer())) {
        symbol = single->symbol();
    }
    if (!symbol)
        return;
    for (KaMapTreeDataItem* item : m_symbolItems) {
        if (auto* symbolItem = dynamic_cast<KaSymbolItem*>(item))
            symbolItem->setSymbol(symbol);
    }
}

void KaMapTempLayerItem::setCheckState(Qt::CheckState state)
{
    KaMapTreeDataItem::setCheckState(state);
}

int KaMapTempLayerItem::childCount() const
{
    return m_symbolItems.size();
}

int KaMapTempLayerItem::childRow(const KaMapTreeDataItem* child)
{
    // Only symbol rows are children here; any other item, or null, gives -1, as does a symbol row
    // of another layer.
    if (!dynamic_cast<const KaSymbolItem*>(child))
        return -1;
    return m_symbolItems.indexOf(const_cast<KaMapTreeDataItem*>(child));
}

KaMapTreeDataItem* KaMapTempLayerItem::child(int row)
{
    return row >= 0 && row < m_symbolItems.size() ? m_symbolItems.at(row) : nullptr;
}

// Null when no child has the id; the row made in the constructor has id 0.
KaMapTreeDataItem* KaMapTempLayerItem::childViaId(qint64 id)
{
    for (KaMapTreeDataItem* item : m_symbolItems) {
        if (item->id() == id)
            return item;
    }
    return nullptr;
}

bool KaMapTempLayerItem::canDropMimeData(const QMimeData*)
{
    return false;
}

QString KaMapTempLayerItem::mimeType()
{
    return KaMapTreeItemKinds::tempLayerMimeType();
}

KaVectorLayer* KaMapTempLayerItem::layer() const
{
    // Null when the file could not be opened. The item keeps ownership, so callers must not delete
    // the layer.
    return m_layer;
}

KaVectorTreeItem* KaMapTempLayerItem::layerItem()
{
    // A temporary layer has no layer item above it: it is its own.
    return this;
}
