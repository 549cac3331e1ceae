#include "KaConfigIni.h"

#include "KaFailureNotice.h"
#include "KaLogSystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
QString& configPathStorage()
{
    static QString path;
    return path;
}

QString fullKey(const QString& group, const QString& key)
{
    return group + QLatin1Char('/') + key;
}

// Whether the user was told that the file takes no changes; told again
// only after a change went through in between, not at every saved setting.
std::atomic<bool> g_refusalTold{false};

// Writes a change through and logs when the file could not take it; the
// caller's value is then lost, but nothing else is. The user is told.
void syncAndReport(QSettings& settings, const char* operation)
{
    // What the failed system call reported (a full disk, say): QSettings
    // tells only that the file could not be written.
    errno = 0;
    settings.sync();
    const int systemError = errno;
    if (settings.status() == QSettings::NoError) {
        g_refusalTold = false;
        return;
    }
    KaLogWarn() << QStringLiteral("[KaConfigIni::%1]:cannot write the settings file: %2: %3")
                       .arg(QLatin1String(operation), settings.fileName(),
                            QString::fromLocal8Bit(std::strerror(systemError)));
    if (g_refusalTold.exchange(true))
        return;
    const QString error = settings.status() == QSettings::FormatError
                              ? QCoreApplication::translate("KaConfigIni", "the file is not a settings file")
                              : QCoreApplication::translate("KaConfigIni", "the file cannot be written");
    KaFailureNotice::post(QCoreApplication::translate("KaConfigIni", "The setting"),
                          QFileInfo(settings.fileName()).fileName(),
                          KaFailureNotice::fileReason(settings.fileName(), error, systemError));
}

bool hasPath(const char* operation)
{
    if (!configPathStorage().isEmpty())
        return true;
    KaLogWarn() << QStringLiteral("[KaConfigIni::%1]:no settings file set").arg(QLatin1String(operation));
    return false;
}
}

KaConfigIni& KaConfigIni::operator=(const KaConfigIni&)
{
    return *this;
}

void KaConfigIni::setConfigPath(const QString& path)
{
    configPathStorage() = path;
}

QString KaConfigIni::configPath()
{
    return configPathStorage();
}

QVariant KaConfigIni::config(const QString& group, const QString& key, const QVariant& defaultValue)
{
    if (configPathStorage().isEmpty())
        return defaultValue;
    QSettings settings(configPathStorage(), QSettings::IniFormat);
    return settings.value(fullKey(group, key), defaultValue);
}

void KaConfigIni::setConfig(const QString& group, const QString& key, const QVariant& value)
{
    if (!hasPath("setConfig"))
        return;
    QSettings settings(configPathStorage(), QSettings::IniFormat);
    settings.setValue(fullKey(group, key), value);
    syncAndReport(settings, "setConfig");
}

void KaConfigIni::removeKey(const QString& group, const QString& key)
{
    if (!hasPath("removeKey"))
        return;
    QSettings settings(configPathStorage(), QSettings::IniFormat);
    settings.remove(fullKey(group, key));
    syncAndReport(settings, "removeKey");
}

void KaConfigIni::removeGrorup(const QString& group)
{
    if (!hasPath("removeGrorup"))
        return;
    QSettings settings(configPathStorage(), QSettings::IniFormat);
    settings.remove(group);
    syncAndReport(settings, "removeGrorup");
}
