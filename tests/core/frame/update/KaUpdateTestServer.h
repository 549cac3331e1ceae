/*
 * Holds what the update tests share: a log collector, file helpers and a Server that publishes
 * signed update descriptions over local HTTP. Building a Server makes a new key pair, resets the
 * program folder, stores the public key in the config and sets the update address. A test then
 * calls publish() for the description and signature, serveFile() for the contents, and reset()
 * between cases. The config path, address and log belong to the whole process, so one Server at a
 * time is the rule.
 */
#pragma once

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaTestHttpServer.h"
#include "KaTestSupport.h"
#include "KaUpdateSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <sodium.h>

// The update server of the tests: a local HTTP server publishing a signed
// "upgrade.xml" and its files under /kalmora/pc/update, with the program
// pointed at it and at the test's own public key.
namespace UpdateTest
{
// A static inside an inline function gives one list for the whole program. It is handed out by
// reference, so callers hold messagesMutex() while they use it.
inline QStringList& messages()
{
    static QStringList list;
    return list;
}
inline QMutex& messagesMutex()
{
    static QMutex mutex;
    return mutex;
}
// Qt calls the message handler on whichever thread logs, the update thread included, hence the
// lock. Nothing in here may log: the mutex is not recursive and would block for good.
inline void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&messagesMutex());
    messages() << message;
}
inline QString log()
{
    QMutexLocker lock(&messagesMutex());
    return messages().join(QLatin1Char('\n'));
}
inline void clearLog()
{
    QMutexLocker lock(&messagesMutex());
    messages().clear();
}

inline QString md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(data);
}

// A missing file reads as an empty array, which callers rely on when no manifest has been written.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct Server
{
    KaTest::HttpServer http;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    QString programDir;
    const QString base = QStringLiteral("/kalmora/pc/update");

    Server()
    {
        if (sodium_init() < 0)
            qFatal("libsodium");
        crypto_sign_keypair(publicKey, secretKey);
        programDir = KaTest::resetProgramDir();
        KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
        KaConfigIni::setConfig(
            QString::fromLatin1(KaUpdateSupport::kPublicKeyGroup), QString::fromLatin1(KaUpdateSupport::kPublicKeyKey),
            QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(publicKey), crypto_sign_PUBLICKEYBYTES).toBase64()));
        KaCoreModule::Instance()->SetUpdateAddress(http.url(base));
    }

    QByteArray sign(const QByteArray& data) const
    {
        // The buffer has to have its full size before libsodium writes into it. The result is the
        // raw signature; publish() turns it into base64.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()), secretKey);
        return signature;
    }

    // Publishes a description of version with files (name -> md5) and its
    // signature (base64 text).
    QByteArray publish(const QString& version, const QList<QPair<QString, QString>>& files)
    {
        // Version and names go in unescaped, so they must not contain XML special characters. The
        // signature covers the exact bytes served, so a caller who changes the returned text has
        // to sign it again.
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<upgrade>\n  <version>" + version.toUtf8()
                         + "</version>\n  <fileList>\n";
        for (const auto& file : files) {
            xml += "    <file name=\"" + file.first.toUtf8() + "\" md5=\"" + file.second.toUtf8() + "\"/>\n";
        }
        xml += "  </fileList>\n</upgrade>\n";
        http.setRoute(base + QStringLiteral("/upgrade.xml"), 200, xml);
        http.setRoute(base + QStringLiteral("/upgrade.xml.sig"), 200, sign(xml).toBase64());
        return xml;
    }

    // The name goes into the route unchanged, parent steps included.
    void serveFile(const QString& name, const QByteArray& data)
    {
        http.setRoute(base + QLatin1Char('/') + name, 200, data);
    }

    QString updateDir() const { return KaCoreModule::GetUpdateDir(); }
    QString manifestPath() const { return updateDir() + QStringLiteral("/update.bin"); }

    // Empties program and update folder between cases.
    void reset()
    {
        QDir(programDir).removeRecursively();
        QDir().mkpath(programDir);
        KaCoreModule::GetConfigDir();
        // The public key is written again, because a case may have stored another one. The update
        // address needs no renewal, as the HTTP server keeps running.
        KaConfigIni::setConfig(
            QString::fromLatin1(KaUpdateSupport::kPublicKeyGroup), QString::fromLatin1(KaUpdateSupport::kPublicKeyKey),
            QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(publicKey), crypto_sign_PUBLICKEYBYTES).toBase64()));
        http.clearRoutes();
        http.clearRequests();
        // Tests search the whole log for a line, so one left from an earlier case would count as a
        // hit.
        clearLog();
    }
};
}
