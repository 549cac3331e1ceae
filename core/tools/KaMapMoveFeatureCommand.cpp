#include "KaMapMoveFeatureCommand.h"

#include "KaGeometry.h"
#include "KaMapEditCommand_p.h"

#include <QTransform>

#include <memory>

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

bool KaMapMoveFeatureCommand::translate(const KaVector& offset, const QString& macroName)
{
    KaVectorLayer* layer = m_layer.data();
    std::unique_ptr<KaGeometry> copy(layer ? layer->geometry(m_fid) : nullptr);
    if (!copy)
        return false;
    // z and m stay: scale 1, shift 0.
    copy->transform(QTransform::fromTranslate(offset.x(), offset.y()), 1.0, 0.0, 1.0, 0.0);
    return kaedit::runInMacro(layer, m_fid, macroName, [&]() { return layer->changeGeometry(m_fid, copy.get(), false); });
}

void KaMapMoveFeatureCommand::redo()
{
    kaedit::StepState state{m_done, m_first};
    if (state.canRedo(text(), m_fid))
        state.redone(this, translate(m_forward, QStringLiteral("Moved Feature")));
}

void KaMapMoveFeatureCommand::undo()
{
    kaedit::StepState state{m_done, m_first};
    if (state.canUndo(text(), m_fid))
        state.undone(translate(m_backward, QStringLiteral("Undo Moved Feature")));
}

QIcon KaMapMoveFeatureCommand::icon() const
{
    return m_icon;
}
