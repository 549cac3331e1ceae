/*
 * Provides the key, request, signature and path helpers of the update checks as free functions
 * without state of their own. verifySignature() takes the key as an argument, so a caller passes
 * it publicKey() or another one. The checks report refusal by false or an empty string, not by
 * exceptions.
 */
#include "KaUpdateSupport.h"

#include "KaConfigIni.h"
#include "KaSystem.h"

#include <QDir>
#include <QUrl>

#include <sodium.h>

namespace KaUpdateSupport
{
const char* const kPublicKeyGroup = "Update";
const char* const kPublicKeyKey = "UpgradePublicKey";

namespace
{
const char* const kServerHost = "download.kalmora.com";
}

QString defaultPublicKey()
{
    return QStringLiteral("VeHVE9++1l3XQKF355itm6mX+WIOm3fjaCWXQJ0cJ5U=");
}

QString publicKey()
{
    return KaConfigIni::config(QString::fromLatin1(kPublicKeyGroup), QString::fromLatin1(kPublicKeyKey),
                               defaultPublicKey())
        .toString();
}

QNetworkRequest makeRequest(const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    if (url.contains(QLatin1String(kServerHost)))
        request.setRawHeader("referer", QByteArray("https://") + kServerHost + "/");
    return request;
}

bool verifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKeyBase64,
                     QString* reason)
{
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Repeated calls are fine: sodium_init() gives 1 when already set up, and only a negative
    // result is a failure.
    if (sodium_init() < 0)
        return fail(QStringLiteral("libsodium could not start"));
    // With the abort option a stray character gives an empty result, which the length test
    // refuses, instead of a key decoded from the remaining characters. Blanks and line ends around
    // the setting are allowed.
    const QByteArray key =
        QByteArray::fromBase64(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return fail(QStringLiteral("the public key setting is not a base64 Ed25519 key"));
    QByteArray raw = signature;
    // Length tells the two forms apart: 64 bytes are taken as raw, while the base64 text of 64
    // bytes has 88 characters and is decoded after trimming.
    if (raw.size() != crypto_sign_BYTES) {
        raw = QByteArray::fromBase64(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    }
    if (signature.isEmpty())
        return fail(QStringLiteral("no signature"));
    if (raw.size() != crypto_sign_BYTES)
        return fail(QStringLiteral("the signature is malformed"));
    // The signature covers exactly the bytes in data, so they must be passed as received, before
    // any parsing or conversion.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(raw.constData()),
                                    reinterpret_cast<const unsigned char*>(data.constData()),
                                    static_cast<unsigned long long>(data.size()),
                                    reinterpret_cast<const unsigned char*>(key.constData()))
        != 0) {
        return fail(QStringLiteral("the signature does not match"));
    }
    return true;
}

QString resolveInside(const QString& root, const QString& name)
{
    if (root.isEmpty() || !KaSystem::isSafeRelativePath(name))
        return QString();
    const QString base = QDir::cleanPath(root);
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    // The slash in the prefix matters: with root "/data/maps", the path "/data/maps2/x" would
    // match without it. A result equal to root itself is refused too.
    if (!path.startsWith(base + QLatin1Char('/')))
        return QString();
    return path;
}
}
