// The facade's foreground update check.
#include "KaCoreModule.h"

#include "KaCheckUpdateRunnable.h"
#include "KaNetworkManager.h"
#include "KaSystem.h"
#include "KaUpdateSupport.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDomDocument>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <vector>

namespace
{
// What one CheckUpdate call gathers: versionStep and fileStep derive the flags from upgradeXml,
// and downloadUpdater takes the updater's name and MD5 from here.
struct CheckState
{
    bool hasUpdate = false;
    // Kept apart from hasUpdate, so that an outdated updater alone is replaced without an update
    // being reported.
    bool updaterNeeded = false;
    // Zero or less means that fetch waits without a time limit.
    int timeoutSeconds = 0;
    QByteArray upgradeXml;
    QString updaterName;
    QString updaterMd5;
};

// One request with an access object of its own on the calling thread. Returns
// the body when the reply ended without error and with status 200.
bool fetch(const QString& url, int timeoutSeconds, QByteArray* body, QString* redirect = nullptr)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(KaUpdateSupport::makeRequest(url));
    // The nested loop makes the call blocking but still delivers events, so other slots of the
    // calling thread can run before fetch returns.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    if (timeoutSeconds > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutSeconds * 1000);
    }
    // A reply that has already finished would not emit the signal again, and the loop would wait
    // in vain.
    if (!reply->isFinished())
        loop.exec();
    bool accepted = false;
    // The loop ends for the reply and for the timer alike; this tells them apart, and a reply that
    // ran out of time is aborted.
    if (reply->isFinished()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        accepted = reply->error() == QNetworkReply::NoError && status == 200;
        if (accepted)
            *body = reply->readAll();
        // A redirect such as 302 is not accepted and leaves body untouched; its target is passed
        // back for the caller's log.
        if (redirect && status >= 300 && status <= 399)
            *redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl().toString();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return accepted;
}

// False stands for an equal version as well as an unreadable description. The second case needs no
// handling here, because fileStep parses the same bytes and fails on them.
bool versionStep(const CheckState& state, bool* hasUpdate)
{
    QDomDocument document;
    if (!document.setContent(state.upgradeXml))
        return false;
    const QDomNodeList versions = document.elementsByTagName(QStringLiteral("version"));
    if (versions.isEmpty())
        return false;
    // Cuts at the first hyphen, so "3.2.1-beta" is compared as the text "3.2.1".
    const QString version = versions.at(0).toElement().text().section(QLatin1Char('-'), 0, 0);
    if (version == KaCoreModule::GetVersion())
        return false;
    *hasUpdate = true;
    return true;
}

// Checks the listed files on the thread pool, then sorts those that differ into the updater and
// the rest. False means the description had no usable list, not that nothing differs.
bool fileStep(CheckState& state, bool newVersion)
{
    QDomDocument document;
    if (!document.setContent(state.upgradeXml))
        return false;
    const QDomNodeList lists = document.elementsByTagName(QStringLiteral("fileList"));
    if (lists.isEmpty()) {
        qDebug().noquote() << QStringLiteral("没有获取到需要更新的文件列表");
        return false;
    }
    // Owns the checks, as the pool does not delete them. They must outlive their run, so nothing
    // may return between the first start and waitForDone.
    std::vector<std::unique_ptr<KaCheckUpdateRunnable>> checks;
    const QDomNodeList children = lists.at(0).childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.at(i).toElement();
        const QString name = element.attribute(QStringLiteral("name"));
        const QString md5 = element.attribute(QStringLiteral("md5"));
        // With a new version hasUpdate is already set, so only the updater itself still needs a
        // check.
        if (newVersion && !name.contains(QLatin1String("AutoUpdate")))
            continue;
        if (!KaSystem::isSafeRelativePath(name)) {
            qDebug().noquote() << QStringLiteral("[CheckUpdate] 文件名不安全，已跳过：%0").arg(name);
            continue;
        }
        checks.emplace_back(new KaCheckUpdateRunnable(name, md5));
        QThreadPool::globalInstance()->start(checks.back().get());
    }
    // Waits for the whole global pool, including work other code has put there. Only after this
    // may the results be read.
    QThreadPool::globalInstance()->waitForDone();
    for (const auto& check : checks) {
        if (!check->needsUpdate())
            continue;
        if (!check->fileName().contains(QLatin1String("AutoUpdate"))) {
            state.hasUpdate = true;
        } else {
            // There is room for one updater; if several names match, the last in the list is kept.
            state.updaterName = check->fileName();
            state.updaterMd5 = check->md5();
            state.updaterNeeded = true;
        }
    }
    return true;
}

// Next name to try when a target cannot be written: X.exe, X_1.exe, X_1_2.exe ...
QString nextTarget(const QString& target, int n)
{
    // baseName ends at the first dot and completeSuffix holds the rest: "tool.v2.exe" with n = 1
    // gives "tool_1.v2.exe".
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QLatin1Char('_') + QString::number(n)
           + QLatin1Char('.') + info.completeSuffix();
}

// Fetches the updater and writes it into the program folder. updaterPath changes only on success
// and may then differ from the listed name.
bool downloadUpdater(const CheckState& state, QString& updaterPath)
{
    if (state.updaterName.isEmpty())
        return false;
    QByteArray body;
    const QString url = KaCoreModule::Instance()->GetUpdateAddress() + QLatin1Char('/') + state.updaterName;
    if (!fetch(url, state.timeoutSeconds, &body))
        return false;
    // Checked on the body in memory, so a download that does not match never touches the disk.
    if (QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()) != state.updaterMd5)
        return false;
    QString target = KaUpdateSupport::resolveInside(KaCoreModule::GetProductDir(), state.updaterName);
    if (target.isEmpty())
        return false;
    // A target in use cannot be replaced; the next free name takes the file.
    // The number of tries is bounded so a folder that refuses every write ends.
    for (int n = 1; n <= 100; ++n) {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qDebug().noquote() << QStringLiteral("Error opening file: ") + file.errorString();
        } else if (file.write(body) != body.size()) {
            qDebug().noquote() << QStringLiteral("自动更新下载工具更新写入失败");
        } else {
            file.close();
            qDebug().noquote() << QStringLiteral("自动更新下载工具更新写入成功");
            updaterPath = target;
            return true;
        }
        // Builds on the name just tried, so the numbers add up: after X_1.exe fails, n = 2 gives
        // X_1_2.exe.
        target = nextTarget(target, n);
    }
    return false;
}
}

// Blocks the caller until the check is over. False covers both a failed check and no update, and
// updaterPath may be set even then, when the updater alone was out of date.
bool KaCoreModule::CheckUpdate(QString& updaterPath, int timeoutSeconds)
{
    CheckState state;
    state.timeoutSeconds = timeoutSeconds;
    const QString base = KaCoreModule::Instance()->GetUpdateAddress();
    QString redirect;
    if (!fetch(QStringLiteral("%0/upgrade.xml").arg(base), timeoutSeconds, &state.upgradeXml, &redirect)) {
        if (!redirect.isEmpty())
            qDebug().noquote() << QStringLiteral("The update file has been redirected, update failed! redirect: ")
                                      + redirect;
        return false;
    }
    // The description names the updater program written into the program
    // folder; it is trusted only with the update key's signature.
    QByteArray signature;
    // The result is not tested: after a failure signature is still empty, and the verification
    // below decides.
    fetch(QStringLiteral("%0/upgrade.xml.sig").arg(base), timeoutSeconds, &signature);
    QString reason;
    if (!KaUpdateSupport::verifySignature(state.upgradeXml, signature, KaUpdateSupport::publicKey(), &reason)) {
        qWarning().noquote() << QStringLiteral("[CheckUpdate] upgrade.xml is not signed by the update key: %0")
                                    .arg(reason);
        return false;
    }
    bool hasUpdate = false;
    const bool newVersion = versionStep(state, &hasUpdate);
    // Set before fileStep, which only ever raises the flag and so keeps what the version
    // comparison found.
    state.hasUpdate = hasUpdate;
    if (!fileStep(state, newVersion))
        return false;
    if (state.updaterNeeded) {
        bool written = false;
        // Each attempt downloads again with the full time-out, so with 30 seconds the seven
        // downloads can take up to 210.
        for (int attempt = 0; attempt < 7 && !written; ++attempt)
            written = downloadUpdater(state, updaterPath);
        if (!written)
            return false;
    }
    return state.hasUpdate;
}
