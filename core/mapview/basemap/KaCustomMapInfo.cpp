/*
 * Adds write access to the basemap JSON object it inherits. Map-wide values go straight into
 * top-level members, while whatever belongs to one resource type goes through writeResource(),
 * which changes a copy of the entry and stores the whole "resource" array again. The object itself
 * is the only state, so the base class accessors return a new value on their next call.
 */
#include "KaCustomMapInfo.h"

#include <QJsonArray>

KaCustomMapInfo::KaCustomMapInfo(const QJsonObject& object)
    : KaMapInfo(object)
{
}

void KaCustomMapInfo::setId(int id)
{
    insert(QLatin1String("id"), id);
}

void KaCustomMapInfo::setName(QString name)
{
    insert(QLatin1String("name"), name);
}

void KaCustomMapInfo::setProj(int proj)
{
    insert(QLatin1String("proj"), proj);
}

void KaCustomMapInfo::setTileSize(int size)
{
    insert(QLatin1String("size"), size);
}

void KaCustomMapInfo::setIconPath(QString path)
{
    insert(QLatin1String("icon_path"), path);
}

void KaCustomMapInfo::setEnable(bool enable)
{
    insert(QLatin1String("enable"), enable);
}

void KaCustomMapInfo::setUrl(int type, QString url)
{
    writeResource(type, "url", url, true);
}

void KaCustomMapInfo::setLabel(int type, QString url)
{
    writeResource(type, "label_url", url, true);
}

void KaCustomMapInfo::setHost(int type, const QString& host)
{
    writeResource(type, "host", host, true);
}

void KaCustomMapInfo::setReferer(int type, const QString& referer)
{
    writeResource(type, "referer", referer, true);
}

// Stored as 1 or 0 because isEnable(type) accepts a number only: a JSON true here would read as
// switched off.
void KaCustomMapInfo::setTypeEnable(int type, bool enable)
{
    writeResource(type, "enable", enable ? 1 : 0, false);
}

// Replaces the stored header object as a whole, so names absent from the new map are gone.
void KaCustomMapInfo::setRawHeader(int type, bool label, QMap<QString, QVariant>& headers)
{
    writeResource(type, label ? "label_header" : "header", QJsonObject::fromVariantMap(headers), false);
}

void KaCustomMapInfo::removeType(int type)
{
    // toArray() yields a copy, so the shortened array has to be inserted again below. If the type
    // occurs twice, the second entry becomes the one resource(type) finds.
    QJsonArray resources = value(QLatin1String("resource")).toArray();
    for (int i = 0; i < resources.size(); ++i) {
        const QJsonValue element = resources.at(i);
        if (element.isObject() && element.toObject().value(QLatin1String("type")).toInt(-1) == type) {
            resources.removeAt(i);
            insert(QLatin1String("resource"), resources);
            return;
        }
    }
}

// On an empty object, setUrl(2, u) finds no entry, builds one with type 2, enable 1 and url u, and
// appends it. A following setHost(2, h) finds that entry and replaces it at its position with the
// host added.
void KaCustomMapInfo::writeResource(int type, const char* key, const QJsonValue& value, bool createMissing)
{
    QJsonObject entry = resource(type);
    if (entry.isEmpty()) {
        if (!createMissing)
            return;
        entry.insert(QLatin1String("type"), type);
        entry.insert(QLatin1String("enable"), 1);
    }
    entry.insert(QLatin1String(key), value);

    // The entry found above is the first object of this type; elements that are
    // not objects hold no type, so the first element with the type is that entry.
    QJsonArray resources = this->value(QLatin1String("resource")).toArray();
    int position = -1;
    for (int i = 0; i < resources.size(); ++i) {
        const QJsonValue element = resources.at(i);
        if (element.isObject() && element.toObject().value(QLatin1String("type")) == QJsonValue(type)) {
            position = i;
            break;
        }
    }
    if (position >= 0)
        resources.replace(position, entry);
    else
        resources.append(entry);
    insert(QLatin1String("resource"), resources);
}
