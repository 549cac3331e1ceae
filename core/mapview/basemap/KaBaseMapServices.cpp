/*
 * Supplies the addresses, keys and digests for base map services, each looked up in one settings
 * group with a built-in value passed along. The getters ask for the setting again at each call and
 * keep nothing. fillEmbeddedList builds on them: it walks a map list and has fillMarkers put the
 * current values in place of the markers in its address fields.
 */
#include "KaBaseMapServices.h"

#include "KaConfigIni.h"

#include <QJsonArray>
#include <QUrl>

namespace KaBaseMapServices
{
const char* const kGroup = "BaseMapService";

namespace
{
QString setting(const char* key, const char* builtIn)
{
    return KaConfigIni::config(QString::fromLatin1(kGroup), QString::fromLatin1(key), QString::fromLatin1(builtIn))
        .toString();
}

QString withoutTrailingSlash(QString text)
{
    // The list addresses append paths that begin with a slash. Several trailing slashes all go,
    // and text made of slashes alone ends up empty, which stops the loop.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString fillMarkers(QString text)
{
    // Text without a marker returns before the settings are read; past this point all nine are
    // looked up, whether their marker occurs or not.
    if (!text.contains(QLatin1Char('@')))
        return text;
    // The replacements run in order on the same text, so a value that itself holds a later marker
    // is filled too; an unknown marker stays as it is.
    text.replace(QLatin1String("@CLOUD_DOMAIN@"), cloudDomain());
    text.replace(QLatin1String("@MOSAIC_ORIGIN@"), mosaicOrigin());
    text.replace(QLatin1String("@WMTS_ORIGIN@"), wmtsOrigin());
    text.replace(QLatin1String("@MOSAIC_NATIONAL_MK@"), mosaicMapKey(false));
    text.replace(QLatin1String("@MOSAIC_NATIONAL_TK@"), mosaicToken(false));
    text.replace(QLatin1String("@MOSAIC_GLOBAL_MK@"), mosaicMapKey(true));
    text.replace(QLatin1String("@MOSAIC_GLOBAL_TK@"), mosaicToken(true));
    text.replace(QLatin1String("@WMTS_KEY_1@"), wmtsKey(1));
    text.replace(QLatin1String("@WMTS_KEY_2@"), wmtsKey(2));
    return text;
}
}

QString listServer()
{
    return withoutTrailingSlash(setting("ListServer", "https://download.kalmora.com"));
}

QString listVersionUrl()
{
    return listServer() + QStringLiteral("/kalmora/pc/resource/basemap_version.json");
}

QString listUrl()
{
    return listServer() + QStringLiteral("/kalmora/pc/resource/basemap.json");
}

QString cloudDomain()
{
    return setting("CloudDomain", "cloud-tiles.kalmora.example");
}

QString mosaicOrigin()
{
    return withoutTrailingSlash(setting("MosaicOrigin", "https://mosaic-tiles.kalmora.example"));
}

QString wmtsOrigin()
{
    return withoutTrailingSlash(setting("WmtsOrigin", "https://wmts-tiles.kalmora.example"));
}

QString mosaicHost()
{
    // The authority keeps a port: host tiles with port 8443 gives tiles:8443.
    return QUrl(mosaicOrigin()).authority();
}

QString mosaicMapKey(bool global)
{
    return global ? setting("MosaicGlobalMapKey", "98257e7fa770e63f4220dc04123bdc04")
                  : setting("MosaicNationalMapKey", "0cea4e512dee02113bbffd8f3bba4e24");
}

QString mosaicToken(bool global)
{
    return global ? setting("MosaicGlobalToken", "a78bc6ca23446da05633a211a85bbede")
                  : setting("MosaicNationalToken", "2ce8c5fd38c402a9037bc397a23fb651");
}

QString mosaicSalt(bool global)
{
    return global ? setting("MosaicGlobalSalt", "4c4246037f89fbf0219fcb75c3c48e10")
                  : setting("MosaicNationalSalt", "65df2a1c36b732d09a4c70796b3db3d2");
}

QString cloudSecretId()
{
    return setting("CloudSecretId", "KALMORAPLACEHOLDERSECRET_ID");
}

QString cloudSigningKey()
{
    return setting("CloudSigningKey",
                   "BC9eIcnqKqVgD2D+J1ekiSigowREqJ57zYpqNay2TTLpYxh2MBGByoCC7bUdxcALr26WDJKXdJdHtHQHGPxaag==");
}

QString wmtsKey(int which)
{
    // Any number other than 2 gives the first key.
    return which == 2 ? setting("WmtsKey2", "244d1a7909e70b137df12c86684c5f75")
                      : setting("WmtsKey1", "4f4e403cbe5cdf77765f884d9536c6cf");
}

QStringList placeholderDigests()
{
    const QString text =
        setting("PlaceholderDigests", "0a067a3ab83e16288d93486fbc89018a;e09ca8c104040a32ac08fba7a25ed7e4;"
                                      "0eb377848f2c66de7a709ddae4e8d655;b95f278e783398edee1bfcccb9029f15");
    QStringList digests;
    // " AB12 ;;cd34" becomes ab12 and cd34, so a digest compared with these must be in lower case.
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        digests << part.trimmed().toLower();
    return digests;
}

QJsonObject fillEmbeddedList(const QJsonObject& list)
{
    QJsonObject filled = list;
    QJsonArray maps = list.value(QLatin1String("map_list")).toArray();
    for (int i = 0; i < maps.size(); ++i) {
        // Qt's JSON classes hand out copies, so a changed entry counts only once it is written
        // back at each level: entry to resources, resources to map, map to maps, maps to the
        // result.
        QJsonObject map = maps.at(i).toObject();
        QJsonArray resources = map.value(QLatin1String("resource")).toArray();
        for (int j = 0; j < resources.size(); ++j) {
            QJsonObject entry = resources.at(j).toObject();
            for (const char* key : {"url", "label_url"}) {
                // The check keeps an absent key absent; insert would otherwise add it with an
                // empty string.
                if (entry.contains(QLatin1String(key)))
                    entry.insert(QLatin1String(key), fillMarkers(entry.value(QLatin1String(key)).toString()));
            }
            resources.replace(j, entry);
        }
        map.insert(QLatin1String("resource"), resources);
        maps.replace(i, map);
    }
    filled.insert(QLatin1String("map_list"), maps);
    return filled;
}
}
