/*
 * Moves a feature by an offset, or puts back a stored geometry when the feature is just as the
 * opposite step left it. Both steps run through translate(), which prepares a changed copy, checks
 * that it stays in the valid area and writes it in the shared edit macro. It reports a refusal
 * through m_refused and m_outside, so a step resets both before the call and reads them after it.
 */
#include "KaMapMoveFeatureCommand.h"

#include "KaCore.h"
#include "KaFeatureActionController.h"
#include "KaGeometry.h"
#include "KaMapEditCommand_p.h"
#include "KaPoint.h"
#include "KaRectangle.h"
#include "KaSpatialReference.h"

#include <QTransform>

#include <memory>

namespace
{
// The same vertices at the same places, bit for bit.
bool sameCoordinates(const KaGeometry* a, const KaGeometry* b)
{
    if (a->wkbType() != b->wkbType() || a->nCoordinates() != b->nCoordinates())
        return false;
    // Comparing exactly is intended: a feature edited in between, even slightly, must take the
    // offset path, or that edit would be lost.
    for (int i = 0; i < a->nCoordinates(); ++i) {
        KaVertexId ia;
        KaVertexId ib;
        if (!a->vertexIdFromIndex(i, ia) || !b->vertexIdFromIndex(i, ib) || ia != ib)
            return false;
        const KaPoint pa = a->vertexAt(ia);
        const KaPoint pb = b->vertexAt(ib);
        if (pa.x() != pb.x() || pa.y() != pb.y() || pa.is3D() != pb.is3D() || (pa.is3D() && pa.z() != pb.z()))
            return false;
    }
    return true;
}
}

// Turns two points into opposite offsets: start (100, 50) and target (130, 40) give forward (30,
// -10) and backward (-30, 10).
KaMapMoveFeatureCommand::KaMapMoveFeatureCommand(KaVectorLayer* layer, qint64 fid, const KaPointXY& target,
                                                 const KaPointXY& start, QUndoCommand* parent)
    : KaMapMoveFeatureCommand(layer, fid, KaVector(target.x() - start.x(), target.y() - start.y()),
                              KaVector(start.x() - target.x(), start.y() - target.y()), parent)
{
}

KaMapMoveFeatureCommand::KaMapMoveFeatureCommand(KaVectorLayer* layer, qint64 fid, const KaVector& forward,
                                                 const KaVector& backward, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon(QStringLiteral(":/Resource/Command/move.svg")))
    , m_forward(forward)
    , m_backward(backward)
    , m_fid(fid)
    , m_layer(layer)
{
    setText(tr("moved feature"));
}

KaMapMoveFeatureCommand::~KaMapMoveFeatureCommand() = default;

bool KaMapMoveFeatureCommand::translate(const KaVector& offset, const QString& macroName, bool forward)
{
    KaVectorLayer* layer = m_layer.data();
    std::unique_ptr<KaGeometry> current(layer ? layer->geometry(m_fid) : nullptr);
    if (!current)
        return false;
    const KaGeometry* from = forward ? m_before.get() : m_after.get();
    const KaGeometry* to = forward ? m_after.get() : m_before.get();
    std::unique_ptr<KaGeometry> copy;
    // Arithmetic alone would not return to the start: 0.1 + 0.2 - 0.2 gives 0.10000000000000003 in
    // doubles. On the first redo both stored geometries are null, so the offset is used.
    if (from && to && sameCoordinates(current.get(), from)) {
        copy.reset(to->clone());
    } else {
        copy.reset(current->clone());
        // z and m stay: scale 1, shift 0.
        copy->transform(QTransform::fromTranslate(offset.x(), offset.y()), 1.0, 0.0, 1.0, 0.0);
        // Degrees stay within the world, as for drawn points: a feature
        // moved wholly past the date line goes a turn round; one moved
        // across it, or past a pole, stays where it was and the user is told.
        const KaSpatialReference* srs = layer->spatialReference();
        const KaRectangle box = copy->envelope();
        const bool pastPole = srs && srs->isGeographic() && (box.yMin() < -90.0 || box.yMax() > 90.0);
        // The pole test comes first, so nothing is folded when it fails: a top edge at latitude 85
        // moved by 10 reaches 95 and is refused.
        if (pastPole || !KaMapActionEdit::foldIntoWorld(layer, copy.get())) {
            KaCore::log(KaLogWarn, QStringLiteral("[Map edit]:feature %1 of layer '%2' would leave the valid area of "
                                                  "its reference system; not moved")
                                       .arg(m_fid)
                                       .arg(layer->name()));
            m_outside = pastPole ? KaMapActionEdit::OutsideValidArea : KaMapActionEdit::AcrossDateLine;
            // The editor shows the feature where it stayed.
            kaedit::refreshEditor(layer, m_fid);
            return false;
        }
    }
    // Only redo stores the pair; undo reads it. It is kept even if the write below fails: the next
    // redo then finds the feature equal to m_before and writes m_after. from and to may point at
    // the objects replaced here, so they must not be used from here on.
    if (forward) {
        m_before = std::move(current);
        m_after.reset(copy->clone());
    }
    return kaedit::runInMacro(
        layer, m_fid, macroName, [&]() { return layer->changeGeometry(m_fid, copy.get(), false); }, &m_refused);
}

void KaMapMoveFeatureCommand::redoStep()
{
    kaedit::StepState state{m_done, m_first};
    m_refused = false;
    m_outside = -1;
    if (state.canRedo(text(), m_fid)) {
        const bool ok = translate(m_forward, QStringLiteral("Moved Feature"), true);
        // A failed write or a missing layer goes through StepState; only a move out of the valid
        // area is handled below.
        if (ok || m_outside < 0) {
            state.redone(this, ok, m_refused ? m_layer.data() : nullptr);
            return;
        }
        // Refused as a write is, for its reason.
        if (m_first) {
            setObsolete(true);
            // m_layer can be used unchecked: m_outside is set only after translate() has found the
            // layer.
            firstRedoRefused(m_layer->name(), outsideReason());
        } else {
            redoRefused(m_layer->name(), outsideReason());
        }
        // This path bypasses state.redone(), so the flag is cleared by hand.
        m_first = false;
    }
}

void KaMapMoveFeatureCommand::undoStep()
{
    kaedit::StepState state{m_done, m_first};
    m_refused = false;
    m_outside = -1;
    if (state.canUndo(text(), m_fid)) {
        const bool ok = translate(m_backward, QStringLiteral("Undo Moved Feature"), false);
        // When the move back would leave the valid area, m_done stays true, since the feature is
        // still moved.
        if (ok || m_outside < 0)
            state.undone(this, ok, m_refused ? m_layer.data() : nullptr);
        else
            undoRefused(m_layer->name(), outsideReason());
    }
}

QString KaMapMoveFeatureCommand::outsideReason() const
{
    // Meaningful only while m_outside is not -1; both callers test that first.
    return KaFeatureActionController::refusalReason(static_cast<KaMapActionEdit::Refusal>(m_outside), m_layer.data());
}

QIcon KaMapMoveFeatureCommand::icon() const
{
    return m_icon;
}
