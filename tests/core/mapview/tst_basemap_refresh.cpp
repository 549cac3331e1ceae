/*
 * Tests how a newer base map list gets from the list server into the catalogue. KaMapInfoUpdate
 * asks for a small version file first and fetches the list itself when that version is higher than
 * the one held; KaMapManager then checks the list, applies it and saves it. Some tests run the
 * update alone to look at its requests and its data, others run it through a manager to see what
 * is kept. They share one local server, whose routes and request counts init() clears, and the
 * ListServer setting must point to it.
 */
#include "KaTestSupport.h"
#include "KaBaseMapTestSupport.h"
#include "KaTestHttpServer.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

using namespace KaBaseMapTest;

namespace
{
const QString kVersionPath = QStringLiteral("/kalmora/pc/resource/basemap_version.json");
// Both paths also serve as file names below the folder of the HTTPS server in
// selfSignedServerIsRefused().
const QString kListPath = QStringLiteral("/kalmora/pc/resource/basemap.json");

// The service hosts are filled in here, so the result is a list the manager accepts and the tests
// can alter it one step at a time.
QJsonObject embeddedList()
{
    QFile file(QStringLiteral(":/map/basemap.json"));
    file.open(QIODevice::ReadOnly);
    return KaBaseMapServices::fillEmbeddedList(QJsonDocument::fromJson(file.readAll()).object());
}

QByteArray versionBody(const QString& version)
{
    return QJsonDocument(QJsonObject{{"version", version}}).toJson();
}

// The embedded list as version 1.0.9 with one more map (id 7).
QJsonObject newerList()
{
    QJsonObject list = embeddedList();
    list.insert("version", "1.0.9");
    QJsonArray maps = list.value("map_list").toArray();
    // Copies map 3, which is enabled and valid, so the added map differs in id and name alone and
    // shows up in maps().
    QJsonObject map = maps.at(3).toObject();
    map.insert("id", 7);
    map.insert("name", "新图");
    maps.append(map);
    list.insert("map_list", maps);
    return list;
}

// Spoils one value in the added map and leaves the rest of the list valid, so a rejection has a
// single cause. An "id" is set on the map itself; any other key goes into its first resource
// entry.
QByteArray withFirstResource(const char* key, const QJsonValue& value)
{
    QJsonObject list = newerList();
    QJsonArray maps = list.value("map_list").toArray();
    QJsonObject map = maps.last().toObject();
    // The QByteArray makes this a comparison of the text; two bare char pointers would be compared
    // by address.
    if (QByteArray(key) == "id") {
        map.insert("id", value);
    } else {
        QJsonArray resources = map.value("resource").toArray();
        QJsonObject entry = resources.at(0).toObject();
        entry.insert(QLatin1String(key), value);
        resources.replace(0, entry);
        map.insert("resource", resources);
    }
    // The arrays and objects taken out above are copies, so the change has to be written back
    // level by level.
    maps.replace(maps.size() - 1, map);
    list.insert("map_list", maps);
    return QJsonDocument(list).toJson();
}

}

class TestBasemapRefresh : public QObject
{
    Q_OBJECT
    KaTest::HttpServer m_server;

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        useSettingsFile();
        setService("ListServer", m_server.baseUrl());
    }

    void init()
    {
        // Routes left by an earlier row would answer this one, and old requests would spoil the
        // hit counts. A path without a route gives 404.
        m_server.clearRoutes();
        m_server.clearRequests();
    }

    void versions_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch newer") << "1.0.8"
                                     << "1.0.9" << true;
        QTest::newRow("equal") << "1.0.8"
                               << "1.0.8" << false;
        QTest::newRow("older") << "1.0.8"
                               << "1.0.7" << false;
        QTest::newRow("minor newer") << "1.0.9"
                                     << "1.1.0" << true;
        // The major number is compared first, so 0.9.9 stays below 1.0.0 despite its higher
        // digits.
        QTest::newRow("major older") << "1.0.0"
                                     << "0.9.9" << false;
        // Compared as text, "1.10.0" would sort before "1.9.0" because "1" comes before "9"; the
        // parts have to be compared as numbers.
        QTest::newRow("numeric compare") << "1.9.0"
                                         << "1.10.0" << true;
        QTest::newRow("nothing loaded") << "0.0.0"
                                        << "0.0.1" << true;
    }
    void versions()
    {
        QFETCH(QString, current);
        QFETCH(QString, server);
        QFETCH(bool, newer);
        m_server.setRoute(kVersionPath, 200, versionBody(server));
        // This is JSON but no map list. The update hands the bytes on as they came; judging them
        // is the manager's part.
        m_server.setRoute(kListPath, 200, "{\"list\":1}");
        KaMapInfoUpdate update(KaVersion::fromString(current));
        // QSignalSpy records through a direct connection, so its count can be read right after
        // wait(), without an event loop.
        QSignalSpy need(&update, &KaMapInfoUpdate::sigNeedUpdate);
        update.start();
        QVERIFY(update.wait(KaTest::patienceMs()));
        QCOMPARE(need.count(), newer ? 1 : 0);
        // When the version is equal or older, the list must not even be requested.
        QCOMPARE(m_server.hits(kListPath), newer ? 1 : 0);
        QCOMPARE(update.mapConfigData(), newer ? QByteArray("{\"list\":1}") : QByteArray());
    }

    void failuresEndQuietly_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("version file missing") << "version 404";
        QTest::newRow("version file not JSON") << "version garbage";
        QTest::newRow("list missing") << "list 404";
        QTest::newRow("version file stalls") << "version stall";
        QTest::newRow("list stalls") << "list stall";
    }
    void failuresEndQuietly()
    {
        QFETCH(QString, failure);
        KaTest::HttpRoute stall;
        stall.stall = true;
        // "version 404" sets no route at all. Both list rows fall through to a good version 1.0.9,
        // because otherwise the list would never be asked for.
        if (failure == "version garbage")
            m_server.setRoute(kVersionPath, 200, "<html>");
        else if (failure == "version stall")
            m_server.setRoute(kVersionPath, stall);
        else if (failure != "version 404")
            m_server.setRoute(kVersionPath, 200, versionBody("1.0.9"));
        if (failure == "list stall")
            m_server.setRoute(kListPath, stall);
        KaMapInfoUpdate update(KaVersion(1, 0, 8), 1);
        QSignalSpy need(&update, &KaMapInfoUpdate::sigNeedUpdate);
        QElapsedTimer timer;
        timer.start();
        update.start();
        QVERIFY(update.wait(KaTest::patienceMs()));
        // A stalled server sends nothing and reports no error, so the update has to give up by
        // itself; this limit proves that it does.
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(need.count(), 0);
    }

    void validListIsAppliedOnce()
    {
        // Without a saved file the manager starts from the embedded 1.0.8, which makes the
        // server's 1.0.9 newer.
        QFile::remove(KaMapViewTestSeam::baseMapPath());
        m_server.setRoute(kVersionPath, 200, versionBody("1.0.9"));
        m_server.setRoute(kListPath, 200, QJsonDocument(newerList()).toJson());
        auto manager = KaBaseMapTest::makeManager();
        // The spy has to be in place before the wait, since that is when the signal arrives.
        QSignalSpy applied(manager.get(), &KaMapManager::sigMapConfigDownloadComplete);
        QVERIFY(KaBaseMapTest::waitForRefresh(manager.get()));
        QCOMPARE(applied.count(), 1);
        QCOMPARE(manager->mapInfo(7).name(), QStringLiteral("新图"));
        // The three enabled maps of the embedded list plus map 7. The file below has five ids
        // because it also keeps the disabled map 2.
        QCOMPARE(manager->maps().size(), 4);
        const QString path = KaMapViewTestSeam::baseMapPath();
        QCOMPARE(jq(path, ".version"), QStringLiteral("\"1.0.9\""));
        QCOMPARE(jq(path, "[.map_list[].id]"), QStringLiteral("[0,1,2,3,7]"));

        // The next start holds 1.0.9: the same list is not fetched again.
        m_server.clearRequests();
        // This manager loads the file the first one saved, so both versions are 1.0.9 and the
        // refresh ends after the version file.
        auto next = KaBaseMapTest::makeManager();
        QSignalSpy again(next.get(), &KaMapManager::sigMapConfigDownloadComplete);
        QVERIFY(KaBaseMapTest::waitForRefresh(next.get()));
        QCOMPARE(again.count(), 0);
        QCOMPARE(m_server.hits(kListPath), 0);
    }

    // A quit while the list server keeps silent stops the refresh at once:
    // a refresh left running while the program ends can crash its exit.
    void quitStopsARefreshWaitingForTheServer()
    {
        KaTest::HttpRoute stall;
        stall.stall = true;
        m_server.setRoute(kVersionPath, stall);
        auto manager = KaBaseMapTest::makeManager();
        // Waits until the request has reached the server, so that the quit meets a refresh that is
        // really waiting for an answer.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(kVersionPath), 1, 20000);
        // Raises the signal by name, which lets the test act out a quit while the application
        // itself keeps running.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        // The refresh may already be deleted, in which case the QPointer is null and counts as
        // stopped. Nothing is waited for here, so the stop must be complete when the signal call
        // returns.
        const QPointer<KaMapInfoUpdate> refresh = KaMapViewTestSeam::mapListRefresh(manager.get());
        QVERIFY(!refresh || refresh->isFinished());
    }

    // The version file promises 1.0.9 in all rows, so the list does get fetched and has to be
    // turned down for its content or its status.
    void rejectedListsApplyNothing_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("status");
        QTest::newRow("malformed JSON") << QByteArray("{\"version\":\"1.0.9\",") << 200;
        // An id from the user range. It would also collide with the source 1000 that the test
        // stores beforehand.
        QTest::newRow("user id 1000") << withFirstResource("id", 1000) << 200;
        QTest::newRow("file template") << withFirstResource("url", "file:///etc/passwd") << 200;
        QTest::newRow("javascript label") << withFirstResource("label_url", "javascript:alert(1)") << 200;
        // With no maps at all, the three defaults of 0 have nothing to refer to either.
        QTest::newRow("empty map list") << QJsonDocument(QJsonObject{{"version", "1.0.9"},
                                                                     {"default_satellite", 0},
                                                                     {"default_map", 0},
                                                                     {"default_terrain", 0},
                                                                     {"map_list", QJsonArray()}})
                                               .toJson()
                                        << 200;
        // The body is a perfectly good list, so the status code alone must be enough to drop it.
        QTest::newRow("list 404") << QJsonDocument(newerList()).toJson() << 404;
    }
    void rejectedListsApplyNothing()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, status);
        QFile::remove(KaMapViewTestSeam::baseMapPath());
        QFile::remove(KaMapViewTestSeam::customMapPath());
        {
            // A first start: the embedded list, and two user sources.
            auto first = KaBaseMapTest::makeManager();
            QVERIFY(KaBaseMapTest::waitForRefresh(first.get()));
            for (int id : {1000, 1001}) {
                KaCustomMapInfo info;
                info.setId(id);
                info.setUrl(2, QStringLiteral("https://user.example/{z}/{x}/{y}"));
                QCOMPARE(first->appendCustomMapInfo(info), id);
            }
        }
        // Read once the first manager is gone and before the second exists, so any later
        // difference comes from the rejected list.
        const QByteArray customBefore = readAll(KaMapViewTestSeam::customMapPath());
        const QByteArray baseBefore = readAll(KaMapViewTestSeam::baseMapPath());
        m_server.setRoute(kVersionPath, 200, versionBody("1.0.9"));
        m_server.setRoute(kListPath, status, list);
        auto manager = KaBaseMapTest::makeManager();
        QSignalSpy applied(manager.get(), &KaMapManager::sigMapConfigDownloadComplete);
        QSignalSpy removed(manager.get(), &KaMapManager::sigRemoveCustomMapInfo);
        QVERIFY(KaBaseMapTest::waitForRefresh(manager.get()));
        // Proves that the list was really downloaded; without this hit, the unchanged state below
        // would also fit a refresh that never got that far.
        QCOMPARE(m_server.hits(kListPath), 1);
        QCOMPARE(applied.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(KaMapViewTestSeam::mapListVersion(manager.get()), QStringLiteral("1.0.8"));
        QCOMPARE(manager->defaultMap(1).id(), 0);
        QCOMPARE(manager->defaultMap(2).id(), 3);
        // A rejected list must leave the user's sources alone as well, including the one whose id
        // the "user id 1000" row tries to take.
        QCOMPARE(manager->customMaps().size(), 2);
        QCOMPARE(readAll(KaMapViewTestSeam::customMapPath()), customBefore);
        QCOMPARE(readAll(KaMapViewTestSeam::baseMapPath()), baseBefore);
    }

    // First shows that the server works for a client that ignores the certificate errors, then
    // that the update gets nothing from it. Without the first half, a server that never started
    // would pass as a refusal.
    void selfSignedServerIsRefused()
    {
        const QString dir = KaCoreModule::GetTempDir() + QStringLiteral("/tls");
        QDir().mkpath(dir + QStringLiteral("/kalmora/pc/resource"));
        // openssl s_server -HTTP sends each file as the whole response.
        auto response = [](const QByteArray& body) {
            return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        };
        // 9.0.0 is far above the 1.0.8 given to the update, so accepting the certificate would
        // lead straight to the signal and to data.
        writeAll(dir + kVersionPath, response(versionBody("9.0.0")));
        writeAll(dir + kListPath, response(QJsonDocument(newerList()).toJson()));
        QProcess server;
        const QString origin = KaTest::startSelfSignedHttpsServer(server, dir);
        // A null origin means the server could not be started, and the rest would have nothing to
        // talk to.
        QVERIFY(!origin.isNull());

        // The server does answer a client that accepts its certificate ...
        QNetworkAccessManager access;
        QNetworkReply* reply = access.get(QNetworkRequest(QUrl(origin + kVersionPath)));
        // Has to be called before the event loop runs the handshake, or the request would fail on
        // the self-signed certificate.
        reply->ignoreSslErrors();
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QVERIFY(reply->readAll().contains("9.0.0"));
        delete reply;

        // ... but the refresh verifies it and gets nothing.
        setService("ListServer", origin);
        KaMapInfoUpdate update(KaVersion(1, 0, 8), 5);
        QSignalSpy need(&update, &KaMapInfoUpdate::sigNeedUpdate);
        update.start();
        QVERIFY(update.wait(KaTest::patienceMs()));
        QCOMPARE(need.count(), 0);
        QVERIFY(update.mapConfigData().isEmpty());
        // The setting is shared by the whole class, so it goes back to the plain local server.
        setService("ListServer", m_server.baseUrl());
        server.kill();
        // QProcess complains when it is destroyed while its program still runs, so the killed
        // server is waited for first.
        server.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestBasemapRefresh)
#include "tst_basemap_refresh.moc"
