#pragma once

#include "KaCoreModuleGlobal.h"

#include <QString>
#include <QtGlobal>

// Numbers the files another program replaced under the program, in the order
// they were found, so that an undo step made before a file was replaced is
// not written by its old row numbers into the file now behind the path (a
// row the new file gives to another feature). A store notes each replacement
// it finds; a step runs its writes in a Step made of the number current
// when it was made.
class KACOREMODULE_EXPORT KaFileReplacements
{
public:
    // Any thread: a replacement found of the file the user knows as file
    // (a layer's name; a path when nobody showed it); its number, above that
    // of every step made before it.
    static quint64 note(const QString& file = QString());
    // The name of the last replacement found after number madeAt that the
    // user knows by a name (not a path); empty when none.
    static QString replacedSince(quint64 madeAt);
    // The number of the last replacement found.
    static quint64 current();
    // The number current when the step running on this thread was made;
    // the highest number when no step runs (a write of no step).
    static quint64 runningStepMadeAt();

    // A store reached by the step running on this thread, whose file
    // (file: its path, or its name for the user) another program replaced
    // after the step was made: what the step holds of that file names rows
    // or items the file no longer has, so the step can no longer be undone
    // or redone. Nothing when no step runs or the step is newer (replacedAt:
    // the replacement's number).
    static void noteStepOutdated(quint64 replacedAt, const QString& file);
    // The same for a step that found it out itself (its items gone with
    // their file).
    static void noteStepOutdated(const QString& file);

    // While it lives, this thread's writes belong to a step made at madeAt.
    class KACOREMODULE_EXPORT Step
    {
    public:
        explicit Step(quint64 madeAt);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

        // The first replaced file this step (or a step inside it) reached,
        // by the name of the innermost Place around the reach; empty when
        // it reached none.
        QString outdatedFile() const;

    private:
        quint64 m_saved;
        int m_outdatedFrom;
    };

    // While it lives, a replaced file reached on this thread is named where
    // (the layer the step edits) rather than by its path.
    class KACOREMODULE_EXPORT Place
    {
    public:
        explicit Place(const QString& where);
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        QString m_saved;
    };
};
