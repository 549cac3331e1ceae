/*
 * Reads one basemap straight from its JSON members and supplies defaults, so a sparse or partly
 * malformed object still gives usable values. The accessors that take a type go through
 * resource(), which searches the "resource" array anew on each call and returns a copy of the
 * entry. Callers that need to know whether a key is present, not just its value, use the have...
 * methods, and defaultType() combines the per-type checks into one choice.
 */
#include "KaMapInfo.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace
{
// A missing key gives a list with one empty string, not an empty list, so a caller cannot tell
// from isEmpty() that there are no subdomains; "a;b;" gives "a", "b" and "".
QStringList splitSubDomains(const QJsonObject& resource, const char* key)
{
    return resource.value(QLatin1String(key)).toString().split(QLatin1Char(';'));
}
}

KaMapInfo::KaMapInfo(const QJsonObject& object)
    : QJsonObject(object)
{
}

KaMapInfo::~KaMapInfo() = default;

int KaMapInfo::id() const
{
    // toInt() falls back to its default for text and for fractions too, not just for a missing
    // member.
    return value(QLatin1String("id")).toInt(-1);
}

QString KaMapInfo::name() const
{
    const QString text = value(QLatin1String("name")).toString();
    return text.isEmpty() ? QCoreApplication::translate("KaMapInfo", "未命名地图") : text;
}

int KaMapInfo::proj() const
{
    return value(QLatin1String("proj")).toInt(4326);
}

int KaMapInfo::tileSize() const
{
    return value(QLatin1String("size")).toInt(256);
}

QString KaMapInfo::iconPath() const
{
    const QString path = value(QLatin1String("icon_path")).toString();
    return path.isEmpty() ? QStringLiteral(":/map/MapIcon/CustomMap.png") : path;
}

// This is the switch of the whole map. The text "1" counts as off, since only booleans and numbers
// are looked at.
bool KaMapInfo::isEnable() const
{
    const QJsonValue enable = value(QLatin1String("enable"));
    if (enable.isBool())
        return enable.toBool();
    return enable.isDouble() && enable.toDouble() != 0.0;
}

QJsonObject KaMapInfo::resource(int type) const
{
    const QJsonArray resources = value(QLatin1String("resource")).toArray();
    for (const QJsonValue& element : resources) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        // An entry whose "type" is missing or not a whole number reads as -1, so it cannot match
        // one of the real codes 1, 2 and 4.
        if (object.value(QLatin1String("type")).toInt(-1) == type)
            return object;
    }
    return QJsonObject();
}

bool KaMapInfo::resourceHas(int type, const char* key) const
{
    return resource(type).contains(QLatin1String(key));
}

QString KaMapInfo::url(int type) const
{
    return resource(type).value(QLatin1String("url")).toString();
}

QString KaMapInfo::label(int type) const
{
    return resource(type).value(QLatin1String("label_url")).toString();
}

QStringList KaMapInfo::urlSubDomain(int type) const
{
    return splitSubDomains(resource(type), "url_sub_domain");
}

QStringList KaMapInfo::labelUrlSubDomain(int type) const
{
    return splitSubDomains(resource(type), "label_url_sub_domain");
}

int KaMapInfo::urlTokenType(int type) const
{
    return resource(type).value(QLatin1String("url_token_type")).toInt(0);
}

int KaMapInfo::labelUrlTokenType(int type) const
{
    return resource(type).value(QLatin1String("label_url_token_type")).toInt(0);
}

QString KaMapInfo::urlKey(int type) const
{
    return resource(type).value(QLatin1String("url_key")).toString();
}

QString KaMapInfo::labelUrlKey(int type) const
{
    return resource(type).value(QLatin1String("label_url_key")).toString();
}

QString KaMapInfo::host(int type) const
{
    return resource(type).value(QLatin1String("host")).toString();
}

QString KaMapInfo::referer(int type) const
{
    return resource(type).value(QLatin1String("referer")).toString();
}

QMap<QString, QVariant> KaMapInfo::rawHeader(int type, bool label) const
{
    // A header value that is not a JSON object gives an empty map.
    return resource(type).value(QLatin1String(label ? "label_header" : "header")).toObject().toVariantMap();
}

bool KaMapInfo::haveLabel(int type) const
{
    return resourceHas(type, "label_url");
}

bool KaMapInfo::haveUrlSubDomain(int type) const
{
    return resourceHas(type, "url_sub_domain");
}

bool KaMapInfo::haveLabelUrlSubDomain(int type) const
{
    return resourceHas(type, "label_url_sub_domain");
}

bool KaMapInfo::haveUrlTokenType(int type) const
{
    return resourceHas(type, "url_token_type");
}

bool KaMapInfo::haveLabelUrlTokenType(int type) const
{
    return resourceHas(type, "label_url_token_type");
}

bool KaMapInfo::haveUrlKey(int type) const
{
    return resourceHas(type, "url_key");
}

bool KaMapInfo::haveLabelUrlKey(int type) const
{
    return resourceHas(type, "label_url_key");
}

bool KaMapInfo::haveType(int type) const
{
    // An entry found by a real type code holds at least its "type" member, so an empty result
    // means that none was found.
    return !resource(type).isEmpty();
}

// Stricter than the map-wide isEnable(): a boolean true counts as off here. "url" only has to be
// present; it may be empty.
bool KaMapInfo::isEnable(int type) const
{
    const QJsonObject entry = resource(type);
    const QJsonValue enable = entry.value(QLatin1String("enable"));
    return entry.contains(QLatin1String("url")) && enable.isDouble() && enable.toDouble() != 0.0;
}

// Looks at existence only: a map whose resources are all switched off is still valid, although
// defaultType() then returns -1.
bool KaMapInfo::isValid() const
{
    return haveType(Satellite) || haveType(Road) || haveType(Terrain);
}

int KaMapInfo::defaultType() const
{
    // The order is the preference. With Satellite present but "enable" 0, and Road enabled with a
    // url, the result is 2.
    for (int type : {Satellite, Road, Terrain}) {
        if (isEnable(type))
            return type;
    }
    return NoKind;
}
