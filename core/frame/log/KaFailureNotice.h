#pragma once

#include "KaCoreModuleGlobal.h"

#include <QCoreApplication>
#include <QString>

// Tells the user that a change did not reach its file: one warning box
// naming the layer (or file) and the reason. What one action reports is
// gathered and shown in one box once control is back in the event loop, so
// an action refused in several places shows one box. Any thread may post;
// the box is shown by the GUI thread.
class KACOREMODULE_EXPORT KaFailureNotice
{
    Q_DECLARE_TR_FUNCTIONS(KaFailureNotice)

public:
    // action: what was not stored ("The deletion"); where: the layer or file
    // it was meant for; reason: why ("the disk is full").
    static void post(const QString& action, const QString& where, const QString& reason);
    // Puts the last notice not yet shown in the words of the action that
    // led to it (an undo, say); nothing when there is none.
    static void restateLast(const QString& action);
    // The line a notice shows.
    static QString text(const QString& action, const QString& where, const QString& reason);
    // Why a write into the file at path failed, in words for the user: the
    // file gone, read-only or its disk full; else error as it stands.
    static QString fileReason(const QString& path, const QString& error);
};
