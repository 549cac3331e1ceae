/*
 * Renders single map tiles from a local HTTP server and checks which addresses were asked for,
 * which replies became pictures and what was logged. renderTile() draws one tile on a worker
 * thread; renderAndSettle() does so twice with an event loop wait between, so that the reply to
 * the first pass can show in the second. A new server for each test keeps request counts apart,
 * while service settings and collected log messages last for the whole run, so tests put changed
 * host settings back.
 */
#include "KaBaseMapTestSupport.h"
#include "KaCore.h"
#include "KaCustomWebTiledLayer.h"
#include "KaLayerRenderer.h"
#include "KaMapToPixel.h"
#include "KaNetAccessManager.h"
#include "KaRenderContext.h"
#include "KaTestHttpServer.h"
#include "KaTokenGenerator.h"

#include <QBuffer>
#include <QNetworkReply>
#include <QPainter>
#include <QSignalSpy>
#include <QtConcurrentRun>

using namespace KaBaseMapTest;

namespace
{
// Half the side of the Web Mercator square, in metres; the tile grid starts at its top left
// corner, (-kHalf, kHalf).
const double kHalf = 20037508.342789244;

// An image already longer than paddedTo is returned as it is, so a caller that needs an exact
// length has to check it.
QByteArray png(const QColor& color, int paddedTo = 0)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Bytes after the end of a PNG are ignored by its readers.
    if (paddedTo > bytes.size())
        bytes.append(QByteArray(paddedTo - bytes.size(), '\0'));
    return bytes;
}

QStringList g_messages;
// Guards g_messages, since rendering runs on worker threads and messages may come from there.
QMutex g_messagesMutex;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&g_messagesMutex);
    g_messages << message;
}

// Renders the one tile (level, row, column) in a 256 x 256 view, on a worker
// thread as render jobs do; returns the picture.
QImage renderTile(KaLayer* layer, int level, int row, int column)
{
    // Level 3 has 8 tiles a side, each about 5009377 wide. Row 1, column 5 then has its left edge
    // at 5009377 and its top at 15028131, as rows count downwards from the north.
    const double size = 2 * kHalf / (1 << level);
    const double x0 = -kHalf + column * size;
    const double y1 = kHalf - row * size;
    const KaRectangle extent(x0, y1 - size, x0 + size, y1);
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KaRenderContext context;
    context.setPainter(&painter);
    // One tile width over 256 pixels gives the tile's own resolution, so a tile pixel falls on a
    // view pixel.
    context.setMapToPixel(KaMapToPixel(extent.width() / 256, extent.center(), 256, 256));
    context.setExtent(extent);
    context.setMapExtent(extent);
    std::unique_ptr<KaLayerRenderer> renderer(layer->createRenderer(context));
    // The lambda holds a reference to a local, which is valid only because waitForFinished()
    // blocks until the worker is done.
    QtConcurrent::run([&renderer]() { renderer->render(); }).waitForFinished();
    painter.end();
    return image;
}

KaTokenFunction fixedToken(const QString& token)
{
    // Captures the string by value, so the function can outlive this call; the tile key is
    // ignored.
    return [token](const KaTileKey&) { return token; };
}
}

class TestTileLayer : public QObject
{
    Q_OBJECT
    std::unique_ptr<KaTest::HttpServer> m_server;

    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const KaTest::HttpRequest& request : m_server->requests())
            paths << QUrl::fromPercentEncoding(request.target);
        return paths;
    }

    // Renders the tile until its reply was decided (or nothing was asked).
    QImage renderAndSettle(KaCustomWebTiledLayer& layer, int level, int row, int column)
    {
        // The first pass starts the request, and qWait() runs the event loop so the reply can come
        // in. The second pass draws what arrived; its picture is the one the tests look at.
        renderTile(&layer, level, row, column);
        QTest::qWait(300);
        return renderTile(&layer, level, row, column);
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        useSettingsFile();
        KaCore::initialize();
        // Everything the library and Qt would write into the log is kept here.
        KaCore::setLoggerLevel(0);
        // The library's messages and Qt's go into one list under one lock, so a single search
        // covers both.
        KaCore::installLogger([](const QString& text, KaLogLevel) {
            QMutexLocker lock(&g_messagesMutex);
            g_messages << text;
        });
        // From here on Qt's warnings land in g_messages and no longer show in the test output.
        qInstallMessageHandler(collect);
    }

    // Data rows get a new server too, so hits() and requests() count from zero; the layers are
    // locals of the tests and are gone before cleanup() ends the server.
    void init() { m_server.reset(new KaTest::HttpServer); }

    void cleanup() { m_server.reset(); }

    // A minus before the name counts from the opposite edge: level 3 has 8 tiles a side, so column
    // 5 becomes 7 - 5 = 2 and row 1 becomes 7 - 1 = 6.
    void urlsTheServerReceives_data()
    {
        QTest::addColumn<QString>("path"); // template after the server's address
        QTest::addColumn<QStringList>("subDomains");
        QTest::addColumn<QString>("expected"); // the path the server records; empty: no request
        // The tile at level 3, row 1, column 5.
        QTest::newRow("every placeholder") << "/t/{level}/{col}/{row}/{-col}/{-row}/{z}/{x}/{y}/{-x}/{-y}"
                                           << QStringList() << "/t/3/5/1/2/6/3/5/1/2/6";
        // Blanks around the sign do not matter: 3 + 1 = 4, 5 - 2 = 3, 1 + 3 = 4 and 1 - 1 = 0.
        QTest::newRow("offset forms with blanks")
            << "/t/{level + 1}/{x - 2}/{y+3}/{row -1}" << QStringList() << "/t/4/3/4/0";
        // Only the first offset form of a name is replaced, 5 + 1 = 6; the second stays in the
        // address as text.
        QTest::newRow("two offset forms of one name") << "/t/{col+1}/{col-1}" << QStringList() << "/t/6/{col-1}";
        // With no sub-domain to choose from, the placeholder is left standing.
        QTest::newRow("sub-domain with an empty list") << "/t/{subDomain}/{z}" << QStringList() << "/t/{subDomain}/3";
        QTest::newRow("one sub-domain") << "/t/{subDomain}/{z}" << QStringList{"s1"} << "/t/s1/3";
        // The token function returns the text {x}. It arrives unreplaced, which shows that the
        // token goes in after the other placeholders.
        QTest::newRow("token last") << "/t/{z}?k={token}" << QStringList() << "/t/3?k={x}";
        QTest::newRow("empty template") << "" << QStringList() << "";
    }
    void urlsTheServerReceives()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, subDomains);
        QFETCH(QString, expected);
        // An empty path must give an empty template; the base address alone would be something to
        // request.
        const QString urlTemplate = path.isEmpty() ? QString() : m_server->baseUrl() + path;
        KaCustomWebTiledLayer layer(QStringLiteral("tiles"), urlTemplate, subDomains,
                                    fixedToken(QStringLiteral("{x}")));
        renderTile(&layer, 3, 1, 5);
        if (expected.isEmpty()) {
            // That nothing was sent can only be seen after giving a request time to arrive.
            QTest::qWait(300);
            QVERIFY(m_server->requests().isEmpty());
            return;
        }
        // Polls until the list matches, and as the whole list is compared, a second request would
        // fail it.
        QTRY_COMPARE(requestedPaths(), QStringList{expected});
    }

    void layerForms()
    {
        // This constructor takes the address first and the name second, the reverse of the longer
        // one. It has no token function, so {token} becomes empty.
        KaCustomWebTiledLayer plain(m_server->url(QStringLiteral("/p/{z}/{x}/{y}?k={token}")), QStringLiteral("name"));
        QCOMPARE(plain.name(), QStringLiteral("name"));
        QCOMPARE(plain.index(), 0);
        plain.setIndex(1003);
        QCOMPARE(plain.index(), 1003);
        renderTile(&plain, 2, 1, 3);
        QTRY_COMPARE(requestedPaths(), QStringList{"/p/2/3/1?k="});
    }

    void cloudServiceQuota_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("signalCount");
        // The signal needs both the 429 status and the quota text in the body.
        QTest::newRow("429 with quota text") << 429 << QByteArray("{\"msg\":\"quota limit exceeded\"}") << 1;
        QTest::newRow("429 without it") << 429 << QByteArray("slow down") << 0;
        QTest::newRow("200 tile") << 200 << png(Qt::blue) << 0;
    }
    void cloudServiceQuota()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, signalCount);
        setService("CloudDomain", m_server->url(QStringLiteral("/cloud")).mid(7));
        m_server->setRoute(QStringLiteral("/cloud/2/1/1"), status, body);
        KaCustomWebTiledLayer layer(QStringLiteral("cloud"), m_server->url(QStringLiteral("/cloud/{z}/{x}/{y}")),
                                    KaTokenGenerator::GetGenerateNullTokenFun());
        QSignalSpy noImage(&layer, &KaCustomWebTiledLayer::SigTileNoImageMsg);
        const QImage image = renderAndSettle(layer, 2, 1, 1);
        // One hit after two passes: neither the refusal nor the tile is asked for again.
        QCOMPARE(m_server->hits(QStringLiteral("/cloud/2/1/1")), 1);
        QCOMPARE(noImage.count(), signalCount);
        // Compares two truth values: the pixel must be blue for status 200 and must not be blue
        // otherwise.
        QCOMPARE(image.pixelColor(128, 128) == QColor(Qt::blue), status == 200);
        // init() renews only the server, so the setting is put back here for later tests.
        setService("CloudDomain", QStringLiteral("cloud-tiles.kalmora.example"));
    }

    // A body is rejected only when it comes with status 200 and its digest is in the setting. One
    // more padding byte changes the digest, so the 2651-byte body passes.
    void mosaicPlaceholders_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("planted");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("placeholder at 200") << 200 << 2650 << true << true;
        QTest::newRow("placeholder at 206") << 206 << 2650 << true << false;
        QTest::newRow("one byte longer") << 200 << 2651 << true << false;
        QTest::newRow("digest not planted") << 200 << 3412 << false << false;
    }
    void mosaicPlaceholders()
    {
        QFETCH(int, status);
        QFETCH(int, length);
        QFETCH(bool, planted);
        QFETCH(bool, rejected);
        const QByteArray body = png(Qt::green, length);
        // Fails if the PNG alone is already longer than the wanted length, in which case png()
        // adds no padding.
        QCOMPARE(body.size(), length);
        const QString bodyPath = KaCoreModule::GetTempDir() + QStringLiteral("/placeholder.png");
        // For the 2651-byte row this differs from the body served, so the planted digest belongs
        // to another body.
        writeAll(bodyPath, body.left(2650));
        // The digest is planted as md5sum computes it from a 2650-byte body.
        const QString digest = KaTest::runTool(QStringLiteral("md5sum"), {bodyPath}).section(QLatin1Char(' '), 0, 0);
        QCOMPARE(digest.size(), 32);
        // The setting is a list split by semicolons. The matching digest stands second, so a
        // lookup that stops at the first entry fails.
        setService("PlaceholderDigests", planted ? QStringLiteral("0a067a3ab83e16288d93486fbc89018a;") + digest
                                                 : QStringLiteral("0a067a3ab83e16288d93486fbc89018a"));
        setService("MosaicOrigin", m_server->baseUrl());
        m_server->setRoute(QStringLiteral("/getMap/1/0/0"), status, body);
        KaCustomWebTiledLayer layer(QStringLiteral("mosaic"), m_server->url(QStringLiteral("/getMap/{z}/{x}/{-y}")),
                                    KaTokenGenerator::GetGenerateNullTokenFun());
        QSignalSpy noImage(&layer, &KaCustomWebTiledLayer::SigTileNoImageMsg);
        // Level 1, row 1, column 0: {-y} gives 2 - 1 - 1 = 0, so the request meets the route
        // /getMap/1/0/0.
        const QImage image = renderAndSettle(layer, 1, 1, 0);
        QCOMPARE(m_server->hits(QStringLiteral("/getMap/1/0/0")), 1);
        QCOMPARE(noImage.count(), rejected ? 1 : 0);
        // Every reply that is not rejected is accepted, 206 included.
        QCOMPARE(image.pixelColor(128, 128) == QColor(Qt::green), !rejected);
        setService("MosaicOrigin", QStringLiteral("https://mosaic-tiles.kalmora.example"));
    }

    // Neither host setting points at this server here, so a failed tile raises no signal.
    void otherHostsGoThroughTheBase()
    {
        m_server->setRoute(QStringLiteral("/o/1/0/0"), 404, png(Qt::red));
        m_server->setRoute(QStringLiteral("/o/1/1/0"), 200, png(Qt::red));
        KaCustomWebTiledLayer layer(QStringLiteral("other"), m_server->url(QStringLiteral("/o/{z}/{x}/{y}")),
                                    KaTokenGenerator::GetGenerateNullTokenFun());
        QSignalSpy noImage(&layer, &KaCustomWebTiledLayer::SigTileNoImageMsg);
        // The 404 carries a valid red PNG, so only the status keeps it out of the picture.
        QCOMPARE(renderAndSettle(layer, 1, 0, 0).pixelColor(128, 128) == QColor(Qt::red), false);
        QCOMPARE(renderAndSettle(layer, 1, 0, 1).pixelColor(128, 128), QColor(Qt::red));
        QCOMPARE(noImage.count(), 0);
    }

    // Tokens travel in queries to a server that fails every way it can; no
    // token, key or query reaches a log line.
    void logHoldsNoToken()
    {
        setService("MosaicNationalMapKey", QStringLiteral("feedfacefeedfacefeedfacefeedface"));
        setService("MosaicNationalToken", QStringLiteral("c0ffeec0ffeec0ffeec0ffeec0ffeec0"));
        KaTest::HttpRoute stall;
        // Three kinds of trouble, one for each column: column 0 never gets its answer, column 1
        // gets a 500, and column 2 has no route and lies outside level 1, which has only columns 0
        // and 1.
        stall.stall = true;
        m_server->setRoute(QStringLiteral("/s/1/0/0"), stall);
        m_server->setRoute(QStringLiteral("/s/1/1/0"), 500, "server error");
        const KaMapInfo info(
            QJsonDocument::fromJson("{\"resource\":[{\"type\":1,\"url\":\"u\",\"url_token_type\":1}]}").object());
        const KaTokenFunction token = KaTokenGenerator::GetGenerateTokenFun(info, 1, false);
        QStringList tokens;
        {
            KaCustomWebTiledLayer layer(
                QStringLiteral("secret"),
                m_server->url(QStringLiteral("/s/{z}/{x}/{y}?mk=feedfacefeedfacefeedfacefeedface&sign={token}")),
                token);
            // Short enough for the stalled request to time out, and be logged, within the waits
            // below.
            layer.setTileRequestTimeout(300);
            for (int column : {0, 1, 2})
                renderAndSettle(layer, 1, 0, column);
            QTest::qWait(500);
            for (int column : {0, 1, 2})
                tokens << token(KaTileKey(1, 0, column));
        }
        QString text;
        {
            // The layer is gone by now, so messages from its teardown are included. The lock is
            // held only while the text is joined.
            QMutexLocker lock(&g_messagesMutex);
            text += g_messages.join(QLatin1Char('\n'));
        }
        // The shortened keys also find a key that was cut off in a message, and the parameter
        // names find a query whose values were left out.
        for (const QString& secret : tokens + QStringList{"feedfacefeedface", "c0ffeec0ffee", "mk=", "sign="})
            QVERIFY2(!text.contains(secret), qPrintable(secret));
        // Without a request the log would hold no token either, so this shows that one was really
        // sent. A failed tile may be asked for more than once, hence no exact count.
        QVERIFY(m_server->hits(QStringLiteral("/s/1/1/0")) >= 1);
    }
};

QTEST_MAIN(TestTileLayer)
#include "tst_tile_layer.moc"
