/*
 * Gives tree nodes their identity, their parent link and a bound that is computed on demand.
 * GetBound fills the cache through the virtual ComputeExtent, and DirtyBound invalidates it
 * upwards along the parents. Accept, Ascend and Traverse are the node's side of a visitor walk.
 */
#include "KaNode.h"

#include "KaFolder.h"
#include "KaNodeVisitor.h"

KaNode::KaNode()
    : m_objectId(constructionNumber())
{
}

// KaReferenced must be default-constructed here: its copy constructor counts nothing, which would
// give each new identity the object id 0.
KaNode::KaNode(const KaNode& other, const E_COPY_OPTIONS& options)
    : KaReferenced()
    , m_objectId(constructionNumber())
    , m_nodeMask(other.m_nodeMask)
    , m_initialBound(other.m_initialBound)
    , m_bound(other.m_bound)
    , m_boundValid(other.m_boundValid)
    , m_parent(other.m_parent)
{
    if (options == E_COPY_IDENTITY) {
        m_objectId = other.m_objectId;
        m_preSibling = other.m_preSibling;
        m_nextSibling = other.m_nextSibling;
    }
}

KaNode& KaNode::operator=(const KaNode& other)
{
    if (this == &other)
        return *this;
    m_objectId = other.m_objectId;
    m_nodeMask = other.m_nodeMask;
    m_initialBound = other.m_initialBound;
    m_bound = other.m_bound;
    m_boundValid = other.m_boundValid;
    m_parent = other.m_parent;
    m_preSibling = other.m_preSibling;
    m_nextSibling = other.m_nextSibling;
    return *this;
}

KaNode::~KaNode() = default;

bool KaNode::operator==(const KaNode& other) const
{
    return m_objectId == other.m_objectId && m_name == other.m_name && m_description == other.m_description
           && m_nodeMask == other.m_nodeMask && m_initialBound == other.m_initialBound && m_bound == other.m_bound
           && m_boundValid == other.m_boundValid && m_parent == other.m_parent && m_preSibling == other.m_preSibling
           && m_nextSibling == other.m_nextSibling;
}

void KaNode::Reset()
{
    m_preSibling = nullptr;
    m_nextSibling = nullptr;
}

const KaRectangle& KaNode::GetBound() const
{
    if (m_boundValid)
        return m_bound;
    m_bound = m_initialBound;
    // The valid flag goes up only after this call, because KaFolder::ComputeExtent hands back the
    // cached bound once it is set.
    const KaRectangle extent = ComputeExtent();
    m_bound.combine(extent);
    m_boundValid = true;
    return m_bound;
}

void KaNode::SetInitialBound(const KaRectangle& bound)
{
    m_initialBound = bound;
    DirtyBound();
}

void KaNode::DirtyBound()
{
    KaNode* node = this;
    // From a feature in a folder under the root, all valid, three flags are cleared; a second call
    // stops at once.
    while (node && node->m_boundValid) {
        node->m_boundValid = false;
        node = node->m_parent;
    }
}

void KaNode::Accept(KaNodeVisitor& visitor)
{
    visitor.PushOntoNodePath(this);
    visitor.Apply(this);
    visitor.PopFromNodePath();
}

void KaNode::Ascend(KaNodeVisitor& visitor)
{
    // Called through KaNode, as KaFolder::Accept is protected and closed to this class; the
    // virtual call still runs it.
    if (m_parent)
        static_cast<KaNode*>(m_parent)->Accept(visitor);
}

void KaNode::Traverse(KaNodeVisitor&)
{
}
