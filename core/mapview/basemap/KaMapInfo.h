#pragma once

#include "KaCoreModuleGlobal.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// One basemap: a JSON object with typed read accessors, stored verbatim in the
// basemap files. Every accessor reads the object at the moment of the call.
// A plain value.
class KACOREMODULE_EXPORT KaMapInfo : public QJsonObject
{
public:
    // Type codes of a resource, as the basemap files number them.
    enum Kind
    {
        NoKind = -1,
        Satellite = 1,
        Road = 2,
        Terrain = 4
    };
    // How a resource's tile addresses are signed, as the basemap files number it.
    enum TokenKind
    {
        PathSignature = 1,       // the mosaic key, token and salt of the home service
        SignedQuery = 2,         // a query signed with the cloud credentials
        GlobalPathSignature = 3, // the mosaic key, token and salt of the global service
        FixedKey = 100           // the resource's own key, as it stands
    };

    KaMapInfo() = default;
    KaMapInfo(const QJsonObject& object);
    KaMapInfo(const KaMapInfo& other) = default;
    KaMapInfo& operator=(const KaMapInfo& other) = default;
    virtual ~KaMapInfo();

    int id() const;           // -1 when missing
    QString name() const;     // "未命名地图" when missing or empty
    int proj() const;         // 4326 when missing
    int tileSize() const;     // pixels; 256 when missing
    QString iconPath() const; // ":/map/MapIcon/CustomMap.png" when missing or empty
    // A number other than 0 or the boolean true.
    bool isEnable() const;

    QString url(int type) const;
    QString label(int type) const;
    // The stored text split at every ";", empty parts kept.
    QStringList urlSubDomain(int type) const;
    QStringList labelUrlSubDomain(int type) const;
    int urlTokenType(int type) const;
    int labelUrlTokenType(int type) const;
    QString urlKey(int type) const;
    QString labelUrlKey(int type) const;
    QString host(int type) const;
    QString referer(int type) const;
    QMap<QString, QVariant> rawHeader(int type, bool label) const;

    // True when the resource of the type holds the key, whatever its value.
    bool haveLabel(int type) const;
    bool haveUrlSubDomain(int type) const;
    bool haveLabelUrlSubDomain(int type) const;
    bool haveUrlTokenType(int type) const;
    bool haveLabelUrlTokenType(int type) const;
    bool haveUrlKey(int type) const;
    bool haveLabelUrlKey(int type) const;
    bool haveType(int type) const;

    // The resource exists, holds "url" and its "enable" is a number other than 0.
    bool isEnable(int type) const;
    // Has a resource of type 1, 2 or 4.
    bool isValid() const;
    // The first of 1, 2, 4 that isEnable(type); -1 when none.
    int defaultType() const;

protected:
    // The first object of "resource" whose "type" equals the code; empty when none.
    QJsonObject resource(int type) const;
    bool resourceHas(int type, const char* key) const;
};
