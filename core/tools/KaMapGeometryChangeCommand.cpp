/*
 * Swaps one feature's geometry between two copies held by an undoable command. The constructor
 * reads the old geometry from the layer, so the command must be built before the layer is changed.
 * Each step asks a StepState bound to m_done and m_first whether it may run, writes one copy
 * through runInMacro() and reports the outcome, so a failed write leaves m_done as it was.
 */
#include "KaMapGeometryChangeCommand.h"

#include "KaGeometry.h"
#include "KaMapEditCommand_p.h"

KaMapGeometryChangeCommand::KaMapGeometryChangeCommand(KaVectorLayer* layer, qint64 fid, KaGeometry* geometry,
                                                       QUndoCommand* parent)
    : KaCommand(parent)
    , m_fid(fid)
    , m_icon(KaCommand::commandIcon())
    , m_newGeometry(geometry ? geometry->clone() : nullptr)
    , m_oldGeometry(layer ? layer->geometry(fid) : nullptr)
    , m_layer(layer)
{
    setText(tr("geometry changed"));
}

KaMapGeometryChangeCommand::~KaMapGeometryChangeCommand() = default;

void KaMapGeometryChangeCommand::redoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canRedo(text(), m_fid))
        return;
    KaVectorLayer* layer = m_layer.data();
    // Without both geometries the change could not be undone.
    if (!m_newGeometry || !m_oldGeometry) {
        state.redone(this, false, nullptr);
        return;
    }
    bool refused = false;
    // A layer that is gone gives null here; runInMacro() returns before it calls the lambda, so
    // the lambda needs no check.
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Geometry Change"),
        [&]() { return layer->changeGeometry(m_fid, m_newGeometry.get(), false); }, &refused);
    state.redone(this, ok, refused ? layer : nullptr);
}

void KaMapGeometryChangeCommand::undoStep()
{
    kaedit::StepState state{m_done, m_first};
    if (!state.canUndo(text(), m_fid))
        return;
    // m_oldGeometry needs no test: m_done is set only by a redo that had both geometries.
    KaVectorLayer* layer = m_layer.data();
    bool refused = false;
    const bool ok = kaedit::runInMacro(
        layer, m_fid, QStringLiteral("Geometry Change"),
        [&]() { return layer->changeGeometry(m_fid, m_oldGeometry.get(), false); }, &refused);
    state.undone(this, ok, refused ? layer : nullptr);
}

QIcon KaMapGeometryChangeCommand::icon() const
{
    return m_icon;
}
