#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaNode.h"

#include <QVector>

// A group node: an ordered list of children that it owns and deletes. Removing
// or replacing a child hands it back to the caller undeleted. A copy of a
// folder copies the folder's own fields but takes no children, so no child
// ever sits in two lists.
class KACOREMODULE_EXPORT KaFolder : public KaNode
{
public:
    enum E_FOLDER_TYPE : int
    {
        E_FOLDER_ROOT = 0,
        E_FOLDER_FOLDER = 1,
        E_FOLDER_DOCUMENT = 2
    };

    KaFolder();
    KaFolder(const KaFolder& other);
    KaFolder(const KaFolder& other, const E_COPY_OPTIONS& options);
    // The target keeps its own children.
    KaFolder& operator=(const KaFolder& other);
    ~KaFolder() override;

    qint64 FolderId() const { return m_folderId; }
    void SetFolderId(qint64 id) { m_folderId = id; }
    E_FOLDER_TYPE FolderType() const { return m_folderType; }
    void SetFolderType(const E_FOLDER_TYPE& type) { m_folderType = type; }
    qint64 folderParentId() const { return m_folderParentId; }
    void setFolderParentId(qint64 id) { m_folderParentId = id; }

    bool ContainsNode(const KaNode* node) const;
    // -1 when the node is not a child.
    qint64 GetChildIndex(const KaNode* node) const;
    qint64 childCount() const { return m_children.size(); }
    KaNode* childAt(qint64 index) const;
    const QVector<KaNode*>& children() const { return m_children; }

    // Child-list changes, for the providers and readers that keep whole
    // trees. None checks whether the node already sits in a folder; a
    // negative index counts as beyond the end.
    bool AddChild(KaNode* node);
    bool InsertChild(qint64 index, KaNode* node);
    bool RemoveChild(KaNode* node);
    bool RemoveChild(qint64 pos, qint64 count);
    bool RemoveChildren(qint64 pos, qint64 count);
    bool ReplaceChild(KaNode* oldNode, KaNode* newNode);
    bool SetChild(qint64 index, KaNode* node);
    // Swaps two children.
    bool ChangeChildPos(KaNode* node, KaNode* other);

    E_COPY_OPTIONS CloneType() const override { return m_cloneType; }
    // A childless copy of the node part.
    KaNode* Clone(const E_COPY_OPTIONS& options) const override;
    E_NODE_TYPE NodeType() const override { return E_NODE_FOLDER; }
    KaFolder* AsFolder() override { return this; }
    KaRectangle ComputeExtent() const override;

protected:
    void Accept(KaNodeVisitor& visitor) override;
    void Traverse(KaNodeVisitor& visitor) override;

    virtual void childInserted(qint64) {}
    virtual void childRemoved(qint64, qint64) {}

private:
    QVector<KaNode*> m_children;
    E_FOLDER_TYPE m_folderType = E_FOLDER_ROOT;
    mutable E_COPY_OPTIONS m_cloneType = E_COPY_NEW_IDENTITY;
    qint64 m_folderId = -100;
    qint64 m_folderParentId = -1;
};
