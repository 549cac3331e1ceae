/*
 * A KML vector layer that shows its features as a tree of nodes and lets them be edited. A single
 * added feature goes to the base edit buffer and is also copied into m_pendingNodes, keyed by
 * object id, so childrenList and getNode can find it before the commit. Commit, rollback and
 * destruction empty that map, and deleting a feature drops its copy, so node pointers taken from
 * it must not be kept past those points.
 */
#include "KaKMLVectorLayer.h"
#include "KaChildrenNodeVisitor.h"
#include "KaFolder.h"
#include "KaKMLFeatureRenderer.h"
#include "KaKMLLayerRenderer.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaMultiGeometryFeature.h"
#include "KaObjectIdNodeVisitor.h"

KaKMLVectorLayer::KaKMLVectorLayer(const QString& path, const QString& baseName, const QString& providerKey,
                                   const KaVectorLayer::LayerOptions& options)
    : KaMultiGeometryVectorLayer(path, baseName, providerKey, options)
{
    applyProviderSRSToLayer();
    // Nothing else gives a KML layer its renderer: without one it could not draw.
    setRenderer(new KaKMLFeatureRenderer());
    // Direct: the pending copies go in the thread that commits.
    connect(this, &KaVectorLayer::afterCommitChanges, this, &KaKMLVectorLayer::clearPending, Qt::DirectConnection);
    connect(this, &KaVectorLayer::afterRollBack, this, &KaKMLVectorLayer::clearPending, Qt::DirectConnection);
}

KaKMLVectorLayer::~KaKMLVectorLayer()
{
    clearPending();
}

KaLayerRenderer* KaKMLVectorLayer::createRenderer(KaRenderContext& context)
{
    return new KaKMLLayerRenderer(this, context);
}

bool KaKMLVectorLayer::isPlaceable(const KaFeature& feature)
{
    // The pointer form of the cast gives null for a plain KaFeature instead of throwing, which
    // lets addFeature cast by reference once this check has passed.
    const auto* node = dynamic_cast<const KaMultiGeometryFeature*>(&feature);
    return node && node->isValid() && node->GetParent();
}

void KaKMLVectorLayer::keepPending(const KaMultiGeometryFeature& feature)
{
    // A copy with the same object id, folder and sibling hints: the
    // caller's object may go before the commit.
    auto* copy = new KaMultiGeometryFeature(feature, KaNode::E_COPY_IDENTITY);
    copy->SetName(feature.GetName());
    copy->SetDescription(feature.GetDescription());
    // An earlier copy with this id is freed first, because insert would replace its pointer and
    // leak the object.
    dropPending(copy->ObjectId());
    m_pendingNodes.insert(copy->ObjectId(), copy);
}

void KaKMLVectorLayer::dropPending(qint64 id)
{
    // For an unknown id take returns null, and deleting null does nothing.
    delete m_pendingNodes.take(id);
}

void KaKMLVectorLayer::clearPending()
{
    // This frees the nodes but leaves their pointers in the map, so the clear has to follow.
    qDeleteAll(m_pendingNodes);
    m_pendingNodes.clear();
}

bool KaKMLVectorLayer::addFeature(KaFeature& feature, Flags flags)
{
    if (!isPlaceable(feature))
        return false;
    // The copy is in place before the base add runs, so a getNode call made during the add can
    // already find it.
    keepPending(dynamic_cast<const KaMultiGeometryFeature&>(feature));
    // The base's addFeature goes through the virtual addFeatures, which
    // refuses plain lists: the edit buffer is reached directly.
    QList<KaFeature> list{feature};
    if (!KaVectorLayer::addFeatures(list, flags)) {
        dropPending(dynamic_cast<const KaMultiGeometryFeature&>(feature).ObjectId());
        return false;
    }
    // The add worked on the copy in the list, so its id is carried back to the caller's object.
    feature.setFID(list.first().FID());
    return true;
}

bool KaKMLVectorLayer::addFeatures(QList<KaFeature>& features, Flags flags)
{
    // The list holds plain features, which never name a folder.
    for (const KaFeature& feature : features) {
        // One refusal rejects the whole list before anything is added. Elements held by value are
        // plain KaFeature objects, so the cast fails for them and only an empty list reaches the
        // base.
        if (!isPlaceable(feature))
            return false;
    }
    return KaVectorLayer::addFeatures(features, flags);
}

bool KaKMLVectorLayer::deleteFeature(qint64 fid, KaVectorLayer::DeleteContext* context)
{
    // The map is keyed by object id, so a copy is found only where the feature id is the same
    // number.
    dropPending(fid);
    return KaVectorLayer::deleteFeature(fid, context);
}

bool KaKMLVectorLayer::deleteFeatures(const QSet<qint64>& fids, KaVectorLayer::DeleteContext* context)
{
    for (qint64 fid : fids)
        dropPending(fid);
    return KaVectorLayer::deleteFeatures(fids, context);
}

KaNode* KaKMLVectorLayer::rootNode()
{
    // The listener hears of the fields before the base class is asked for the root. With another
    // provider type the cast gives null and only the base call remains.
    if (auto* provider = qobject_cast<KaMultiGeometryDataProvider*>(dataProvider())) {
        if (m_listener)
            m_listener->onRootNode(provider->featureDefn(), provider->Options().nameField);
        setNameField(provider->Options().nameField);
        setBubbleField(provider->Options().bubbleField);
    }
    return KaMultiGeometryVectorLayer::rootNode();
}

std::vector<KaNode*> KaKMLVectorLayer::childrenList(const KaFolder* folder, int count)
{
    const QVector<KaNode*> nodes = collectChildNodes(m_pendingNodes, const_cast<KaFolder*>(folder), count);
    return std::vector<KaNode*>(nodes.cbegin(), nodes.cend());
}

KaNode* KaKMLVectorLayer::getNode(qint64 id)
{
    if (KaNode* pending = m_pendingNodes.value(id))
        return pending;
    // The base version is called by name, so a lookup does not notify the listener or set the
    // fields again.
    return findNodeByObjectId(KaMultiGeometryVectorLayer::rootNode(), id);
}
