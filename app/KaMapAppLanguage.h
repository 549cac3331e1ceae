#pragma once

#include "KalmoraApplicationGlobal.h"

// The language the program speaks: the system's where the program ships
// translations for it, otherwise English, whose files turn the few texts
// written in Chinese into English.
namespace KaMapAppLanguage
{
KALMORAAPPLICATION_EXPORT void applySystemLanguage();
}
