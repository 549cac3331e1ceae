/*
 * Runs the signing tool as a separate program and feeds its output to the background update check.
 * One test covers how the tool creates and guards secret keys; the other makes a key pair, puts
 * the public half in the configuration, signs a description, serves it and reads the manifest the
 * update thread leaves behind. The key, the signature and the routes must all be in place before
 * the thread starts.
 */
#include "KaTestSupport.h"
#include "KaBackgroundUpdateThread.h"
#include "KaNetworkManager.h"
#include "KaUpdateTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace UpdateTest;

// The release path: a key pair and a signature made with the release tool are
// accepted by the background update check.
class TestUpdateRelease : public QObject
{
    Q_OBJECT
    Server* m_server = nullptr;
    // Removed with the test object. The tests use different file names in it because keygen
    // refuses a path that already exists.
    QTemporaryDir m_keys;

    // Trimming drops the final newline so output can be compared directly. A null string stays
    // null, which the tests use to recognise a refused command.
    QString tool(const QStringList& arguments)
    {
        return KaTest::runTool(QStringLiteral(KA_SIGN_UPDATE_PATH), arguments).trimmed();
    }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(collect);
        // Called here on the main thread, before any test starts an update thread.
        KaNetworkManager::Instance();
        m_server = new Server;
        QVERIFY(m_keys.isValid());
    }

    void cleanupTestCase()
    {
        delete m_server;
        qInstallMessageHandler(nullptr);
    }

    void secretKeyIsPrivateAndStaysOutOfTheSources()
    {
        const QString secret = m_keys.filePath(QStringLiteral("private.key"));
        QVERIFY(!tool({QStringLiteral("keygen"), secret}).isEmpty());
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(secret).constData(), &info), 0);
        // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, so any
        // group or other permission makes this fail.
        QCOMPARE(int(info.st_mode & 0777), 0600);
        // Never over an existing key, never inside the source tree.
        QVERIFY(tool({QStringLiteral("keygen"), secret}).isNull());
        const QString inSources = QStringLiteral(KA_PROJECT_SOURCE_DIR "/release-test.key");
        QVERIFY(tool({QStringLiteral("keygen"), inSources}).isNull());
        // A null result alone would not show that the refusal came before the write, so the path
        // is checked as well.
        QVERIFY(!QFile::exists(inSources));
        // A key that others can read is refused for signing.
        ::chmod(QFile::encodeName(secret).constData(), 0644);
        QVERIFY(tool({QStringLiteral("public"), secret}).isNull());
    }

    void signedDescriptionIsAccepted()
    {
        m_server->reset();
        const QString secret = m_keys.filePath(QStringLiteral("release.key"));
        const QString publicKey = tool({QStringLiteral("keygen"), secret});
        // The tool prints the public key as Base64; 32 raw bytes take 44 characters. The next line
        // shows that the same text can be derived again from the secret file.
        QCOMPARE(QByteArray::fromBase64(publicKey.toLatin1()).size(), 32);
        QCOMPARE(tool({QStringLiteral("public"), secret}), publicKey);
        // The thread must check against the key just generated, so this has to be stored before it
        // starts.
        KaConfigIni::setConfig(QString::fromLatin1(KaUpdateSupport::kPublicKeyGroup),
                               QString::fromLatin1(KaUpdateSupport::kPublicKeyKey), publicKey);

        // The server writes the digest in capitals; the manifest must carry
        // the lower-case form the launcher compares with.
        const QByteArray library = "library of 5.4.0";
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<upgrade><version>5.4.0</version>"
                               "<fileList><file name=\"bin/a.so\" md5=\""
                               + md5(library).toUpper().toLatin1() + "\"/></fileList></upgrade>\n";
        const QString description = m_keys.filePath(QStringLiteral("upgrade.xml"));
        // The signature covers exact bytes, so the file that is signed and the route body both
        // come from the same xml variable.
        writeFile(description, xml);
        QCOMPARE(tool({QStringLiteral("sign"), secret, description}), description + QStringLiteral(".sig"));
        m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml"), 200, xml);
        m_server->http.setRoute(m_server->base + QStringLiteral("/upgrade.xml.sig"), 200,
                                readFile(description + QStringLiteral(".sig")));
        m_server->serveFile(QStringLiteral("bin/a.so"), library);

        KaBackgroundUpdateThread thread;
        thread.setRequestTimeout(5);
        thread.start();
        // Waiting for the thread to end ensures the manifest is no longer being written when it is
        // read; a timeout makes wait return false.
        QVERIFY(thread.wait(KaTest::patienceMs()));
        const QJsonObject manifest = QJsonDocument::fromJson(readFile(m_server->manifestPath())).object();
        // A missing or unreadable manifest parses to an empty object, so finish reads as false and
        // the test fails here with the log as explanation.
        QVERIFY2(manifest.value(QStringLiteral("finish")).toBool(), qPrintable(log()));
        // An empty list yields an undefined value and then an empty object, so the comparisons
        // below fail cleanly instead of crashing.
        const QJsonObject entry = manifest.value(QStringLiteral("files")).toArray().at(0).toObject();
        QCOMPARE(entry.value(QStringLiteral("file")).toString(), QStringLiteral("bin/a.so"));
        QCOMPARE(entry.value(QStringLiteral("md5")).toString(), md5(library));
    }
};

QTEST_GUILESS_MAIN(TestUpdateRelease)
#include "tst_update_release.moc"
