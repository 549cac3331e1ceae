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
#include "KaMapTreeModel.h"
#include "KaMultiGeometryFeature.h"
#include "KaVectorLayer.h"

#include <QMetaObject>

#include <memory>

using namespace KaFeatureFolderParts;

void KaMapFeatureFolderItem::watchReplacements()
{
    KaLayerDataProvider* provider = store();
    KaLayerSpatialiteDB* db = provider ? provider->GetSpatialiteDb() : nullptr;
    if (db && db == m_watchedStore && m_watchedProvider == provider)
        return;
    unwatchReplacements();
    if (!db)
        return;
    if (!m_replacementContext)
        m_replacementContext = std::make_unique<QObject>();
    QObject* context = m_replacementContext.get();
    // Called under the store's lock, maybe on another thread: the rows are
    // read once control is back in the GUI thread's loop.
    m_watcher = db->watchReplacements([this, context]() {
        QMetaObject::invokeMethod(
            context, [this]() { showReplacedFile(); }, Qt::QueuedConnection);
    });
    m_watchedProvider = provider;
    m_watchedStore = db;
}

void KaMapFeatureFolderItem::unwatchReplacements()
{
    // A provider gone took its store with it.
    if (m_watcher >= 0 && m_watchedProvider && m_watchedProvider->GetSpatialiteDb() == m_watchedStore)
        m_watchedStore->unwatchReplacements(m_watcher);
    m_watcher = -1;
    m_watchedStore = nullptr;
    m_watchedProvider.clear();
}

void KaMapFeatureFolderItem::collectShown(QVector<std::tuple<qint64, QString, bool>>& shown) const
{
    for (const CacheEntry& entry : m_features) {
        if (entry.item && !isPlaceholder(entry.item))
            shown.append(std::make_tuple(nodeOf(entry.item), entry.item->name(), false));
    }
    for (const auto& entry : m_folders) {
        shown.append(std::make_tuple(nodeOf(entry.second), entry.second->name(), true));
        if (auto* folder = dynamic_cast<KaMapFeatureFolderItem*>(entry.second))
            folder->collectShown(shown);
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
    if (!db || db != m_watchedStore)
        return;
    m_readAnewAt = KaFileReplacements::current();
    QVector<std::tuple<qint64, QString, bool>> shown;
    collectShown(shown);
    // The rows are read from here on: writes by them may go in.
    db->replacementShown();
    // A feature shown is in the file when its id names a live row of the
    // same kind and name there.
    int missing = 0;
    const QString nameField = provider->featureNameField();
    for (const auto& row : shown) {
        bool deleted = false;
        std::unique_ptr<KaNode> node(
            provider->exist(std::get<0>(row), deleted) && !deleted ? provider->getNode(std::get<0>(row)) : nullptr);
        bool same = false;
        if (node && std::get<2>(row))
            same = node->AsFolder() && node->GetName() == std::get<1>(row);
        else if (node && node->AsFeature())
            same = KaCoreModule::convertDisplayText(node->AsFeature()->attribute(nameField)) == std::get<1>(row);
        missing += same ? 0 : 1;
    }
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
    const Qt::CheckState state = provider->visibleCheckState(nodeId());
    if (state != checkState())
        adoptCheckState(state);
    // The map and whoever counts or lists the layer's features read it anew;
    // a selection names rows of the old file.
    if (KaVectorLayer* shownLayer = layer()) {
        if (auto* native = dynamic_cast<KaLayerVectorLayer*>(shownLayer))
            native->dropEditsOfReplacedFile();
        shownLayer->deselectAll();
        emit shownLayer->dataChanged();
        shownLayer->triggerRepaint();
    }
    KaFailureNotice::tellReplaced(layerName(), missing);
}

QString KaMapFeatureFolderItem::idsReplacedSince(quint64 takenAt) const
{
    // Only the layer's root folder reads a replaced file anew; a folder
    // below names its rows by ids of the same file.
    auto* root = dynamic_cast<const KaMapFeatureFolderItem*>(const_cast<KaMapFeatureFolderItem*>(this)->layerItem());
    if (root && root != this)
        return root->idsReplacedSince(takenAt);
    return m_readAnewAt > takenAt ? layerName() : QString();
}

bool KaMapFeatureFolderItem::stepBeforeReplacement(const QString& action)
{
    auto* root = dynamic_cast<KaMapFeatureFolderItem*>(layerItem());
    if (!root || KaFileReplacements::runningStepMadeAt() >= root->m_readAnewAt)
        return false;
    KaFailureNotice::post(action, layerName(), KaFailureNotice::replacedReason());
    return true;
}
