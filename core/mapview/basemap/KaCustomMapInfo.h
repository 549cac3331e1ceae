#pragma once

#include "KaMapInfo.h"

// A user's own map source: the basemap JSON object with setters, used by the
// map-source dialogs and the QR-code import. A new one is an empty object.
class KACOREMODULE_EXPORT KaCustomMapInfo : public KaMapInfo
{
public:
    KaCustomMapInfo() = default;
    KaCustomMapInfo(const QJsonObject& object);
    KaCustomMapInfo(const KaCustomMapInfo& other) = default;
    KaCustomMapInfo& operator=(const KaCustomMapInfo& other) = default;

    void setId(int id);
    void setName(QString name);
    void setProj(int proj);
    void setTileSize(int size);
    void setIconPath(QString path);
    void setEnable(bool enable); // a JSON boolean

    // These four create the resource of the type ("type", "enable" 1) when missing.
    void setUrl(int type, QString url);
    void setLabel(int type, QString url);
    void setHost(int type, const QString& host);
    void setReferer(int type, const QString& referer);
    // These two change an existing resource only.
    void setTypeEnable(int type, bool enable);
    void setRawHeader(int type, bool label, QMap<QString, QVariant>& headers);
    // Removes the first resource of the type.
    void removeType(int type);

private:
    void writeResource(int type, const char* key, const QJsonValue& value, bool createMissing);
};
