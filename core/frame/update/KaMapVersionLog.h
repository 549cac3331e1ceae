#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Holder of release notes per version. The program keeps no release notes of
// its own, so every query answers empty.
class KACOREMODULE_EXPORT KaMapVersionLog
{
public:
    static KaMapVersionLog* Instance();
    static void Release();

    KaMapVersionLog(const KaMapVersionLog& other);
    KaMapVersionLog& operator=(const KaMapVersionLog& other);

    QString GetDescribeUrl(const QString& version) const;
    QString GetReleaseDate(const QString& version) const;
    QStringList GetVersionFeatures(const QString& version) const;
    QStringList GetVersionFixBugs(const QString& version) const;
    QStringList GetKaHistoryVersion() const;

private:
    KaMapVersionLog();
    ~KaMapVersionLog();
    bool RequestVersionLog();

    QByteArray m_data;
    static KaMapVersionLog* m_pInstance;
};
