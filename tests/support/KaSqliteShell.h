#pragma once

#include "KaTestSupport.h"

#include <QString>

// The sqlite3 command-line tool as the outside reader of a database file,
// started once per test thread instead of once per query: each start costs
// about twenty times the CPU of a typical query.
namespace KaTest
{
// Runs sql on the database file path the way `sqlite3 path sql` does and
// returns its standard output, or a null string where that call would have
// exited with an error or printed nothing (a failing statement stops the rest, as there), could
// not open the file or took longer than timeoutMs. The file is closed again
// before this returns: no lock, descriptor or -wal/-shm handle of the tool
// stays on it between calls. A path that does not exist, and SQL holding
// dot-commands other than a leading .dump/.schema/.tables, go to a one-shot
// sqlite3 as before, so what such a call creates or changes stays the same.
QString sqliteTool(const QString& path, const QString& sql, int timeoutMs = KaTest::patienceMs());
// Process id of the calling thread's running sqlite3 tool, 0 when none runs.
qint64 sqliteToolPid();
}
