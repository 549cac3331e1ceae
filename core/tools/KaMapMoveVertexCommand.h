#pragma once

#include "KaCommand.h"
#include "KaPoint.h"

#include <QPointer>

class KaVectorLayer;

// Moves one vertex of a feature (layer coordinates); undo moves it back.
// The layer is borrowed and held weakly.
class KACOREMODULE_EXPORT KaMapMoveVertexCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapMoveVertexCommand)
public:
    KaMapMoveVertexCommand(KaVectorLayer* layer, qint64 fid, int vertex, const KaPoint& newPosition,
                           const KaPoint& oldPosition, QUndoCommand* parent = nullptr);
    ~KaMapMoveVertexCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    QIcon m_icon;
    KaPoint m_newPosition;
    KaPoint m_oldPosition;
    qint64 m_fid;
    int m_vertex;
    QPointer<KaVectorLayer> m_layer;
    bool m_done = false;
    bool m_first = true;
};
