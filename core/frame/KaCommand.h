#pragma once

#include "KaCoreModuleGlobal.h"

#include <QCoreApplication>
#include <QIcon>
#include <QUndoCommand>

// Base of every undo command of the program. Commands are pushed onto the
// shared stack (KaCoreModule::undoStackInstance()), which owns them; icon() is
// the picture the undo history shows beside the command's text.
class KACOREMODULE_EXPORT KaCommand : public QUndoCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaCommand)
public:
    explicit KaCommand(QUndoCommand* parent = nullptr);
    ~KaCommand() override;

    // The empty-document picture unless a command shows its own.
    virtual QIcon icon() const;

    // The history picture made from one resource, for the Normal and
    // Selected modes in state.
    static QIcon commandIcon(const QString& resource = QStringLiteral(":/Resource/Command/empty.svg"),
                             QIcon::State state = QIcon::On);
};
