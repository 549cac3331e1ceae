#pragma once

#include "KaItemAddCommand.h"

// Records items a copy drop or paste has inserted already: the first redo does
// nothing; later redos put the same objects back.
class KACOREMODULE_EXPORT KaCopyItemCommand : public KaItemAddCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaCopyItemCommand)
public:
    KaCopyItemCommand(KaMapTreeDataItem* parent, int row, const QVector<KaMapTreeDataItem*>& items,
                      QUndoCommand* parentCommand = nullptr);

    void redoStep() override;
};
