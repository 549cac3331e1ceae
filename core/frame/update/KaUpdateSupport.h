#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

// Helpers shared by the background and the foreground update checks: the
// request header rule of the makers' file server, the signature check of the
// update description and the check that a file name from it stays inside a
// folder.
namespace KaUpdateSupport
{
// Settings group and key of the base64 Ed25519 public key that signs "upgrade.xml".
KACOREMODULE_EXPORT extern const char* const kPublicKeyGroup;
KACOREMODULE_EXPORT extern const char* const kPublicKeyKey;
// The public key used when the setting is absent.
KACOREMODULE_EXPORT QString defaultPublicKey();
// The public key from the settings file, or the built-in one.
KACOREMODULE_EXPORT QString publicKey();

// A request for url; requests to the makers' file server carry its referer.
KACOREMODULE_EXPORT QNetworkRequest makeRequest(const QString& url);

// Checks a detached Ed25519 signature (64 bytes, raw or base64 text) of data
// against a base64 public key. On failure reason says why.
KACOREMODULE_EXPORT bool verifySignature(const QByteArray& data, const QByteArray& signature,
                                         const QString& publicKeyBase64, QString* reason = nullptr);

// root + "/" + name, cleaned; empty when name is not a safe relative path
// (KaSystem::isSafeRelativePath) or would leave root.
KACOREMODULE_EXPORT QString resolveInside(const QString& root, const QString& name);
}
