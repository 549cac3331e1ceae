#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaRectangle.h"
#include "KaReferenced.h"

#include <QString>

class KaFolder;
class KaMultiGeometryFeature;
class KaNodeVisitor;

// A node of a mixed layer's feature tree: a folder or a feature. The object id
// is a process-unique identity in memory, never a file key. A node belongs to
// at most one folder, which deletes it; parent and sibling pointers never own.
// The sibling pointers are insertion hints for a provider's addNode, not links.
class KACOREMODULE_EXPORT KaNode : public KaReferenced
{
public:
    enum E_NODE_TYPE
    {
        E_NODE_FEATURE = 0,
        E_NODE_FOLDER = 1
    };

    // 1 keeps the identity (object id and sibling hints); anything else gives
    // the copy a new identity.
    enum E_COPY_OPTIONS : int
    {
        E_COPY_NEW_IDENTITY = 0,
        E_COPY_IDENTITY = 1
    };

    KaNode();
    KaNode(const KaNode& other, const E_COPY_OPTIONS& options = E_COPY_NEW_IDENTITY);
    // Name and description stay.
    KaNode& operator=(const KaNode& other);
    ~KaNode() override;

    bool operator==(const KaNode& other) const;
    bool operator!=(const KaNode& other) const { return !(*this == other); }

    qint64 ObjectId() const { return m_objectId; }
    QString GetName() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    QString GetDescription() const { return m_description; }
    void SetDescription(const QString& description) { m_description = description; }
    uint GetNodeMask() const { return m_nodeMask; }
    void SetNodeMask(uint mask) { m_nodeMask = mask; }
    KaFolder* GetParent() { return m_parent; }
    const KaFolder* GetParent() const { return m_parent; }
    void SetParent(KaFolder* parent) { m_parent = parent; }
    KaNode* GetPreSiblingNode() const { return m_preSibling; }
    void SetPreSiblingNode(KaNode* node) { m_preSibling = node; }
    KaNode* GetNextSiblingNode() const { return m_nextSibling; }
    void SetNextSiblingNode(KaNode* node) { m_nextSibling = node; }
    // Clears both sibling hints.
    void Reset();

    // The extent of this node and everything below it, cached until
    // DirtyBound marks it stale.
    const KaRectangle& GetBound() const;
    KaRectangle GetInitialBound() const { return m_initialBound; }
    void SetInitialBound(const KaRectangle& bound);
    // Marks this node and its ancestors stale, up to the first one that
    // already is.
    void DirtyBound();

    virtual E_COPY_OPTIONS CloneType() const = 0;
    virtual KaNode* Clone(const E_COPY_OPTIONS& options) const = 0;
    virtual E_NODE_TYPE NodeType() const = 0;
    virtual KaFolder* AsFolder() { return nullptr; }
    virtual KaMultiGeometryFeature* AsFeature() { return nullptr; }
    virtual KaRectangle ComputeExtent() const { return KaRectangle(); }

protected:
    virtual void Accept(KaNodeVisitor& visitor);
    virtual void Ascend(KaNodeVisitor& visitor);
    virtual void Traverse(KaNodeVisitor& visitor);

    // Folders cache the union of their children here while computing it.
    void storeBound(const KaRectangle& bound) const { m_bound = bound; }
    bool isBoundValid() const { return m_boundValid; }

private:
    friend class KaFolder;
    friend class KaNodeVisitor;

    qint64 m_objectId = 0;
    QString m_name;
    QString m_description;
    uint m_nodeMask = 0xFFFFFFFFu;
    KaRectangle m_initialBound;
    mutable KaRectangle m_bound;
    mutable bool m_boundValid = false;
    KaFolder* m_parent = nullptr;
    KaNode* m_preSibling = nullptr;
    KaNode* m_nextSibling = nullptr;
};
