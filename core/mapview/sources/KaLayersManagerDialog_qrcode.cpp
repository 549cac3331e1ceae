// Map sources from QR codes: the key-value form ("ovobj"), the product
// archive form ("Kalmora") and the preview-site URL form, the last two
// carrying a base64 ZIP whose "archive.txt" holds the description as JSON.
// Everything a code carries is outside input: the text, the archive and the
// member read from it are bounded, and only http and https templates pass.
#include "KaApplication.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaLayersManagerDialog.h"
#include "KaLayersManagerDialog_p.h"
#include "KaLogObject.h"
#include "KaMessageBox.h"
#include "KaVersion.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTableWidget>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>

#include <minizip/unzip.h>

namespace
{
// Start of the maker's preview web site's map-source links.
const char* const kPreviewSitePrefix = "https://maps.kalmora.com/";

// Undecodable characters never raise an error: fromBase64 skips them, and empty input gives an
// empty string. The bytes are read as UTF-8, so names outside Latin-1 survive.
QString decodeBase64Text(QString value)
{
    return QString::fromUtf8(QByteArray::fromBase64(value.toLatin1()));
}

bool isWebUrlOrEmpty(const QString& url)
{
    return url.isEmpty() || url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Every template of the description is empty or http/https.
bool hasOnlyWebTemplates(const KaCustomMapInfo& info)
{
    for (const QJsonValue& entry : info.value(QLatin1String("resource")).toArray()) {
        const QJsonObject resource = entry.toObject();
        if (!isWebUrlOrEmpty(resource.value(QLatin1String("url")).toString())
            || !isWebUrlOrEmpty(resource.value(QLatin1String("label_url")).toString()))
            return false;
    }
    return true;
}

// The member "archive.txt" (any letter case) of the ZIP file, at most
// maxBytes; the size the archive claims is never trusted.
bool readArchiveText(const QString& zipPath, int maxBytes, QByteArray* content)
{
    // minizip opens by path, so the archive must already be complete on disk.
    unzFile zip = unzOpen64(QFile::encodeName(zipPath).constData());
    if (!zip) {
        KaLogWarn() << QStringLiteral("无法打开临时 ZIP 文件");
        return false;
    }
    bool ok = false;
    if (unzLocateFile(zip, "archive.txt", 2) == UNZ_OK) {
        // One byte more than the length passed below, so the name stays zero-terminated even when
        // it fills the buffer.
        char name[257] = {0};
        unz_file_info64 info;
        // A member that claims more than the bound is refused before reading.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) == UNZ_OK
            && info.uncompressed_size <= ZPOS64_T(maxBytes) && unzOpenCurrentFile(zip) == UNZ_OK) {
            char chunk[1024];
            // Set before the loop, so a member of zero bytes also counts as read;
            // parseArchiveQrCode refuses the empty content itself.
            ok = true;
            for (;;) {
                const int read = unzReadCurrentFile(zip, chunk, sizeof(chunk));
                if (read <= 0)
                    break;
                // Checked before appending, so content never grows past maxBytes. With a bound of
                // 65536, 64 full chunks fit and one more byte fails. After a failure content may
                // hold a partial text that must not be used.
                if (content->size() + read > maxBytes) {
                    ok = false;
                    break;
                }
                content->append(chunk, read);
            }
            unzCloseCurrentFile(zip);
        }
    }
    unzClose(zip);
    return ok;
}
}

// Yields the text that replaces {$serverpart}. A number above 96 is a character code, anything
// else stands for itself: "97" gives "a", while "3", "96" and "abc" come back unchanged.
QString KaLayersManagerDialogPrivate::serverPartText(const QString& value)
{
    bool isNumber = false;
    const int code = value.toInt(&isNumber);
    // 0x10FFFF is the last Unicode code point; larger numbers stay text.
    if (isNumber && code > 96 && code <= 0x10FFFF)
        return QString::fromUcs4(reinterpret_cast<const uint*>(&code), 1);
    return value;
}

// Returns false only for a wrong prefix. Missing keys just leave their part of the URL empty, and
// the values go straight into info.
bool KaLayersManagerDialogPrivate::parseOvobjQrCode(const QString& text, KaCustomMapInfo& info)
{
    if (text.isEmpty() || !text.startsWith(QLatin1String("ovobj")))
        return false;
    QMap<QString, QString> pairs;
    // Skips the five letters of "ovobj" and the one separator character after them, whatever it
    // is.
    for (const QString& part : text.mid(6).split(QLatin1Char('&'))) {
        const QStringList pieces = part.split(QLatin1Char('='));
        // A part with other than one '=' is dropped, so a base64 value is read only without its
        // '=' padding, which fromBase64 does not need.
        if (pieces.size() != 2)
            continue;
        QString value = pieces.at(1);
        value.replace(QLatin1Char('_'), QLatin1Char('+'));
        value.replace(QLatin1Char('-'), QLatin1Char('/'));
        // A repeated key replaces the earlier value.
        pairs.insert(pieces.at(0), value);
    }
    if (pairs.contains(QStringLiteral("na")))
        info.setName(decodeBase64Text(pairs.value(QStringLiteral("na"))));
    // Only "443" selects https; another value or none gives http. The scheme is put in front here,
    // so whatever the host decodes to, the URL starts with http or https, and this form does
    // without hasOnlyWebTemplates.
    const QString scheme = pairs.value(QStringLiteral("pt")) == QLatin1String("443") ? QStringLiteral("https://")
                                                                                     : QStringLiteral("http://");
    QString host = decodeBase64Text(pairs.value(QStringLiteral("hn")));
    // "hs" wins over "he", and "0" stands in when both are missing. With hs=3,
    // "t{$serverpart}.example.com" becomes "t3.example.com".
    if (host.contains(QLatin1String("{$serverpart}"))) {
        QString part = QStringLiteral("0");
        if (pairs.contains(QStringLiteral("hs")))
            part = serverPartText(pairs.value(QStringLiteral("hs")));
        else if (pairs.contains(QStringLiteral("he")))
            part = serverPartText(pairs.value(QStringLiteral("he")));
        host.replace(QLatin1String("{$serverpart}"), part);
    }
    // Rewrites the placeholders in an order that matters: "{$y!}" first becomes "{y!}" and then
    // "{-y}". Replacing "y!" before "$y" would leave "{$-y}" behind.
    QString path = decodeBase64Text(pairs.value(QStringLiteral("ul")));
    path.replace(QLatin1String("$x"), QLatin1String("x"));
    path.replace(QLatin1String("$y"), QLatin1String("y"));
    path.replace(QLatin1String("y!"), QLatin1String("-y"));
    path.replace(QLatin1String("$z"), QLatin1String("z"));
    info.setUrl(1, scheme + host + path);
    if (pairs.contains(QStringLiteral("pn"))) {
        // Text that is no number reads as 0 and so selects 3857. A missing "pn" or another number
        // sets no projection.
        const int number = pairs.value(QStringLiteral("pn")).toInt();
        if (number == 0)
            info.setProj(3857);
        else if (number == 1)
            info.setProj(-3857);
        else if (number == 2)
            info.setProj(4326);
    }
    return true;
}

// Decodes base64 to a ZIP, the ZIP to its text and the text to JSON. On every failure info stays
// untouched, which addFromQrImages relies on: it ignores the result and tests info for emptiness.
bool KaLayersManagerDialogPrivate::parseArchiveQrCode(const QString& archiveText, KaCustomMapInfo& info)
{
    if (archiveText.isEmpty())
        return false;
    // 4096 base64 characters, the longest text addFromQrImages lets through, decode to 3072 bytes,
    // which is kMaxArchiveBytes.
    const QByteArray bytes = QByteArray::fromBase64(archiveText.toLocal8Bit());
    if (bytes.isEmpty() || bytes.size() > kMaxArchiveBytes)
        return false;
    QByteArray content;
    {
        // Deleted when it goes out of scope, on every path.
        QTemporaryFile file;
        if (!file.open()) {
            KaLogWarn() << QStringLiteral("无法创建临时文件");
            return false;
        }
        // Flushed and closed before minizip opens the file by name, or buffered bytes could be
        // absent. Closing does not delete a QTemporaryFile; its destructor does, so the reading
        // has to stay inside this scope.
        file.write(bytes);
        file.flush();
        file.close();
        if (!readArchiveText(file.fileName(), kMaxArchiveTextBytes, &content))
            return false;
    }
    if (content.isEmpty())
        return false;
    // The JSON ends at the first NUL, since the parser would reject the bytes behind it. A leading
    // NUL leaves nothing, which then fails as a parse error.
    const int nul = content.indexOf('\0');
    if (nul >= 0)
        content.truncate(nul);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    // The version must be a JSON string; a number or a missing key ends here. Its value is only
    // logged.
    if (!object.value(QLatin1String("v")).isString())
        return false;
    KaLogInfo() << QStringLiteral("图源二维码版本：%1").arg(object.value(QLatin1String("v")).toString());

    // Collected apart from info, so that a refused template further down leaves no half-filled
    // description.
    KaCustomMapInfo decoded;
    decoded.setName(object.value(QLatin1String("n")).toString());
    // A tile size outside what a tile service sends reads as the usual 256.
    const QJsonValue size = object.value(QLatin1String("s"));
    // 512 is kept, while 32, 2048, 256.5 and the string "512" all end as 256.
    const int tileSize = size.isDouble() ? size.toInt(256) : 256;
    decoded.setTileSize(tileSize >= 64 && tileSize <= 1024 ? tileSize : 256);
    // Only strings count: a numeric 3857 reads as empty text and leaves the projection unset, as
    // does an unknown name.
    const QString projection = object.value(QLatin1String("p")).toString();
    if (projection == QLatin1String("4326"))
        decoded.setProj(4326);
    else if (projection == QLatin1String("3857_c"))
        decoded.setProj(-3857);
    else if (projection == QLatin1String("3857"))
        decoded.setProj(3857);
    const QJsonArray resources = object.value(QLatin1String("r")).toArray();
    // Runs backwards, so when several entries share a type the first one in the array reaches the
    // setters last.
    for (int i = resources.size() - 1; i >= 0; --i) {
        const QJsonObject resource = resources.at(i).toObject();
        const int type = resource.value(QLatin1String("t")).toInt(0);
        decoded.setUrl(type, resource.value(QLatin1String("u")).toString());
        decoded.setLabel(type, resource.value(QLatin1String("l")).toString());
        decoded.setHost(type, resource.value(QLatin1String("h")).toString());
        decoded.setReferer(type, resource.value(QLatin1String("r")).toString());
    }
    // One template with another scheme, even a label's, refuses the whole description.
    if (!hasOnlyWebTemplates(decoded))
        return false;
    for (auto it = decoded.constBegin(); it != decoded.constEnd(); ++it)
        info.insert(it.key(), it.value());
    return true;
}

// Blocks until the user closes the box. It changes no pending state, so ending the run is left to
// the caller.
void KaLayersManagerDialogPrivate::showScanFailure()
{
    KaMessageBox box(KaApplication::mainWindowWidget());
    box.setWindowTitle(KaLayersManagerDialog::tr("Prompt"));
    box.setIcon(KaMessageBox::Critical);
    box.setText(KaLayersManagerDialog::tr("Failed to add map source. No usable map QR code detected."));
    box.setStandardButtons(KaMessageBox::Ok);
    box.exec();
}

// Finishes each file before opening the next, so rows added before a failure stay pending. If the
// second of three files is bad, the first map is kept and the third file is never read.
bool KaLayersManagerDialogPrivate::addFromQrImages(const QStringList& files)
{
    for (const QString& path : files) {
        // Stored before the image is checked, so the folder is remembered even when the scan
        // fails.
        KaConfigIni::setConfig(QStringLiteral("CustomMapConfig"), QStringLiteral("ScanCodeOpenPath"),
                               QFileInfo(path).absolutePath());
        // Loaded only to see that it is a readable image; the scanner is handed the path.
        if (QImage(path).isNull()) {
            KaLogDebug() << QStringLiteral("Image loading failed!");
            showScanFailure();
            return false;
        }
        const QString text = KaCoreModule::zXingScanQrCode(path);
        if (text.isEmpty() || text.size() > kMaxQrTextLength) {
            showScanFailure();
            return false;
        }
        // Fresh for each file. The parsers' results are not looked at: a description still empty
        // after the branches means that nothing usable was found.
        KaCustomMapInfo info;
        if (text.startsWith(QLatin1String("ovobj"))) {
            parseOvobjQrCode(text, info);
        } else if (text.startsWith(QLatin1String("Kalmora"))) {
            // Skips the seven letters of "Kalmora" and one separator character.
            parseArchiveQrCode(text.mid(8), info);
        } else if (text.startsWith(QLatin1String(kPreviewSitePrefix))) {
            const QUrlQuery query{QUrl(text)};
            const QString version = query.queryItemValue(QStringLiteral("v"));
            QString data = query.queryItemValue(QStringLiteral("Data"));
            // Turns the URL-safe base64 alphabet back into the ordinary one, which the archive
            // parser decodes.
            data.replace(QLatin1Char('_'), QLatin1Char('/'));
            data.replace(QLatin1Char('-'), QLatin1Char('+'));
            KaLogInfo() << QStringLiteral("图源二维码URL版本：%1").arg(version);
            if (!version.isEmpty() && !data.isEmpty()) {
                const KaVersion codeVersion = KaVersion::fromString(version);
                // A newer format gets its own message and skips the failure box. An older one is
                // not parsed, so info stays empty and the general failure message follows.
                if (codeVersion > KaVersion(3, 0, 0)) {
                    KaMessageBox::information(KaApplication::mainWindowWidget(),
                                              KaLayersManagerDialog::tr("The current software version is outdated. "
                                                                        "Please update and try scanning again"));
                    return false;
                }
                if (codeVersion == KaVersion(3, 0, 0))
                    parseArchiveQrCode(data, info);
            }
        }
        if (info.isEmpty()) {
            showScanFailure();
            return false;
        }
        // Taken only once a description was read, so a failed scan uses up no id. It is set before
        // the insert so that the pending entry carries it too.
        const int id = nextMapId++;
        info.setId(id);
        addedMaps.insert(id, info);
        appendMapRow(info, id);
        // Needs the row appended just above.
        dialog->selectMap(id);
        // Tested after adding, so the map that fills the table is kept: with 99 rows the next one
        // goes in, then the message ends the run and the remaining files are not read.
        if (table->rowCount() >= kMaxRows) {
            showLimitMessage();
            return false;
        }
    }
    return true;
}
