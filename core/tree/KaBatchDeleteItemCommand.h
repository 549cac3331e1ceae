#pragma once

#include "KaCommand.h"

// Groups the removals of one multi-selection delete into one undo step; the
// work is done by its child commands.
class KACOREMODULE_EXPORT KaBatchDeleteItemCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaBatchDeleteItemCommand)
public:
    explicit KaBatchDeleteItemCommand(QUndoCommand* parentCommand = nullptr);

    QIcon icon() const override;
    // No step when every removal was refused.
    void redo() override;

private:
    QIcon m_icon;
};
