#pragma once

#include "KaCommand.h"

// One history entry for moving several features: its children are
// KaMapMoveFeatureCommands, redone in order and undone in reverse.
class KACOREMODULE_EXPORT KaMapBatchMoveFeatureCommand : public KaCommand
{
public:
    explicit KaMapBatchMoveFeatureCommand(QUndoCommand* parent = nullptr);
    ~KaMapBatchMoveFeatureCommand() override;

    QIcon icon() const override;

private:
    QIcon m_icon;
};
