/*
 * Removes a vertex by its index and restores it by its structural id, each as one macro on the
 * layer. The id is looked up at construction, while the vertex still exists, and redo and undo
 * both pass through a StepState that decides whether the step may run and takes in its outcome.
 */
#include "KaMapDeleteVertexCommand.h"

#include "KaGeometry.h"
#include "KaMapEditCommand_p.h"

#include <memory>

KaMapDeleteVertexCommand::KaMapDeleteVertexCommand(KaVectorLayer* layer, qint64 fid, int vertex,
                                                   const KaPoint& position, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_position(position)
    , m_fid(fid)
    , m_vertex(vertex)
    , m_vertexId(-1, -1, -1, 1)
    , m_layer(layer)
{
    setText(tr("removed vertex"));
    // Without a layer or geometry the id keeps its initial value.
    std::unique_ptr<KaGeometry> copy(layer ? layer->geometry(fid) : nullptr);
    if (copy)
        copy->vertexIdFromIndex(vertex, m_vertexId);
}

KaMapDeleteVertexCommand::~KaMapDeleteVertexCommand() = default;

void KaMapDeleteVertexCommand::redoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canRedo(text(), m_fid))
        return;
    KaVectorLayer* layer = m_layer.data();
    bool refused = false;
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Deleted vertex"),
        [&]() { return layer->removeVertex(m_fid, m_vertex) == KaMapping::Success; }, &refused);
    state.redone(this, ok, refused ? layer : nullptr);
}

void KaMapDeleteVertexCommand::undoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canUndo(text(), m_fid))
        return;
    KaVectorLayer* layer = m_layer.data();
    std::unique_ptr<KaGeometry> copy(layer ? layer->geometry(m_fid) : nullptr);
    // The vertex goes into a copy first, so a failed insertion is logged and leaves the layer
    // untouched; only a complete geometry is written back.
    if (!copy || !copy->insertVertex(m_vertexId, m_position)) {
        kaedit::logSkipped(text(), QStringLiteral("undo"), m_fid);
        return;
    }
    bool refused = false;
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Undo Deleted vertex"),
        [&]() { return layer->changeGeometry(m_fid, copy.get(), false); }, &refused);
    state.undone(this, ok, refused ? layer : nullptr);
}

QIcon KaMapDeleteVertexCommand::icon() const
{
    return m_icon;
}
