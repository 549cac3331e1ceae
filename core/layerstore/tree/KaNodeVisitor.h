#pragma once

#include "KaCoreModuleGlobal.h"

#include <QVector>

class KaFolder;
class KaNode;

// Walks a feature tree by double dispatch: a node's Accept calls back the
// visitor's Apply. The base visitor walks the whole subtree depth-first in
// child order, or up the parent chain; subclasses override Apply to collect.
class KACOREMODULE_EXPORT KaNodeVisitor
{
public:
    enum E_VISITOR_TYPE : int
    {
        E_VISITOR_NODE = 0
    };

    // 0 visits only the node handed in, 1 walks towards the root, any other
    // value walks into the children.
    enum E_TRAVERSE_MODE : int
    {
        E_TRAVERSE_NONE = 0,
        E_TRAVERSE_PARENTS = 1,
        E_TRAVERSE_CHILDREN = 2
    };

    KaNodeVisitor(E_TRAVERSE_MODE mode = E_TRAVERSE_NONE);
    KaNodeVisitor(E_VISITOR_TYPE type, E_TRAVERSE_MODE mode);
    // Starts with an empty path.
    KaNodeVisitor(const KaNodeVisitor& other);
    KaNodeVisitor& operator=(const KaNodeVisitor& other);
    virtual ~KaNodeVisitor();

    E_TRAVERSE_MODE getTraversalMode() const { return m_traversalMode; }
    void setTraversalMode(E_TRAVERSE_MODE mode) { m_traversalMode = mode; }
    // -1 means no limit.
    qint64 getTraversalNumber() const { return m_traversalNumber; }
    void setTraversalNumber(qint64 number) { m_traversalNumber = number; }
    E_VISITOR_TYPE getVisitorType() const { return m_visitorType; }
    void setVisitorType(E_VISITOR_TYPE type) { m_visitorType = type; }

    // The nodes being visited, topmost first.
    void PushOntoNodePath(KaNode* node);
    void PopFromNodePath();
    QVector<KaNode*> GetNodePath() const { return m_nodePath; }

    void Traverse(KaNode* node);

    virtual void Reset() {}
    virtual void Apply(KaNode* node);
    virtual void Apply(KaFolder* folder);

private:
    E_VISITOR_TYPE m_visitorType = E_VISITOR_NODE;
    qint64 m_traversalNumber = 4294967295LL;
    E_TRAVERSE_MODE m_traversalMode = E_TRAVERSE_NONE;
    QVector<KaNode*> m_nodePath;
};
