#pragma once

#include "KaCommand.h"

#include <QVector>

class KaItemDelCommand;

// Groups the removals of one multi-selection delete into one undo step; the
// work is done by its child commands, those of one file in one write of it.
// A step refused part way puts back what it had done, once, and stands
// where it stood. A parent gone, or whose file another program replaced
// since, refuses the step whole (told).
class KACOREMODULE_EXPORT KaBatchDeleteItemCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaBatchDeleteItemCommand)
public:
    explicit KaBatchDeleteItemCommand(QUndoCommand* parentCommand = nullptr);

    QIcon icon() const override;

protected:
    // No step when every removal was refused.
    void redoStep() override;
    void undoStep() override;

private:
    // Finds the parents of the removals for the step running: false, with
    // where and reason, when one is gone or its file was replaced since.
    bool findParents(QString& where, QString& reason) const;
    // The removals by file of their parents, in the order they were made.
    QVector<QVector<KaItemDelCommand*>> fileGroups() const;
    // Removes (undoing: puts back) the rows of one file's removals that are
    // not there yet, in one write; whether the file took it.
    bool runGroup(const QVector<KaItemDelCommand*>& group, bool undoing);

    QIcon m_icon;
    bool m_pushed = false;
};
