#pragma once

#include <QString>

// Operating-system services the program needs, on Linux: the running
// executable's path, the desktop's file manager and the name rule for files
// that an update brings.
namespace KaSystem
{
// Absolute path of the running executable as the kernel reports it
// (/proc/self/exe); empty when it cannot be read.
QString executablePath();
// Opens a folder in the desktop's file manager (xdg-open, started without a shell).
bool openFolder(const QString& folder);
// True when name is a relative path ("/" separators) of a file that cannot
// leave the folder it is joined to: not empty, not absolute, no drive, no
// backslash, no NUL, no ".." part, and a last part that names a file (not
// empty, not "."). Symbolic links on the way are the caller's to check.
bool isSafeRelativePath(const QString& name);
// Raises the soft limit of open files to the hard one: every open layer
// keeps a few files open, and the usual soft limit of 1,024 ends at about
// 340 layers. Answers the soft limit in force afterwards (-1 when unknown).
long long raiseOpenFileLimit();
}
