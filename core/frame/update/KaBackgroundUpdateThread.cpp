/*
 * Runs one update check on its own thread, each step leaving its result in members that the next
 * one reads. The signed description becomes a map of file names to MD5s; files recorded by an
 * earlier run are checked for being intact; what is neither among them nor current in the program
 * folder becomes the download list. Each file is downloaded, compared with its digest, put in
 * place and only then recorded in the manifest. The manifest is saved after each file, so a later
 * run can go on from there, and it is marked finished last.
 */
#include "KaBackgroundUpdateThread.h"

#include "KaCoreModule.h"
#include "KaNetworkManager.h"
#include "KaSystem.h"
#include "KaUpdateDownload.h"
#include "KaUpdateFileWriter.h"
#include "KaUpdateSupport.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

// The limit counts repeats, not tries: both retry loops run from 0 up to and including it, so 5
// allows six tries.
KaBackgroundUpdateThread::KaBackgroundUpdateThread(QObject* parent)
    : QThread(parent)
    , m_retryLimit(5)
{
}

void KaBackgroundUpdateThread::setRequestTimeout(int seconds)
{
    m_requestTimeout = seconds;
}

// The time left of the whole check caps this value too: with the defaults, 1800 seconds here and
// 300 for the check, a download gets at most 300.
void KaBackgroundUpdateThread::setDownloadDeadline(int seconds)
{
    m_downloadDeadline = seconds;
}

void KaBackgroundUpdateThread::setCheckDeadline(int seconds)
{
    m_checkDeadline = seconds;
}

// Tested before a try and not during it, so a try already under way is bounded by the time-outs it
// was given.
bool KaBackgroundUpdateThread::mayTry() const
{
    return !isInterruptionRequested() && !m_checkEnds.hasExpired();
}

int KaBackgroundUpdateThread::secondsLeft(int cap) const
{
    // Rounds up to whole seconds: 2500 ms left gives 3499 / 1000 = 3, and with a cap of 30 the
    // result is 3; 45000 ms left gives 45, which the cap cuts to 30. The lower bound covers time
    // that runs out between mayTry and this call.
    const qint64 left = (m_checkEnds.remainingTime() + 999) / 1000;
    return int(qBound<qint64>(1, left, cap));
}

namespace
{
// Files of the update folder are written below the program folder, walked
// without following links, so a link planted anywhere below the program
// folder (the update folder included) cannot send a write elsewhere.
// The update folder relative to the program folder's real path (root).
bool updateFolder(QString* root, QString* folder)
{
    // The relative path is worked out from the folder as configured, while root is its real path,
    // so a link in the program folder's own location is resolved once, here. canonicalFilePath is
    // empty when the folder does not exist, which the last test turns into a failure.
    const QString productDir = KaCoreModule::GetProductDir();
    *root = QFileInfo(productDir).canonicalFilePath();
    const QString updateDir = KaCoreModule::GetUpdateDir();
    *folder = QDir(productDir).relativeFilePath(updateDir);
    // An update folder /app/update under /app gives "update" and passes; /update gives "../update"
    // and is refused. The absolute test covers Windows, where a folder on another drive has no
    // relative path. Both outputs are written even on failure, so use them only after true.
    return !root->isEmpty() && !updateDir.isEmpty() && !folder->startsWith(QLatin1String(".."))
           && !QDir::isAbsolutePath(*folder);
}

// name is relative to the update folder: "bin/a.dll" with the folder "update" opens
// "update/bin/a.dll" below root. On false the reason has been logged, except when the folder
// itself was refused.
bool openInUpdateFolder(KaUpdateFileWriter* writer, const QString& name)
{
    QString root;
    QString folder;
    if (!updateFolder(&root, &folder))
        return false;
    if (!writer->open(root, folder + QLatin1Char('/') + name)) {
        qWarning().noquote() << QStringLiteral("[UpdateFolder] %0").arg(writer->errorString());
        return false;
    }
    return true;
}
}

// The steps share members, so their order is fixed: ParseUpgradeXml fills m_serverVersion and
// m_serverFiles, CheckLocalData fills m_verifiedDownloads, CheckProductData leaves those names out
// of m_downloadList, and the manifest must be in memory before DownloadUpdateFiles adds to it. An
// early return does not reach AllDownloadFinish, so it never marks the manifest finished.
void KaBackgroundUpdateThread::run()
{
    // Must come before the first request: a default-built QDeadlineTimer counts as expired, and
    // mayTry would refuse each try. The product is computed in 64 bits so that a large number of
    // seconds does not overflow int.
    m_checkEnds.setRemainingTime(qint64(m_checkDeadline) * 1000);
    // Partial files of downloads a kill cut short: never finished nor
    // installed, so removed whatever the server offers now.
    QString root;
    QString folder;
    if (updateFolder(&root, &folder)) {
        if (const int removed = KaUpdateFileWriter::removeStaleTemporaries(root, folder))
            qDebug().noquote() << QStringLiteral("更新后台：删除%0个未完成的下载文件。").arg(removed);
    }
    // Kept as the raw bytes received, because the signature covers exactly these and the parser
    // must be given the same ones.
    m_upgradeXml = RequestUpgradeXml();
    if (m_upgradeXml.isEmpty()) {
        qWarning().noquote() << QStringLiteral("更新失败：更新xml数据为空");
        return;
    }
    // The description decides which files are installed, so it must come
    // from the makers: without a valid signature nothing is installed.
    if (!VerifyUpgradeXml(m_upgradeXml)) {
        qWarning().noquote() << QStringLiteral("更新失败：更新xml签名校验失败");
        return;
    }
    if (!ParseUpgradeXml(m_upgradeXml)) {
        qWarning().noquote() << QStringLiteral("更新失败：解析更新xml数据失败");
        return;
    }
    qDebug().noquote() << QStringLiteral("更新后台：下载更新xml数据完成。");
    if (!CompareVersion()) {
        qDebug().noquote() << QStringLiteral("取消更新：版本号小于服务器");
        return;
    }
    if (!CheckLocalData()) {
        qWarning().noquote() << QStringLiteral("更新失败：检查本地更新数据失败");
        return;
    }
    qDebug().noquote() << QStringLiteral("更新后台：检查本地数据完成。");
    CheckProductData();
    qDebug().noquote() << QStringLiteral("更新后台：检查产品更新数据完成。");
    if (!InitUpdateJson(false)) {
        qWarning().noquote() << QStringLiteral("更新失败：初始化本地更新json文件失败！");
        return;
    }
    // Loads the copy that later steps extend. It is needed even when CheckLocalData has read the
    // manifest before, since InitUpdateJson may have just created the file and fills nothing in
    // memory.
    if (!ReadUpdateJson()) {
        qWarning().noquote() << QStringLiteral("更新失败：读取本地更新json文件失败，强制初始化更新json文件。");
        if (!InitUpdateJson(true)) {
            qWarning().noquote() << QStringLiteral("更新失败：强制重新初始化本地更新json文件失败！");
            return;
        }
        if (!ReadUpdateJson()) {
            qWarning().noquote() << QStringLiteral("更新失败：读取本地更新json文件失败，结束更新！");
            return;
        }
    }
    qDebug().noquote() << QStringLiteral("更新后台：初始化读取本地更新json文件完成。");
    if (!DownloadUpdateFiles()) {
        qWarning().noquote() << QStringLiteral("更新失败：下载更新文件失败！");
        return;
    }
    qDebug().noquote() << QStringLiteral("更新后台：下载更新文件全部完成。");
    if (!AllDownloadFinish())
        qWarning().noquote() << QStringLiteral("更新失败：[AllDownloadFinish]写入失败！");
    qDebug().noquote() << QStringLiteral("更新后台结束");
}

// Returns an empty array when the tries are used up, the thread is asked to stop or the check's
// time is over. An empty body counts as a failed try, so callers can treat an empty result as
// failure.
QByteArray KaBackgroundUpdateThread::RequestWithRetries(const QString& url)
{
    const QNetworkRequest request = KaUpdateSupport::makeRequest(url);
    for (int i = 0; i <= m_retryLimit && mayTry(); ++i) {
        QByteArray body;
        QString error;
        // Each try gets a time-out no longer than what is left of the check: with 12 seconds left,
        // the usual 30 become 12.
        if (KaUpdateDownload::fetch(request, secondsLeft(m_requestTimeout), KaUpdateDownload::kMaxDescriptionBytes,
                                    &body, nullptr, &error)
            && !body.isEmpty())
            return body;
        qDebug().noquote() << QStringLiteral("[RequestWithRetries] %0").arg(error);
    }
    return QByteArray();
}

QByteArray KaBackgroundUpdateThread::RequestUpgradeXml()
{
    return RequestWithRetries(QStringLiteral("%0/upgrade.xml").arg(KaCoreModule::Instance()->GetUpdateAddress()));
}

bool KaBackgroundUpdateThread::VerifyUpgradeXml(const QByteArray& xml)
{
    const QString url = QStringLiteral("%0/upgrade.xml.sig").arg(KaCoreModule::Instance()->GetUpdateAddress());
    // A signature that could not be fetched arrives here as an empty array and is handed on like
    // any other, so the decision stays with verifySignature.
    const QByteArray signature = RequestWithRetries(url);
    QString reason;
    if (KaUpdateSupport::verifySignature(xml, signature, KaUpdateSupport::publicKey(), &reason))
        return true;
    qWarning().noquote()
        << QStringLiteral("[VerifyUpgradeXml] upgrade.xml is not signed by the update key: %0").arg(reason);
    return false;
}

// Reads the first version element and the children of the first fileList. m_serverFiles is emptied
// at the start and filled at the very end, so a failed parse leaves no names from this or an
// earlier description.
bool KaBackgroundUpdateThread::ParseUpgradeXml(const QByteArray& xml)
{
    m_serverFiles.clear();
    if (xml.isEmpty())
        return false;
    QDomDocument document;
    if (!document.setContent(xml))
        return false;
    const QDomNodeList versions = document.elementsByTagName(QStringLiteral("version"));
    if (versions.isEmpty())
        return false;
    // Kept whole, with any suffix, because AllDownloadFinish writes it to the manifest;
    // CompareVersion cuts the suffix off a copy.
    m_serverVersion = versions.at(0).toElement().text();
    const QDomNodeList lists = document.elementsByTagName(QStringLiteral("fileList"));
    if (lists.isEmpty()) {
        qWarning().noquote() << QStringLiteral("没有获取到需要更新的文件列表");
        return false;
    }
    // Collected aside so that one refused name rejects the whole description instead of leaving a
    // partial list.
    QMap<QString, QString> files;
    const QDomNodeList children = lists.at(0).childNodes();
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.at(i).toElement();
        const QString name = element.attribute(QStringLiteral("name"));
        const QString md5 = element.attribute(QStringLiteral("md5"));
        // A name becomes a path under the program folder and the update folder.
        if (!KaSystem::isSafeRelativePath(name)) {
            qWarning().noquote() << QStringLiteral("[ParseUpgradeXml] 文件名不安全，拒绝更新：%0").arg(name);
            return false;
        }
        // A name listed twice keeps its last MD5. The map is ordered by name, which also becomes
        // the download order.
        files.insert(name, md5);
    }
    m_serverFiles = files;
    return true;
}

bool KaBackgroundUpdateThread::CompareVersion()
{
    if (m_serverVersion.isEmpty())
        return false;
    const QString numbers = m_serverVersion.split(QLatin1Char('-'), Qt::KeepEmptyParts).value(0);
    const QStringList parts = numbers.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Fewer than three parts means no update. Further parts are ignored, and a part that is not a
    // number counts as 0.
    if (parts.size() < 3)
        return false;
    const int major = parts.at(0).toInt(nullptr, 10);
    const int minor = parts.at(1).toInt(nullptr, 10);
    const int patch = parts.at(2).toInt(nullptr, 10);
    const int localMajor = KaCoreModule::GetMajorVersion();
    const int localMinor = KaCoreModule::GetMinorVersion();
    const int localPatch = KaCoreModule::GetPatchVersion();
    if (major != localMajor)
        return major > localMajor;
    if (minor != localMinor)
        return minor > localMinor;
    return patch > localPatch;
}

// Empty when there is no update folder; InitUpdateJson, ReadUpdateJson and WriteJsonFile each
// refuse an empty path.
QString KaBackgroundUpdateThread::manifestPath() const
{
    const QString folder = KaCoreModule::GetUpdateDir();
    if (folder.isEmpty())
        return QString();
    return QDir::cleanPath(folder + QStringLiteral("/update.bin"));
}

// Sorts the manifest's entries into files still matching the MD5 recorded with them and stale
// ones, which are dropped from the manifest. A missing manifest is no error: nothing has been
// downloaded yet, and InitUpdateJson creates it later.
bool KaBackgroundUpdateThread::CheckLocalData()
{
    m_verifiedDownloads.clear();
    if (!QFileInfo::exists(manifestPath())) {
        qDebug().noquote() << QStringLiteral("[CheckLocalData] 更新文件不存在");
        return true;
    }
    if (m_updateJson.isEmpty() && !ReadUpdateJson())
        return false;
    const QJsonArray files = m_updateJson.value(QStringLiteral("files")).toArray();
    if (files.isEmpty())
        return true;
    const QString updateDir = KaCoreModule::GetUpdateDir();
    QStringList stale;
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("file")).toString();
        const QString md5 = entry.value(QStringLiteral("md5")).toString();
        // These names come from the manifest on disk, not from the signed description, so they are
        // resolved against the folder again.
        const QString path = KaUpdateSupport::resolveInside(updateDir, name);
        // The test for an empty MD5 is needed because FileMd5 returns an empty string on failure:
        // without it, an unreadable file with a blank digest would count as a match.
        if (!path.isEmpty() && QFileInfo::exists(path) && !md5.isEmpty()
            && FileMd5(path).compare(md5, Qt::CaseInsensitive) == 0) {
            m_verifiedDownloads.append(name);
        } else {
            stale.append(name);
        }
    }
    // Called even when nothing is stale, because it also sets finish back to false on disk before
    // new downloads begin.
    return UpdateJsonRemoveFiles(stale);
}

// Builds the download list from description entries that have no verified download and whose
// installed file is missing, unreadable or different. An entry without an MD5 cannot match, so it
// is listed too. The result is true in each case, and run does not test it.
bool KaBackgroundUpdateThread::CheckProductData()
{
    m_downloadList.clear();
    const QString productDir = KaCoreModule::GetProductDir();
    for (auto it = m_serverFiles.constBegin(); it != m_serverFiles.constEnd(); ++it) {
        const QString& name = it.key();
        const QString& md5 = it.value();
        if (m_verifiedDownloads.contains(name))
            continue;
        const QString path = KaUpdateSupport::resolveInside(productDir, name);
        if (!path.isEmpty() && QFileInfo::exists(path) && !md5.isEmpty()
            && FileMd5(path).compare(md5, Qt::CaseInsensitive) == 0) {
            continue;
        }
        m_downloadList.append(name);
    }
    return true;
}

// Without force an existing manifest is left alone, which keeps the downloads of earlier runs.
// With force it is deleted and replaced by an empty one.
bool KaBackgroundUpdateThread::InitUpdateJson(bool force)
{
    const QString path = manifestPath();
    if (path.isEmpty())
        return false;
    if (QFileInfo::exists(path)) {
        if (!force)
            return true;
        if (!QFile::remove(path)) {
            qWarning().noquote() << QStringLiteral("[InitUpdateJson]：初始化时删除更新文件失败！");
            return false;
        }
    }
    m_verifiedDownloads.clear();
    // Goes to disk only; m_updateJson changes when ReadUpdateJson is called next. The keys are
    // written even without content, as both WriteJsonFile and ReadUpdateJson reject an empty
    // object.
    QJsonObject json;
    json.insert(QStringLiteral("version"), QString());
    json.insert(QStringLiteral("count"), 0);
    json.insert(QStringLiteral("finish"), false);
    json.insert(QStringLiteral("files"), QJsonArray());
    return WriteJsonFile(json, path);
}

// m_updateJson is replaced only after the file has been parsed as an object; on earlier failures
// it keeps its former content.
bool KaBackgroundUpdateThread::ReadUpdateJson()
{
    const QString path = manifestPath();
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << QStringLiteral("[ReadUpdateJson] 更新文件不存在");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("[ReadUpdateJson] 更新文件打开失败！");
        return false;
    }
    // The manifest is UTF-8, as the launcher reads it.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isNull() || !document.isObject()) {
        qWarning().noquote() << QStringLiteral("[ReadUpdateJson] 读取文件失败！");
        return false;
    }
    m_updateJson = document.object();
    return !m_updateJson.isEmpty();
}

// Stops at the first file that fails. Files finished before it are already in the manifest, so the
// next run need not fetch them again while they stay intact. An empty list succeeds at once.
bool KaBackgroundUpdateThread::DownloadUpdateFiles()
{
    for (const QString& name : qAsConst(m_downloadList)) {
        // The program is quitting: what is downloaded stays recorded.
        if (isInterruptionRequested())
            return false;
        if (!DownloadUpdateFile(name))
            return false;
        qDebug().noquote() << QStringLiteral("更新后台：更新文件%0下载完成。").arg(name);
    }
    return true;
}

bool KaBackgroundUpdateThread::DownloadUpdateFile(const QString& name)
{
    const QString url = KaCoreModule::Instance()->GetUpdateAddress() + QLatin1Char('/') + name;
    // Serves as a check only: the writer is given the name relative to the update folder, not this
    // path.
    const QString localPath = KaUpdateSupport::resolveInside(KaCoreModule::GetUpdateDir(), name);
    KaUpdateFileWriter writer;
    if (localPath.isEmpty() || !openInUpdateFolder(&writer, name)) {
        qWarning().noquote() << QStringLiteral("[DownloadUpdateFile] 下载%0路径创建失败").arg(name);
        return false;
    }
    // Streamed to a temporary file and hashed as it arrives; the name is
    // replaced only by a file whose digest matches the description.
    const QNetworkRequest request = KaUpdateSupport::makeRequest(url);
    bool downloaded = false;
    for (int i = 0; i <= m_retryLimit && !downloaded && mayTry(); ++i) {
        // The writer opened above serves the first try; each repeat opens it again. If that fails,
        // the loop ends with downloaded still false and the error is reported below.
        if (i > 0 && !openInUpdateFolder(&writer, name))
            break;
        QString error;
        // The first limit is passed unchanged, while the second shrinks with the check: with 40
        // seconds left, the default 1800 become 40.
        downloaded =
            KaUpdateDownload::download(request, &writer, m_requestTimeout, secondsLeft(m_downloadDeadline), &error);
        if (!downloaded)
            qDebug().noquote() << QStringLiteral("[DownloadUpdateFile] %0").arg(error);
    }
    if (!downloaded) {
        qWarning().noquote()
            << QStringLiteral("[DownloadUpdateFile] 下载文件%0失败超过%1次").arg(name).arg(m_retryLimit);
        return false;
    }
    const QString expected = name.isEmpty() ? QString() : m_serverFiles.value(name);
    // A file with no MD5 in the description is refused like a wrong one, as there is nothing to
    // compare it with. Both cases return before commit, so the name in the update folder is not
    // replaced.
    if (expected.isEmpty() || writer.md5().compare(expected, Qt::CaseInsensitive) != 0) {
        qWarning().noquote() << QStringLiteral("[DownloadUpdateFile] 下载文件%0的MD5值与服务器不一致").arg(name);
        return false;
    }
    // Commit comes before the manifest entry. If the program dies between the two, a file is
    // merely unrecorded and is fetched again; the other order could record a file that is not
    // there.
    if (!writer.commit()) {
        qWarning().noquote() << QStringLiteral("[DownloadUpdateFile] %0").arg(writer.errorString());
        return false;
    }
    // The launcher compares digests byte for byte with its own lower-case
    // ones, so the manifest records the lower-case form whatever the server wrote.
    if (!UpdateJsonAddFile(name, expected.toLower())) {
        qWarning().noquote() << QStringLiteral("[DownloadUpdateFile] 下载文件%0更新json失败！").arg(name);
        return false;
    }
    return true;
}

// Lower-case hex MD5 of a file, or an empty string when it is missing or cannot be read. An empty
// file still has a digest, so an empty result means failure.
QString KaBackgroundUpdateThread::FileMd5(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("无法打开文件:") + path;
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) {
        qWarning().noquote() << QStringLiteral("无法计算文件MD5:") + path;
        return QString();
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool KaBackgroundUpdateThread::UpdateJsonAddFile(const QString& name, const QString& md5)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("file"), name);
    entry.insert(QStringLiteral("md5"), md5);
    // toArray returns a copy, so the extended array has to be inserted again. No name is entered
    // twice: listed names either were verified, and so not downloaded, or were removed as stale.
    QJsonArray files = m_updateJson.value(QStringLiteral("files")).toArray();
    files.append(entry);
    m_updateJson.insert(QStringLiteral("files"), files);
    // finish stands for a complete list, so each change to the list clears it until
    // AllDownloadFinish sets it.
    m_updateJson.insert(QStringLiteral("finish"), false);
    // Saved for each file rather than once at the end, so an interrupted run loses only the file
    // it was working on.
    if (!SaveUpdateJson()) {
        qWarning().noquote() << QStringLiteral("[UpdateJsonAddFile] 下载文件%0记录到json文件失败！").arg(name);
        return false;
    }
    return true;
}

// Drops each entry whose file name is in names and saves the rest in their old order. An empty
// list removes nothing but still clears finish and saves.
bool KaBackgroundUpdateThread::UpdateJsonRemoveFiles(const QStringList& names)
{
    QJsonArray kept;
    const QJsonArray files = m_updateJson.value(QStringLiteral("files")).toArray();
    for (const QJsonValue& value : files) {
        if (!names.contains(value.toObject().value(QStringLiteral("file")).toString()))
            kept.append(value);
    }
    m_updateJson.insert(QStringLiteral("files"), kept);
    m_updateJson.insert(QStringLiteral("finish"), false);
    if (!SaveUpdateJson()) {
        qWarning().noquote() << QStringLiteral("[UpdateJsonRemoveFiles] 记录到json文件失败！");
        return false;
    }
    return true;
}

// Must run last, after the whole download list has succeeded, as nothing else sets finish to true.
bool KaBackgroundUpdateThread::AllDownloadFinish()
{
    m_updateJson.insert(QStringLiteral("finish"), true);
    // Counts downloads kept from earlier runs too: two verified files and three new ones give 5.
    m_updateJson.insert(QStringLiteral("count"), m_updateJson.value(QStringLiteral("files")).toArray().size());
    m_updateJson.insert(QStringLiteral("version"), m_serverVersion);
    return SaveUpdateJson();
}

bool KaBackgroundUpdateThread::SaveUpdateJson()
{
    if (m_updateJson.isEmpty())
        return false;
    return WriteJsonFile(m_updateJson, manifestPath());
}

// Only the file name of path is used for writing; the folder is the one openInUpdateFolder works
// out. A path elsewhere would therefore still end up in the update folder.
bool KaBackgroundUpdateThread::WriteJsonFile(const QJsonObject& json, const QString& path)
{
    if (json.isEmpty() || path.isEmpty())
        return false;
    // The manifest tells the launcher what to install: written as the
    // downloads are, never through a link.
    KaUpdateFileWriter writer;
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
    // The order matters: the text is written only to an opened file and committed only when the
    // write succeeded. The one warning below stands for a failure of any of the three.
    if (!openInUpdateFolder(&writer, QFileInfo(path).fileName()) || !writer.write(text) || !writer.commit()) {
        qWarning().noquote() << QStringLiteral("Could not open file for writing:") + path;
        return false;
    }
    qDebug().noquote() << QStringLiteral("File written successfully:") + path;
    return true;
}
