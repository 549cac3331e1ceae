#pragma once

#include "KaCommand.h"
#include "KaPoint.h"
#include "KaVertexId.h"

#include <QPointer>

class KaVectorLayer;

// Deletes one vertex; undo puts the stored position back at the stored
// vertex id (part, ring, vertex). The layer is borrowed and held weakly.
class KACOREMODULE_EXPORT KaMapDeleteVertexCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapDeleteVertexCommand)
public:
    KaMapDeleteVertexCommand(KaVectorLayer* layer, qint64 fid, int vertex, const KaPoint& position,
                             QUndoCommand* parent = nullptr);
    ~KaMapDeleteVertexCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    QIcon m_icon;
    KaPoint m_position;
    qint64 m_fid;
    int m_vertex;
    KaVertexId m_vertexId;
    QPointer<KaVectorLayer> m_layer;
    bool m_done = false;
    bool m_first = true;
};
