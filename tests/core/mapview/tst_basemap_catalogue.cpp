/*
 * Runs KaMapManager against the files it keeps on disk: the base map list, the user's own map
 * sources and the saved view states. A test typically seeds or damages one of these files, builds
 * a manager through make(), which waits for the refresh to end, and then compares both the answers
 * in memory and the saved file. The local list server has nothing to offer, so what a manager
 * holds comes from its files or from the embedded list. The settings must point to the test hosts
 * before the first manager is built, and init() removes the three files ahead of each test
 * function and data row.
 */
#include "KaBaseMapTestSupport.h"
#include "KaTestHttpServer.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace KaBaseMapTest;

namespace
{
// Gives the list as it lies in the resource. Callers that want one the manager accepts pass it
// through KaBaseMapServices::fillEmbeddedList first.
QJsonObject embeddedList()
{
    QFile file(QStringLiteral(":/map/basemap.json"));
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The manager reads its files as binary JSON, so a seeded object has to take the same form; plain
// JSON text would count as a corrupt file.
void writeBinary(const QString& path, const QJsonObject& object)
{
    writeAll(path, KaMapViewTestSeam::toBinaryJson(object));
}

// Builds a source with a single type 1 entry. The id goes into the URL, so id 1007 gives a path of
// /1007/{z}/{x}/{y}.png and no two ids share a template. The result is plain JSON so that it fits
// both the manager calls and an array written straight to the file.
QJsonObject userMap(int id, const QString& name)
{
    KaCustomMapInfo info;
    info.setId(id);
    info.setName(name);
    info.setUrl(1, QStringLiteral("https://user.example/%1/{z}/{x}/{y}.png").arg(id));
    return info;
}

// Makes a folder unwritable even for root (immutable flag), or reports that
// this file system cannot.
struct ImmutableFolder
{
    QString path;
    // True when chattr set the flag, which tells the destructor that it has a flag to lift.
    bool active = false;
    // QProcess::execute gives a nonzero result both when chattr fails and when it cannot be
    // started. In either case the folder merely loses its write permission, which does not hold
    // back root.
    explicit ImmutableFolder(const QString& folder)
        : path(folder)
    {
        active = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        if (!active)
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // The flag has to go first, because the permissions of an immutable folder cannot be changed.
    // Owner access is then restored on both paths.
    ~ImmutableFolder()
    {
        if (active)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Tries to create a file instead of trusting the steps above: root with permissions alone
    // still gets the file open, and the caller then learns that nothing is blocked. The probe is
    // deleted again if it came into being.
    bool blocksWrites() const
    {
        QFile probe(path + QStringLiteral("/probe"));
        const bool opened = probe.open(QIODevice::WriteOnly);
        probe.remove();
        return !opened;
    }
};
}

class TestBasemapCatalogue : public QObject
{
    Q_OBJECT
    KaTest::HttpServer m_server; // the list server: answers 404 for everything here

    QString baseMapPath() const { return KaMapViewTestSeam::baseMapPath(); }
    QString customPath() const { return KaMapViewTestSeam::customMapPath(); }
    QString statusPath() const { return KaMapViewTestSeam::viewStatusPath(); }

    // Removing a file that does not exist just returns false, so this also works before the first
    // run has written anything.
    void clearFiles()
    {
        QFile::remove(baseMapPath());
        QFile::remove(customPath());
        QFile::remove(statusPath());
    }

    // A fresh catalogue whose refresh has finished.
    std::unique_ptr<KaMapManager, void (*)(KaMapManager*)> make()
    {
        auto manager = KaBaseMapTest::makeManager();
        // Without this wait a refresh could still be running while a test compares files or
        // versions.
        KaBaseMapTest::waitForRefresh(manager.get());
        return manager;
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        useSettingsFile();
        setService("ListServer", m_server.baseUrl());
        // firstStartWritesTheEmbeddedList looks for this very origin in the saved URLs, so both
        // places have to change together.
        setService("MosaicOrigin", QStringLiteral("http://127.0.0.1:9"));
    }

    void init() { clearFiles(); }

    // With no file on disk the manager takes the embedded list and saves it, with the service
    // hosts already filled in.
    void firstStartWritesTheEmbeddedList()
    {
        auto manager = make();
        QCOMPARE(KaMapViewTestSeam::mapListVersion(manager.get()), QStringLiteral("1.0.8"));
        QList<int> ids;
        for (const KaMapInfo& info : manager->maps())
            ids << info.id();
        // maps() leaves out disabled maps. Map 2 is therefore missing here, although mapInfo(2)
        // finds it and the saved file lists all four ids.
        QCOMPARE(ids, (QList<int>{0, 1, 3}));
        QVERIFY(manager->mapInfo(2).isValid());
        QVERIFY(!manager->mapInfo(2).isEnable());
        // The answers match the three defaults checked in the file below: type 1 gives 0 like
        // default_satellite, types 2 and 4 give 3 like default_map and default_terrain. The
        // unknown type 7 gets the same answer as type 1.
        QCOMPARE(manager->defaultMap(1).id(), 0);
        QCOMPARE(manager->defaultMap(2).id(), 3);
        QCOMPARE(manager->defaultMap(4).id(), 3);
        QCOMPARE(manager->defaultMap(7).id(), 0);

        // The expected values are JSON text, so a string keeps its quotes.
        QCOMPARE(jq(baseMapPath(), ".version"), QStringLiteral("\"1.0.8\""));
        QCOMPARE(jq(baseMapPath(), "[.map_list[].id]"), QStringLiteral("[0,1,2,3]"));
        QCOMPARE(jq(baseMapPath(), "[.default_satellite,.default_map,.default_terrain]"), QStringLiteral("[0,3,3]"));
        // The service hosts come from the settings.
        QVERIFY(jq(baseMapPath(), ".map_list[]|select(.id==0)|.resource[0].url")
                    .startsWith(QStringLiteral("\"http://127.0.0.1:9/getMap/{level}/{col}/{-row}?mk=")));
        // The filter collects saved URLs that contain "@"; an empty array means there are none.
        QCOMPARE(jq(baseMapPath(), "[.map_list[].resource[].url|select(contains(\"@\"))]"), QStringLiteral("[]"));
        // The refresh asked the list server for its version only.
        QCOMPARE(m_server.hits(QStringLiteral("/kalmora/pc/resource/basemap_version.json")), 1);
    }

    // Each row breaks a good list in one way, so a fallback can be put down to that one change.
    void rejectedBaseMapFileFallsBack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QJsonObject good = KaBaseMapServices::fillEmbeddedList(embeddedList());
        // Works on a copy of the good list, so the change of one row cannot reach the next.
        auto variant = [&good](const std::function<void(QJsonObject&)>& change) {
            QJsonObject list = good;
            change(list);
            return KaMapViewTestSeam::toBinaryJson(list);
        };
        // Qt's JSON values are copies. The changed map must go back into the array and the array
        // back into the list, or the edit would be lost.
        auto firstMap = [](QJsonObject& list, const std::function<void(QJsonObject&)>& change) {
            QJsonArray maps = list.value("map_list").toArray();
            QJsonObject map = maps.at(0).toObject();
            change(map);
            maps.replace(0, map);
            list.insert("map_list", maps);
        };
        QTest::newRow("not binary JSON") << QByteArray("garbage that is no document");
        QTest::newRow("truncated") << KaMapViewTestSeam::toBinaryJson(good).left(100);
        // The major number decides here: keptBaseMapFileIsUsed shows that 1.2.3 is accepted.
        QTest::newRow("version 2") << variant([](QJsonObject& l) { l.insert("version", "2.0.0"); });
        QTest::newRow("no default terrain") << variant([](QJsonObject& l) { l.remove("default_terrain"); });
        QTest::newRow("default names no map") << variant([](QJsonObject& l) { l.insert("default_map", 17); });
        // An entry of type 3 alone does not make a map valid, and one invalid map costs the whole
        // base list.
        QTest::newRow("map without resource") << variant([&](QJsonObject& l) {
            firstMap(l, [](QJsonObject& m) { m.insert("resource", QJsonArray{QJsonObject{{"type", 3}}}); });
        });
        // 1000 is the first id the manager hands out for user sources, so a base map may not claim
        // it.
        QTest::newRow("user id") << variant(
            [&](QJsonObject& l) { firstMap(l, [](QJsonObject& m) { m.insert("id", 1000); }); });
        // The label template is checked as well as the tile template.
        QTest::newRow("file template") << variant([&](QJsonObject& l) {
            firstMap(l, [](QJsonObject& m) {
                QJsonArray r = m.value("resource").toArray();
                QJsonObject e = r.at(0).toObject();
                e.insert("label_url", "file:///etc/passwd");
                r.replace(0, e);
                m.insert("resource", r);
            });
        });
        // Fills the list up with copies of map 3. The array grows from 4 to 101 entries and the
        // new ids run from 104 to 200, which keeps them unique and below 1000, so that just the
        // count is too high.
        QTest::newRow("101 maps") << variant([](QJsonObject& l) {
            QJsonArray maps = l.value("map_list").toArray();
            const QJsonObject model = maps.at(3).toObject();
            while (maps.size() < 101) {
                QJsonObject m = model;
                m.insert("id", 100 + maps.size());
                maps.append(m);
            }
            l.insert("map_list", maps);
        });
    }
    // The file is written before the manager starts, because it is read at the start. The server
    // offers no list, so the fallback can only be the embedded one.
    void rejectedBaseMapFileFallsBack()
    {
        QFETCH(QByteArray, bytes);
        writeAll(baseMapPath(), bytes);
        auto manager = make();
        QCOMPARE(KaMapViewTestSeam::mapListVersion(manager.get()), QStringLiteral("1.0.8"));
        QCOMPARE(manager->maps().size(), 3);
        // Saved anew, and good for the next start.
        QCOMPARE(jq(baseMapPath(), "[.map_list[].id]"), QStringLiteral("[0,1,2,3]"));
    }

    // A sound file wins over the embedded list and is not written again, as the byte comparison
    // shows.
    void keptBaseMapFileIsUsed()
    {
        QJsonObject list = KaBaseMapServices::fillEmbeddedList(embeddedList());
        list.insert("version", "1.2.3");
        QJsonArray maps = list.value("map_list").toArray();
        // Both defaults that named map 3 have to move to map 0 below, or the file would be
        // rejected for naming a missing map. Of the remaining ids 0, 1 and 2, the last is
        // disabled, which leaves two in maps().
        maps.removeAt(3); // map 3
        list.insert("map_list", maps);
        list.insert("default_map", 0);
        list.insert("default_terrain", 0);
        writeBinary(baseMapPath(), list);
        const QByteArray before = readAll(baseMapPath());
        auto manager = make();
        QCOMPARE(KaMapViewTestSeam::mapListVersion(manager.get()), QStringLiteral("1.2.3"));
        QCOMPARE(manager->maps().size(), 2);
        QCOMPARE(readAll(baseMapPath()), before);
    }

    void userSources()
    {
        auto manager = make();
        QSignalSpy updated(manager.get(), &KaMapManager::sigUpdateCustomMapInfo);
        QSignalSpy removed(manager.get(), &KaMapManager::sigRemoveCustomMapInfo);
        // A new id is the highest one in use plus one, starting at 1000. After 1007 it is 1008, so
        // the gap from 1001 on is not filled; once 1007 is removed it drops to 1001.
        QCOMPARE(manager->newCustomMapInfoId(), 1000);
        QCOMPARE(manager->appendCustomMapInfo(userMap(1000, "a")), 1000);
        QCOMPARE(manager->appendCustomMapInfo(userMap(1007, "b")), 1007);
        QCOMPARE(manager->newCustomMapInfoId(), 1008);
        QCOMPARE(jq(customPath(), "[.map_list[]|[.id,.name]]"), QStringLiteral("[[1000,\"a\"],[1007,\"b\"]]"));

        // Appending an id that exists replaces that source in place and returns the id, without
        // the update signal.
        QCOMPARE(manager->appendCustomMapInfo(userMap(1007, "b2")), 1007);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(manager->customMaps().size(), 2);
        QCOMPARE(manager->mapInfo(1007).name(), QStringLiteral("b2"));

        const QByteArray before = readAll(customPath());
        // An unknown id changes nothing: both calls return false, no signal is sent and the file
        // keeps its bytes.
        QVERIFY(!manager->updateCustomMapInfo(userMap(1001, "x")));
        QVERIFY(!manager->removeCustomMapInfo(1001));
        QCOMPARE(readAll(customPath()), before);
        QCOMPARE(updated.count() + removed.count(), 0);

        QVERIFY(manager->updateCustomMapInfo(userMap(1000, "a2")));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.at(0).at(0).toInt(), 1000);
        QVERIFY(manager->removeCustomMapInfo(1007));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(jq(customPath(), "[.map_list[]|[.id,.name]]"), QStringLiteral("[[1000,\"a2\"]]"));
        QCOMPARE(manager->newCustomMapInfoId(), 1001);

        // A second manager has just the file to go by, so this proves that the changes were saved
        // and not merely held in memory.
        auto reloaded = make();
        QCOMPARE(reloaded->customMaps().size(), 1);
        QCOMPARE(reloaded->customMapInfo(1000).name(), QStringLiteral("a2"));
        QVERIFY(!reloaded->mapInfo(999).isValid());
    }

    void corruptUserFileIsKeptAside()
    {
        writeAll(customPath(), "not binary json");
        // clearFiles() does not cover the .bak copy, so the test removes it before and after; a
        // stale one would make the check below meaningless.
        QFile::remove(customPath() + ".bak");
        auto manager = make();
        QVERIFY(manager->customMaps().isEmpty());
        QCOMPARE(readAll(customPath() + ".bak"), QByteArray("not binary json"));
        QFile::remove(customPath() + ".bak");
    }

    // Unlike the base list, the user file loses just the bad entry. The file as it was still goes
    // to .bak, since something in it was dropped.
    void unusableUserSourceCostsOnlyItself()
    {
        QJsonArray maps{userMap(1000, "good"), QJsonObject{{"id", 1001}, {"name", "no resource"}},
                        userMap(1002, "also good")};
        writeBinary(customPath(), QJsonObject{{"map_list", maps}});
        QFile::remove(customPath() + ".bak");
        auto manager = make();
        QCOMPARE(manager->customMaps().size(), 2);
        QVERIFY(manager->customMapInfo(1002).isValid());
        QVERIFY(QFile::exists(customPath() + ".bak"));
        QFile::remove(customPath() + ".bak");
    }

    void viewStates()
    {
        {
            // The inner block ends this manager before the status file is overwritten by hand
            // below.
            auto manager = make();
            KaMapViewStatus status;
            status.setCurrentMap(3);
            status.setCurrentType(2);
            // appendStatus also writes the new id into the object it is given; the first id is 0.
            QCOMPARE(manager->appendStatus(status), 0);
            QCOMPARE(status.id(), 0);
        }
        QJsonArray states{QJsonObject{{"id", 0}, {"map", 3}, {"type", 2}, {"label", true}},
                          QJsonObject{{"id", 5}, {"map", 1009}, {"type", 1}}};
        writeBinary(statusPath(), QJsonObject{{"version", "1.0.0"}, {"status_list", states}});
        auto manager = make();
        QCOMPARE(manager->mapViewStatus().size(), 2);
        // The fallback is 3, the list's default_map, even though this state has type 1, for which
        // defaultMap() answers 0.
        QCOMPARE(manager->mapViewStatus(5).currentMap(), 3); // the user map is gone: the default map
        QVERIFY(manager->mapViewStatus(0).labelEnable());
        KaMapViewStatus next;
        next.setCurrentMap(0);
        next.setCurrentType(1);
        QCOMPARE(manager->appendStatus(next), 6);
        manager->removeStatus(6);
        KaMapViewStatus again;
        again.setCurrentMap(0);
        again.setCurrentType(1);
        // A removed state does not free its id for this manager: 6 was given out and removed, so
        // the next one is 7. User source ids behave differently and are reused.
        QCOMPARE(manager->appendStatus(again), 7);
        KaMapViewStatus changed = manager->mapViewStatus(0);
        changed.setCurrentType(4);
        QVERIFY(manager->updateStatus(changed));
        QVERIFY(!manager->updateStatus(KaMapViewStatus(QJsonObject{{"id", 40}, {"map", 1}, {"type", 1}})));
        // The replaced map of state 5 is saved too, so the file no longer mentions 1009.
        QCOMPARE(jq(statusPath(), "[.version,[.status_list[]|[.id,.map,.type]]]"),
                 QStringLiteral("[\"1.0.0\",[[0,3,4],[5,3,1],[7,0,1]]]"));

        // One state without "type" rejects the whole file.
        states.append(QJsonObject{{"id", 9}, {"map", 3}});
        writeBinary(statusPath(), QJsonObject{{"version", "1.0.0"}, {"status_list", states}});
        auto rejected = make();
        QVERIFY(rejected->mapViewStatus().isEmpty());
    }

    // Saving must succeed before the change counts: with a locked folder the calls report failure,
    // and memory, file and signals stay as they were.
    void unwritableFolderKeepsStateAndOldFile()
    {
        auto manager = make();
        QCOMPARE(manager->appendCustomMapInfo(userMap(1000, "kept")), 1000);
        const QByteArray before = readAll(customPath());
        QSignalSpy updated(manager.get(), &KaMapManager::sigUpdateCustomMapInfo);
        QSignalSpy removed(manager.get(), &KaMapManager::sigRemoveCustomMapInfo);
        {
            // The guard lives just for this block. QSKIP leaves the function, so the destructor
            // unlocks the folder on that path as well.
            ImmutableFolder folder(KaCoreModule::GetDataDir());
            if (!folder.blocksWrites())
                QSKIP("this file system lets the test user write into any folder");
            QCOMPARE(manager->appendCustomMapInfo(userMap(1001, "new")), -1);
            QVERIFY(!manager->updateCustomMapInfo(userMap(1000, "changed")));
            QVERIFY(!manager->removeCustomMapInfo(1000));
        }
        QCOMPARE(readAll(customPath()), before);
        QCOMPARE(manager->customMaps().size(), 1);
        QCOMPARE(manager->customMapInfo(1000).name(), QStringLiteral("kept"));
        QCOMPARE(updated.count() + removed.count(), 0);
        QDir data(KaCoreModule::GetDataDir());
        // The wildcard would also catch temporary or backup files with the same beginning, so a
        // failed save must leave nothing behind.
        QCOMPARE(data.entryList({"CustomMap.bin*"}, QDir::Files), QStringList{"CustomMap.bin"});
    }
};

// Runs with a QCoreApplication, so no display is needed. The Q_OBJECT class stands in a .cpp file,
// which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestBasemapCatalogue)
#include "tst_basemap_catalogue.moc"
