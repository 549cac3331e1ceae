/*
 * Makes the functions that produce a tile's access token. GetGenerateTokenFun() looks up the token
 * type of a resource and returns a closure holding copies of the credentials it needs, so later
 * changes to the settings reach only functions made afterwards. pathSignature() and signedQuery()
 * use the same signing helpers but read the credentials on each call. The one piece of shared
 * state is the client id, guarded by a mutex.
 */
#include "KaTokenGenerator.h"

#include "KaBaseMapServices.h"
#include "KaMapInfo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QUuid>

namespace KaTokenGenerator
{
namespace
{
// The number of rows or columns of level L, for L within the grids in use.
qint64 gridSize(int level)
{
    return (level >= 0 && level < 62) ? (qint64(1) << level) : 0;
}

// The path with its credentials goes only into the hash; the result is its 32 hex digits.
QString signPath(const KaTileKey& key, const QString& keyAndToken, const QString& salt)
{
    // The signed path counts rows from the opposite edge: level 3, column 4, row 2 gives
    // "/getMap/3/4/5?mk=".
    const qint64 flippedRow = gridSize(key.level()) - key.row() - 1;
    QString path = QStringLiteral("/getMap/%1/%2/%3?mk=").arg(key.level()).arg(key.column()).arg(flippedRow);
    path += keyAndToken;
    path += salt;
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString signQuery(qint64 expireTime, const QString& secretId, const QByteArray& signingKey)
{
    const QString client = clientId();
    // The order and the line breaks are part of what is signed. The query below must carry these
    // same three values, or the signature would not belong to it.
    const QString message = secretId + QLatin1Char('\n') + client + QLatin1Char('\n') + QString::number(expireTime);
    // The signing key is used as text: its characters' bytes, not the decoded base64.
    const QByteArray signature =
        QMessageAuthenticationCode::hash(message.toUtf8(), signingKey, QCryptographicHash::Sha256);
    // The four-argument form fills all markers in one pass, so a "%1" inside a value is not
    // expanded.
    return QStringLiteral("secretId=%1&clientId=%2&expireTime=%3&sign=%4")
        .arg(secretId, client, QString::number(expireTime), QString::fromLatin1(signature.toHex()));
}

// Credentials are read from the settings once, when the function is made.
KaTokenFunction pathSignatureFunction(bool global)
{
    const QString keyAndToken =
        KaBaseMapServices::mosaicMapKey(global) + QLatin1String("&tk=") + KaBaseMapServices::mosaicToken(global);
    const QString salt = KaBaseMapServices::mosaicSalt(global);
    // Captured by value, as the function outlives this call.
    return [keyAndToken, salt](const KaTileKey& key) { return signPath(key, keyAndToken, salt); };
}

KaTokenFunction signedQueryFunction()
{
    const QString secretId = KaBaseMapServices::cloudSecretId();
    const QByteArray signingKey = KaBaseMapServices::cloudSigningKey().toUtf8();
    return [secretId, signingKey](const KaTileKey&) {
        // The time is taken on each call, not when the function is made, so a long-lived function
        // keeps giving fresh expiry times. In whole seconds: 5999 ms gives 5 + 300 = 305.
        return signQuery(QDateTime::currentMSecsSinceEpoch() / 1000 + 300, secretId, signingKey);
    };
}
}

KaTokenFunction GetGenerateNullTokenFun()
{
    // Callable, unlike an empty KaTokenFunction, so KaTileUrlTemplate replaces "{token}" with
    // nothing instead of leaving it in the URL.
    return [](const KaTileKey&) { return QString(); };
}

// An invalid resource, a missing or unknown token type and a missing fixed key all end in the null
// token function, so callers need no check of their own.
KaTokenFunction GetGenerateTokenFun(const KaMapInfo& info, int type, bool label)
{
    if (!info.isValid())
        return GetGenerateNullTokenFun();
    if (!(label ? info.haveLabelUrlTokenType(type) : info.haveUrlTokenType(type)))
        return GetGenerateNullTokenFun();
    const int tokenType = label ? info.labelUrlTokenType(type) : info.urlTokenType(type);
    switch (tokenType) {
    case KaMapInfo::PathSignature:
        return pathSignatureFunction(false);
    case KaMapInfo::GlobalPathSignature:
        return pathSignatureFunction(true);
    case KaMapInfo::SignedQuery:
        return signedQueryFunction();
    case KaMapInfo::FixedKey: {
        // The label layer does not fall back to the key of the main layer.
        if (!(label ? info.haveLabelUrlKey(type) : info.haveUrlKey(type)))
            return GetGenerateNullTokenFun();
        const QString fixedKey = label ? info.labelUrlKey(type) : info.urlKey(type);
        return [fixedKey](const KaTileKey&) { return fixedKey; };
    }
    default:
        return GetGenerateNullTokenFun();
    }
}

QString pathSignature(const KaTileKey& key, bool global)
{
    return pathSignatureFunction(global)(key);
}

QString clientId()
{
    // Token functions run on the GUI thread; the lock only keeps a benchmark
    // or test thread from racing the first use.
    static QMutex mutex;
    // Empty means not made yet; once set it does not change.
    static QString id;
    QMutexLocker lock(&mutex);
    if (id.isEmpty())
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The copy for the caller is made before the lock is released.
    return id;
}

QString signedQuery(qint64 expireTime)
{
    // The caller gives the expiry in seconds, so the same value with the same credentials repeats
    // the same result within a run.
    return signQuery(expireTime, KaBaseMapServices::cloudSecretId(), KaBaseMapServices::cloudSigningKey().toUtf8());
}
}
