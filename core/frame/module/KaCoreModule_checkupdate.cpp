// The facade's foreground update check.
#include "KaCoreModule.h"

#include "KaCheckUpdateRunnable.h"
#include "KaNetworkManager.h"
#include "KaSystem.h"
#include "KaUpdateDownload.h"
#include "KaUpdateFileWriter.h"
#include "KaUpdateSupport.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <vector>

namespace
{
struct CheckState
{
    bool hasUpdate = false;
    bool updaterNeeded = false;
    int timeoutSeconds = 0;
    QByteArray upgradeXml;
    QString updaterName;
    QString updaterMd5;
};

// The description or its signature: the body when the reply ended without
// error, with status 200 and within the size cap, before the time-out.
bool fetch(const QString& url, int timeoutSeconds, QByteArray* body, QUrl* redirect = nullptr)
{
    return KaUpdateDownload::fetch(KaUpdateSupport::makeRequest(url), timeoutSeconds,
                                   KaUpdateDownload::kMaxDescriptionBytes, body, redirect);
}

bool versionStep(const CheckState& state, bool* hasUpdate)
{
    QDomDocument document;
    if (!document.setContent(state.upgradeXml))
        return false;
    const QDomNodeList versions = document.elementsByTagName(QStringLiteral("version"));
    if (versions.isEmpty())
        return false;
    const QString version = versions.at(0).toElement().text().section(QLatin1Char('-'), 0, 0);
    if (version == KaCoreModule::GetVersion())
        return false;
    *hasUpdate = true;
    return true;
}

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
    std::vector<std::unique_ptr<KaCheckUpdateRunnable>> checks;
    const QDomNodeList children = lists.at(0).childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.at(i).toElement();
        const QString name = element.attribute(QStringLiteral("name"));
        const QString md5 = element.attribute(QStringLiteral("md5"));
        if (newVersion && !name.contains(QLatin1String("AutoUpdate")))
            continue;
        if (!KaSystem::isSafeRelativePath(name)) {
            qDebug().noquote() << QStringLiteral("[CheckUpdate] 文件名不安全，已跳过：%0").arg(name);
            continue;
        }
        checks.emplace_back(new KaCheckUpdateRunnable(name, md5));
        QThreadPool::globalInstance()->start(checks.back().get());
    }
    QThreadPool::globalInstance()->waitForDone();
    for (const auto& check : checks) {
        if (!check->needsUpdate())
            continue;
        if (!check->fileName().contains(QLatin1String("AutoUpdate"))) {
            state.hasUpdate = true;
        } else {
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
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QLatin1Char('_') + QString::number(n)
           + QLatin1Char('.') + info.completeSuffix();
}

bool downloadUpdater(const CheckState& state, QString& updaterPath)
{
    if (state.updaterName.isEmpty())
        return false;
    const QString url = KaCoreModule::Instance()->GetUpdateAddress() + QLatin1Char('/') + state.updaterName;
    const QString productDir = KaCoreModule::GetProductDir();
    const QString root = QFileInfo(productDir).canonicalFilePath();
    QString target = KaUpdateSupport::resolveInside(productDir, state.updaterName);
    if (target.isEmpty() || root.isEmpty())
        return false;
    // A target that cannot be written (in use, a link, not a file) leaves the
    // file to the next free name. The number of tries is bounded so a folder
    // that refuses every write ends.
    KaUpdateFileWriter writer;
    for (int n = 1; n <= 100; ++n) {
        if (writer.open(root, QDir(productDir).relativeFilePath(target)))
            break;
        qDebug().noquote() << QStringLiteral("Error opening file: ") + writer.errorString();
        if (n == 100)
            return false;
        target = nextTarget(target, n);
    }
    // Streamed to a temporary file beside the target and hashed as it
    // arrives; the target is replaced only by the file the description names.
    QString error;
    if (!KaUpdateDownload::download(KaUpdateSupport::makeRequest(url), &writer, 0, state.timeoutSeconds, &error)) {
        qDebug().noquote() << QStringLiteral("[CheckUpdate] %0").arg(error);
        return false;
    }
    if (writer.md5() != state.updaterMd5)
        return false;
    if (!writer.commit()) {
        qDebug().noquote() << QStringLiteral("自动更新下载工具更新写入失败");
        return false;
    }
    qDebug().noquote() << QStringLiteral("自动更新下载工具更新写入成功");
    updaterPath = target;
    return true;
}
}

bool KaCoreModule::CheckUpdate(QString& updaterPath, int timeoutSeconds)
{
    CheckState state;
    state.timeoutSeconds = timeoutSeconds;
    const QString base = KaCoreModule::Instance()->GetUpdateAddress();
    QUrl redirect;
    if (!fetch(QStringLiteral("%0/upgrade.xml").arg(base), timeoutSeconds, &state.upgradeXml, &redirect)) {
        // The target may carry keys in its query: logged without them.
        if (!redirect.isEmpty())
            qDebug().noquote() << QStringLiteral("The update file has been redirected, update failed! redirect: ")
                                      + KaNetworkManager::urlForLog(redirect);
        return false;
    }
    // The description names the updater program written into the program
    // folder; it is trusted only with the update key's signature.
    QByteArray signature;
    fetch(QStringLiteral("%0/upgrade.xml.sig").arg(base), timeoutSeconds, &signature);
    QString reason;
    if (!KaUpdateSupport::verifySignature(state.upgradeXml, signature, KaUpdateSupport::publicKey(), &reason)) {
        qWarning().noquote()
            << QStringLiteral("[CheckUpdate] upgrade.xml is not signed by the update key: %0").arg(reason);
        return false;
    }
    bool hasUpdate = false;
    const bool newVersion = versionStep(state, &hasUpdate);
    state.hasUpdate = hasUpdate;
    if (!fileStep(state, newVersion))
        return false;
    if (state.updaterNeeded) {
        bool written = false;
        for (int attempt = 0; attempt < 7 && !written; ++attempt)
            written = downloadUpdater(state, updaterPath);
        if (!written)
            return false;
    }
    return state.hasUpdate;
}
