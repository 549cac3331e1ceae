/*
 * Runs the tiled web layer against a local HTTP server: a render on a worker thread asks for
 * tiles, the test's event loop lets requests and replies proceed, and a later render draws what
 * has arrived. AnsweringLayer supplies URLs and records what it was asked, renderLayer() makes one
 * off-screen pass, and the server's counts show what went over the wire. Tile colours are computed
 * from level, row and column, so a pixel tells which tile was drawn there. The network manager is
 * shared by the tests, so open replies and the cache switch have to be back at rest when a test
 * ends.
 */
#include "KaTestSupport.h"
#include "KaCore.h"
#include "KaLayerRenderer.h"
#include "KaMapGraphicsView.h"
#include "KaMapToPixel.h"
#include "KaNetAccessManager.h"
#include "KaRenderContext.h"
#include "KaServiceImageTiledLayer.h"
#include "KaServiceImageTiledLayerRenderer.h"
#include "KaSpatialReference.h"
#include "KaTestHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QNetworkReply>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

namespace
{
// Half the side of the Web Mercator square in metres, pi times the radius 6378137: the world runs
// from -kHalf to kHalf on both axes.
const double kHalf = 20037508.342789244;

QByteArray png(const QColor& color, int width = 256, int height = 256)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Spreads the hues so that neighbouring tiles differ by more than sameColor() tolerates: the four
// tiles of level 1 get hues 97, 110, 138 and 151.
QColor tileColor(int level, int row, int column)
{
    return QColor::fromHsv((level * 97 + row * 41 + column * 13) % 360, 200, 220);
}

// Allows each colour channel to be off by 2 for rounding, but wants full opacity, so a missing or
// half-transparent tile does not pass.
bool sameColor(QRgb pixel, const QColor& color)
{
    return qAbs(qRed(pixel) - color.red()) <= 2 && qAbs(qGreen(pixel) - color.green()) <= 2
           && qAbs(qBlue(pixel) - color.blue()) <= 2 && qAlpha(pixel) == 255;
}

// Answers every URL request from the template, like the program's web tile
// layer does, and counts the requests. Optionally refuses replies whose body
// holds a marker, peeking so an accepted body stays readable.
class AnsweringLayer : public KaServiceImageTiledLayer
{
public:
    explicit AnsweringLayer(const QString& urlTemplate)
        : KaServiceImageTiledLayer(defaultPrjTiledInfo(22), KaRectangle(), QStringLiteral("tiles"))
        , m_template(urlTemplate)
    {
        // With this as the context object the lambda runs in the layer's own thread even when the
        // signal is emitted by a render thread, so asked needs no lock.
        connect(this, &KaServiceImageTiledLayer::tileUrlRequest, this, [this](const KaTileKey& key) {
            asked.append(key);
            QString url = m_template;
            // Column goes to {x} and row to {y}: level 1, row 0, column 1 becomes /t/1/1/0.png,
            // the same path that tilePath() gives for that tile.
            url.replace(QLatin1String("{z}"), QString::number(key.level()))
                .replace(QLatin1String("{x}"), QString::number(key.column()))
                .replace(QLatin1String("{y}"), QString::number(key.row()));
            setTileUrl(key, url);
        });
    }

    // Gets a key for each signal, repeats included, so its size counts the questions asked and not
    // the distinct tiles.
    QList<KaTileKey> asked;
    QByteArray refuseMarker;

protected:
    bool tileReply(QNetworkReply* reply) override
    {
        // An empty marker turns the extra check off and leaves the verdict to the base class.
        if (!refuseMarker.isEmpty() && reply && reply->peek(reply->bytesAvailable()).contains(refuseMarker))
            return false;
        return KaServiceImageTiledLayer::tileReply(reply);
    }

private:
    QString m_template;
};

// Level-l view of the whole square in 256 * 2^l pixels, or of one tile.
struct View
{
    KaRectangle extent;
    int width;
    int height;
};

View worldAtLevel(int level)
{
    // The side doubles with each level, 512 pixels at level 1, which makes one view pixel one tile
    // pixel and the given level the nearest one for the renderer.
    const int side = 256 << level;
    return {KaRectangle(-kHalf, -kHalf, kHalf, kHalf), side, side};
}

View tileAt(int level, int row, int column)
{
    // Rows count down from the top edge and columns to the right from the left edge. Level 1, row
    // 1, column 1 gives x from 0 to kHalf and y from -kHalf to 0.
    const double size = 2 * kHalf / (1 << level);
    const double x0 = -kHalf + column * size;
    const double y1 = kHalf - row * size;
    return {KaRectangle(x0, y1 - size, x0 + size, y1), 256, 256};
}

// Renders the layer once on a worker thread, as render jobs do.
QImage renderLayer(KaLayer* layer, const View& view)
{
    QImage image(view.width, view.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    KaRenderContext context;
    context.setPainter(&painter);
    context.setMapToPixel(
        KaMapToPixel(view.extent.width() / view.width, view.extent.center(), view.width, view.height));
    context.setExtent(view.extent);
    context.setMapExtent(view.extent);
    std::unique_ptr<KaLayerRenderer> renderer(layer->createRenderer(context));
    std::thread worker([&renderer]() { renderer->render(); });
    // The calling thread, and with it its event loop, stands still until the render ends, so
    // render() must not wait for that thread. Work the render queues to it starts after this
    // function returns, hence the pattern in the tests: render, let the loop turn, render again.
    worker.join();
    painter.end();
    return image;
}

QRgb pixelOfTile(const QImage& image, const View& view, int level, int row, int column)
{
    // Samples the centre of the tile, away from edges where neighbours could blend. In the
    // 512-pixel view of level 1, the tile in row 0, column 1 is read at about (384, 128).
    const double size = 2 * kHalf / (1 << level);
    const double x = -kHalf + (column + 0.5) * size;
    const double y = kHalf - (row + 0.5) * size;
    const KaMapToPixel m2p(view.extent.width() / view.width, view.extent.center(), view.width, view.height);
    return image.pixel(m2p.locationToScreen(KaPointXY(x, y)).toPoint());
}

QString tilePath(int level, int row, int column)
{
    return QStringLiteral("/t/%1/%2/%3.png").arg(level).arg(column).arg(row);
}

// Counts replies still running among the manager's children; finished ones that await deletion are
// left out. It is also 0 before a queued request has started, so several tests wait for a hit on
// the server first.
int openReplies()
{
    int count = 0;
    for (QNetworkReply* reply : KaNetAccessManager::instance()->findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            ++count;
    }
    return count;
}
}

class TestTilesService : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_cacheHome;
    // Made anew by init() before each test, so routes and request counts do not carry over from
    // one test to the next.
    std::unique_ptr<KaTest::HttpServer> m_server;

    QString tileTemplate() const { return m_server->url(QStringLiteral("/t/{z}/{x}/{y}.png")); }

    void serveLevel(int level, int status = 200)
    {
        // A level has 2^level rows and as many columns: level 1 sets 4 routes, level 2 sets 16.
        // Any status but 200 comes with a short text in place of an image.
        for (int row = 0; row < (1 << level); ++row) {
            for (int column = 0; column < (1 << level); ++column)
                m_server->setRoute(tilePath(level, row, column), status,
                                   status == 200 ? png(tileColor(level, row, column)) : QByteArray("no tile"));
        }
    }

private slots:
    void initTestCase()
    {
        // The disk cache, when a test turns it on, goes to a temporary folder.
        QVERIFY(m_cacheHome.isValid());
        qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
        KaCore::initialize();
        QVERIFY(KaNetAccessManager::instance()->cacheIsDisabled());
    }

    void init() { m_server.reset(new KaTest::HttpServer); }

    void cleanup()
    {
        // The manager outlives the test, so replies left running would be counted by the next one;
        // they also have to end before the server they talk to is destroyed.
        QTRY_COMPARE(openReplies(), 0);
        m_server.reset();
    }

    void visibleTilesAskedOnceDrawnAndCached()
    {
        serveLevel(1);
        AnsweringLayer layer(tileTemplate());
        QSignalSpy repaints(&layer, &KaLayer::repaintRequested);
        const View view = worldAtLevel(1);

        // The image is taken before the event loop has turned, so no tile can have arrived and the
        // pixel keeps the transparent fill.
        QImage image = renderLayer(&layer, view);
        QCOMPARE(qAlpha(image.pixel(10, 10)), 0);
        // A second render before the tiles came asks for nothing more.
        renderLayer(&layer, view);
        QTRY_COMPARE(layer.asked.size(), 4);
        QTRY_VERIFY(repaints.count() >= 1);
        QTRY_COMPARE(m_server->requests().size(), 4);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column)
                QCOMPARE(m_server->hits(tilePath(1, row, column)), 1);
        }
        // Leaves time for late repaint signals; without the wait the upper limit below could pass
        // before they had all come in.
        QTest::qWait(150);
        // Four tiles, repaints coalesced.
        QVERIFY2(repaints.count() <= 2, qPrintable(QString::number(repaints.count())));

        image = renderLayer(&layer, view);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column)
                QVERIFY(sameColor(pixelOfTile(image, view, 1, row, column), tileColor(1, row, column)));
        }
        renderLayer(&layer, view);
        QTest::qWait(50);
        // Both counts matter: the first shows that nothing went over the wire again, the second
        // that the layer did not even ask for a URL.
        QCOMPARE(m_server->requests().size(), 4);
        QCOMPARE(layer.asked.size(), 4);
    }

    void nearestLevelAndGrid_data()
    {
        QTest::addColumn<double>("resolution");
        QTest::addColumn<int>("level");
        // This is the resolution of level 1, the world's width over 512 pixels. Nearness goes by
        // ratio: the middle between levels 1 and 2 lies at 1 / sqrt(2), about 0.707, of res1, so
        // 0.72 still gives level 1 and 0.70 gives level 2. Values beyond either end give the end
        // level, 0 or 21.
        const double res1 = 2 * kHalf / 256 / 2;
        QTest::newRow("exact") << res1 << 1;
        QTest::newRow("closer in log") << res1 * 0.72 << 1;
        QTest::newRow("past the middle") << res1 * 0.70 << 2;
        QTest::newRow("coarser than level 0") << res1 * 8 << 0;
        QTest::newRow("finer than level 21") << res1 / (1 << 25) << 21;
    }
    void nearestLevelAndGrid()
    {
        QFETCH(double, resolution);
        QFETCH(int, level);
        const KaTiledInfo tiling = KaImageTiledLayer::defaultPrjTiledInfo(22);
        QCOMPARE(KaServiceImageTiledLayerRenderer::nearestLevel(tiling, resolution), level);
    }

    void coarserTilesFillGaps()
    {
        serveLevel(1);
        serveLevel(2, 404);
        AnsweringLayer layer(tileTemplate());
        renderLayer(&layer, worldAtLevel(1));
        QTRY_COMPARE(m_server->requests().size(), 4);
        // The server counts a request when it comes in, which is before the answer is back, so the
        // replies need a wait of their own.
        QTRY_COMPARE(openReplies(), 0);

        // Level 2 over the top-left level-1 tile: nothing of level 2 exists.
        const View quarter{tileAt(1, 0, 0).extent, 512, 512};
        renderLayer(&layer, quarter);
        QTRY_COMPARE(m_server->requests().size(), 8);
        QTRY_COMPARE(openReplies(), 0);
        const QImage image = renderLayer(&layer, quarter);
        for (const QPoint& p : {QPoint(100, 100), QPoint(400, 100), QPoint(100, 400), QPoint(400, 400)})
            QVERIFY(sameColor(image.pixel(p), tileColor(1, 0, 0)));
        // Unavailable tiles are not asked for again.
        renderLayer(&layer, quarter);
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 8);
    }

    void staleRequestsAbortedAfterExtentChange()
    {
        KaTest::HttpRoute stall;
        // A stalled route takes the request but leaves the reply running, so the reply ends when
        // the layer gives it up.
        stall.stall = true;
        m_server->setRoute(tilePath(1, 0, 0), stall);
        m_server->setRoute(tilePath(1, 1, 1), 200, png(tileColor(1, 1, 1)));
        AnsweringLayer layer(tileTemplate());

        renderLayer(&layer, tileAt(1, 0, 0));
        QTRY_COMPARE(m_server->hits(tilePath(1, 0, 0)), 1);
        QCOMPARE(openReplies(), 1);
        // The view moves away: the request for the top-left tile is dropped.
        renderLayer(&layer, tileAt(1, 1, 1));
        QTRY_COMPARE(m_server->hits(tilePath(1, 1, 1)), 1);
        QTRY_COMPARE(openReplies(), 0);
        // Coming back asks again.
        renderLayer(&layer, tileAt(1, 0, 0));
        // A dropped request must leave the tile wanted. Were it marked as unavailable, like the
        // refused replies further down, the count would stay at 1.
        QTRY_COMPARE(m_server->hits(tilePath(1, 0, 0)), 2);
        // Moves away once more, so that the second stalled request is dropped too and cleanup()
        // finds no reply running.
        renderLayer(&layer, tileAt(1, 1, 1));
    }

    void stalledTileBlocksNothingAndIsAskedAgain()
    {
        serveLevel(1);
        KaTest::HttpRoute stall;
        stall.stall = true;
        m_server->setRoute(tilePath(1, 0, 1), stall);
        AnsweringLayer layer(tileTemplate());
        // The time-out is longer than the 150 ms pause below, so the first request can still be
        // pending at the second render, and short enough for QTRY_COMPARE, which waits five
        // seconds by default.
        layer.setTileRequestTimeout(300);
        const View view = worldAtLevel(1);

        renderLayer(&layer, view);
        QTRY_COMPARE(m_server->requests().size(), 4);
        QTest::qWait(150);
        const QImage image = renderLayer(&layer, view);
        QVERIFY(sameColor(pixelOfTile(image, view, 1, 0, 0), tileColor(1, 0, 0)));
        QVERIFY(sameColor(pixelOfTile(image, view, 1, 1, 1), tileColor(1, 1, 1)));
        // This layer has fetched no coarser tile that could fill the gap, so the place stays
        // transparent.
        QCOMPARE(qAlpha(pixelOfTile(image, view, 1, 0, 1)), 0);

        // Given up after the time-out, asked again by a later render.
        QTRY_COMPARE(openReplies(), 0);
        renderLayer(&layer, view);
        QTRY_COMPARE(m_server->hits(tilePath(1, 0, 1)), 2);
        // The world in 256 pixels needs level 0, so the repeated request for the stalled level-1
        // tile is no longer wanted and can be dropped.
        renderLayer(&layer, worldAtLevel(0));
    }

    void refusedReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("refuseMarker");
        const QByteArray good = png(Qt::red);
        QTest::newRow("404") << 404 << QByteArray("not here") << QByteArray();
        QTest::newRow("429 with a body") << 429 << QByteArray("quota limit exceeded") << QByteArray();
        // The body is a valid picture, so this row shows that the status alone is enough for a
        // refusal.
        QTest::newRow("500 with an image") << 500 << good << QByteArray();
        QTest::newRow("empty body") << 200 << QByteArray() << QByteArray();
        QTest::newRow("not an image") << 200 << QByteArray("<html>hello</html>") << QByteArray();
        // One pixel too many in the width is enough, though the picture has far fewer pixels in
        // all than an ordinary tile.
        QTest::newRow("image over 4096 pixels") << 200 << png(Qt::red, 4097, 4) << QByteArray();
        // The zeros come after a complete PNG, so it is the length of the body, over 9 MB, that is
        // put to the test and not the picture.
        QTest::newRow("body over 8 MB") << 200 << (good + QByteArray(9 * 1024 * 1024, '\0')) << QByteArray();
        // The text follows a good image that would pass without the marker, as the layer's own
        // tileReply() is what has to turn it down.
        QTest::newRow("refused by the layer") << 200 << (good + "PLACEHOLDER") << QByteArray("PLACEHOLDER");
    }
    void refusedReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, refuseMarker);
        m_server->setRoute(tilePath(0, 0, 0), status, body);
        AnsweringLayer layer(tileTemplate());
        layer.refuseMarker = refuseMarker;
        const View view = worldAtLevel(0);

        renderLayer(&layer, view);
        QTRY_COMPARE(m_server->hits(tilePath(0, 0, 0)), 1);
        QTRY_COMPARE(openReplies(), 0);
        // Gives whatever is still queued at the end of the reply a chance to run before the next
        // pass.
        QTest::qWait(20);
        const QImage image = renderLayer(&layer, view);
        QCOMPARE(qAlpha(image.pixel(128, 128)), 0);
        // Refused for the session: not asked again.
        renderLayer(&layer, view);
        QTest::qWait(50);
        QCOMPARE(m_server->hits(tilePath(0, 0, 0)), 1);
        QCOMPARE(layer.asked.size(), 1);
    }

    void acceptedBodySurvivesAPeek()
    {
        m_server->setRoute(tilePath(0, 0, 0), 200, png(Qt::blue));
        AnsweringLayer layer(tileTemplate());
        // With a marker set, tileReply() looks into the body before it accepts it. If that look
        // used up the bytes, the base class would have nothing left to decode and no blue pixel
        // would appear.
        layer.refuseMarker = "PLACEHOLDER";
        renderLayer(&layer, worldAtLevel(0));
        QTRY_COMPARE(openReplies(), 0);
        // QTRY_VERIFY evaluates its expression anew at each try, so this renders until the tile is
        // there. That is needed because the wait above can succeed before the request has started.
        QTRY_VERIFY(sameColor(renderLayer(&layer, worldAtLevel(0)).pixel(128, 128), Qt::blue));
    }

    void onlyHttpUrlsAreRequested_data()
    {
        QTest::addColumn<QString>("urlTemplate");
        // Chooses who fills the template: false takes a plain layer that does it itself, true an
        // AnsweringLayer that replies to tileUrlRequest. The file row comes in both forms, so both
        // ways in are covered.
        QTest::addColumn<bool>("answered");
        QTest::newRow("file, template filled by the layer") << QStringLiteral("file://%1/{z}/{x}/{y}.png") << false;
        QTest::newRow("file, answered") << QStringLiteral("file://%1/{z}/{x}/{y}.png") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/{z}/{x}/{y}.png") << true;
        QTest::newRow("no scheme") << QStringLiteral("%1/{z}/{x}/{y}.png") << true;
        QTest::newRow("empty") << QString() << true;
    }
    void onlyHttpUrlsAreRequested()
    {
        QFETCH(QString, urlTemplate);
        QFETCH(bool, answered);
        // A real tile at the file path: it must still not be read.
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("0/0")));
        QFile file(dir.filePath(QStringLiteral("0/0/0.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::green));
        file.close();
        // The place marker stands for the temporary folder. QString::arg() warns when a text has
        // none, so the other templates are left alone.
        if (urlTemplate.contains(QLatin1String("%1")))
            urlTemplate = urlTemplate.arg(dir.path());

        std::unique_ptr<KaServiceImageTiledLayer> layer;
        if (answered)
            layer.reset(new AnsweringLayer(urlTemplate));
        else
            layer.reset(new KaServiceImageTiledLayer(urlTemplate, QStringLiteral("tiles")));
        const View view = worldAtLevel(0);
        renderLayer(layer.get(), view);
        QTest::qWait(100);
        QCOMPARE(openReplies(), 0);
        QCOMPARE(qAlpha(renderLayer(layer.get(), view).pixel(128, 128)), 0);
        // Two passes led to one question, so a URL that is turned down settles the tile. The cast
        // holds because answered chose an AnsweringLayer above.
        if (answered)
            QCOMPARE(static_cast<AnsweringLayer*>(layer.get())->asked.size(), 1);
    }

    void layerFillsItsOwnTemplate()
    {
        m_server->setRoute(tilePath(0, 0, 0), 200, png(Qt::darkCyan));
        // Nothing is connected to tileUrlRequest here, so the hit on tilePath() shows that the
        // layer fills in {z}, {x} and {y} itself, column before row.
        KaServiceImageTiledLayer layer(tileTemplate(), QStringLiteral("tiles"));
        renderLayer(&layer, worldAtLevel(0));
        QTRY_COMPARE(m_server->hits(tilePath(0, 0, 0)), 1);
        QTRY_COMPARE(openReplies(), 0);
        QVERIFY(sameColor(renderLayer(&layer, worldAtLevel(0)).pixel(128, 128), Qt::darkCyan));
    }

    void credentialHeadersAreSent()
    {
        m_server->setRoute(tilePath(0, 0, 0), 200, png(Qt::red));
        KaCredential credential;
        credential.setHeader("X-Api-Key", "secret");
        KaServiceImageTiledLayer layer(tileTemplate(), QStringLiteral("tiles"), credential);
        renderLayer(&layer, worldAtLevel(0));
        QTRY_COMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().header("X-Api-Key"), QByteArray("secret"));
    }

    void selfSignedServerIsRefused()
    {
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        // Makes a throwaway key and certificate valid for one day. The alternative name matches
        // the address that is requested, so the mismatch left for the client to find is that
        // nobody it knows has signed the certificate. The test needs the openssl program and fails
        // without it.
        make.start(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                    QStringLiteral("-out"), cert});
        QVERIFY(make.waitForFinished(KaTest::patienceMs()));
        QCOMPARE(make.exitCode(), 0);
        quint16 port = 0;
        {
            // Port 0 lets the system pick a free port. The probe closes at the end of this block,
            // so that openssl can listen on the same number.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral("openssl"),
                     {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("-cert"), cert, QStringLiteral("-key"), key, QStringLiteral("-www"),
                      QStringLiteral("-quiet")});
        QVERIFY(server.waitForStarted());
        // A started process is not yet a listening one, so the test connects until it succeeds.
        // The lambda is called anew at each try, with a fresh socket.
        QTRY_VERIFY_WITH_TIMEOUT(
            [port]() {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            }(),
            5000);

        QStringList lines;
        KaCore::installLogger([&lines](const QString& text, KaLogLevel) { lines.append(text); });
        KaCore::setLoggerLevel(1);
        AnsweringLayer layer(QStringLiteral("https://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port));
        renderLayer(&layer, worldAtLevel(0));
        QTRY_COMPARE(layer.asked.size(), 1);
        QTRY_COMPARE(openReplies(), 0);
        QTest::qWait(20);
        // The logger refers to the local list, so it is replaced by an empty function before the
        // list goes out of scope. The check below looks for the number of the handshake error,
        // which a refused connection would not give.
        KaCore::installLogger(KaCore::LoggerFunction());
        KaCore::setLoggerLevel(2);
        // Refused for the certificate, not for want of a server.
        QVERIFY2(lines.filter(QStringLiteral("error %1,").arg(int(QNetworkReply::SslHandshakeFailedError))).size() == 1,
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(qAlpha(renderLayer(&layer, worldAtLevel(0)).pixel(128, 128)), 0);
        QCOMPARE(layer.asked.size(), 1);
        server.terminate();
        server.waitForFinished(3000);
    }

    void diskCacheServesASecondLayer()
    {
        KaTest::HttpRoute route;
        route.body = png(Qt::magenta);
        // Marks the answer as fresh for an hour, so the disk cache may serve it without asking the
        // server again.
        route.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
        m_server->setRoute(tilePath(0, 0, 0), route);
        KaNetAccessManager::instance()->setCacheIsDisabled(false);
        {
            // This layer is destroyed at the end of the block, so the second one cannot get the
            // tile from it.
            KaServiceImageTiledLayer first(tileTemplate(), QStringLiteral("tiles"));
            renderLayer(&first, worldAtLevel(0));
            QTRY_COMPARE(openReplies(), 0);
            QTRY_VERIFY(sameColor(renderLayer(&first, worldAtLevel(0)).pixel(128, 128), Qt::magenta));
        }
        KaServiceImageTiledLayer second(tileTemplate(), QStringLiteral("tiles"));
        renderLayer(&second, worldAtLevel(0));
        QTRY_COMPARE(openReplies(), 0);
        QTRY_VERIFY(sameColor(renderLayer(&second, worldAtLevel(0)).pixel(128, 128), Qt::magenta));
        // Both layers drew the tile but the server saw one request, so the second copy came from
        // the disk cache.
        QCOMPARE(m_server->hits(tilePath(0, 0, 0)), 1);
        // The cache lives under the temporary cache home, nowhere else.
        bool found = false;
        QDirIterator it(m_cacheHome.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (it.next().contains(QLatin1String("/tiles/")))
                found = true;
        }
        QVERIFY(found);
        // The manager is shared, so the cache goes off again; left on, it could answer in place of
        // the server and upset hit counts in later tests.
        KaNetAccessManager::instance()->setCacheIsDisabled(true);
    }

    void mapViewDrawsTilesWhileOneStalls()
    {
        serveLevel(1);
        KaTest::HttpRoute stall;
        stall.stall = true;
        m_server->setRoute(tilePath(1, 0, 1), stall);
        AnsweringLayer layer(tileTemplate());
        layer.setTileRequestTimeout(500);

        KaMapGraphicsView view;
        view.resize(512, 512);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::unique_ptr<KaSpatialReference> mercator(KaSpatialReference::fromEPSG(3857));
        view.setSpatialReference(mercator.get());
        view.setLayers({&layer});
        const View world = worldAtLevel(1);
        view.setExtent(world.extent);
        QSignalSpy finished(&view, &KaMapView::renderFinished);

        // The three answered tiles show up; the stalled one holds nothing up.
        auto drawn = [&]() {
            // The size comes first in the condition: before a render is done the image may be
            // smaller, and the pixel positions would lie outside it.
            const QImage image = view.renderedImage();
            return image.size() == QSize(512, 512) && sameColor(pixelOfTile(image, world, 1, 0, 0), tileColor(1, 0, 0))
                   && sameColor(pixelOfTile(image, world, 1, 1, 0), tileColor(1, 1, 0))
                   && sameColor(pixelOfTile(image, world, 1, 1, 1), tileColor(1, 1, 1));
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawn(), 10000);
        // The place may be empty or hold the background, so the test rules out just the colour
        // that the stalled tile would have.
        QVERIFY(!sameColor(pixelOfTile(view.renderedImage(), world, 1, 0, 1), tileColor(1, 0, 1)));
        // Redrawing asks for no tile it has.
        QTest::qWait(200);
        view.refresh();
        // QSignalSpy::wait() looks for a signal emitted after the call, so renders that finished
        // earlier do not satisfy it.
        QVERIFY(finished.wait(5000));
        // The stalled tile is left out, as its 500 ms time-out may have passed and a redraw may
        // have asked for it again.
        for (const auto& rc : {qMakePair(0, 0), qMakePair(1, 0), qMakePair(1, 1)})
            QCOMPARE(m_server->hits(tilePath(1, rc.first, rc.second)), 1);

        // A view in another system draws the layer not at all.
        std::unique_ptr<KaSpatialReference> wgs84(KaSpatialReference::fromEPSG(4326));
        view.setSpatialReference(wgs84.get());
        view.setExtent(KaRectangle(-180, -90, 180, 90));
        QVERIFY(finished.wait(5000));
        const QImage other = view.renderedImage();
        // This pixel lies in the top-left quarter, where level 1, row 0, column 0 was drawn while
        // the view was still in the layer's system.
        QVERIFY(!sameColor(other.pixel(128, 128), tileColor(1, 0, 0)));
        view.setLayers({});
        // Allows for a stalled request that has yet to reach its time-out of 500 ms.
        QTRY_COMPARE_WITH_TIMEOUT(openReplies(), 0, 5000);
    }

    void tiledLayerTakesItsTiling()
    {
        KaRectangle mercatorExtent;
        // The tiling writes its full extent into mercatorExtent. With an empty rectangle as the
        // second argument the layer takes that extent over, while the geographic layer below keeps
        // the smaller one it is given.
        KaServiceImageTiledLayer mercator(KaTiledInfo::mercator(mercatorExtent, 5, 256), KaRectangle(),
                                          QStringLiteral("m"));
        QVERIFY(mercator.isValid());
        QCOMPARE(mercator.type(), KaLayer::RasterLayer);
        QCOMPARE(mercator.extent(), mercatorExtent);
        std::unique_ptr<KaSpatialReference> epsg3857(KaSpatialReference::fromEPSG(3857));
        QVERIFY(mercator.spatialReference() && mercator.spatialReference()->isSame(epsg3857.get()));

        KaRectangle geographicExtent;
        // The first argument is the resolution of level 0 in degrees per pixel: one tile of 256
        // pixels spans all 360 degrees.
        KaServiceImageTiledLayer geographic(KaTiledInfo::wgs84(360.0 / 256, geographicExtent, 5, 256),
                                            KaRectangle(-10, -10, 10, 10), QStringLiteral("g"));
        QCOMPARE(geographic.extent(), KaRectangle(-10, -10, 10, 10));
        std::unique_ptr<KaSpatialReference> epsg4326(KaSpatialReference::fromEPSG(4326));
        QVERIFY(geographic.spatialReference() && geographic.spatialReference()->isSame(epsg4326.get()));

        KaServiceImageTiledLayer none(KaTiledInfo(), KaRectangle(), QStringLiteral("n"));
        QVERIFY(!none.isValid());
        QVERIFY(!none.spatialReference());
    }

    void opacityAppliesToTiles()
    {
        m_server->setRoute(tilePath(0, 0, 0), 200, png(Qt::red));
        AnsweringLayer layer(tileTemplate());
        QSignalSpy repaints(&layer, &KaLayer::repaintRequested);
        layer.setOpacity(0.5);
        QCOMPARE(repaints.count(), 1);
        // Setting the value it already has must not ask for a repaint, so the count stays at 1.
        layer.setOpacity(0.5);
        QCOMPARE(repaints.count(), 1);
        renderLayer(&layer, worldAtLevel(0));
        QTRY_COMPARE(openReplies(), 0);
        // Half of 255 is 127.5, so the alpha may be rounded either way; a difference of 1 from 128
        // covers both.
        QTRY_VERIFY(qAbs(qAlpha(renderLayer(&layer, worldAtLevel(0)).pixel(128, 128)) - 128) <= 1);
    }

    void memoryCacheKeepsTheLatest512Tiles()
    {
        // Level 5 in 4 x 4 blocks: 33 blocks are 528 tiles.
        for (int row = 0; row < 32; ++row) {
            // The tiles are 8 x 8 pixels to keep 1024 bodies small; the layer scales them to their
            // place.
            for (int column = 0; column < 32; ++column)
                m_server->setRoute(tilePath(5, row, column), 200, png(tileColor(5, row, column), 8, 8));
        }
        AnsweringLayer layer(tileTemplate());
        // Numbers the blocks from left to right, eight to a row: index 32 starts at row 16, column
        // 0. Four tiles of 256 pixels make the side of 1024, which keeps level 5 the nearest.
        auto block = [](int index) {
            const int row = (index / 8) * 4;
            const int column = (index % 8) * 4;
            const double size = 2 * kHalf / 32;
            const double x0 = -kHalf + column * size;
            const double y1 = kHalf - row * size;
            return View{KaRectangle(x0, y1 - 4 * size, x0 + 4 * size, y1), 1024, 1024};
        };
        for (int i = 0; i < 33; ++i) {
            renderLayer(&layer, block(i));
            // A block has to be loaded in full before the view moves on, as the move would drop
            // its pending requests and spoil the count.
            QTRY_COMPARE(m_server->requests().size(), 16 * (i + 1));
            QTRY_COMPARE(openReplies(), 0);
        }
        // The last block is still cached, the first one is gone.
        renderLayer(&layer, block(32));
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 528);
        // The 528 tiles are 16 more than the cache holds, and the 16 oldest are those of block 0.
        // Fetching them again gives 528 + 16 = 544 requests.
        renderLayer(&layer, block(0));
        QTRY_COMPARE(m_server->requests().size(), 544);
    }

    // A request the layer gives up (the view moved, or it took too long)
    // whose error answer is already on its way leaves no Qt warning.
    void answersOfDroppedRequestsStayQuiet_data()
    {
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("view moved") << false;
        QTest::newRow("timed out") << true;
    }

    void answersOfDroppedRequestsStayQuiet()
    {
        QFETCH(bool, timeOut);
        KaTest::HttpRoute late;
        late.status = 404;
        late.body = "no tile";
        late.delayMs = 150;
        m_server->setRoute(tilePath(1, 0, 0), late);
        m_server->setRoute(tilePath(1, 1, 1), 200, png(tileColor(1, 1, 1)));
        AnsweringLayer layer(tileTemplate());
        // With 100 ms the layer's time-out is due before the answer, which is held back for 150
        // ms; with 20000 it plays no part and the move of the view drops the request. Both are due
        // well within the 400 ms of sleep below.
        layer.setTileRequestTimeout(timeOut ? 100 : 20000);

        // A Qt message handler is a plain function pointer, so its lambda cannot capture and needs
        // a static list. The list outlives a data row, hence the clear().
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtDebugMsg && type != QtInfoMsg)
                    warnings.append(text);
            });
        renderLayer(&layer, tileAt(1, 0, 0));
        QTRY_COMPARE(m_server->hits(tilePath(1, 0, 0)), 1);
        // The answer arrives while this thread is busy; it waits in the queue.
        QThread::msleep(400);
        if (!timeOut)
            renderLayer(&layer, tileAt(1, 1, 1));
        QTRY_COMPARE(openReplies(), 0);
        // Lets late warnings come in while the handler is still in place; the old one is back
        // before the verdict is printed.
        QTest::qWait(100);
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void logLinesHoldNoQuery()
    {
        QStringList lines;
        KaCore::installLogger([&lines](const QString& text, KaLogLevel) { lines.append(text); });
        KaCore::setLoggerLevel(1);
        m_server->setRoute(QStringLiteral("/t/0/0/0.png"), 404, "missing");
        // The query is part of the URL that is asked for, but must not reach the log; the 404
        // gives the layer a refusal to write about.
        AnsweringLayer layer(m_server->url(QStringLiteral("/t/{z}/{x}/{y}.png?token=SECRET123&k=v")));
        renderLayer(&layer, worldAtLevel(0));
        // The request starts from the event loop: wait for the refusal's line.
        QTRY_VERIFY_WITH_TIMEOUT(!lines.isEmpty(), 15000);
        QTRY_COMPARE(openReplies(), 0);
        KaCore::installLogger(KaCore::LoggerFunction());
        KaCore::setLoggerLevel(2);
        // Without this an empty list would pass, as the loop below would have nothing to check.
        QVERIFY(!lines.isEmpty());
        for (const QString& line : qAsConst(lines))
            QVERIFY2(!line.contains(QLatin1String("SECRET123")), qPrintable(line));
    }
};

QTEST_MAIN(TestTilesService)
#include "tst_tiles_service.moc"
