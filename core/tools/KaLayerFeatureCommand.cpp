/*
 * Shared steps of the commands that change a pro layer: open editing if needed, change, commit,
 * and return whether both worked. After a false result the caller uses dropRefused() to discard
 * what is left in the buffer.
 */
#include "KaLayerFeatureCommand_p.h"

#include "KaMapViewManager.h"
#include "KaProVectorLayer.h"

namespace kafeaturecmd
{
QSet<qint64> idsOf(const QList<KaFeature>& features)
{
    QSet<qint64> ids;
    for (const KaFeature& f : features)
        ids.insert(f.id());
    return ids;
}

bool addAndCommit(KaProVectorLayer* layer, QList<KaFeature>& features)
{
    if (!layer || (!layer->isEditable() && !layer->startEditing()))
        return false;
    QList<KaFeature> committed;
    const QMetaObject::Connection connection =
        QObject::connect(layer, &KaVectorLayer::committedFeaturesAdded,
                         [&committed](const QString&, const KaFeatureList& list) { committed += list; });
    QList<KaFeature> copies = features;
    bool ok = layer->addFeatures(copies);
    // The commit stands left of &&, so it runs even after a failed add.
    ok = layer->commitChanges(false) && ok;
    QObject::disconnect(connection);
    // The committed features carry their final ids; if none were reported, the caller's list
    // stays.
    if (!committed.isEmpty())
        features = committed;
    return ok;
}

bool deleteAndCommit(KaProVectorLayer* layer, const QSet<qint64>& ids)
{
    if (!layer || (!layer->isEditable() && !layer->startEditing()))
        return false;
    const bool ok = layer->deleteFeatures(ids, nullptr);
    return layer->commitChanges(false) && ok;
}

QString dropRefused(KaProVectorLayer* layer)
{
    // Read before the rollback, so the rollback cannot change it.
    const QString reason = layer->refusalReason();
    if (layer->isModified())
        layer->rollback(false);
    return reason;
}

void repaint(KaProVectorLayer* layer)
{
    if (layer)
        layer->triggerRepaint(false);
    KaMapViewManager::instance()->refresh();
}
}
