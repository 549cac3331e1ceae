/*
 * Stores named settings under a mutex and passes the PROJ folder on to GDAL as soon as it is set.
 */
#include "KaEnvionment.h"

#include "KaCore.h"

#include <QDir>
#include <QFileInfo>

#include <cpl_string.h>
#include <ogr_srs_api.h>

KaEnvionment* KaEnvionment::instance()
{
    static KaEnvionment environment;
    return &environment;
}

void KaEnvionment::setEnv(const QString& name, const QString& value)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_values.insert(name, value);
    }
    // Runs after the lock is released, so a logger called from here can use env() without
    // deadlock.
    if (name == QLatin1String("KA_PROJ_SEARCH_PATHS"))
        applyProjSearchPath(value);
}

QString KaEnvionment::env(const QString& name) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_values.value(name);
}

void KaEnvionment::applyProjSearchPath(const QString& folder)
{
    // The empty test is needed because QDir takes an empty path as the current folder.
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(QStringLiteral("proj.db"))).isFile()) {
        KaCore::log(
            KaLogDebug,
            QStringLiteral("[Environment]:no proj.db in \"%1\": the system's PROJ data stays in use").arg(folder));
        return;
    }
    const QByteArray wanted = QDir::toNativeSeparators(QDir(folder).absolutePath()).toUtf8();
    CPLStringList paths;
    paths.AddString(wanted.constData());
    char** current = OSRGetPROJSearchPaths();
    // Setting the paths replaces the whole list, so the current ones are appended again, without a
    // second copy of the wanted folder. The returned list belongs to the caller, hence CSLDestroy.
    for (char** it = current; it && *it; ++it) {
        if (wanted != *it)
            paths.AddString(*it);
    }
    CSLDestroy(current);
    OSRSetPROJSearchPaths(paths.List());
    KaCore::log(KaLogInfo, QStringLiteral("[Environment]:PROJ data from \"%1\"").arg(QString::fromUtf8(wanted)));
}
