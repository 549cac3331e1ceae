/*
 * Loads a KML file into a node tree in the constructor, then serves and edits that tree in memory.
 * A request goes to requestedNodes(), which lists (id, node) pairs, and copyIfLive() later copies
 * each node if it is still indexed. Edits go through addNodeLocked() and removeNodeLocked(), which
 * change the tree, the id index and the R-tree together. Their callers take m_treeMutex
 * exclusively first, since one thread cannot lock a std::shared_mutex twice. Removed nodes are
 * kept in m_removed, so pointers listed earlier stay valid.
 */
#include "KaKMLDataProvider.h"
#include "KaFieldDefn.h"
#include "KaFolder.h"
#include "KaGeometry.h"
#include "KaKMLDataFeatureSource.h"
#include "KaLineSymbol.h"
#include "KaMultiGeometryFeature.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSpatialReference.h"
#include "KaSymbolReach.h"
#include <QtDebug>
#include <algorithm>
#include <iostream>
#include <mutex>

namespace
{
// Everything but changing attribute values.
const int kCapabilities = 0xFB;

// False for a null or empty geometry; min and max are then left unset, so callers must test the
// result before using them.
bool boxOf(const KaMultiGeometryFeature* feature, double min[2], double max[2])
{
    const KaGeometry* geometry = feature->geometry();
    if (!geometry || geometry->isEmpty())
        return false;
    const KaRectangle box = geometry->envelope();
    min[0] = box.xMin();
    min[1] = box.yMin();
    max[0] = box.xMax();
    max[1] = box.yMax();
    return true;
}

// Visits the placemarks of a subtree depth first, in child order. A null node is accepted, as the
// root is null after a failed read.
template <typename Visit>
void forEachFeature(KaNode* node, Visit visit)
{
    if (!node)
        return;
    if (KaMultiGeometryFeature* feature = node->AsFeature()) {
        visit(feature);
    } else if (KaFolder* folder = node->AsFolder()) {
        for (KaNode* child : folder->children())
            forEachFeature(child, visit);
    }
}
}

KaKMLDataProvider::KaKMLDataProvider(const QString& uri, ReadFlags flags)
    : KaMultiGeometryDataProvider(uri, flags)
{
    KaKML::KaKMLReadContext context;
    context.buildSpatialIndex = true;
    m_valid = KaKML::KaKMLReader().Read(uri, context);
    // The read hands over what it made, also when it stopped half-way.
    if (!context.folderStack.isEmpty())
        m_root.reset(context.folderStack.first());
    m_index.reset(context.spatialIndex);
    m_styleSheet.reset(context.styleSheet);
    if (!m_valid) {
        m_errorString = context.errorString;
        m_errorOffset = context.errorOffset;
        pushError(m_errorString);
    }
    std::cout << context.featureCount << std::endl;

    KaFeatureDefn defn = context.featureDefn;
    bool nameFromNodes = false;
    const QString name = QStringLiteral("name");
    // Three cases: a file without fields gets a "name" field, filled from the nodes below; with
    // fields but no "name", the first one serves, so (id, title) gives id; with a "name" field the
    // options stay as they are.
    if (defn.count() == 0) {
        defn.addFieldDefn(KaFieldDefn(name, KaFieldString, KaFieldSubTypeNone, KaFieldOriginUnknown));
        Options().nameField = name;
        nameFromNodes = true;
    } else if (!defn.contains(name)) {
        Options().nameField = defn.at(0).name();
        Options().option = 1;
    }
    setFeatureDefn(defn);
    setEncoding(QStringLiteral("UTF-8"));
    m_srs = new KaSpatialReference();
    m_srs->importFromEPSG(4326);

    // The reader wrote the values as it went; only a definition the
    // provider extended is set here, once: render threads later only copy
    // features, never change them.
    m_idIndex = context.idIndexMap;
    m_folderCount = context.folderCount;
    // A node with another field count takes over the provider's definition first, so that "name"
    // exists when setField() fills it.
    forEachFeature(m_root.get(), [&](KaMultiGeometryFeature* feature) {
        if (feature->defnRef()->count() != defn.count())
            feature->setFeatureDefn(defn, false);
        // A file without fields still gives its placemarks' names.
        if (nameFromNodes)
            feature->setField(name, feature->GetName());
        feature->Flush();
    });
    if (m_root)
        m_root->DirtyBound();
}

KaKMLDataProvider::~KaKMLDataProvider()
{
    // The R-tree only points at features; it goes before them.
    m_index.reset();
    // Nodes taken out are no longer children of the root, so freeing the tree does not reach them.
    qDeleteAll(m_removed);
    m_root.reset();
    m_styleSheet.reset();
    if (m_srs)
        m_srs->release();
}

QString KaKMLDataProvider::name() const
{
    return QStringLiteral("KML");
}

QString KaKMLDataProvider::description() const
{
    return QStringLiteral("KML provider.");
}

bool KaKMLDataProvider::isValid() const
{
    return m_valid;
}

KaSpatialReference* KaKMLDataProvider::spatialReference() const
{
    return m_srs;
}

KaRectangle KaKMLDataProvider::extent() const
{
    std::unique_lock<std::shared_mutex> lock(m_treeMutex);
    // GetBound caches in the nodes, so even this read is exclusive.
    return m_root ? m_root->GetBound() : KaRectangle();
}

int KaKMLDataProvider::capabilities() const
{
    return kCapabilities;
}

KaVectorDataProvider* KaKMLDataProvider::clone() const
{
    return nullptr;
}

KaIteratorFeatureSource* KaKMLDataProvider::iteratorFeatureSource()
{
    return new KaKMLDataFeatureSource(this);
}

KaFeatureIterator KaKMLDataProvider::features(const KaFeatureRequest& request)
{
    // The base ties the new source's life to the iterator it hands out.
    return KaVectorDataProvider::features(request);
}

KaWkbTypes::Type KaKMLDataProvider::wkbType() const
{
    return KaWkbTypes::Unknown;
}

qint64 KaKMLDataProvider::featureCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_treeMutex);
    return m_idIndex.size();
}

KaFeatureDefn KaKMLDataProvider::featureDefn() const
{
    return KaVectorDataProvider::featureDefn();
}

QHash<qint64, KaNode*> KaKMLDataProvider::idIndexMap() const
{
    std::shared_lock<std::shared_mutex> lock(m_treeMutex);
    // A copy made under the lock: the caller can walk it while another thread edits the tree.
    return m_idIndex;
}

KaNode* KaKMLDataProvider::rootNode()
{
    return m_root.get();
}

qint64 KaKMLDataProvider::folderCount()
{
    return m_folderCount;
}

// Ids are looked up directly, a rectangle goes through the R-tree, and the rest scans the whole
// index. An expression is not evaluated here; KaKMLDataFeatureSource tests it afterwards. The
// pointers outlast the lock, which is why copyIfLive() checks them again.
QList<QPair<qint64, KaMultiGeometryFeature*>> KaKMLDataProvider::requestedNodes(const KaFeatureRequest& request) const
{
    QList<QPair<qint64, KaMultiGeometryFeature*>> nodes;
    std::shared_lock<std::shared_mutex> lock(m_treeMutex);
    const KaRectangle& rect = request.filterRect();
    const bool spatial = !rect.isNull();
    // Boxes that only touch count as overlapping: with a rectangle from x 0 to 10, a feature from
    // 10 to 12 passes, as 10 > 10 is false. A feature without a box fails.
    auto inRect = [&](const KaMultiGeometryFeature* feature) {
        double min[2], max[2];
        return boxOf(feature, min, max)
               && !(min[0] > rect.xMax() || rect.xMin() > max[0] || min[1] > rect.yMax() || rect.yMin() > max[1]);
    };
    // An id missing from the index is left out without an error. A rectangle in the request still
    // applies to features asked for by id.
    auto take = [&](qint64 id) {
        KaNode* node = m_idIndex.value(id);
        KaMultiGeometryFeature* feature = node ? node->AsFeature() : nullptr;
        if (feature && (!spatial || inRect(feature)))
            nodes.append(qMakePair(id, feature));
    };
    switch (request.filter()) {
    case KaFeatureRequest::FilterFid:
        take(request.filterFID());
        return nodes;
    case KaFeatureRequest::FilterFids: {
        QList<qint64> ids = request.filterFIDs().values();
        std::sort(ids.begin(), ids.end());
        for (qint64 id : ids)
            take(id);
        return nodes;
    }
    case KaFeatureRequest::FilterNone:
    case KaFeatureRequest::FilterExpression:
        break;
    }
    if (spatial && m_index) {
        const double min[2] = {rect.xMin(), rect.yMin()};
        const double max[2] = {rect.xMax(), rect.yMax()};
        m_index->Search(min, max, [&](KaMultiGeometryFeature* const& feature) {
            nodes.append(qMakePair(feature->FID(), feature));
            return true;
        });
    } else {
        nodes.reserve(m_idIndex.size());
        for (auto it = m_idIndex.cbegin(); it != m_idIndex.cend(); ++it) {
            KaMultiGeometryFeature* feature = it.value()->AsFeature();
            if (feature && (!spatial || inRect(feature)))
                nodes.append(qMakePair(it.key(), feature));
        }
    }
    // Neither the hash nor the R-tree gives the id order that the listing promises.
    std::sort(nodes.begin(), nodes.end(),
              [](const QPair<qint64, KaMultiGeometryFeature*>& a, const QPair<qint64, KaMultiGeometryFeature*>& b) {
                  return a.first < b.first;
              });
    return nodes;
}

bool KaKMLDataProvider::copyIfLive(qint64 id, const KaMultiGeometryFeature* node, KaFeature& output) const
{
    std::shared_lock<std::shared_mutex> lock(m_treeMutex);
    // Comparing the pointer catches an id that now belongs to another node; a missing id yields
    // null and fails too.
    if (m_idIndex.value(id) != node)
        return false;
    if (auto* target = dynamic_cast<KaMultiGeometryFeature*>(&output)) {
        *target = *node;
        target->SetName(node->GetName());
        target->SetDescription(node->GetDescription());
    } else {
        output = static_cast<const KaFeature&>(*node);
    }
    return true;
}

// Climbs to the root, checking at each level that the parent lists the child. A placemark in a
// folder directly under the root takes two such checks before the root compares equal. Null is in
// no tree.
bool KaKMLDataProvider::isInTree(const KaNode* node) const
{
    if (!node)
        return false;
    if (node == m_root.get())
        return true;
    // Each step must really be a child: a parent pointer alone proves nothing.
    const KaFolder* parent = node->GetParent();
    return parent && parent->ContainsNode(node) && isInTree(parent);
}

void KaKMLDataProvider::indexSubtree(KaNode* node)
{
    forEachFeature(node, [&](KaMultiGeometryFeature* feature) {
        m_idIndex.insert(feature->FID(), feature);
        if (const auto* line = feature->GetStyleContent().GetSymbol<KaStyleContext::KaLineSymbolContent>()) {
            const KaStyleContext::KaStrokeContent& stroke = line->Stroke().get();
            // A new unit starts at 0 and qMax keeps the larger value: widths 2, 5 and 3 in one
            // unit leave 5.
            double& widest = m_widestLines[stroke.WidthUnits().get()];
            widest = qMax(widest, double(stroke.Width().get()));
        }
        double min[2], max[2];
        if (m_index && boxOf(feature, min, max))
            m_index->Insert(min, max, feature);
    });
}

// Counterpart of indexSubtree(). The box is computed afresh for the removal, so the geometry must
// not have changed since the node was indexed.
void KaKMLDataProvider::unindexSubtree(KaNode* node)
{
    forEachFeature(node, [&](KaMultiGeometryFeature* feature) {
        if (m_idIndex.value(feature->FID()) == feature)
            m_idIndex.remove(feature->FID());
        double min[2], max[2];
        if (m_index && boxOf(feature, min, max))
            m_index->Remove(min, max, feature);
    });
}

// Puts a node under the parent it already names. A node that parent already holds is refused, or
// it would be in the folder and the R-tree twice.
bool KaKMLDataProvider::addNodeLocked(KaNode* node)
{
    if (!node || node == m_root.get() || !node->GetParent() || !isInTree(node->GetParent()))
        return false;
    KaFolder* parent = node->GetParent();
    if (parent->ContainsNode(node))
        return false;
    // A re-added node is the tree's again.
    m_removed.removeAll(node);
    bool added = false;
    KaNode* previous = node->GetPreSiblingNode();
    KaNode* next = node->GetNextSiblingNode();
    // The sibling hints choose the place: a previous sibling at index 2 puts the node at 3;
    // failing that, a next sibling at index 2 puts it at 2, in front of that sibling. A hint with
    // a negative index is passed over.
    qint64 at = previous ? parent->GetChildIndex(previous) : -1;
    if (at >= 0) {
        added = parent->InsertChild(at + 1, node);
    } else if ((at = next ? parent->GetChildIndex(next) : -1) >= 0) {
        added = parent->InsertChild(at, node);
    } else {
        added = parent->AddChild(node);
    }
    if (added) {
        if (node->AsFolder())
            ++m_folderCount;
        indexSubtree(node);
    }
    return added;
}

bool KaKMLDataProvider::addNode(KaNode* node)
{
    std::unique_lock<std::shared_mutex> lock(m_treeMutex);
    return addNodeLocked(node);
}

bool KaKMLDataProvider::removeNodeLocked(KaNode* node)
{
    if (!node || node == m_root.get() || !isInTree(node))
        return false;
    // Not null here: isInTree() accepts a node other than the root only if it has a parent.
    KaFolder* parent = node->GetParent();
    if (!parent->RemoveChild(node))
        return false;
    // The whole subtree leaves the index, but only its top node goes to m_removed; the descendants
    // stay attached to it.
    unindexSubtree(node);
    if (node->AsFolder())
        --m_folderCount;
    m_removed.append(node);
    return true;
}

bool KaKMLDataProvider::removeNode(KaNode* node)
{
    std::unique_lock<std::shared_mutex> lock(m_treeMutex);
    return removeNodeLocked(node);
}

bool KaKMLDataProvider::changeSameFolderNodePos(KaNode* node, KaNode* other)
{
    std::unique_lock<std::shared_mutex> lock(m_treeMutex);
    if (!node || !other || !node->GetParent() || node->GetParent() != other->GetParent() || !isInTree(node))
        return false;
    return node->GetParent()->ChangeChildPos(node, other);
}

bool KaKMLDataProvider::deleteFeatures(const QSet<qint64>& ids)
{
    std::unique_lock<std::shared_mutex> lock(m_treeMutex);
    // Unknown ids are skipped and the result is still true. One lock covers the whole set, so a
    // listing sees all of the removals or none.
    for (qint64 id : ids) {
        if (KaNode* node = m_idIndex.value(id))
            removeNodeLocked(node);
    }
    return true;
}

bool KaKMLDataProvider::addFeature(KaFeature& feature, Flags)
{
    auto* node = dynamic_cast<KaMultiGeometryFeature*>(&feature);
    if (!node || !node->isValid() || !node->GetParent())
        return false;
    // The tree keeps its own copy: the caller's object may live anywhere.
    auto* copy = new KaMultiGeometryFeature(*node, KaNode::E_COPY_IDENTITY);
    copy->SetName(node->GetName());
    copy->SetDescription(node->GetDescription());
    copy->SetNodeMask(node->GetNodeMask());
    copy->SetStyleKey(node->GetStyleKey());
    copy->setShowFlags(node->showFlags());
    // An unset or negative id is replaced by the object id before the duplicate check, which so
    // sees the final id.
    if (copy->FID() == KA_NULL_FID || copy->FID() < 0)
        copy->setFID(copy->ObjectId());
    copy->Flush();
    std::unique_lock<std::shared_mutex> lock(m_treeMutex);
    // Check and insert share one lock, so two threads cannot both add the same id. On failure no
    // tree holds the copy, and it is freed here.
    if (m_idIndex.contains(copy->FID()) || !addNodeLocked(copy)) {
        lock.unlock();
        delete copy;
        return false;
    }
    feature.setFID(copy->FID());
    return true;
}

bool KaKMLDataProvider::addFeatures(QList<KaFeature>& features, Flags flags)
{
    for (KaFeature& feature : features) {
        KaFeature copy(feature);
        if (!addFeature(copy, flags))
            return false;
    }
    return true;
}

// Widths in different units cannot be compared directly, so each unit's widest line is measured in
// the context and the largest reach wins. With no recorded width the result is 0.
double KaKMLDataProvider::widestLineReach(const KaRenderContext& context) const
{
    std::shared_lock<std::shared_mutex> lock(m_treeMutex);
    double reach = 0;
    for (auto it = m_widestLines.cbegin(); it != m_widestLines.cend(); ++it) {
        // Drawn with the renderer's line layer, as every placemark line is.
        auto* layer = new KaSimpleLineSymbolLayer(QColor(), it.value());
        layer->setWidthUnit(it.key());
        const KaLineSymbol symbol(KaSymbolLayerList{layer});
        reach = qMax(reach, KaSymbolReach::ofSymbol(&symbol, context));
    }
    return reach;
}
