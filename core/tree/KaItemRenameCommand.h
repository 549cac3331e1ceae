#pragma once

#include "KaCommand.h"
#include "KaTreeItemRef.h"

#include <QPersistentModelIndex>

class KaMapTreeDataItem;

// Renames one item. It finds its item again by the model's persistent index
// or by the item's id under its parent, named by KaTreeItemRef, so rows
// shifted by later commands never make it rename a sibling, and a parent
// the tree built anew is found again; one gone, or whose file another
// program replaced since, refuses the step (told). A name the item's file refuses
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
    // The item for the step running; null, with where and reason, when it
    // cannot be renamed.
    KaMapTreeDataItem* target(QString& where, QString& reason) const;
    // Tells a write of the name item's file refused: the replacement's line
    // when the file was replaced since the step was made.
    void refused(const KaMapTreeDataItem* item, bool undoing);

    int m_row = -1;
    QString m_newName;
    QString m_oldName;
    QIcon m_icon;
    KaTreeItemRef m_parent;
    qint64 m_id = -1;
    QPersistentModelIndex m_index;
    // The item holds the new name.
    bool m_applied = false;
    bool m_pushed = false;
};
