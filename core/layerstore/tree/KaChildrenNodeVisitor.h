#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaNodeVisitor.h"

#include <QHash>
#include <QMap>
#include <QVector>

// Collects the nodes it is applied to, up to the traversal number, and the
// features among them by feature id. With the descend flag clear, a folder's
// walk with it yields exactly the folder's direct children in order.
class KACOREMODULE_EXPORT KaChildrenNodeVisitor : public KaNodeVisitor
{
public:
    KaChildrenNodeVisitor();
    ~KaChildrenNodeVisitor() override;

    // Empties the results and lifts the limit.
    void Reset() override;
    void Apply(KaNode* node) override;
    using KaNodeVisitor::Apply;

    bool descend() const { return m_descend; }
    void setDescend(bool descend) { m_descend = descend; }
    int count() const { return m_count; }
    const QVector<KaNode*>& nodes() const { return m_nodes; }
    const QHash<qint64, KaNode*>& features() const { return m_features; }

private:
    bool m_descend = false;
    int m_count = 0;
    QVector<KaNode*> m_nodes;
    QHash<qint64, KaNode*> m_features;
};

// The folder's children with the pending nodes whose parent is the folder
// merged in, each after its previous or before its next sibling hint; at most
// count entries, none for count 0 or less. The pending nodes stay the caller's.
KACOREMODULE_EXPORT QVector<KaNode*> collectChildNodes(const QMap<qint64, KaNode*>& pending, KaFolder* folder,
                                                       qint64 count);
