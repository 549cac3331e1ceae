#pragma once

#include <QString>

// Operating-system services the program needs, on Linux: the running
// executable's path and the desktop's file manager.
namespace KaSystem
{
// Absolute path of the running executable as the kernel reports it
// (/proc/self/exe); empty when it cannot be read.
QString executablePath();
// Opens a folder in the desktop's file manager (xdg-open, started without a shell).
bool openFolder(const QString& folder);
}
