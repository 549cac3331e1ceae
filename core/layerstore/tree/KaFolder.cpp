/*
 * Keeps an ordered child list in step with the parent pointers and cached bounds that depend on
 * it. Each successful change to the list ends in DirtyBound, so the next GetBound computes the
 * extent over the children again. Nodes are found by pointer through GetChildIndex, and null nodes
 * are refused, so list entries can be used unchecked. Accept and Traverse take a visitor through
 * the folder and on to its children.
 */
#include "KaFolder.h"

#include "KaNodeVisitor.h"

#include <QDebug>

KaFolder::KaFolder() = default;

KaFolder::KaFolder(const KaFolder& other)
    : KaNode(other, E_COPY_NEW_IDENTITY)
    , m_folderType(other.m_folderType)
    , m_cloneType(other.m_cloneType)
    , m_folderId(other.m_folderId)
    , m_folderParentId(other.m_folderParentId)
{
}

// Only the node part is taken over; folder type and both ids start from their defaults: root, -100
// and -1.
KaFolder::KaFolder(const KaFolder& other, const E_COPY_OPTIONS& options)
    : KaNode(other, options)
    , m_cloneType(options)
{
}

KaFolder& KaFolder::operator=(const KaFolder& other)
{
    if (this == &other)
        return *this;
    KaNode::operator=(other);
    m_folderType = other.m_folderType;
    m_cloneType = other.m_cloneType;
    m_folderId = other.m_folderId;
    m_folderParentId = other.m_folderParentId;
    return *this;
}

KaFolder::~KaFolder()
{
    // Child folders do the same in turn, so deleting the root frees the whole tree.
    qDeleteAll(m_children);
    m_children.clear();
}

bool KaFolder::ContainsNode(const KaNode* node) const
{
    return GetChildIndex(node) >= 0;
}

qint64 KaFolder::GetChildIndex(const KaNode* node) const
{
    for (int i = 0; i < m_children.size(); ++i) {
        if (m_children.at(i) == node)
            return i;
    }
    return -1;
}

KaNode* KaFolder::childAt(qint64 index) const
{
    // As unsigned, a negative index becomes huge and fails the same comparison as one past the
    // end, so the cast to int only sees values below the size.
    return quint64(index) < quint64(m_children.size()) ? m_children.at(int(index)) : nullptr;
}

bool KaFolder::AddChild(KaNode* node)
{
    if (!node)
        return false;
    m_children.append(node);
    node->SetParent(this);
    node->Reset();
    DirtyBound();
    return true;
}

bool KaFolder::InsertChild(qint64 index, KaNode* node)
{
    if (!node)
        return false;
    // With three children, 1 puts the node before the former second child, while 3 or -1 appends
    // it.
    if (index != -1 && quint64(index) < quint64(m_children.size()))
        m_children.insert(int(index), node);
    else
        m_children.append(node);
    node->SetParent(this);
    node->Reset();
    DirtyBound();
    return true;
}

bool KaFolder::RemoveChildren(qint64 pos, qint64 count)
{
    // Clamping the start leaves count alone: with five children, (-2, 2) removes the first two,
    // and (3, 4) is cut to the last two.
    if (pos < 0)
        pos = 0;
    const qint64 size = m_children.size();
    if (pos >= size || count <= 0)
        return false;
    if (pos + count > size) {
        qDebug() << "Warning: Group::removeChild(i,numChildrenToRemove) has been passed an excessive number";
        count = size - pos;
    }
    m_children.remove(int(pos), int(count));
    DirtyBound();
    return true;
}

bool KaFolder::RemoveChild(qint64 pos, qint64 count)
{
    // Stricter than RemoveChildren, which would turn a negative position into 0.
    if (quint64(pos) >= quint64(m_children.size()))
        return false;
    return RemoveChildren(pos, count);
}

bool KaFolder::RemoveChild(KaNode* node)
{
    const qint64 index = GetChildIndex(node);
    if (index < 0)
        return false;
    node->Reset();
    node->SetParent(nullptr);
    return RemoveChildren(index, 1);
}

bool KaFolder::ReplaceChild(KaNode* oldNode, KaNode* newNode)
{
    if (!newNode || oldNode == newNode)
        return false;
    const qint64 index = GetChildIndex(oldNode);
    if (index < 0)
        return false;
    m_children[int(index)] = newNode;
    newNode->SetParent(this);
    DirtyBound();
    return true;
}

bool KaFolder::SetChild(qint64 index, KaNode* node)
{
    if (quint64(index) >= quint64(m_children.size()) || !node)
        return false;
    m_children[int(index)] = node;
    node->SetParent(this);
    DirtyBound();
    return true;
}

bool KaFolder::ChangeChildPos(KaNode* node, KaNode* other)
{
    const qint64 first = GetChildIndex(node);
    const qint64 second = GetChildIndex(other);
    if (first < 0 || second < 0)
        return false;
    // Both positions are known before either write; a search for other after the first write could
    // find the slot just filled.
    m_children[int(first)] = other;
    m_children[int(second)] = node;
    node->SetParent(this);
    other->SetParent(this);
    DirtyBound();
    return true;
}

KaNode* KaFolder::Clone(const E_COPY_OPTIONS& options) const
{
    m_cloneType = options;
    return new KaFolder(*this, options);
}

KaRectangle KaFolder::ComputeExtent() const
{
    if (m_children.isEmpty())
        return KaRectangle();
    if (isBoundValid())
        return GetBound();
    // Each child's cached bound is brought up to date as well, so a valid
    // folder bound always sits on valid child bounds; DirtyBound relies on
    // that when it stops at the first stale node.
    KaRectangle extent;
    for (const KaNode* child : m_children)
        extent.combine(child->GetBound());
    storeBound(extent);
    return extent;
}

void KaFolder::Accept(KaNodeVisitor& visitor)
{
    visitor.PushOntoNodePath(this);
    // The static type of this selects Apply(KaFolder*), which KaNode::Accept would not; visitors
    // that treat folders apart depend on this override.
    visitor.Apply(this);
    visitor.PopFromNodePath();
}

void KaFolder::Traverse(KaNodeVisitor& visitor)
{
    // A copy: a visitor may not change the list, but a stale iterator must
    // not crash if a caller does.
    const QVector<KaNode*> children = m_children;
    for (KaNode* child : children)
        static_cast<KaNode*>(child)->Accept(visitor);
}
