/*
 * Tests the HTTP downloader over real sockets: statuses, redirects, the size limit, slow servers,
 * retries and certificate checks. An in-process server with routes set up in initTestCase answers
 * the plain requests, while each certificate row starts an HTTPS server process of its own.
 * Requests go either through HttpGetText or through a downloader with a RecordingUser, which shows
 * resets and error reports. The trust setting SSL_CERT_FILE belongs to the whole process, so it is
 * cleared at the start and after each certificate row.
 */
#include "KaCrulHttpFileDownloader.h"
#include "KaCurlDataCacheUser.h"
#include "KaTestHttpServer.h"
#include "KaTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Everything the process writes to standard output and error while it runs.
class OutputCapture
{
public:
    // Redirects descriptors 1 and 2 rather than C++ streams, so output written by libraries is
    // caught too.
    OutputCapture()
    {
        // Text still buffered from before would otherwise be written into the capture file later.
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = std::tmpfile();
        // Keeps the real outputs reachable, so that finish can put them back.
        m_savedOut = ::dup(1);
        m_savedErr = ::dup(2);
        ::dup2(::fileno(m_file), 1);
        ::dup2(::fileno(m_file), 2);
    }
    // Call it once for each capture: it closes the saved descriptors and the file.
    QByteArray finish()
    {
        // Has to come before the outputs are restored, or buffered text would go to the real
        // output and be missing from the result.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_savedOut, 1);
        ::dup2(m_savedErr, 2);
        ::close(m_savedOut);
        ::close(m_savedErr);
        QFile file;
        file.open(m_file, QIODevice::ReadOnly);
        // The redirected descriptors share the file's position, which now stands behind the last
        // byte written.
        file.seek(0);
        const QByteArray all = file.readAll();
        file.close();
        // A QFile opened on a FILE* does not close that handle, so it is closed here; a tmpfile
        // disappears with it.
        std::fclose(m_file);
        return all;
    }

private:
    FILE* m_file = nullptr;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

// Records each reset with the body gathered until then.
class RecordingUser : public KaCurlDataCacheUser
{
public:
    void reset(KaCrulHttpFileDownloader* requestor) override
    {
        // Must run before the base class, which drops the gathered body.
        bodiesAtReset.append(data());
        KaCurlDataCacheUser::reset(requestor);
    }
    void report(KaCrulHttpFileDownloader*, int code, const QString& message) override
    {
        reports.append(qMakePair(code, message));
    }
    QList<QByteArray> bodiesAtReset;
    QList<QPair<int, QString>> reports;
};

quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The probe closes when it goes out of scope, so a
    // later connection to that port finds no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
}

class TestAppHttp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plainRequests_data();
    void plainRequests();
    void slowServersEnd_data();
    void slowServersEnd();
    void retriesStartFromAnEmptyBody();
    void certificatesAreVerified_data();
    void certificatesAreVerified();

private:
    KaTest::HttpServer m_server;
};

void TestAppHttp::initTestCase()
{
    // Trust settings inherited from the caller's environment could change which certificates are
    // accepted.
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
    m_server.setRoute("/doc", 200, "<pwd>abc</pwd>");
    m_server.setRoute("/missing", 404, "not here");
    m_server.setRoute("/empty", 200, QByteArray());
    m_server.setRoute("/a%20b%20c", 200, "blanks");
    // Builds /hop0 to /hop20, each pointing to the next, with the real answer at /hop21. Starting
    // at /hop1 takes 20 redirects, starting at /hop0 takes 21.
    for (int i = 0; i < 21; ++i) {
        KaTest::HttpRoute hop;
        hop.status = 302;
        hop.headers.append(qMakePair(QByteArray("Location"), QStringLiteral("/hop%1").arg(i + 1).toUtf8()));
        m_server.setRoute(QStringLiteral("/hop%1").arg(i), hop);
    }
    m_server.setRoute("/hop21", 200, "end of chain");
    KaTest::HttpRoute toFile;
    toFile.status = 302;
    toFile.headers.append(qMakePair(QByteArray("Location"), QByteArray("file:///etc/hostname")));
    m_server.setRoute("/tofile", toFile);
    KaTest::HttpRoute exact;
    // Exactly the limit must pass, and one byte more must fail.
    exact.generatedSize = KaCrulHttpFileDownloader::kMaxBodyBytes;
    m_server.setRoute("/mib", exact);
    KaTest::HttpRoute over;
    over.generatedSize = KaCrulHttpFileDownloader::kMaxBodyBytes + 1;
    m_server.setRoute("/overmib", over);
}

void TestAppHttp::plainRequests_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    const QString base = m_server.baseUrl();
    QTest::newRow("200") << base + "/doc" << 200 << QByteArray("<pwd>abc</pwd>");
    QTest::newRow("200 without body") << base + "/empty" << 200 << QByteArray();
    // The server does send a body here, but HttpGetText returns text only for a successful answer.
    QTest::newRow("404") << base + "/missing" << 404 << QByteArray();
    QTest::newRow("two blanks") << base + "/a b c" << 200 << QByteArray("blanks");
    // The fragment stays with the URL (never sent), so the path still answers.
    QTest::newRow("hash passes") << base + "/doc#x y" << 200 << QByteArray("<pwd>abc</pwd>");
    QTest::newRow("20 redirects") << base + "/hop1" << 200 << QByteArray("end of chain");
    // One redirect beyond the limit counts as a failed request, with status 0 rather than 302.
    QTest::newRow("21 redirects") << base + "/hop0" << 0 << QByteArray();
    QTest::newRow("redirect to file") << base + "/tofile" << 0 << QByteArray();
    QTest::newRow("closed port") << QStringLiteral("http://127.0.0.1:%1/doc").arg(closedPort()) << 0 << QByteArray();
    QTest::newRow("file scheme") << "file:///etc/hostname" << 0 << QByteArray();
    // Uses the port of the running server, so the refusal comes from the scheme and not from a
    // dead port.
    QTest::newRow("ftp scheme") << QStringLiteral("ftp://127.0.0.1:%1/doc").arg(m_server.port()) << 0 << QByteArray();
    QTest::newRow("empty url") << QString() << 0 << QByteArray();
    QTest::newRow("body of 1 MiB") << base + "/mib" << 200 << KaTest::HttpServer::generated(0, 1024 * 1024);
    QTest::newRow("body of 1 MiB + 1") << base + "/overmib" << 0 << QByteArray();
}

void TestAppHttp::plainRequests()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_server.clearRequests();
    // No row expects -7, so a status that was never written shows up as a failure.
    int received = -7;
    const QByteArray answer = HttpGetText(url, &received);
    QCOMPARE(received, status);
    // Compared first, so a wrong length is reported as two plain numbers.
    QCOMPARE(answer.size(), body.size());
    QCOMPARE(answer, body);
    // Callers may pass no status pointer; the request is simply made a second time.
    QCOMPARE(HttpGetText(url, nullptr), body);
    if (QByteArray(QTest::currentDataTag()) == "two blanks") {
        // The server sees the blanks as %20, which is how the request line must carry them.
        QCOMPARE(m_server.requests().first().target, QByteArray("/a%20b%20c"));
        QCOMPARE(m_server.requests().first().header("User-Agent"), QByteArray("FireFox"));
    }
}

void TestAppHttp::slowServersEnd_data()
{
    QTest::addColumn<int>("trickleMs");
    QTest::addColumn<int>("totalTimeout");
    // The bounds leave room around the limits: 4500 ms for the 5 s rule, 1800 ms for the total
    // time of 2 s.
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    // Below 10 bytes per second for 5 s.
    QTest::newRow("too slow") << 250 << -1 << 4500 << 9000;
    // Fast enough never to be too slow, so only the total time ends it.
    QTest::newRow("trickle cut by the total time") << 20 << 2 << 1800 << 5000;
}

void TestAppHttp::slowServersEnd()
{
    QFETCH(int, trickleMs);
    QFETCH(int, totalTimeout);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    KaTest::HttpRoute trickle;
    trickle.trickleMs = trickleMs;
    // The body has to be long enough that the transfer cannot finish before the limit under test.
    trickle.body = QByteArray(2000, 'x');
    m_server.setRoute("/trickle", trickle);
    RecordingUser user;
    KaCrulHttpFileDownloader request;
    request.setUser(&user);
    request.setUrl(m_server.url("/trickle"));
    request.setTotalTimeout(totalTimeout);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!request.Perform());
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= atLeastMs && elapsed <= atMostMs, QByteArray::number(elapsed).constData());
    // A transfer that breaks off has no status, even though the server had begun to answer.
    QCOMPARE(request.httpStatus(), 0);
    QCOMPARE(user.reports, (QList<QPair<int, QString>>{{-1, QStringLiteral("perform failed.")}}));
}

void TestAppHttp::retriesStartFromAnEmptyBody()
{
    // A secret in the address and the body must reach neither output.
    m_server.setRoute("/secret-path", 404, "secret-body");
    m_server.clearRequests();
    RecordingUser user;
    KaCrulHttpFileDownloader request;
    request.setUser(&user);
    request.setUrl(m_server.url("/secret-path"));
    request.setRetry(3, 10);
    // Captures only the request itself. It has to finish before the checks, because QtTest prints
    // its own messages to standard output.
    OutputCapture capture;
    const bool ok = request.Perform();
    const QByteArray output = capture.finish();
    QVERIFY(!ok);
    QCOMPARE(output, QByteArray("curl retry 3\ncurl retry 2\ncurl retry 1\n"));
    // Three retries follow the first attempt, which makes four requests.
    QCOMPARE(m_server.hits("/secret-path"), 4);
    // A reset comes before each retry and not before the first attempt, hence three entries for
    // four requests. Each holds one body, so nothing piled up.
    QCOMPARE(user.bodiesAtReset, (QList<QByteArray>{"secret-body", "secret-body", "secret-body"}));
    QCOMPARE(user.data(), QByteArray("secret-body"));
    QCOMPARE(request.httpStatus(), 404);
    // Failed attempts in between are not reported; the user hears once, after the last.
    QCOMPARE(user.reports, (QList<QPair<int, QString>>{{404, QStringLiteral("Response Code:404")}}));

    RecordingUser noUrl;
    KaCrulHttpFileDownloader empty;
    empty.setUser(&noUrl);
    QVERIFY(!empty.Perform());
    QCOMPARE(noUrl.reports,
             (QList<QPair<int, QString>>{{-1, QStringLiteral("URL not set or Create URL Handle Failed.")}}));
}

void TestAppHttp::certificatesAreVerified_data()
{
    QTest::addColumn<QString>("certificate"); // empty: self-signed
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("self-signed refused") << QString() << true << "doc" << 0;
    // The same certificate as in the accepted row; only the trusted authority is left out.
    QTest::newRow("unknown authority refused") << "good" << false << "doc" << 0;
    QTest::newRow("trusted authority accepted") << "good" << true << "doc" << 200;
    // This certificate names only other.example, so it does not fit the address being requested.
    QTest::newRow("other host name refused") << "othername" << true << "doc" << 0;
    QTest::newRow("https to https redirect") << "good" << true << "tohttps" << 200;
    QTest::newRow("https to http redirect refused") << "good" << true << "tohttp" << 0;
}

void TestAppHttp::certificatesAreVerified()
{
    QFETCH(QString, certificate);
    QFETCH(bool, trustCa);
    QFETCH(QString, path);
    QFETCH(int, status);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess server;
    QString origin;
    if (certificate.isEmpty()) {
        origin = KaTest::startSelfSignedHttpsServer(server, dir.path());
    } else {
        QVERIFY(KaTest::makeCaSignedCertificate(dir.path(), "good", "IP:127.0.0.1,DNS:localhost"));
        QVERIFY(KaTest::makeCaSignedCertificate(dir.path(), "othername", "DNS:other.example"));
        origin = KaTest::startHttpsServer(server, dir.path(), certificate + ".pem", certificate + ".key");
    }
    QVERIFY(!origin.isEmpty());
    if (trustCa)
        qputenv("SSL_CERT_FILE", QFile::encodeName(dir.path() + "/ca.pem"));
    // Each file is the whole answer of the server.
    writeFile(dir.path() + "/doc", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<pwd>tls</pwd>");
    // Needs the server's origin, so it can only be written once the server has started.
    writeFile(dir.path() + "/tohttps", "HTTP/1.0 302 Found\r\nLocation: " + origin.toUtf8() + "/doc\r\n\r\n");
    m_server.setRoute("/doc-plain", 200, "<pwd>tls</pwd>");
    writeFile(dir.path() + "/tohttp",
              "HTTP/1.0 302 Found\r\nLocation: " + m_server.url("/doc-plain").toUtf8() + "\r\n\r\n");
    m_server.clearRequests();
    int received = -7;
    const QByteArray body = HttpGetText(origin + "/" + path, &received);
    // Cleaned up before the checks, because a failing QCOMPARE leaves the function at once and
    // would carry the trust setting into the next row.
    qunsetenv("SSL_CERT_FILE");
    server.kill();
    server.waitForFinished();
    QCOMPARE(received, status);
    QCOMPARE(body, status == 200 ? QByteArray("<pwd>tls</pwd>") : QByteArray());
    // The plain server would have answered with the same text, so the count proves that the
    // redirect to http was not followed.
    QCOMPARE(m_server.hits("/doc-plain"), 0);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAppHttp)
#include "tst_app_http.moc"
