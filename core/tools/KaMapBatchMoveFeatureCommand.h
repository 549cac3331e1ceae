#pragma once

#include "KaCommand.h"

// One history entry for moving several features: its children are
// KaMapMoveFeatureCommands, redone in order and undone in reverse. The first
// redo is all or nothing: when a child cannot move its feature, the ones
// already moved go back and the entry leaves no step.
class KACOREMODULE_EXPORT KaMapBatchMoveFeatureCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapBatchMoveFeatureCommand)
public:
    explicit KaMapBatchMoveFeatureCommand(QUndoCommand* parent = nullptr);
    ~KaMapBatchMoveFeatureCommand() override;

    void redoStep() override;
    QIcon icon() const override;

private:
    QIcon m_icon;
    bool m_first = true;
};
