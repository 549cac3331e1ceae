#pragma once

#include "KaCoreModuleGlobal.h"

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
    // Any thread: a replacement found; its number, above that of every step
    // made before it.
    static quint64 note();
    // The number of the last replacement found.
    static quint64 current();
    // The number current when the step running on this thread was made;
    // the highest number when no step runs (a write of no step).
    static quint64 runningStepMadeAt();

    // While it lives, this thread's writes belong to a step made at madeAt.
    class KACOREMODULE_EXPORT Step
    {
    public:
        explicit Step(quint64 madeAt);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        quint64 m_saved;
    };
};
