#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaShownLack.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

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
    // That another program replaced the file of where, which the program
    // now shows as it stands, and what of the features and folders shown
    // before it lacks (lack, empty when it holds them all): said in the
    // line of a write refused for the replacement or of a step that left
    // History for it in the same box, or in a line of its own.
    static void tellReplaced(const QString& where, const KaShownLack& lack);
    // The same of the layer list: the layers and folders shown that it lacks.
    // GUI thread only.
    static void tellListReplaced(const QString& where, int missing);
    // The step (its text) left History on an undo (undoing) or a redo
    // because another program replaced the file of where after it was made:
    // one line says so, and what the file lacks when that replacement is
    // told (tellReplaced, tellListReplaced) in the same box.
    static void tellDropped(bool undoing, const QString& step, const QString& where);
    // The step (its text) left History on an undo because what it made is
    // no longer where it put it in where (KaCommand::dropForChangeGone): a
    // line of its own. GUI thread.
    static void tellChangeGone(const QString& step, const QString& where);
    // What is told from here on (GUI thread), to be taken back by a step
    // that leaves History: what its pass told of its writes is moot.
    class KACOREMODULE_EXPORT Mark
    {
    public:
        Mark();
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        // The first layer or file told since the mark as replaced by another
        // program; empty when none.
        QString replacedWhere() const;
        // Takes back what was told since the mark, but for the words of a
        // replacement that the file lacks features shown.
        void takeBack();

    private:
        struct Saved;
        std::unique_ptr<Saved> m_saved;
    };
    // The reason given for a write refused because another program replaced
    // the file.
    static QString replacedReason();
    // The line a notice shows.
    static QString text(const QString& action, const QString& where, const QString& reason);
    // Why a write into the file at path failed, in words for the user. error
    // is what the failed call reported: SQLite's, GDAL's or the system's
    // message, or a reason of ours. A cause it names for sure (locked,
    // read-only, disk full, damaged) is told; else the file's state (gone,
    // read-only, its disk full); else what it names less surely (an I/O
    // error, no open); else error as it stands. systemError: the errno of
    // the failed call, 0 when it gave none.
    static QString fileReason(const QString& path, const QString& error, int systemError = 0);
    // A raw message of SQLite, GDAL or the system in our words: the cause it
    // names, or that the file refused the change. The message itself goes
    // to the log.
    static QString reportedReason(const QString& message);
    // Why a file could not be opened or read, in words for the user: the
    // cause a message of SQLite or the system names (locked, damaged, not a
    // database, a table it lacks), else message as it stands, which our own
    // reasons give in the user's language already. The message itself goes
    // to the log when it is put in other words.
    static QString openReason(const QString& message);
};
