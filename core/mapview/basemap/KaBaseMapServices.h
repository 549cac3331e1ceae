#pragma once

#include "KaCoreModuleGlobal.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Deployment configuration of the built-in tile services and of the server of
// the basemap list: hosts, service keys, token credentials and the digests of
// the placeholder tiles of the satellite mosaic service. Each value is read
// from the settings file (group "BaseMapService") at every call, with the
// built-in value as default; the built-in values of this build are
// placeholders. None of these values may reach a log line.
namespace KaBaseMapServices
{
KACOREMODULE_EXPORT extern const char* const kGroup;

// Scheme and host of the server that carries the basemap list, without a
// trailing "/"; default "https://download.kalmora.com".
KACOREMODULE_EXPORT QString listServer();
KACOREMODULE_EXPORT QString listVersionUrl();
KACOREMODULE_EXPORT QString listUrl();

// Domain of the cloud tile service; templates use "{subDomain}." before it.
KACOREMODULE_EXPORT QString cloudDomain();
// Scheme and host (with port, when one is given) of the satellite mosaic
// service and of the national WMTS service.
KACOREMODULE_EXPORT QString mosaicOrigin();
KACOREMODULE_EXPORT QString wmtsOrigin();
// The host of mosaicOrigin() (with its port), by which replies are recognised.
KACOREMODULE_EXPORT QString mosaicHost();

// Keys of the satellite mosaic service by coverage (national or global).
KACOREMODULE_EXPORT QString mosaicMapKey(bool global);
KACOREMODULE_EXPORT QString mosaicToken(bool global);
KACOREMODULE_EXPORT QString mosaicSalt(bool global);
// Credentials of the cloud tile service's signed query.
KACOREMODULE_EXPORT QString cloudSecretId();
KACOREMODULE_EXPORT QString cloudSigningKey();
// The two service keys of the national WMTS service.
KACOREMODULE_EXPORT QString wmtsKey(int which);
// MD5 digests (lowercase hex) of the mosaic service's placeholder tiles.
KACOREMODULE_EXPORT QStringList placeholderDigests();

// Fills the "@NAME@" markers of the embedded default list's URL templates
// with the values above.
KACOREMODULE_EXPORT QJsonObject fillEmbeddedList(const QJsonObject& list);
}
