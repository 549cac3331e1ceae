// The facade's language switching: Qt translation files from the
// translations folder.
#include "KaCoreModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QTranslator>

namespace
{
// Translators installed by the facade; each is a child of the application.
QList<QTranslator*>& installedTranslators()
{
    static QList<QTranslator*> translators;
    return translators;
}

// Gives the translator back only when it was both loaded and installed; on failure it is deleted
// here and null returned. The caller must enter a returned translator in installedTranslators(),
// or a later switch cannot remove it.
QTranslator* loadAndInstall(const QString& path)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(path) && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}
}

bool KaCoreModule::SetLanguage(QLocale::Language language, QLocale::Script script, QLocale::Country country)
{
    if (!QCoreApplication::instance())
        return false;
    const QDir folder(GetTranslationsDir());
    if (!folder.exists())
        return false;
    // The name holds language and country but not the script: Chinese, simplified, China gives
    // "zh_CN". The pattern then accepts "core_zh_CN.qm" in any letter case, but not a bare
    // "zh_CN.qm", since an underscore must precede the locale.
    const QString locale = QLocale(language, script, country).name();
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(".*_")
                                                                         + QRegularExpression::escape(locale)
                                                                         + QStringLiteral("\\.qm")),
                                     QRegularExpression::CaseInsensitiveOption);
    // The new translators are installed before the old ones go, so a locale without a usable file
    // leaves the current language untouched.
    QList<QTranslator*> fresh;
    const QFileInfoList files = folder.entryInfoList(QDir::Files);
    for (const QFileInfo& file : files) {
        if (!pattern.match(file.fileName()).hasMatch())
            continue;
        if (QTranslator* translator = loadAndInstall(file.absoluteFilePath()))
            fresh.append(translator);
    }
    if (fresh.isEmpty())
        return false;
    // The list also holds translators added by the overload with a name, so a full switch removes
    // those too.
    for (QTranslator* old : qAsConst(installedTranslators())) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    installedTranslators() = fresh;
    return true;
}

bool KaCoreModule::SetLanguage(const QString& name, QLocale::Language language, QLocale::Script script,
                               QLocale::Country country)
{
    if (!QCoreApplication::instance())
        return false;
    const QString path = GetTranslationsDir() + QDir::separator() + name + QLatin1Char('_')
                         + QLocale(language, script, country).name() + QStringLiteral(".qm");
    QTranslator* translator = loadAndInstall(path);
    if (!translator)
        return false;
    // Entered in the list so that the next full switch removes it. Qt searches the latest
    // installed translator first, so its texts win over earlier ones.
    installedTranslators().append(translator);
    return true;
}
