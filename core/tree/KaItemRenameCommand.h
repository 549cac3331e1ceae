#pragma once

#include "KaCommand.h"

#include <QPersistentModelIndex>

class KaMapTreeDataItem;

// Renames one item. It finds its item again by the model's persistent index
// or by the item's id under the recorded parent, so rows shifted by later
// commands never make it rename a sibling. A name the item's file refuses
// leaves no step when first given; a refused undo or redo leaves the step
// where it stood, to be tried again (the item tells the user).
class KACOREMODULE_EXPORT KaItemRenameCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaItemRenameCommand)
public:
    KaItemRenameCommand(KaMapTreeDataItem* item, const QString& newName, const QString& oldName,
                        QUndoCommand* parentCommand = nullptr);

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    KaMapTreeDataItem* target() const;

    int m_row = -1;
    QString m_newName;
    QString m_oldName;
    QIcon m_icon;
    KaMapTreeDataItem* m_parent = nullptr;
    qint64 m_id = -1;
    QPersistentModelIndex m_index;
    // The item holds the new name.
    bool m_applied = false;
    bool m_pushed = false;
};
