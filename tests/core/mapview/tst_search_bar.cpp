/*
 * Drives a search bar widget by setting text, clicking and focusing, then reads its signals, list
 * rows and stored history. Text goes in through type(), which filters the list, or search(), which
 * presses the button. The bar writes its searches to a history kept in the settings file, so the
 * tests share that state and init() empties it before each one. The last test links the bar to the
 * map view manager and follows its signals to the view and a temporary point layer.
 */
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaCustomListItem.h"
#include "KaMapGraphicsView.h"
#include "KaMapViewManager.h"
#include "KaMapWidgetTestSupport.h"
#include "KaSearchBar.h"
#include "KaSearchHistory.h"
#include "KaSpatialReference.h"
#include "KaTestSupport.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using Located = QList<QPair<QString, QPointF>>;

namespace
{
// Fractions of a degree, to spell out expected values: 39 degrees 54 minutes 20 seconds is 39 +
// 54/60 + 20/3600, about 39.90556.
const double kDegree = 1.0;
const double kMinute = 1.0 / 60.0;
const double kSecond = 1.0 / 3600.0;

// Easting of a longitude in EPSG:3857.
double mercatorX(double longitude)
{
    // Web Mercator easting is linear in longitude, with 180 degrees at the edge of the square;
    // 116.4 gives about 12957588.7.
    return longitude * 20037508.342789244 / 180.0;
}

// Latitude comes before longitude here, while the QPointF values in this file hold longitude as x
// and latitude as y.
KaSearchRecord record(const QString& name, double lat = 0, double lng = 0, const QString& subText = QString())
{
    KaSearchRecord r;
    r.name = name;
    r.lat = lat;
    r.lng = lng;
    r.subText = subText;
    return r;
}

QStringList names(const QList<KaSearchRecord>& records)
{
    QStringList list;
    for (const KaSearchRecord& r : records)
        list << r.name;
    return list;
}

// Found by object name, so the name must match the one the bar gives its child; findChild returns
// null otherwise.
QLineEdit* lineEdit(KaSearchBar* bar)
{
    return bar->findChild<QLineEdit*>(QStringLiteral("ka_SearchLineEdit"));
}

QListWidget* listOf(KaSearchBar* bar)
{
    return bar->findChild<QListWidget*>(QStringLiteral("ka_SearchListWidget"));
}

QStringList rowTexts(KaSearchBar* bar)
{
    QListWidget* list = listOf(bar);
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        // A row without the expected widget adds an empty text instead of being skipped, so the
        // result has as many entries as the list and a comparison shows the gap.
        auto* row = qobject_cast<KaCustomListItem*>(list->itemWidget(list->item(i)));
        texts << (row ? row->text() : QString());
    }
    return texts;
}

// What typing the whole text at once does (key clicks know no Chinese).
void type(KaSearchBar* bar, const QString& text)
{
    QLineEdit* edit = lineEdit(bar);
    edit->setText(text);
    // setText() emits textChanged but not textEdited, which QLineEdit keeps for user edits, so the
    // signal is sent by hand.
    emit edit->textEdited(text);
}

// Leaves textEdited out, so what follows comes from the button click and not from the typing path.
void search(KaSearchBar* bar, const QString& text)
{
    lineEdit(bar)->setText(text);
    bar->findChild<QPushButton*>(QStringLiteral("ka_SearchButton"))->click();
}
}

// The search bar without a place service: coordinate input, history rows,
// the clear action and the pins the bar's signals place.
class TestSearchBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaTest::resetProgramDir();
        KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
        // QSignalSpy can record an argument only if its type is registered under the name in the
        // signal's signature, hence the spelled-out type and not the alias.
        qRegisterMetaType<Located>("QList<QPair<QString,QPointF>>");
    }

    // Runs before each test function and each data row, so a count such as one stored record
    // starts from an empty history.
    void init() { KaConfigIni::removeKey(QStringLiteral("Search"), QStringLiteral("History")); }

    // Rejected texts expect 0 and 0, because parseCoordinate() reports failure as a null point.
    void parseCoordinate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isCoordinate");
        QTest::addColumn<double>("lng");
        QTest::addColumn<double>("lat");
        const double lat399 = 39 * kDegree + 54 * kMinute + 20 * kSecond;
        const double lng116 = 116 * kDegree + 23 * kMinute;
        QTest::newRow("letters swap the axes") << "39.9N, 116.4E" << true << 116.4 << 39.9;
        QTest::newRow("longitude first by default") << "116.4 39.9" << true << 116.4 << 39.9;
        // Taking the first number as longitude would leave 116.4 as latitude, beyond 90, so the
        // axes are swapped.
        QTest::newRow("a latitude cannot be 116.4") << "39.9 116.4" << true << 116.4 << 39.9;
        QTest::newRow("negative latitude") << "-33.9 151.2" << true << 151.2 << -33.9;
        QTest::newRow("south and west negate") << "39.9S 116.4W" << true << -116.4 << -39.9;
        QTest::newRow("two latitudes") << "39.9N 40.1N" << false << 0.0 << 0.0;
        QTest::newRow("beyond 180") << "200 10" << false << 0.0 << 0.0;
        // Either number could be a longitude, but one of them has to be the latitude and neither
        // fits.
        QTest::newRow("both beyond 90") << "100 100" << false << 0.0 << 0.0;
        // This valid place equals the failure value, so it counts as no coordinate.
        QTest::newRow("the null point") << "0,0" << false << 0.0 << 0.0;
        QTest::newRow("degrees minutes seconds") << "39°54′20″N, 116°23′E" << true << lng116 << lat399;
        QTest::newRow("direction words") << "北纬39°54′20″，东经116°23′" << true << lng116 << lat399;
        QTest::newRow("blank-separated degrees, minutes, seconds")
            << "116 23 45 E, 39 54 N" << true << 116 * kDegree + 23 * kMinute + 45 * kSecond
            << 39 * kDegree + 54 * kMinute;
        QTest::newRow("southern words") << "南纬33°52′，东经151°12′" << true << 151.2 << -(33 + 52 * kMinute);
        // The degree mark on the first part is expected on the second as well; a bare 116E beside
        // it rejects the whole text.
        QTest::newRow("second degrees without mark") << "39°54′N, 116E" << false << 0.0 << 0.0;
        QTest::newRow("place name") << "天安门" << false << 0.0 << 0.0;
    }

    void parseCoordinate()
    {
        QFETCH(QString, text);
        QFETCH(bool, isCoordinate);
        QFETCH(double, lng);
        QFETCH(double, lat);
        const QPointF point = KaSearchBar::parseCoordinate(text);
        // QPointF::isNull() is true only when both x and y are zero, so a point on the equator or
        // the prime meridian alone still counts as found.
        QCOMPARE(!point.isNull(), isCoordinate);
        // The limit of 1e-9 degrees is about a tenth of a millimetre on the ground, enough to
        // catch a lost second or minute.
        QVERIFY2(qAbs(point.x() - lng) < 1e-9, qPrintable(QString::number(point.x(), 'f', 9)));
        QVERIFY2(qAbs(point.y() - lat) < 1e-9, qPrintable(QString::number(point.y(), 'f', 9)));
    }

    void typedCoordinateIsLocatedAndRecorded()
    {
        KaSearchBar bar;
        bar.show();
        QSignalSpy locate(&bar, &KaSearchBar::sigSearchLocate);
        QSignalSpy locates(&bar, &KaSearchBar::sigSearchLocates);
        // Zero-width characters pasted with the text are dropped.
        search(&bar, QStringLiteral("39.9N,\u200B 116.4E"));
        QCOMPARE(locate.count(), 1);
        // The signal carries the text, then latitude, then longitude. The text is the cleaned one,
        // without the zero-width character.
        QCOMPARE(locate.at(0).at(0).toString(), QStringLiteral("39.9N, 116.4E"));
        QCOMPARE(locate.at(0).at(1).toDouble(), 39.9);
        QCOMPARE(locate.at(0).at(2).toDouble(), 116.4);
        QCOMPARE(locates.count(), 0);
        QVERIFY(!listOf(&bar)->isVisible());
        // 36 is the height of the bar with its list closed.
        QCOMPARE(bar.height(), 36);

        const QList<KaSearchRecord> history = KaSearchHistory::load();
        QCOMPARE(history.size(), 1);
        // The record takes the cleaned text as its name, has an empty sub text and keeps the
        // parsed position.
        QCOMPARE(history.first(), record(QStringLiteral("39.9N, 116.4E"), 39.9, 116.4));

        // An empty line edit searches nothing.
        search(&bar, QString());
        QCOMPARE(locate.count(), 1);
    }

    void historyRowsOnFocusAndTyping()
    {
        // One entry of each kind: a place with a position, a name that is itself a coordinate, and
        // a bare name.
        KaSearchHistory::save(
            {record("北京 天安门", 39.9, 116.4, "东城区"), record("116.4 39.9", 39.9, 116.4), record("上海")});
        KaSearchBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QLineEdit* edit = lineEdit(&bar);
        QSignalSpy locate(&bar, &KaSearchBar::sigSearchLocate);

        // Focusing the empty line edit lists the whole history.
        edit->setFocus(Qt::MouseFocusReason);
        QCOMPARE(rowTexts(&bar), (QStringList{"北京 天安门", "116.4 39.9", "上海"}));
        QVERIFY(listOf(&bar)->isVisible());
        QVERIFY(bar.height() > 36 && bar.height() <= 400);
        QCOMPARE(bar.findChild<QPushButton*>(QStringLiteral("ka_SearchButton"))->property("IsShowList").toBool(), true);

        // A click outside the bar closes the list; focusing brings it back.
        QWidget elsewhere;
        // The bar is at most 400 high with its list open, so a window shifted down by 500 does not
        // overlap it and the click lands outside.
        elsewhere.setGeometry(bar.geometry().translated(0, 500));
        elsewhere.show();
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
        QVERIFY(!listOf(&bar)->isVisible());
        QCOMPARE(bar.height(), 36);
        edit->setFocus(Qt::MouseFocusReason);
        QVERIFY(listOf(&bar)->isVisible());

        // Typing filters it, ignoring case; without a view no tip is asked for.
        type(&bar, QStringLiteral("天安"));
        // The typed text matches in the middle of a name, not only at its start.
        QCOMPARE(rowTexts(&bar), QStringList{"北京 天安门"});

        // A place entry locates its point and hides the list.
        QListWidget* list = listOf(&bar);
        // Emitting the signal directly spares the test from working out where the row lies on
        // screen. Item 0 is the first row of the filtered list.
        emit list->itemClicked(list->item(0));
        QCOMPARE(locate.count(), 1);
        QCOMPARE(locate.at(0).at(1).toDouble(), 39.9);
        QCOMPARE(edit->text(), QStringLiteral("北京 天安门"));
        QVERIFY(!list->isVisible());

        // A typed-coordinate entry searches its text again.
        edit->clear();
        edit->setFocus(Qt::MouseFocusReason);
        // Key clicks emit textEdited for each character, so the list is filtered on 1, 11 and then
        // 116.
        QTest::keyClicks(edit, QStringLiteral("116"));
        // The place entry also has longitude 116.4 but is not listed: the filter looks at names,
        // not at positions.
        QCOMPARE(rowTexts(&bar), QStringList{"116.4 39.9"});
        emit list->itemClicked(list->item(0));
        QCOMPARE(locate.count(), 2);
        QCOMPARE(locate.at(1).at(0).toString(), QStringLiteral("116.4 39.9"));
        QCOMPARE(locate.at(1).at(2).toDouble(), 116.4);
    }

    void clearActionEndsAndSignals()
    {
        KaSearchBar bar;
        bar.show();
        QSignalSpy cleared(&bar, &KaSearchBar::sigOnClearClicked);
        QLineEdit* edit = lineEdit(&bar);
        // value(0) gives null for an empty list, so a missing action fails the next check instead
        // of crashing.
        QAction* clear = edit->actions().value(0);
        QVERIFY(clear);
        QVERIFY(!clear->isVisible());
        QTest::keyClicks(edit, QStringLiteral("x"));
        QVERIFY(clear->isVisible());
        clear->trigger();
        QCOMPARE(edit->text(), QString());
        QVERIFY(!clear->isVisible());
        QCOMPARE(cleared.count(), 1);
    }

    void historyKeepsTenAndEqualRecordsKeepTheirPlace()
    {
        QList<KaSearchRecord> history;
        // Eleven records go in, newest first, and the limit of ten drops the oldest, named 0; what
        // remains runs from 10 down to 1. withRecord() returns the new list, so its result has to
        // be assigned.
        for (int i = 0; i < 11; ++i)
            history = KaSearchHistory::withRecord(history, record(QString::number(i), i, i));
        QCOMPARE(history.size(), 10);
        QCOMPARE(history.first().name, QStringLiteral("10"));
        QCOMPARE(history.last().name, QStringLiteral("1"));

        // Equal to the third: stays where it is.
        const QList<KaSearchRecord> again = KaSearchHistory::withRecord(history, record("8", 8, 8));
        QCOMPARE(names(again), names(history));
        // A name differing in case, or a slightly other place, is a new record.
        QCOMPARE(KaSearchHistory::withRecord(history, record("a")).first().name, QStringLiteral("a"));
        QCOMPARE(KaSearchHistory::withRecord(KaSearchHistory::withRecord({}, record("a")), record("A")).size(), 2);
        // The list is already full, so the new record goes to the front and the size stays at ten.
        QCOMPARE(KaSearchHistory::withRecord(history, record("8", 8, 8.0001)).size(), 10);
        QCOMPARE(KaSearchHistory::withRecord(history, record("8", 8, 8.0001)).first().lng, 8.0001);
        // A record without a name changes nothing.
        QCOMPARE(names(KaSearchHistory::withRecord(history, record(QString(), 1, 1))), names(history));

        // Stored and read back exactly.
        history.first().subText = QStringLiteral("东城区");
        // Twelve decimals would reveal a position rounded on its way through the settings.
        history.first().lat = 39.123456789012;
        KaSearchHistory::save(history);
        QCOMPARE(KaSearchHistory::load(), history);
        // Unreadable bytes read as an empty history.
        KaConfigIni::setConfig(QStringLiteral("Search"), QStringLiteral("History"), QByteArray("not binary json"));
        QVERIFY(KaSearchHistory::load().isEmpty());
    }

    void twoBarsLoseNothing()
    {
        KaSearchBar first;
        KaSearchBar second;
        search(&first, QStringLiteral("116.4 39.9"));
        search(&second, QStringLiteral("121.5 31.2"));
        search(&first, QStringLiteral("113.3 23.1"));
        // The first bar's second search keeps the entry the second bar wrote in between, so a bar
        // adds to the stored history and not to a copy of its own.
        QCOMPARE(names(KaSearchHistory::load()), (QStringList{"113.3 23.1", "121.5 31.2", "116.4 39.9"}));
        // Recording the same search again keeps the order and still writes.
        KaConfigIni::setConfig(QStringLiteral("Search"), QStringLiteral("History"), QByteArray());
        search(&second, QStringLiteral("116.4 39.9"));
        // Only the new search is there: the entries from before the store was emptied do not come
        // back from the bar's memory.
        QCOMPARE(names(KaSearchHistory::load()), QStringList{"116.4 39.9"});
    }

    void signalsPlacePinsThroughTheManager()
    {
        KaMapViewManager* manager = KaMapViewManager::instance();
        // A map widget of the manager, its catalogue's services on 127.0.0.1.
        KaTest::HttpServer server;
        // The local services are set up before the widget is made. The server is declared before
        // the widget too, so it is destroyed after it and outlives its requests.
        KaMapWidgetTest::useLocalServices(server);
        KaMapWidgetTest::WidgetPtr widget = KaMapWidgetTest::makeWidget();
        KaMapGraphicsView* view = widget->view();
        // Starts at the map origin, some 13 million units west of the pins, so the centre checks
        // pass only if the view has moved.
        view->setExtent(KaRectangle(0, 0, 40000, 30000));
        manager->setLayers({});

        KaSearchBar bar;
        bar.setMapWidgetId(widget->id());
        // From here the bar's signals reach the manager; the checks below read only the manager's
        // layer and the view.
        bar.connectToMapViewManager();
        search(&bar, QStringLiteral("116.4 39.9"));
        // The LL suffix matches the type of featureCount(), as QCOMPARE wants both sides of one
        // type.
        QCOMPARE(manager->kaTempPointLayer()->featureCount(), 1LL);
        QVERIFY(qAbs(view->mapScale() - 5000.0) < 1.0);
        const KaPointXY centre = view->center();
        QVERIFY(qAbs(centre.x() - mercatorX(116.4)) < 1.0);

        emit bar.sigSearchLocates(Located{{"a", QPointF(116.4, 39.9)}, {"b", QPointF(116.5, 39.95)}});
        // Two and not three: the new pins replace the one from the search before.
        QCOMPARE(manager->kaTempPointLayer()->featureCount(), 2LL);
        // Two nearby points could be shown closer still, but the scale does not go below the 5000
        // used for a single hit.
        QVERIFY(view->mapScale() >= 5000.0 - 1.0);

        // Takes latitude first. It only moves the view, so the pin count stays at two.
        emit bar.sigLocate(31.2, 121.5);
        QVERIFY(qAbs(view->center().x() - mercatorX(121.5)) < 1.0);
        QCOMPARE(manager->kaTempPointLayer()->featureCount(), 2LL);

        emit bar.sigOnClearClicked();
        QCOMPARE(manager->kaTempPointLayer()->featureCount(), 0LL);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here for its Q_OBJECT
// code to be built.
QTEST_MAIN(TestSearchBar)
#include "tst_search_bar.moc"
