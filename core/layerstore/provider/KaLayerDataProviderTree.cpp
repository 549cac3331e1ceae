/*
 * Maps the layer's tree of folders and features to store rows: it builds nodes from ids or
 * positions and adds, removes, moves and copies them. The id -1 stands for the top level as a
 * parent, and for "not found" as a result. Nodes are built anew on request, and changing one does
 * not change the store. Removal gathers a whole subtree before one delete call, and the move calls
 * turn positions into ids and meet in changeNodeIndex. Copying checks its target, then recurses
 * inside one transaction of the target's store.
 */
#include "KaLayerDataProvider.h"

#include "KaFolder.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMultiGeometryFeature.h"

namespace
{
// A node without a parent object belongs to the top level, hence -1.
qint64 parentFolderIdOf(KaNode* node)
{
    return node->GetParent() ? node->GetParent()->FolderId() : -1;
}
}

// There is no node object for the root; the top level is addressed by the parent id -1.
KaNode* KaLayerDataProvider::rootNode()
{
    return nullptr;
}

qint64 KaLayerDataProvider::folderCount()
{
    return m_store ? m_store->folderCount() : 0;
}

// Builds a new KaFolder or KaMultiGeometryFeature from the row. The caller owns it and must delete
// it, as copySubtree does. An id that is neither a folder nor a feature, or a row that cannot be
// read, gives null.
KaNode* KaLayerDataProvider::getNode(qint64 id)
{
    if (!m_store)
        return nullptr;
    if (m_store->isFolder(id)) {
        auto* folder = new KaFolder;
        if (!m_store->getFolderNode(folder, id)) {
            delete folder;
            return nullptr;
        }
        qint64 index = -1;
        qint64 parentId = -1;
        // The new folder has no parent object, so its place in the tree is noted as an id.
        // AddFolder falls back on that id when GetParent is null.
        if (m_store->findFidIndex(index, parentId, id))
            folder->setFolderParentId(parentId);
        return folder;
    }
    if (m_store->isFeature(id)) {
        auto* feature = new KaMultiGeometryFeature(id);
        feature->setFeatureDefn(featureDefn());
        if (!m_store->getFeatureNode(feature, id)) {
            delete feature;
            return nullptr;
        }
        return feature;
    }
    return nullptr;
}

KaNode* KaLayerDataProvider::findNode(qint64 id)
{
    return getNode(id);
}

KaNode* KaLayerDataProvider::findNode(qint64 index, qint64 parentId)
{
    if (!m_store)
        return nullptr;
    const qint64 id = m_store->findNode(index, parentId);
    return id == -1 ? nullptr : getNode(id);
}

QList<KaNode*> KaLayerDataProvider::findNodes(qint64 index, qint64 count, qint64 parentId)
{
    QList<KaNode*> nodes;
    if (!m_store)
        return nodes;
    // A row that cannot be read leaves a null entry, so nodes stay in step with the ids found and
    // callers must check entries. childrenList leaves such rows out instead.
    for (qint64 id : m_store->findNodes(index, count, parentId))
        nodes.append(getNode(id));
    return nodes;
}

std::vector<KaNode*> KaLayerDataProvider::childrenList(qint64 parentId, int)
{
    std::vector<KaNode*> nodes;
    if (!m_store)
        return nodes;
    for (qint64 id : m_store->childIds(parentId)) {
        if (KaNode* node = getNode(id))
            nodes.push_back(node);
    }
    return nodes;
}

std::vector<KaNode*> KaLayerDataProvider::childrenList(const KaFolder* folder, int count)
{
    // A null folder means the top level.
    return childrenList(folder ? folder->FolderId() : qint64(-1), count);
}

QMap<qint64, KaFolder*> KaLayerDataProvider::childrenFolder(qint64 parentId)
{
    return m_store ? m_store->childrenFolder(parentId) : QMap<qint64, KaFolder*>();
}

QMap<qint64, KaFolder*> KaLayerDataProvider::childrenFolderRows(qint64 parentId)
{
    return m_store ? m_store->childrenFolderRows(parentId) : QMap<qint64, KaFolder*>();
}

qint64 KaLayerDataProvider::childCount(qint64 id, bool recursive) const
{
    if (!m_store)
        return 0;
    // A single-geometry layer has no folders, so its features are the count whatever id is given.
    if (!isMixedLayer())
        return featureCount();
    // The whole tree is the features plus the folders: 10 features spread over 3 folders give 13.
    if (id == -1 && recursive)
        return featureCount() + m_store->folderCount();
    // Features have no children, and an unknown id is treated the same way.
    if (id != -1 && !m_store->isFolder(id))
        return 0;
    return m_store->childCount(id, recursive);
}

QVector<qint64> KaLayerDataProvider::featurePath(qint64 id)
{
    if (!m_store || !isMixedLayer() || id == KA_NULL_FID)
        return {};
    return m_store->featurePath(id);
}

bool KaLayerDataProvider::findFidIndex(qint64& index, qint64& parentId, qint64 id)
{
    return m_store && m_store->findFidIndex(index, parentId, id);
}

bool KaLayerDataProvider::AddFolder(KaNode* node)
{
    if (!m_store || !node || !node->AsFolder())
        return false;
    // A parent object takes precedence over the parent id stored in the folder, which serves for
    // folders built by getNode.
    const qint64 parentId = node->GetParent() ? node->GetParent()->FolderId() : node->AsFolder()->folderParentId();
    return m_store->AddFolder(node, parentId, -1);
}

bool KaLayerDataProvider::addNode(KaNode* node)
{
    if (!m_store || !node)
        return false;
    return appendNode(node, parentFolderIdOf(node));
}

bool KaLayerDataProvider::appendNode(KaNode* node, qint64 parentId)
{
    // A parent must be the top level or an existing folder, so nothing can be hung below a
    // feature.
    if (!m_store || !node || (parentId != -1 && !m_store->isFolder(parentId)))
        return false;
    if (KaMultiGeometryFeature* feature = node->AsFeature())
        return m_store->addFeature(*feature, parentId, -1);
    if (node->AsFolder())
        return m_store->AddFolder(node, parentId, -1);
    return false;
}

// Stops at the first node that fails. Nothing here takes back the nodes appended before it, so
// false can mean that part of the list was stored.
bool KaLayerDataProvider::appendNodes(QList<KaNode*> nodes, qint64 parentId)
{
    for (KaNode* node : nodes) {
        if (!appendNode(node, parentId))
            return false;
    }
    return true;
}

bool KaLayerDataProvider::insertNode(KaNode* node, qint64 parentId, qint64 index)
{
    if (!m_store || !node || (parentId != -1 && !m_store->isFolder(parentId)))
        return false;
    const bool mixed = isMixedLayer();
    if (KaMultiGeometryFeature* feature = node->AsFeature()) {
        // A row's kind is the WKB type of its geometry.
        if (!mixed && KaWkbTypes::Type(feature->GetFeatureType()) != wkbType())
            return false;
        return m_store->addFeature(*feature, parentId, index);
    }
    // A single-geometry layer has no place for a folder, yet the answer is true although nothing
    // is written. copySubtree counts on this: it carries on with the folder's children and puts
    // their features straight into the layer.
    if (node->AsFolder())
        return mixed ? m_store->AddFolder(node, parentId, index) : true;
    return false;
}

bool KaLayerDataProvider::insertNodes(QList<KaNode*> nodes, qint64 parentId, qint64 index)
{
    for (KaNode* node : nodes) {
        if (!insertNode(node, parentId, index))
            return false;
        // Moving the index on keeps the list's order: three nodes inserted at 2 go to 2, 3 and 4.
        // A negative index names no position and is passed on unchanged.
        if (index >= 0)
            ++index;
    }
    return true;
}

// Stores a copy and leaves the caller's feature untouched, so the new id is not reported. The
// overload for a non-const feature reports it.
bool KaLayerDataProvider::insertFeature(const KaFeature& feature, qint64 parentId, qint64 index)
{
    if (!m_store)
        return false;
    KaMultiGeometryFeature copy(feature);
    return m_store->addFeature(copy, parentId, index);
}

bool KaLayerDataProvider::insertFeature(KaFeature& feature, qint64 parentId, qint64 index)
{
    KaMultiGeometryFeature copy(static_cast<const KaFeature&>(feature));
    const bool ok = m_store && m_store->addFeature(copy, parentId, index);
    // The id given by the store is on the copy and has to be carried back. After a failure the
    // feature loses its former id and gets KA_NULL_FID, so it cannot be mistaken for a stored one.
    feature.setFID(ok ? copy.FID() : KA_NULL_FID);
    return ok;
}

bool KaLayerDataProvider::removeNode(KaNode* node)
{
    if (!m_store || !node)
        return false;
    // A folder goes through deleteFolder so that its contents are removed with it; deleting just
    // its row would leave children with no parent.
    if (KaFolder* folder = node->AsFolder())
        return deleteFolder(folder->FolderId());
    if (KaMultiGeometryFeature* feature = node->AsFeature())
        return deleteFeatures({feature->FID()});
    return false;
}

bool KaLayerDataProvider::removeNode(qint64 id)
{
    // Negative ids name no row. In particular -1, the top level, cannot be removed this way.
    if (!m_store || id < 0)
        return false;
    if (m_store->isFolder(id))
        return deleteFolder(id);
    if (m_store->isFeature(id))
        return deleteFeatures({id});
    return false;
}

bool KaLayerDataProvider::removeNode(qint64 index, qint64 parentId)
{
    if (!m_store)
        return false;
    const qint64 id = m_store->findNode(index, parentId);
    return id != -1 && removeNode(id);
}

// Removes count neighbouring nodes from a position under one parent, with everything below those
// that are folders.
bool KaLayerDataProvider::removesNode(qint64 index, qint64 count, qint64 parentId)
{
    if (!m_store)
        return false;
    const QList<qint64> ids = m_store->findNodes(index, count, parentId);
    if (ids.isEmpty())
        return false;
    // The ids are gathered first and deleted in one call, since a deletion in between would shift
    // the positions. With folder 5 holding 6 and 7, next to feature 8, the set is 5, 6, 7 and 8.
    QSet<qint64> all;
    for (qint64 id : ids) {
        if (m_store->isFolder(id)) {
            for (qint64 child : m_store->allChildrenId(id))
                all.insert(child);
        }
        all.insert(id);
    }
    return m_store->deleteFeatures(all);
}

bool KaLayerDataProvider::deleteFolder(qint64 id)
{
    if (!m_store || !m_store->isFolder(id))
        return false;
    // allChildrenId leaves out the folder itself, so its id is added below. deleteFeatures takes
    // folder ids as well as feature ids.
    const QList<qint64> children = m_store->allChildrenId(id);
    QSet<qint64> all(children.cbegin(), children.cend());
    all.insert(id);
    return m_store->deleteFeatures(all);
}

bool KaLayerDataProvider::changeFolderName(qint64 id, const QString& name)
{
    return m_store && m_store->changeFolderName(id, name);
}

bool KaLayerDataProvider::changeSameFolderNodePos(KaNode*, KaNode*)
{
    // Positions are changed with changeNodeIndex and the move operations.
    return false;
}

bool KaLayerDataProvider::changeNodeIndex(const QList<qint64>& ids, qint64 parentId, qint64 beforeId)
{
    // The id -1 is the top level and cannot itself be moved. Layers that are not mixed have no
    // order to change here, so the move functions answer false for them too.
    if (!m_store || ids.isEmpty() || !isMixedLayer() || ids.contains(-1))
        return false;
    return m_store->changeNodeIndex(ids, parentId, beforeId);
}

bool KaLayerDataProvider::moveNode(qint64 id, qint64 index, qint64 parentId)
{
    if (!m_store)
        return false;
    // The index is turned into the id of the node standing there before the move: if 13 stands at
    // the wanted index, 13 is passed as beforeId. Where no node stands there, beforeId is -1.
    return changeNodeIndex({id}, parentId, m_store->findNode(index, parentId));
}

bool KaLayerDataProvider::moveNodes(QList<qint64> ids, qint64 index, qint64 parentId)
{
    if (!m_store)
        return false;
    return changeNodeIndex(ids, parentId, m_store->findNode(index, parentId));
}

bool KaLayerDataProvider::moveNodes(qint64 fromParentId, qint64 fromIndex, qint64 count, qint64 toParentId,
                                    qint64 toIndex)
{
    if (!m_store)
        return false;
    // Both positions are resolved to ids before anything moves, so the shift caused by the move
    // cannot affect which nodes are taken.
    const QList<qint64> ids = m_store->findNodes(fromIndex, count, fromParentId);
    if (ids.isEmpty())
        return false;
    return changeNodeIndex(ids, toParentId, m_store->findNode(toIndex, toParentId));
}

// ---------------------------------------------------------------------------
// Copying

// Whether id is the folder itself or lies somewhere below it.
bool KaLayerDataProvider::nodeIsFolderOrBelow(qint64 folderId, qint64 id)
{
    // With -1 as the folder the whole layer is meant, and every id lies in it.
    if (folderId == -1 || id == folderId)
        return true;
    // The top level lies below no folder, so copying a folder to the top level of its own layer is
    // allowed.
    if (id == -1 || !m_store)
        return false;
    // A folder is on the path of whatever lies below it: if the path of 9 contains 5, then 9 is
    // inside folder 5.
    return m_store->featurePath(id).contains(folderId);
}

// Copies a node with everything below it, or the whole layer for -1, to a place in target, which
// may be this provider. Answers the new id, or -1.
qint64 KaLayerDataProvider::copy(qint64 id, KaLayerDataProvider* target, qint64 parentId, int index)
{
    if (!target || !m_store)
        return -1;
    // A subtree copied into itself would keep finding its own copy.
    if (target == this && isMixedLayer() && (id == -1 || m_store->isFolder(id)) && nodeIsFolderOrBelow(id, parentId))
        return -1;
    // One transaction of the target for the whole subtree: a folder arrives
    // whole or not at all, also when the process dies meanwhile, and its
    // features do not each wait for the disk.
    // The rows read here are written into another file: like a write, the
    // read looks at this one first. Reads look only now and then, and one
    // right after another program replaced the file would take another
    // feature's row (or the old file's) for the one shown.
    if (target != this && m_store->fileReplaced())
        return -1;
    KaLayerSpatialiteDB* targetStore = target->GetSpatialiteDb();
    if (!targetStore)
        return copySubtree(id, target, parentId, index);
    // A folder copied into a single-geometry layer writes its features of
    // that kind and answers -1 itself: what was written stays.
    qint64 answer = -1;
    // The function answers true whatever copySubtree returned, so an answer of -1 does not by
    // itself undo the rows written.
    const bool stored = targetStore->inOneTransaction([&]() {
        answer = copySubtree(id, target, parentId, index);
        return true;
    });
    // If the transaction was not stored, the id in answer belongs to a row that does not exist, so
    // it must not reach the caller.
    return stored ? answer : -1;
}

// Copies one node, then calls itself for the children with the new id as their parent. It needs a
// target and a store, which copy has checked, and does not open a transaction itself.
qint64 KaLayerDataProvider::copySubtree(qint64 id, KaLayerDataProvider* target, qint64 parentId, int index)
{
    qint64 answer = -1;
    const bool targetMixed = target->isMixedLayer();
    // In a single-geometry layer just the layer as a whole has children; a feature there has none
    // to list.
    const bool descend = isMixedLayer() || id == -1;
    // Listed before anything is written, so nothing copied is copied again.
    const QList<qint64> children = descend ? m_store->childIds(id) : QList<qint64>();
    if (id != -1) {
        KaNode* node = findNode(id);
        if (!node)
            return -1;
        KaMultiGeometryFeature* feature = node->AsFeature();
        // Read before the fields are overwritten below, because symbolStyle and labelStyle need
        // the source's keys after the insert.
        const qint64 styleId = feature ? feature->attribute(QStringLiteral("ka_symbol")).toLongLong() : -1;
        const qint64 labelId = feature ? feature->attribute(QStringLiteral("ka_label")).toLongLong() : -1;
        // A feature of a mixed layer without a label row (another program's,
        // or an older file's) arrives without one; a single-geometry layer's
        // features all carry the layer's label.
        const bool hasLabel = feature && (!isMixedLayer() || !feature->attribute(QStringLiteral("ka_label")).isNull());
        if (feature && target != this) {
            // Style and label ids are keys of this file, not of the target.
            const bool hasStyle = !feature->attribute(QStringLiteral("ka_symbol")).isNull();
            // A mixed target gets an empty key for now, as its style row is added once the feature
            // has an id. A single-geometry target gives the feature its own default key, unless
            // the source feature had no style.
            feature->setField(QStringLiteral("ka_symbol"),
                              targetMixed || !target->GetSpatialiteDb() || !hasStyle
                                  ? QVariant()
                                  : QVariant(target->GetSpatialiteDb()->defaultSymbolStyleKeyId()));
            // The label follows the same pattern, except that a single-geometry target gives its
            // label key even to a feature that had none.
            feature->setField(QStringLiteral("ka_label"),
                              targetMixed || !target->GetSpatialiteDb()
                                  ? QVariant()
                                  : QVariant(target->GetSpatialiteDb()->defaultLabelStyleKeyId()));
        }
        if (target->insertNode(node, parentId, index)) {
            if (feature) {
                answer = feature->FID();
                // Within the same provider the copied keys still name the right rows, so no style
                // or label is added.
                if (targetMixed && target != this) {
                    // addSymbolStyle would otherwise send sigFeatureSymbolChanged once per copied
                    // feature. The earlier state is put back afterwards instead of plain false, so
                    // a target that was already blocked stays blocked.
                    const bool blocked = target->blockSignals(true);
                    target->addSymbolStyle(symbolStyle(styleId), {answer});
                    if (hasLabel)
                        target->addLabelStyle(labelStyle(labelId), {answer});
                    target->blockSignals(blocked);
                }
            } else if (KaFolder* folder = node->AsFolder()) {
                // The folder's new id becomes the parent of the children copied below. In a
                // single-geometry target it stays -1, which puts the features of nested folders
                // side by side in the layer.
                if (targetMixed)
                    answer = folder->FolderId();
            }
        }
        // findNode built this node for the copy alone, and the target has stored its data by now.
        delete node;
    } else if (targetMixed) {
        // A whole layer copied into a mixed one arrives as a folder named after the layer, and its
        // nodes go inside. A single-geometry target gets no such folder.
        KaLayerSpatialiteDB* targetStore = target->GetSpatialiteDb();
        KaFolder folder;
        folder.SetName(layerName());
        folder.setFolderParentId(parentId);
        if (!targetStore || !targetStore->AddFolder(&folder, parentId, -1))
            return -1;
        answer = folder.FolderId();
    }
    int i = 0;
    // The children are numbered from 0 in the order listed, so three of them ask for positions 0,
    // 1 and 2. Their answers are not looked at: one child that cannot be copied does not stop the
    // others.
    for (qint64 child : children)
        copySubtree(child, target, answer, i++);
    return answer;
}
