#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaTileKey.h"

#include <QString>

#include <functional>

class KaMapInfo;

using KaTokenFunction = std::function<QString(const KaTileKey&)>;

// Access tokens of tile services, by the token type of a basemap resource:
// 1 and 3 sign the tile path with MD5 (national and global keys of the
// satellite mosaic service), 2 is a signed query with an HMAC-SHA256 signature
// (cloud tile service), 100 a fixed key of the resource; anything else needs
// no token. Credentials come from KaBaseMapServices. Tokens are secrets: they
// never go into a log line.
namespace KaTokenGenerator
{
// Yields the empty string for every tile.
KACOREMODULE_EXPORT KaTokenFunction GetGenerateNullTokenFun();
// The token function of the resource of `type`; `label` selects the label
// layer's token type and key. Never empty.
KACOREMODULE_EXPORT KaTokenFunction GetGenerateTokenFun(const KaMapInfo& info, int type, bool label);

// The parts, for tests and benchmarks.
KACOREMODULE_EXPORT QString pathSignature(const KaTileKey& key, bool global);
KACOREMODULE_EXPORT QString signedQuery(qint64 expireTime);
// The client id of the signed query: made on first use, then the same for the run.
KACOREMODULE_EXPORT QString clientId();
}
