/*
 * Collects a folder's children, and merges in nodes the provider has not stored yet. The visitor
 * gathers nodes up to an optional limit; collectChildNodes runs it without one and then places
 * pending nodes beside their siblings.
 */
#include "KaChildrenNodeVisitor.h"

#include "KaFeature.h"
#include "KaFolder.h"
#include "KaMultiGeometryFeature.h"

KaChildrenNodeVisitor::KaChildrenNodeVisitor()
    : KaNodeVisitor(E_VISITOR_NODE, E_TRAVERSE_CHILDREN)
{
}

KaChildrenNodeVisitor::~KaChildrenNodeVisitor() = default;

void KaChildrenNodeVisitor::Reset()
{
    m_nodes.clear();
    m_features.clear();
    m_count = 0;
    setTraversalNumber(-1);
    m_descend = false;
}

void KaChildrenNodeVisitor::Apply(KaNode* node)
{
    if (!node)
        return;
    // A limit of -1 means unlimited, and m_count then stays at 0; a limit of 0 accepts nothing.
    const qint64 limit = getTraversalNumber();
    if (limit != -1 && limit == m_count)
        return;
    m_nodes.append(node);
    if (KaMultiGeometryFeature* feature = node->AsFeature())
        m_features.insert(feature->FID(), node);
    if (limit != -1)
        ++m_count;
    if (m_descend)
        KaNodeVisitor::Apply(node);
}

QVector<KaNode*> collectChildNodes(const QMap<qint64, KaNode*>& pending, KaFolder* folder, qint64 count)
{
    QVector<KaNode*> result;
    if (count <= 0 || !folder)
        return result;

    KaChildrenNodeVisitor visitor;
    // No limit here, because count applies to the merged list and not to the stored children
    // alone.
    visitor.setTraversalNumber(-1);
    visitor.Traverse(folder);
    QVector<KaNode*> working = visitor.nodes();

    QVector<KaNode*> mine;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it.value() && it.value()->GetParent() == folder)
            mine.append(it.value());
    }
    if (working.isEmpty())
        return mine;

    qint64 placed = 0;
    for (KaNode* node : mine) {
        if (placed >= count)
            break;
        // Stored A, B and a pending X whose previous sibling is A become A, X, B; with a count of
        // 2 the result is A, X. A sibling not in the list sends the node to the end.
        if (KaNode* previous = node->GetPreSiblingNode()) {
            const int at = working.indexOf(previous);
            if (at >= 0)
                working.insert(at + 1, node);
            else
                working.append(node);
        } else if (KaNode* next = node->GetNextSiblingNode()) {
            const int at = working.indexOf(next);
            if (at >= 0)
                working.insert(at, node);
            else
                working.append(node);
        } else {
            // A pending node with no sibling on either side has no known position and is left out.
            continue;
        }
        ++placed;
    }
    return working.mid(0, int(qMin<qint64>(count, working.size())));
}
