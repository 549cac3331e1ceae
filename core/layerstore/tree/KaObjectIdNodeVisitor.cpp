/*
 * Compares each node it is applied to with the wanted id and goes into the children only while
 * nothing has matched.
 */
#include "KaObjectIdNodeVisitor.h"

#include "KaNode.h"

KaObjectIdNodeVisitor::KaObjectIdNodeVisitor(qint64 objectId)
    : KaNodeVisitor(E_VISITOR_NODE, E_TRAVERSE_CHILDREN)
    , m_objectId(objectId)
{
}

KaObjectIdNodeVisitor::~KaObjectIdNodeVisitor() = default;

void KaObjectIdNodeVisitor::Reset()
{
    m_foundNodes.clear();
    m_found = false;
}

void KaObjectIdNodeVisitor::Apply(KaNode* node)
{
    // After a match the folders' loops still run on, but each further node returns here.
    if (m_found || !node)
        return;
    if (node->ObjectId() == m_objectId) {
        m_foundNodes.append(node);
        m_found = true;
        return;
    }
    KaNodeVisitor::Apply(node);
}

KaNode* findNodeByObjectId(KaNode* root, qint64 objectId)
{
    KaObjectIdNodeVisitor visitor(objectId);
    visitor.Traverse(root);
    return visitor.foundNodes().isEmpty() ? nullptr : visitor.foundNodes().first();
}
