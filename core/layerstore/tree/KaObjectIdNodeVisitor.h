#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaNodeVisitor.h"

#include <QVector>

// Looks for the node with a given object id; the first match ends the walk.
class KACOREMODULE_EXPORT KaObjectIdNodeVisitor : public KaNodeVisitor
{
public:
    explicit KaObjectIdNodeVisitor(qint64 objectId = 0);
    ~KaObjectIdNodeVisitor() override;

    void Reset() override;
    void Apply(KaNode* node) override;
    using KaNodeVisitor::Apply;

    qint64 objectId() const { return m_objectId; }
    void setObjectId(qint64 id) { m_objectId = id; }
    bool isFound() const { return m_found; }
    const QVector<KaNode*>& foundNodes() const { return m_foundNodes; }

private:
    QVector<KaNode*> m_foundNodes;
    qint64 m_objectId = 0;
    bool m_found = false;
};

// The descendant of root with the object id, depth-first in child order; the
// root itself is not compared. Null when there is none.
KACOREMODULE_EXPORT KaNode* findNodeByObjectId(KaNode* root, qint64 objectId);
