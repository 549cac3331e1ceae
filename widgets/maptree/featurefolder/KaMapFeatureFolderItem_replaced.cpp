// KaMapFeatureFolderItem: a layer file another program replaced, read anew.
#include "KaMapFeatureFolderItem.h"
#include "KaMapFeatureFolderItem_p.h"

#include "KaCoreModule.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaFolder.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapFeatureItem.h"
#include "KaMapTreeModel.h"
#include "KaMultiGeometryFeature.h"
#include "KaVectorLayer.h"

#include <QObject>

#include <algorithm>
#include <memory>

using namespace KaFeatureFolderParts;

void KaMapFeatureFolderItem::watchReplacements()
{
    auto* native = dynamic_cast<KaLayerVectorLayer*>(layer());
    KaLayerDataProvider* provider = store();
    if (native && native == m_watchedLayer)
        return;
    unwatchReplacements();
    if (!native || !provider || !provider->GetSpatialiteDb())
        return;
    if (!m_replacementContext)
        m_replacementContext = std::make_unique<QObject>();
    m_watching = QObject::connect(native, &KaLayerVectorLayer::fileReplaced, m_replacementContext.get(),
                                  [this]() { showReplacedFile(); });
    m_watchedLayer = native;
}

void KaMapFeatureFolderItem::unwatchReplacements()
{
    QObject::disconnect(m_watching);
    m_watching = QMetaObject::Connection();
    m_watchedLayer.clear();
}

void KaMapFeatureFolderItem::collectShown(KaShownLack::Entries& shown) const
{
    for (const CacheEntry& entry : m_features) {
        if (entry.item && !isPlaceholder(entry.item))
            shown.insert(nodeOf(entry.item), {false, QByteArray()});
    }
    for (const auto& entry : m_folders) {
        if (isPlaceholder(entry.second))
            continue;
        shown.insert(nodeOf(entry.second), {true, QByteArray()});
        if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(entry.second))
            folder->collectShown(shown);
    }
}

KaShownLack KaMapFeatureFolderItem::lackOfShown(KaShownLack::Entries& shown) const
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db)
        return KaShownLack::between(shown, KaShownLack::Entries());
    // The rows shown were read of the file before: each is known by the
    // birth it had there.
    KaShownLack::Entries before;
    KaShownLack::Entries now;
    if (db->takeReplacedEntries(before, now)) {
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            const auto then = before.constFind(it.key());
            if (then != before.cend() && then->folder == it->folder)
                it->birth = then->birth;
        }
        return KaShownLack::between(shown, now);
    }
    // Not read at the replacement: by id and kind.
    return KaShownLack::between(shown, [&](qint64 id, KaShownLack::Entry& entry) {
        bool deleted = false;
        std::unique_ptr<KaNode> node(provider->exist(id, deleted) && !deleted ? provider->getNode(id) : nullptr);
        if (!node || (!node->AsFolder() && !node->AsFeature()))
            return false;
        entry = {node->AsFolder() != nullptr, QByteArray()};
        return true;
    });
}

void KaMapFeatureFolderItem::reloadChangedFeatures(const QSet<qint64>& ids)
{
    const auto reload = [&ids](KaMapTreeDataItem* item) {
        if (dynamic_cast<KaMapFeatureItem*>(item) && ids.contains(item->id()))
            item->load();
    };
    for (const CacheEntry& entry : m_features) {
        if (!isPlaceholder(entry.item))
            reload(entry.item);
    }
    for (KaMapTreeDataItem* item : m_retired)
        reload(item);
    for (const auto& entry : m_folders) {
        if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(entry.second))
            folder->reloadChangedFeatures(ids);
    }
}

void KaMapFeatureFolderItem::forgetRows()
{
    for (const CacheEntry& entry : m_features) {
        if (isPlaceholder(entry.item))
            delete entry.item;
        else
            retire(entry.item);
    }
    m_features.clear();
    for (const auto& entry : m_folders)
        retire(entry.second);
    m_folders.clear();
    foldersChanged();
    // Their ids name other rows now: no build or take finds them again.
    for (KaMapTreeDataItem* item : m_retired)
        m_stale.append(item);
    m_retired.clear();
    for (KaMapTreeDataItem* item : m_standIns)
        m_stale.append(item);
    m_standIns.clear();
    for (KaMapTreeDataItem* item : takePending(this)) {
        ItemAccess::setParent(item, nullptr, nullptr);
        freeLater(item);
    }
    m_held.clear();
    m_ghostRuns.clear();
    m_ghostItems.clear();
    m_hiddenRuns.clear();
    m_hiddenFirst = 0;
    m_failedRows.clear();
    m_insertRollback.clear();
    m_collected.clear();
    m_anchors.clear();
    dropPage();
    m_count = 0;
    m_anyChildren = -1;
    m_fetch = true;
}

void KaMapFeatureFolderItem::showReplacedFile()
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (!db || !m_watchedLayer || layer() != m_watchedLayer)
        return;
    m_readAnewAt = KaFileReplacements::current();
    KaShownLack::Entries shown;
    collectShown(shown);
    KaShownLack lack = lackOfShown(shown);
    // A layer of one kind lists no rows of its features: the store counted
    // those of the file read before that the file now lacks.
    if (!db->isMixed())
        lack.features += db->featuresLackedByReplacement();
    const bool fetched = !m_fetch;
    const int before = m_count;
    if (model() && before > 0)
        model()->removeRowsAround(this, 0, before, [this]() { forgetRows(); });
    else
        forgetRows();
    m_count = -1;
    const int now = childCount();
    m_count = 0;
    if (model() && now > 0)
        model()->insertRowsAround(this, 0, now, [this, now]() { m_count = now; });
    m_count = now;
    if (fetched && model())
        model()->fetchMore(model()->indexFromItem(this));
    // A file holding no rows has no flag to show: the layer keeps the state
    // the user gave it (a layer's is kept in the layer list too).
    const bool holdsRows = now > 0 || db->featureCount() > 0;
    const Qt::CheckState state = holdsRows ? provider->visibleCheckState(nodeId()) : checkState();
    if (state != checkState())
        adoptCheckState(state);
    KaFailureNotice::tellReplaced(layerName(), lack);
}

QString KaMapFeatureFolderItem::idsReplacedSince(quint64 takenAt) const
{
    // Only the layer's root folder reads a replaced file anew; a folder
    // below names its rows by ids of the same file.
    auto* root = dynamic_cast<const KaMapFeatureFolderItem*>(const_cast<KaMapFeatureFolderItem*>(this)->layerItem());
    if (root && root != this)
        return root->idsReplacedSince(takenAt);
    // A replacement found, by a read just now say, before the rows shown
    // are read anew: the rows the ids named are the file's before all the
    // same.
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    const quint64 replacedAt = std::max(m_readAnewAt, db ? db->replacementNumber() : 0);
    return replacedAt > takenAt ? layerName() : QString();
}

bool KaMapFeatureFolderItem::rowsReadAnewSince(quint64 takenAt) const
{
    auto* root = dynamic_cast<const KaMapFeatureFolderItem*>(const_cast<KaMapFeatureFolderItem*>(this)->layerItem());
    return root && root->m_readAnewAt > takenAt;
}

bool KaMapFeatureFolderItem::stepBeforeReplacement(const QString& action)
{
    auto* root = dynamic_cast<KaMapFeatureFolderItem*>(layerItem());
    if (!root || KaFileReplacements::runningStepMadeAt() >= root->m_readAnewAt)
        return false;
    KaFileReplacements::noteStepOutdated(root->m_readAnewAt, layerName());
    KaFailureNotice::post(action, layerName(), KaFailureNotice::replacedReason());
    return true;
}
