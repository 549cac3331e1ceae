#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QThread>

// Looks for a newer program version in the background: fetches the signed
// update description "upgrade.xml" from the update address, streams the
// program files that differ into the update folder, hashing each as it
// arrives, and records those matching the description's MD5 in the manifest
// "update.bin", which the launcher installs at the next start. Started by
// KaCoreModule::StartBackgroundCheckUpdate; deletes itself when finished.
class KACOREMODULE_EXPORT KaBackgroundUpdateThread : public QThread
{
    Q_OBJECT
public:
    explicit KaBackgroundUpdateThread(QObject* parent = nullptr);

    // Time-out of each request in seconds (30); for a file download the time
    // without data. Set before start.
    void setRequestTimeout(int seconds);
    // Longest time one file download may take in seconds (1800), however
    // steadily data arrives. Set before start.
    void setDownloadDeadline(int seconds);
    // Longest time the whole check may take in seconds (300), every try of
    // every request included; what is not in by then waits for the next
    // start. Set before start.
    void setCheckDeadline(int seconds);

protected:
    void run() override;

private:
    QByteArray RequestUpgradeXml();
    bool VerifyUpgradeXml(const QByteArray& xml);
    bool ParseUpgradeXml(const QByteArray& xml);
    bool CompareVersion();
    bool CheckLocalData();
    bool CheckProductData();
    bool InitUpdateJson(bool force);
    bool ReadUpdateJson();
    bool DownloadUpdateFiles();
    bool DownloadUpdateFile(const QString& name);
    QString FileMd5(const QString& path);
    bool UpdateJsonAddFile(const QString& name, const QString& md5);
    bool UpdateJsonRemoveFiles(const QStringList& names);
    bool AllDownloadFinish();
    bool SaveUpdateJson();
    bool WriteJsonFile(const QJsonObject& json, const QString& path);

    QByteArray RequestWithRetries(const QString& url);
    QString manifestPath() const;
    // Another try is made only when the program is not quitting and the
    // check's time is not up.
    bool mayTry() const;
    // cap, or the whole seconds left of the check when fewer (at least 1).
    int secondsLeft(int cap) const;

    int m_retryLimit;
    QString m_serverVersion;
    QByteArray m_upgradeXml;
    QJsonObject m_updateJson;
    QMap<QString, QString> m_serverFiles;
    QStringList m_verifiedDownloads;
    QStringList m_downloadList;
    int m_requestTimeout = 30;
    int m_downloadDeadline = 1800;
    int m_checkDeadline = 300;
    QDeadlineTimer m_checkEnds;
};
