#pragma once

#include <QString>

// The window's two log hooks: Qt's messages and the GIS library's lines go to
// the log file. Any thread may call them.
namespace KaMapAppLogHooks
{
// Level as the log system's mask bits (1 info, 2 debug, 4 warn, 8 critical,
// 16 fatal); a fatal line ends the process after it is written.
void write(int level, const QString& text);
void install(bool debug);
// Puts back Qt's former handler and the library's default logger.
void remove();
// The library's side lives in its own file: its level names clash with the
// log functions' names.
void installCoreLogger(bool debug);
void removeCoreLogger();
}
