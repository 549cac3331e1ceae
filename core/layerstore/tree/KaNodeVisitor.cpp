/*
 * Drives a walk by recursion: Traverse hands the visitor to a node, the nodes reached from there
 * call Apply through Accept, and the base Apply calls Traverse again. An override of Apply that
 * does not call the base therefore goes no further from that node. The node path grows and shrinks
 * with the recursion.
 */
#include "KaNodeVisitor.h"

#include "KaFolder.h"
#include "KaNode.h"

KaNodeVisitor::KaNodeVisitor(E_TRAVERSE_MODE mode)
    : m_traversalMode(mode)
{
}

KaNodeVisitor::KaNodeVisitor(E_VISITOR_TYPE type, E_TRAVERSE_MODE mode)
    : m_visitorType(type)
    , m_traversalMode(mode)
{
}

KaNodeVisitor::KaNodeVisitor(const KaNodeVisitor& other)
    : m_visitorType(other.m_visitorType)
    , m_traversalNumber(other.m_traversalNumber)
    , m_traversalMode(other.m_traversalMode)
{
}

KaNodeVisitor& KaNodeVisitor::operator=(const KaNodeVisitor& other)
{
    m_visitorType = other.m_visitorType;
    m_traversalNumber = other.m_traversalNumber;
    m_traversalMode = other.m_traversalMode;
    m_nodePath = other.m_nodePath;
    return *this;
}

KaNodeVisitor::~KaNodeVisitor() = default;

void KaNodeVisitor::PushOntoNodePath(KaNode* node)
{
    // Climbing meets the feature first, then its folder, then the root; prepending still gives
    // root, folder, feature. The mode must not change before the matching pop, or the wrong end is
    // removed.
    if (m_traversalMode == E_TRAVERSE_PARENTS)
        m_nodePath.prepend(node);
    else
        m_nodePath.append(node);
}

void KaNodeVisitor::PopFromNodePath()
{
    if (m_nodePath.isEmpty())
        return;
    if (m_traversalMode == E_TRAVERSE_PARENTS)
        m_nodePath.removeFirst();
    else
        m_nodePath.removeLast();
}

void KaNodeVisitor::Traverse(KaNode* node)
{
    if (!node)
        return;
    if (m_traversalMode == E_TRAVERSE_PARENTS)
        node->Ascend(*this);
    else if (m_traversalMode != E_TRAVERSE_NONE)
        node->Traverse(*this);
}

void KaNodeVisitor::Apply(KaNode* node)
{
    Traverse(node);
}

void KaNodeVisitor::Apply(KaFolder* folder)
{
    // Without the cast this overload would call itself without end.
    Apply(static_cast<KaNode*>(folder));
}
