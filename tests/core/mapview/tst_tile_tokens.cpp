/*
 * Checks the token functions that KaTokenGenerator builds from a map description, recomputing MD5
 * and HMAC signatures with the md5sum and openssl command-line tools. initTestCase stores the
 * service keys and loads the log before a token is made. The signature tests then build the
 * expected text themselves, hash it and collect what they saw in m_tokensSeen. The last test
 * searches the log for those values, so it depends on the earlier ones having run in the same
 * process, in the declaration order that Qt Test follows.
 */
#include "KaBaseMapTestSupport.h"
#include "KaLogSystem.h"
#include "KaTileUrlTemplate.h"
#include "KaTokenGenerator.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QUrlQuery>

using namespace KaBaseMapTest;

namespace
{
// Text that fails to parse gives an empty object without an error, so a slip in a literal surfaces
// later, as a map with no resource.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Runs a tool with the text as its input file; returns its first word.
QString toolOverText(const QString& program, QStringList arguments, const QByteArray& text)
{
    // Calls share one message.txt, so they must not overlap. The path goes last, after the
    // options.
    const QString path = KaCoreModule::GetTempDir() + QStringLiteral("/message.txt");
    writeAll(path, text);
    arguments << path;
    const QString out = KaTest::runTool(program, arguments);
    // md5sum and openssl -r print the digest before the file name, so the first word is the
    // digest. If the output starts with HMAC, that first word is dropped before the next one is
    // taken.
    return out.section(QLatin1Char(' '), out.startsWith(QLatin1String("HMAC")) ? 1 : 0, -1)
        .trimmed()
        .section(QLatin1Char(' '), 0, 0);
}

QString md5sum(const QByteArray& text)
{
    return toolOverText(QStringLiteral("md5sum"), {}, text);
}

// The key travels as a command-line argument, so it has to be plain ASCII text without NUL bytes.
// The -r option selects the digest-first output that toolOverText cuts up.
QString opensslHmac(const QByteArray& key, const QByteArray& text)
{
    const QString out =
        toolOverText(QStringLiteral("openssl"), {"dgst", "-sha256", "-hmac", QString::fromLatin1(key), "-r"}, text);
    return out;
}
}

// One object runs all the slots, so m_tokensSeen keeps its content between them: pathSignatures
// adds its digests, signedQuery adds its signature, and logHoldsNoToken reads both.
class TestTileTokens : public QObject
{
    Q_OBJECT
    QStringList m_tokensSeen;

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        useSettingsFile();
        // The log has to be loaded before the first token is generated, or the search in
        // logHoldsNoToken would miss what happened earlier. A failure here makes Qt Test skip the
        // test functions.
        QVERIFY(KaLogSystem::instance()->load(KaCoreModule::GetDataDir() + QStringLiteral("/log/"),
                                              KaMapCore::E_KALOG_LEVEL_TYPE(0xFF), 10, 0));
        // Each of the six values repeats a digit of its own, so a signature made with the wrong
        // service's key, token or salt does not match.
        setService("MosaicNationalMapKey", QStringLiteral("11111111111111111111111111111111"));
        setService("MosaicNationalToken", QStringLiteral("22222222222222222222222222222222"));
        setService("MosaicNationalSalt", QStringLiteral("33333333333333333333333333333333"));
        setService("MosaicGlobalMapKey", QStringLiteral("44444444444444444444444444444444"));
        setService("MosaicGlobalToken", QStringLiteral("55555555555555555555555555555555"));
        setService("MosaicGlobalSalt", QStringLiteral("66666666666666666666666666666666"));
        setService("CloudSecretId", QStringLiteral("TESTSECRETID_0123456789abcd"));
        setService("CloudSigningKey", QStringLiteral("dGVzdA==") + QString(80, QLatin1Char('K')));
    }

    // The keys text is the map key, then &tk= and the token with the salt joined on directly,
    // without a separator. Type 1 draws on the national values, type 3 on the global ones.
    void pathSignatures_data()
    {
        QTest::addColumn<int>("tokenType");
        QTest::addColumn<QString>("keys");
        QTest::newRow("national") << 1
                                  << "11111111111111111111111111111111&tk=22222222222222222222222222222222"
                                     "33333333333333333333333333333333";
        QTest::newRow("global") << 3
                                << "44444444444444444444444444444444&tk=55555555555555555555555555555555"
                                   "66666666666666666666666666666666";
    }
    void pathSignatures()
    {
        QFETCH(int, tokenType);
        QFETCH(QString, keys);
        const KaMapInfo info(
            json(QStringLiteral(R"({"resource":[{"type":1,"url":"u","url_token_type":%1}]})").arg(tokenType).toUtf8()));
        const KaTokenFunction token = KaTokenGenerator::GetGenerateTokenFun(info, 1, false);
        // level, column, row -> the row counted from the bottom
        const QList<std::array<int, 4>> tiles{{0, 0, 0, 0}, {2, 1, 1, 2}, {5, 17, 3, 28}, {18, 215000, 99000, 163143}};
        QSet<QString> tokens;
        for (const auto& t : tiles) {
            // The key takes level, row, column while the table holds level, column, row, hence
            // t[2] before t[1]. The signed path uses the row from the bottom: level 5 has 32 rows,
            // so row 3 becomes 31 - 3 = 28.
            const KaTileKey key(t[0], t[2], t[1]);
            const QString path = QStringLiteral("/getMap/%1/%2/%3?mk=%4").arg(t[0]).arg(t[1]).arg(t[3]).arg(keys);
            const QString value = token(key);
            QCOMPARE(value, md5sum(path.toUtf8()));
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(value).hasMatch());
            tokens.insert(value);
            m_tokensSeen << value;
        }
        // The set drops duplicates, so equal sizes mean that no two tiles shared a token.
        QCOMPARE(tokens.size(), tiles.size());
    }

    void signedQuery()
    {
        const KaMapInfo info(json(R"({"resource":[{"type":4,"url":"u","url_token_type":2}]})"));
        const KaTokenFunction token = KaTokenGenerator::GetGenerateTokenFun(info, 4, false);
        // The expiry lies 300 seconds ahead, in whole seconds. Bounds taken before and after the
        // call allow for the clock ticking over in between.
        const qint64 before = QDateTime::currentMSecsSinceEpoch() / 1000 + 300;
        const QString value = token(KaTileKey(3, 1, 1));
        const qint64 after = QDateTime::currentMSecsSinceEpoch() / 1000 + 300;
        const QUrlQuery query(value);
        QCOMPARE(query.queryItemValue("secretId"), QStringLiteral("TESTSECRETID_0123456789abcd"));
        const QString client = query.queryItemValue("clientId");
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(client)
                    .hasMatch());
        const qint64 expire = query.queryItemValue("expireTime").toLongLong();
        QVERIFY(expire >= before && expire <= after);
        // Recomputed from its own client id and expiry; the key is used as text.
        const QByteArray message =
            "TESTSECRETID_0123456789abcd\n" + client.toLatin1() + "\n" + QByteArray::number(expire);
        const QByteArray key = "dGVzdA==" + QByteArray(80, 'K');
        QCOMPARE(query.queryItemValue("sign"), opensslHmac(key, message));
        // Comparing the whole string fixes the order of the fields and rules out extra ones, which
        // reading them singly through QUrlQuery would not notice.
        QCOMPARE(value, QStringLiteral("secretId=TESTSECRETID_0123456789abcd&clientId=%1&expireTime=%2&sign=%3")
                            .arg(client)
                            .arg(expire)
                            .arg(query.queryItemValue("sign")));
        // The client id lives for the run; within one second the token is the same.
        QCOMPARE(KaTokenGenerator::clientId(), client);
        QCOMPARE(KaTokenGenerator::signedQuery(expire), value);
        // The expiry is in both the query and the signed message, so one second more has to change
        // the token.
        QVERIFY(KaTokenGenerator::signedQuery(expire + 1) != value);
        m_tokensSeen << query.queryItemValue("sign");
    }

    void fixedKeysAndNoToken_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<bool>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("base key") << QByteArray(
            R"({"resource":[{"type":1,"url":"u","url_token_type":100,)"
            R"("url_key":"BASEKEY","label_url_token_type":100,"label_url_key":"LABELKEY"}]})")
                                  << false << "BASEKEY";
        QTest::newRow("label key") << QByteArray(
            R"({"resource":[{"type":1,"url":"u","url_token_type":100,)"
            R"("url_key":"BASEKEY","label_url_token_type":100,"label_url_key":"LABELKEY"}]})")
                                   << true << "LABELKEY";
        QTest::newRow("type 100 without key")
            << QByteArray(R"({"resource":[{"type":1,"url":"u","url_token_type":100}]})") << false << "";
        QTest::newRow("type 0") << QByteArray(R"({"resource":[{"type":1,"url":"u","url_token_type":0}]})") << false
                                << "";
        QTest::newRow("type 4") << QByteArray(R"({"resource":[{"type":1,"url":"u","url_token_type":4}]})") << false
                                << "";
        QTest::newRow("type 99") << QByteArray(R"({"resource":[{"type":1,"url":"u","url_token_type":99}]})") << false
                                 << "";
        // A url_key alone is not enough: without a token type the result is empty.
        QTest::newRow("no token type") << QByteArray(R"({"resource":[{"type":1,"url":"u","url_key":"K"}]})") << false
                                       << "";
        // Labels do not inherit the base type 1; without a label type of their own they get an
        // empty token.
        QTest::newRow("label without its own type")
            << QByteArray(R"({"resource":[{"type":1,"url_token_type":1}]})") << true << "";
        QTest::newRow("invalid map") << QByteArray(R"({"resource":[{"type":3,"url_token_type":100,"url_key":"K"}]})")
                                     << false << "";
    }
    void fixedKeysAndNoToken()
    {
        QFETCH(QByteArray, map);
        QFETCH(bool, label);
        QFETCH(QString, expected);
        const KaTokenFunction token = KaTokenGenerator::GetGenerateTokenFun(KaMapInfo(json(map)), 1, label);
        // The function must be callable even where no token applies, so a caller gets empty text
        // and not an empty function. Two tiles far apart then show that the result does not depend
        // on the tile.
        QVERIFY(bool(token));
        QCOMPARE(token(KaTileKey(1, 0, 0)), expected);
        QCOMPARE(token(KaTileKey(9, 100, 200)), expected);
    }

    // A working token function adds nothing by itself; a template without {token} stays free of
    // it. Row 1 and column 3 give /2/3/1, because the key lists the row first and this template
    // the column.
    void templateWithoutTokenGetsNone()
    {
        const KaMapInfo info(json(R"({"resource":[{"type":1,"url":"u","url_token_type":1}]})"));
        const KaTileUrlTemplate url(QStringLiteral("https://h/{z}/{x}/{y}"), {},
                                    KaTokenGenerator::GetGenerateTokenFun(info, 1, false));
        QCOMPARE(url.expand(KaTileKey(2, 1, 3)), QStringLiteral("https://h/2/3/1"));
    }

    void logHoldsNoToken()
    {
        KaLogSystem::instance()->unLoad();
        const QDir folder(KaCoreModule::GetDataDir() + QStringLiteral("/log"));
        QString text;
        for (const QString& name : folder.entryList(QDir::Files))
            text += QString::fromUtf8(readAll(folder.filePath(name)));
        // With nothing collected, the loop below would pass without checking anything, so this
        // test fails here when run on its own.
        QVERIFY(!m_tokensSeen.isEmpty());
        for (const QString& token : m_tokensSeen)
            QVERIFY2(!text.contains(token), qPrintable(token));
        // Only the start of the secret id is searched for, so a shortened copy that keeps this
        // start is found too.
        QVERIFY(!text.contains(QStringLiteral("TESTSECRETID")));
    }
};

QTEST_GUILESS_MAIN(TestTileTokens)
#include "tst_tile_tokens.moc"
