/*
 * Sets one vertex to a stored new position on redo and to a stored old one on undo. Absolute
 * positions are written, not offsets, so going back and forth adds no rounding. Both steps pass
 * through StepState, which blocks a step out of turn, and runInMacro(), which keeps or discards
 * the edit.
 */
#include "KaMapMoveVertexCommand.h"

#include "KaMapEditCommand_p.h"

KaMapMoveVertexCommand::KaMapMoveVertexCommand(KaVectorLayer* layer, qint64 fid, int vertex, const KaPoint& newPosition,
                                               const KaPoint& oldPosition, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon(QStringLiteral(":/Resource/Command/move.svg")))
    , m_newPosition(newPosition)
    , m_oldPosition(oldPosition)
    , m_fid(fid)
    , m_vertex(vertex)
    , m_layer(layer)
{
    setText(tr("moved vertex"));
}

KaMapMoveVertexCommand::~KaMapMoveVertexCommand() = default;

void KaMapMoveVertexCommand::redoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canRedo(text(), m_fid))
        return;
    KaVectorLayer* layer = m_layer.data();
    bool refused = false;
    // The lambda uses layer unchecked because runInMacro() never calls it for a null layer.
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Moved vertex"),
        [&]() { return layer->moveVertex(m_newPosition, m_fid, m_vertex); }, &refused);
    state.redone(this, ok, refused ? layer : nullptr);
}

void KaMapMoveVertexCommand::undoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canUndo(text(), m_fid))
        return;
    // m_vertex must still name the same vertex, as it is the only link to it.
    KaVectorLayer* layer = m_layer.data();
    bool refused = false;
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Undo Moved vertex"),
        [&]() { return layer->moveVertex(m_oldPosition, m_fid, m_vertex); }, &refused);
    state.undone(this, ok, refused ? layer : nullptr);
}

QIcon KaMapMoveVertexCommand::icon() const
{
    return m_icon;
}
