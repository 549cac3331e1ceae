#pragma once

#include "KaCoreModuleGlobal.h"

#include <QString>

// The check a typed tile URL template must pass: http or https, a host with
// at least one dot whose labels may hold one placeholder in braces, then an
// optional path. Anchored at the start: text before the scheme fails.
namespace KaMapSourceUrl
{
KACOREMODULE_EXPORT bool isValid(const QString& text);
}
