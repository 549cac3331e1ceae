#pragma once

#include "KaCommand.h"
#include "KaPoint.h"

#include <QPointer>

class KaVectorLayer;

// Inserts a vertex after the vertex with the given number (layer
// coordinates); undo removes exactly that new vertex. The layer is borrowed
// and held weakly.
class KACOREMODULE_EXPORT KaMapInsertVertexCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapInsertVertexCommand)
public:
    KaMapInsertVertexCommand(KaVectorLayer* layer, qint64 fid, int vertex, const KaPoint& position,
                             QUndoCommand* parent = nullptr);
    ~KaMapInsertVertexCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    QIcon m_icon;
    KaPoint m_position;
    qint64 m_fid;
    int m_vertex;
    QPointer<KaVectorLayer> m_layer;
    bool m_done = false;
    bool m_first = true;
};
