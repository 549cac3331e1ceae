// Kept apart from the tests: the library's level names clash with the log
// functions of the log system.
#include "KaCore.h"

void kaTestInitializeCore()
{
    KaCore::initialize();
}
