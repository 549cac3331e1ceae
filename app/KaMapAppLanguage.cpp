/*
 * Tries the system's language and script for any country, then English if SetLanguage returns
 * false.
 */
#include "KaMapAppLanguage.h"

#include "KaCoreModule.h"

#include <QLocale>

void KaMapAppLanguage::applySystemLanguage()
{
    const QLocale system = QLocale::system();
    if (!KaCoreModule::SetLanguage(system.language(), system.script(), QLocale::AnyCountry))
        KaCoreModule::SetLanguage(QLocale::English, QLocale::LatinScript, QLocale::AnyCountry);
}
