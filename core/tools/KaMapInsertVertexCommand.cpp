/*
 * Adds one vertex to a feature as an undoable step. Redo reads the geometry afresh from the layer
 * and writes back an altered copy, so other changes made to the feature in between are kept. Undo
 * stores no geometry: it removes the vertex by its number, which holds only while the numbering is
 * as redo left it.
 */
#include "KaMapInsertVertexCommand.h"

#include "KaGeometry.h"
#include "KaMapEditCommand_p.h"

#include <memory>

KaMapInsertVertexCommand::KaMapInsertVertexCommand(KaVectorLayer* layer, qint64 fid, int vertex,
                                                   const KaPoint& position, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_position(position)
    , m_fid(fid)
    , m_vertex(vertex)
    , m_layer(layer)
{
    setText(tr("added vertex"));
}

KaMapInsertVertexCommand::~KaMapInsertVertexCommand() = default;

void KaMapInsertVertexCommand::redoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canRedo(text(), m_fid))
        return;
    KaVectorLayer* layer = m_layer.data();
    std::unique_ptr<KaGeometry> copy(layer ? layer->geometry(m_fid) : nullptr);
    KaVertexId id;
    // Fails when the layer or feature is gone or the feature no longer has a vertex of this
    // number.
    if (!copy || !copy->vertexIdFromIndex(m_vertex, id)) {
        state.redone(this, false, nullptr);
        return;
    }
    // The new vertex takes the place after the given one: with m_vertex 3 it becomes number 4, the
    // one undo removes as m_vertex + 1.
    ++id.vertex;
    if (!copy->insertVertex(id, m_position)) {
        state.redone(this, false, nullptr);
        return;
    }
    bool refused = false;
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Insert vertex"),
        [&]() { return layer->changeGeometry(m_fid, copy.get(), false); }, &refused);
    state.redone(this, ok, refused ? layer : nullptr);
}

void KaMapInsertVertexCommand::undoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canUndo(text(), m_fid))
        return;
    KaVectorLayer* layer = m_layer.data();
    bool refused = false;
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Undo Insert vertex"),
        [&]() { return layer->removeVertex(m_fid, m_vertex + 1) == KaMapping::Success; }, &refused);
    state.undone(this, ok, refused ? layer : nullptr);
}

QIcon KaMapInsertVertexCommand::icon() const
{
    return m_icon;
}
