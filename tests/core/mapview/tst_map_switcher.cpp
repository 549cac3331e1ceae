/*
 * Checks the basemap switcher: which map and type it selects, what it falls back to, how it lays
 * out its buttons and how its view state is saved. The tests share one settings directory and the
 * KaMapManager singleton, and Qt Test runs them in the order they are declared, which matters
 * here. The first needs an empty configuration, the second leaves map 3 as the saved default for
 * those after it, and userMapsContinueTheGrid adds sources 1000 to 1002 that the last two tests
 * use. Sources added by other tests are removed again. Signals are counted with spies, and message
 * boxes are answered by BoxWatch.
 */
#include "KaCore.h"
#include "KaCustomMapInfo.h"
#include "KaDialogTestSupport.h"
#include "KaLayersManagerDialog.h"
#include "KaMapSwitchWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaToolButton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTest>

using namespace KaMapWidgetTest;

namespace
{
// Makes a source that offers type 1 alone, so asking it for another type leads to a fallback. The
// id is also part of the tile URL, which keeps the sources' URLs distinct.
KaCustomMapInfo userSource(int id, const QString& name)
{
    KaCustomMapInfo info;
    info.setId(id);
    info.setName(name);
    info.setProj(3857);
    info.setEnable(true);
    info.setUrl(1, QStringLiteral("http://127.0.0.1:9/%1/{z}/{x}/{y}").arg(id));
    info.setTypeEnable(1, true);
    return info;
}

int defaultStatusId()
{
    // -1 stands for a configuration in which no default state has been written yet.
    return KaConfigIni::config(QStringLiteral("MapWidget"), QStringLiteral("DefaultStatusId"), -1).toInt();
}

KaToolButton* typeButton(KaMapSwitchWidget& switcher, int type)
{
    for (KaToolButton* button : switcher.findChildren<KaToolButton*>()) {
        // A button without this property reads as 0, so the lookup works for types other than 0;
        // the tests use 1, 2 and 4.
        if (button->property("type").toInt() == type)
            return button;
    }
    return nullptr;
}

KaToolButton* mapButton(KaMapSwitchWidget& switcher, int id)
{
    for (KaToolButton* button : switcher.findChildren<KaToolButton*>()) {
        // The validity check matters because 0 is a real map id: a type button has no id, would
        // read as 0 and could be returned for map 0.
        if (button->property("id").isValid() && button->property("id").toInt() == id)
            return button;
    }
    return nullptr;
}

bool showsIcon(KaToolButton* button, const QString& path)
{
    // QIcon has no comparison of its own, so both icons are rendered at the same size and their
    // pixels compared.
    return button->icon().pixmap(48, 48).toImage() == QIcon(path).pixmap(48, 48).toImage();
}

// Where the button stands in the basemap grid.
QPoint gridPlace(KaToolButton* button)
{
    auto* grid = qobject_cast<QGridLayout*>(button->parentWidget()->layout());
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
    // The column is x and the row is y, so QPoint(3, 0) is the fourth button of the first row.
    return QPoint(column, row);
}

// Answers every message box, noting what the switcher showed at that moment.
struct BoxWatch
{
    explicit BoxWatch(KaMapSwitchWidget& switcher)
    {
        // Polling works while a modal box runs its own event loop, because timers fire there too.
        // The lambda keeps a reference to the switcher, which therefore has to outlive the watch.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, &switcher]() {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            // Another modal widget, or a box that is not on screen yet, is left for a later tick.
            if (!box || !box->isVisible())
                return;
            // Both lists are filled before the click closes the box, so the same index in each
            // belongs to the same box.
            texts << box->text();
            mapsAtBox << switcher.currentMapIndex();
            box->button(KaMessageBox::Ok)->click();
        });
        timer.start();
    }
    QTimer timer;
    QStringList texts;
    QList<int> mapsAtBox;
};
}

// The basemap switcher and the saved view state.
class TestMapSwitcher : public QObject
{
    Q_OBJECT
    std::unique_ptr<KaTest::HttpServer> m_server;

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaBaseMapTest::useSettingsFile();
        m_server.reset(new KaTest::HttpServer);
        // The services are directed to the local server before KaCore is initialized, and the
        // server has to exist by then because it is passed by reference.
        useLocalServices(*m_server);
        KaCore::initialize();
    }

    void cleanupTestCase() { m_server.reset(); }

    void firstStartWritesTheDefaultState()
    {
        QCOMPARE(defaultStatusId(), -1);
        KaMapSwitchWidget switcher(nullptr);
        QCOMPARE(switcher.objectName(), QStringLiteral("KaMapSwitchWidget"));
        QVERIFY(switcher.windowFlags() & Qt::Popup);
        const KaMapViewStatus status = switcher.status();
        QVERIFY(status.isValid());
        QCOMPARE(status.currentMap(), 0);
        QCOMPARE(status.currentType(), 1);
        QCOMPARE(status.labelEnable(), true);
        // Constructing the switcher is enough to create the state and store its id as the default;
        // no selection was made.
        QCOMPARE(defaultStatusId(), status.id());
        const QString file = KaCoreModule::GetConfigDir() + QStringLiteral("/mapViewStatus.bin");
        QCOMPARE(
            KaBaseMapTest::jq(
                file, QStringLiteral(".status_list[] | select(.id == %1) | [.map, .type, .label]").arg(status.id())),
            QStringLiteral("[0,1,true]"));
        // Nothing is checked until the widget tells the switcher its selection.
        QCOMPARE(switcher.currentMapIndex(), -1);
    }

    void aRestartShowsTheSavedState()
    {
        {
            KaMapSwitchWidget switcher(nullptr);
            QSignalSpy changed(&switcher, &KaMapSwitchWidget::sigMapChanged);
            QSignalSpy labels(&switcher, &KaMapSwitchWidget::sigLabelChanged);
            switcher.setCurrentMap(3, 2);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first(), (QList<QVariant>{3, 2}));
            switcher.setLabelVisible(false);
            // Setting the same value again must not emit, which is why one signal is expected
            // after two calls.
            switcher.setLabelVisible(false);
            QCOMPARE(labels.count(), 1);
            QCOMPARE(switcher.currentMap().id(), 3);
            QCOMPARE(switcher.currentMapType(), 2);
        }
        // What a new start reads from the file.
        auto fresh = KaBaseMapTest::makeManager();
        KaBaseMapTest::waitForRefresh(fresh.get());
        const KaMapViewStatus saved = fresh->mapViewStatus(defaultStatusId());
        QCOMPARE(saved.currentMap(), 3);
        QCOMPARE(saved.currentType(), 2);
        QCOMPARE(saved.labelEnable(), false);

        KaMapSwitchWidget again(nullptr);
        QCOMPARE(again.status().id(), defaultStatusId());
        QCOMPARE(again.status().currentMap(), 3);
        QVERIFY(!again.findChild<QCheckBox*>()->isChecked());
        // Puts the labels back on for later tests, since the state is shared. Map 3 with type 2
        // stays as the default.
        again.setLabelVisible(true);
    }

    void twoSwitchersKeepTheirOwnStates()
    {
        auto first = std::make_unique<KaMapSwitchWidget>(nullptr);
        KaMapSwitchWidget second(nullptr);
        QCOMPARE(first->status().id(), defaultStatusId());
        // The default state is in use by the first switcher, so the second gets one of its own,
        // which is registered with the manager as well.
        QVERIFY(second.status().id() != first->status().id());
        QVERIFY(KaMapManager::instance()->mapViewStatus(second.status().id()).isValid());
        second.setCurrentMap(1, 1);
        // Map 3 was left by the test before; the second switcher's change to map 1 must not reach
        // this state.
        QCOMPARE(KaMapManager::instance()->mapViewStatus(first->status().id()).currentMap(), 3);
        // Once the first is gone, a new switcher starts from the default again.
        first.reset();
        KaMapSwitchWidget third(nullptr);
        QCOMPARE(third.status().id(), defaultStatusId());
    }

    void statusConstructorRemovesOnlyItsOwnState()
    {
        KaMapManager* catalogue = KaMapManager::instance();
        // A copy of the default is changed to map 1 and appended under a new id, which makes it
        // distinguishable from the default itself.
        KaMapViewStatus given = catalogue->mapViewStatus(defaultStatusId());
        given.setCurrentMap(1);
        const int givenId = catalogue->appendStatus(given);
        {
            // The default is shown elsewhere: the copy made for this switcher goes.
            KaMapSwitchWidget holder(nullptr);
            KaMapSwitchWidget adopted(given, nullptr);
            QCOMPARE(adopted.status().id(), givenId);
            QCOMPARE(adopted.status().currentMap(), 1);
            // Ids are handed out in sequence, so a copy made while adopted was being constructed
            // would have the id after givenId. It must be gone.
            QVERIFY(!catalogue->mapViewStatus(givenId + 1).isValid());
            QVERIFY(catalogue->mapViewStatus(defaultStatusId()).isValid());
        }
        // Started from the default itself: the default stays.
        KaMapSwitchWidget adopted(given, nullptr);
        QCOMPARE(adopted.status().id(), givenId);
        QVERIFY(catalogue->mapViewStatus(defaultStatusId()).isValid());
    }

    void mapWithoutTheTypeFallsBackToItsDefaultType()
    {
        KaMapSwitchWidget switcher(nullptr);
        switcher.setCurrentMap(3, 2);
        QSignalSpy changed(&switcher, &KaMapSwitchWidget::sigMapChanged);
        BoxWatch watch(switcher);
        // Map 0 offers satellite images only.
        mapButton(switcher, 0)->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first(), (QList<QVariant>{0, 1}));
        QCOMPARE(switcher.currentMapType(), 1);
        // The box is opened later from the event loop, unlike the signal, which has been counted
        // by the time click() returns.
        QTRY_COMPARE(watch.texts.size(), 1);
        QCOMPARE(watch.texts.first(), QStringLiteral("Map not available. Source automatically switched."));
        // The box comes after the switch.
        QCOMPARE(watch.mapsAtBox.first(), 0);
        // Greyed, still clickable.
        QVERIFY(showsIcon(typeButton(switcher, 4), QStringLiteral(":/map/MapIcon/Terrain_grey.png")));
        QVERIFY(showsIcon(typeButton(switcher, 2), QStringLiteral(":/map/MapIcon/Map_grey.png")));
        QVERIFY(showsIcon(typeButton(switcher, 1), QStringLiteral(":/map/MapIcon/Satellite.png")));
        QVERIFY(typeButton(switcher, 4)->isEnabled());
    }

    void typeTheMapLacksGoesToTheDefaultMap()
    {
        KaMapSwitchWidget switcher(nullptr);
        switcher.setCurrentMap(0, 1);
        QSignalSpy changed(&switcher, &KaMapSwitchWidget::sigMapChanged);
        BoxWatch watch(switcher);
        typeButton(switcher, 4)->click();
        QCOMPARE(changed.count(), 1);
        // The expected map is asked from the manager, so the test does not depend on which map is
        // the default for type 4.
        const int terrainDefault = KaMapManager::instance()->defaultMap(4).id();
        QCOMPARE(changed.first(), (QList<QVariant>{terrainDefault, 4}));
        QCOMPARE(switcher.currentMapIndex(), terrainDefault);
        QTRY_COMPARE(watch.texts.size(), 1);
    }

    void unusableFallbacksStop()
    {
        KaMapManager* catalogue = KaMapManager::instance();
        KaCustomMapInfo none = userSource(1003, QStringLiteral("Switched off"));
        none.setTypeEnable(1, false);
        QCOMPARE(catalogue->appendCustomMapInfo(none), 1003);
        KaMapSwitchWidget switcher(nullptr);
        switcher.setCurrentMap(3, 1);
        QSignalSpy changed(&switcher, &KaMapSwitchWidget::sigMapChanged);
        BoxWatch watch(switcher);
        // In this test -1 leaves the map or the type open. None of the three calls can arrive at a
        // usable pair, and the selection has to stay at map 3, type 1.
        switcher.setCurrentMap(1003, -1); // offers no type at all
        switcher.setCurrentMap(-1, 8);    // no map offers type 8
        switcher.setCurrentMap(-1, -1);
        // Gives a box time to appear; BoxWatch looks every 5 ms and would have noted it.
        QTest::qWait(50);
        QCOMPARE(changed.count(), 0);
        QVERIFY(watch.texts.isEmpty());
        QCOMPARE(switcher.currentMapIndex(), 3);
        QCOMPARE(switcher.currentMapType(), 1);
        // The id has to be free again, because atMostOneHundredMaps adds 1003 itself and counts
        // the sources.
        QVERIFY(catalogue->removeCustomMapInfo(1003));
    }

    void emptyLabelUrlDisablesTheLabels()
    {
        KaCustomMapInfo info = userSource(1004, QStringLiteral("No labels"));
        info.setLabel(1, QString());
        QCOMPARE(KaMapManager::instance()->appendCustomMapInfo(info), 1004);
        KaMapSwitchWidget switcher(nullptr);
        auto* labels = switcher.findChild<QCheckBox*>();
        switcher.setCurrentMap(3, 1);
        QVERIFY(labels->isEnabled());
        const bool checked = labels->isChecked();
        switcher.setCurrentMap(1004, 1);
        QVERIFY(!labels->isEnabled());
        // The box is disabled but keeps its check mark, so the user's choice is not lost by
        // visiting a map without labels.
        QCOMPARE(labels->isChecked(), checked);
        QVERIFY(KaMapManager::instance()->removeCustomMapInfo(1004));
    }

    void userMapsContinueTheGrid()
    {
        KaMapManager* catalogue = KaMapManager::instance();
        QCOMPARE(catalogue->maps().size(), 3);
        // These three stay in the catalogue: managementDialogSelectsAMap selects 1001, and
        // atMostOneHundredMaps counts them.
        for (int id : {1000, 1001, 1002})
            QCOMPARE(catalogue->appendCustomMapInfo(userSource(id, QStringLiteral("U%1").arg(id))), id);
        KaMapSwitchWidget switcher(nullptr);
        QCOMPARE(gridPlace(mapButton(switcher, 3)), QPoint(2, 0));
        // Rows have four columns and the built-in maps take the first three. Source 1000 is
        // therefore at index 3, the end of row 0, and 1001 at index 4 starts row 1.
        QCOMPARE(gridPlace(mapButton(switcher, 1000)), QPoint(3, 0));
        QCOMPARE(gridPlace(mapButton(switcher, 1001)), QPoint(0, 1));
        QCOMPARE(gridPlace(mapButton(switcher, 1002)), QPoint(1, 1));
        QCOMPARE(mapButton(switcher, 1000)->width(), 66);
        switcher.setCurrentMap(1001, 1);
        QCOMPARE(switcher.currentMap().name(), QStringLiteral("U1001"));
    }

    // Under English the built-in maps are named in English; the files keep their
    // names, and a user's source keeps its own name whatever it reads like.
    void builtInMapsNamedInTheUsersLanguage()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(KA_BUILD_BIN_DIR "/translations/core_en_US.qm")));
        QCoreApplication::installTranslator(&english);
        KaMapManager* catalogue = KaMapManager::instance();
        // The user's source has the same name as built-in map 3, so a translation that went by the
        // text alone would change it too.
        QCOMPARE(catalogue->appendCustomMapInfo(userSource(1005, QString::fromUtf8("天地图"))), 1005);
        KaMapSwitchWidget switcher(nullptr);
        // On one line (the status bar, the sources' table) the English words stay apart.
        QCOMPARE(KaMapManager::oneLineName(catalogue->mapInfo(0)), QStringLiteral("Satellite Imagery National Mosaic"));
        // oneLineName translates at each call and goes back to the Chinese name now. The buttons
        // below keep the English texts they got when the switcher was built.
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(KaMapManager::oneLineName(catalogue->mapInfo(0)), QString::fromUtf8("卫星影像全国一张图"));
        QCOMPARE(mapButton(switcher, 3)->text(), QStringLiteral("Tian Di Tu"));
        QCOMPARE(mapButton(switcher, 0)->text(), QStringLiteral("Satellite Imagery\nNational Mosaic"));
        QCOMPARE(mapButton(switcher, 1)->text(), QStringLiteral("Satellite Imagery\nGlobal Mosaic"));
        QCOMPARE(mapButton(switcher, 1005)->text(), QString::fromUtf8("天地图"));
        // Translation applies to what is displayed; the name in the catalogue and the one in the
        // file stay as they were.
        QCOMPARE(catalogue->mapInfo(3).name(), QString::fromUtf8("天地图"));
        QCOMPARE(KaBaseMapTest::jq(KaCoreModule::GetConfigDir() + QStringLiteral("/baseMap.bin"),
                                   QStringLiteral(".map_list[] | select(.id == 3) | .name")),
                 QString::fromUtf8("\"天地图\""));
        QVERIFY(catalogue->removeCustomMapInfo(1005));
    }

    void managementDialogSelectsAMap()
    {
        KaMapSwitchWidget switcher(nullptr);
        switcher.setCurrentMap(3, 1);
        QSignalSpy changed(&switcher, &KaMapSwitchWidget::sigMapChanged);
        // Set up before the click, because the dialog is opened and closed within click() and the
        // signal is checked right after it.
        KaDialogTest::whenModal<KaLayersManagerDialog>([](KaLayersManagerDialog* dialog) {
            emit dialog->sigSelectMap(1001);
            dialog->reject();
        });
        auto* manager = switcher.findChild<QToolButton*>(QStringLiteral("KaCustomLayersManagerBtn"));
        QVERIFY(manager);
        manager->click();
        QCOMPARE(changed.count(), 1);
        // The dialog passes just a map id; type 1 is kept from the current selection.
        QCOMPARE(changed.first(), (QList<QVariant>{1001, 1}));
        QCOMPARE(switcher.currentMapIndex(), 1001);
    }

    void atMostOneHundredMaps()
    {
        KaMapManager* catalogue = KaMapManager::instance();
        // Ids 1003 to 1099 are 97 sources, which with 1000 to 1002 make 100. The catalogue holds
        // them all beside its 3 built-in maps.
        for (int id = 1003; id < 1100; ++id)
            catalogue->appendCustomMapInfo(userSource(id, QStringLiteral("U%1").arg(id)));
        QCOMPARE(catalogue->maps().size() + catalogue->customMaps().size(), 3 + 100);
        KaMapSwitchWidget switcher(nullptr);
        int buttons = 0;
        for (KaToolButton* button : switcher.findChildren<KaToolButton*>())
            buttons += button->property("id").isValid() ? 1 : 0;
        // The limit counts built-in maps too: 3 of them leave room for 97 sources, 1000 to 1096,
        // so 1097 is the first without a button.
        QCOMPARE(buttons, 100);
        QVERIFY(mapButton(switcher, 1096));
        QVERIFY(!mapButton(switcher, 1097));
    }
};

QTEST_MAIN(TestMapSwitcher)
#include "tst_map_switcher.moc"
