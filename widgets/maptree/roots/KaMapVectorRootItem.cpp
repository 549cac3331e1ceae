#include "KaMapVectorRootItem.h"

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaMapKaLayersProvider.h"
#include "KaMapLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapViewRefreshHook.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <functional>

namespace
{
const char kCheckStateGroup[] = "TreeItemCheckState";
const char kRootCheckStateKey[] = "KaVectorRootItem";
}

KaMapVectorRootItem::KaMapVectorRootItem(qint64 id, const QString& name, KaMapTreeModel* model)
    : KaMapLayerFolderItem(id, name, E_KA_TREE_ITEM_VECTOR_ROOT)
{
    setDragEnabled(false);
    _setParent(nullptr, model);

    const QString path = cataloguePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_provider = new KaMapKaLayersProvider(path);
    if (!m_provider->lastError().isEmpty())
        qWarning().noquote() << QStringLiteral("[layer tree] the layer catalogue %1 cannot be read: %2")
                                    .arg(QDir::toNativeSeparators(path), m_provider->lastError());

    setFolderIcon(QStringLiteral(":/Resource/ka_layer.png"), QString());

    bool ok = false;
    const int stored = KaConfigIni::config(QString::fromLatin1(kCheckStateGroup),
                                           QString::fromLatin1(kRootCheckStateKey), int(Qt::Checked))
                           .toInt(&ok);
    setAutoTristate(false);
    KaMapTreeDataItem::setCheckState(
        ok && stored >= Qt::Unchecked && stored <= Qt::Checked ? static_cast<Qt::CheckState>(stored) : Qt::Checked);
    setAutoTristate(true);

    initChild();
    m_replacementContext = std::make_unique<QObject>();
    // Queued: the change that found the replacement may be changing the
    // tree right now.
    QObject::connect(
        m_provider, &KaMapKaLayersProvider::sigFileReplaced, m_replacementContext.get(),
        [this]() { showReplacedCatalogue(); }, Qt::QueuedConnection);
}

KaMapVectorRootItem::~KaMapVectorRootItem()
{
    // The items go first: layer items may still reach the catalogue; those
    // that left the tree before their parents, which they may still reach.
    m_replacementContext.reset();
    qDeleteAll(m_gone);
    deleteChildren();
    delete m_provider;
}

namespace
{
// An entry of the layer list as the tree shows it: a layer by its kind and
// its file, a folder by its name (another program's copy gives the ids of
// entries made since to entries of its own, and the list keeps no time of
// a folder the tree knows).
KaShownLack::Entry listEntry(bool folder, int kind, const QString& fileOrName)
{
    return {folder, folder ? fileOrName.toUtf8() : QByteArray::number(kind) + '\0' + fileOrName.toUtf8()};
}
}

void KaMapVectorRootItem::showReplacedCatalogue()
{
    // The entries shown, to count those the file lacks.
    KaShownLack::Entries shown;
    std::function<void(KaMapTreeDataItem*)> collect = [&](KaMapTreeDataItem* folder) {
        for (int row = 0; row < folder->childCount(); ++row) {
            KaMapTreeDataItem* item = folder->child(row);
            if (!item || item->type() == E_KA_TREE_ITEM_NONE)
                continue;
            const bool isFolder = item->type() == E_KA_TREE_ITEM_LAYER_FOLDER;
            const auto* layerItem = dynamic_cast<const KaMapLayerItem*>(item);
            shown.insert(item->id(), listEntry(isFolder, item->type(),
                                               isFolder    ? item->name()
                                               : layerItem ? layerItem->filePath()
                                                           : QString()));
            if (dynamic_cast<KaMapLayerFolderItem*>(item))
                collect(item);
        }
    };
    collect(this);
    const KaShownLack lack = KaShownLack::between(shown, [this](qint64 id, KaShownLack::Entry& now) {
        bool deleted = false;
        const KaMapKaLayers entry = m_provider->layer(int(id));
        if (!m_provider->exist(int(id), deleted) || deleted || !entry.isValid())
            return false;
        const bool isFolder = entry.LayersType() == KaMapCore::E_KA_LAYERS_FOLDER;
        now = listEntry(isFolder, isFolder ? 0 : KaMapTreeItemKinds::convertLayerType(entry.LayersType()),
                        isFolder ? entry.name() : KaMapLayerItem::layerFilePath(m_provider, int(id)));
        return true;
    });
    // Read from here on: changes by the entries shown may go in.
    m_readAnewAt = KaFileReplacements::current();
    m_provider->replacementShown();
    followCatalogue(m_gone);
    KaMapViewRefreshHook::refreshMapViews();
    KaFailureNotice::tellListReplaced(QFileInfo(cataloguePath()).fileName(), lack.features + lack.folders);
}

QString KaMapVectorRootItem::idsReplacedSince(quint64 takenAt) const
{
    return m_readAnewAt > takenAt ? QFileInfo(cataloguePath()).fileName() : QString();
}

QString KaMapVectorRootItem::cataloguePath()
{
    return KaCoreModule::GetDataDir() + QStringLiteral("/user/temp/ka_layers.db");
}

void KaMapVectorRootItem::setName(const QString&)
{
}

void KaMapVectorRootItem::setIcon(const QIcon&)
{
}

void KaMapVectorRootItem::setId(qint64)
{
}

void KaMapVectorRootItem::setCheckState(Qt::CheckState state)
{
    KaMapTreeDataItem::setCheckState(state);
    KaConfigIni::setConfig(QString::fromLatin1(kCheckStateGroup), QString::fromLatin1(kRootCheckStateKey),
                           static_cast<int>(state));
}

qint64 KaMapVectorRootItem::layerId() const
{
    return -1;
}

KaMapKaLayersProvider* KaMapVectorRootItem::layersProvider() const
{
    return m_provider;
}
