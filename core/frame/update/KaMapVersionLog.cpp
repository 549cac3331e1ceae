/*
 * Keeps one object, created on the first Instance() call, whose queries give back an empty string
 * or list whatever version is asked for. Release() destroys it, and pointers handed out before
 * that are no longer valid.
 */
#include "KaMapVersionLog.h"

KaMapVersionLog* KaMapVersionLog::m_pInstance = nullptr;

KaMapVersionLog* KaMapVersionLog::Instance()
{
    if (!m_pInstance)
        m_pInstance = new KaMapVersionLog;
    return m_pInstance;
}

// Deleting null is harmless, so this may run before Instance() or twice; clearing the pointer lets
// a later Instance() build a new object.
void KaMapVersionLog::Release()
{
    delete m_pInstance;
    m_pInstance = nullptr;
}

KaMapVersionLog::KaMapVersionLog() = default;
KaMapVersionLog::~KaMapVersionLog() = default;
KaMapVersionLog::KaMapVersionLog(const KaMapVersionLog& other) = default;
KaMapVersionLog& KaMapVersionLog::operator=(const KaMapVersionLog& other) = default;

bool KaMapVersionLog::RequestVersionLog()
{
    return false;
}

QString KaMapVersionLog::GetDescribeUrl(const QString&) const
{
    return QString();
}

QString KaMapVersionLog::GetReleaseDate(const QString&) const
{
    return QString();
}

QStringList KaMapVersionLog::GetVersionFeatures(const QString&) const
{
    return QStringList();
}

QStringList KaMapVersionLog::GetVersionFixBugs(const QString&) const
{
    return QStringList();
}

QStringList KaMapVersionLog::GetKaHistoryVersion() const
{
    return QStringList();
}
