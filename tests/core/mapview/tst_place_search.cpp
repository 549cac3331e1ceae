/*
 * Tests the place search client and the search bar built on it against a local service that
 * records each request. A search reads origin and key from the settings, asks for the city code of
 * the view's centre, then for tips, and its results go on to the list, the temporary point layer
 * and the history. Searching from the bar returns when the search is over but keeps events running
 * meanwhile, so tests of overlapping or interrupted searches set timers before they start one. The
 * map widget, with its own tile server, is shared by the tests, while init() clears routes,
 * recorded requests and history before each.
 */
#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaCustomListItem.h"
#include "KaMapActionPan.h"
#include "KaMapGraphicsView.h"
#include "KaMapWidgetTestSupport.h"
#include "KaMapViewManager.h"
#include "KaPlaceSearchClient.h"
#include "KaSearchBar.h"
#include "KaSearchHistory.h"
#include "KaSpatialReference.h"
#include "KaTestHttpServer.h"
#include "KaTestSupport.h"
#include "KaVectorLayer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>
#include <QTest>
#include <memory>
#include <QtMath>

using Located = QList<QPair<QString, QPointF>>;

namespace
{
const QString kTipsPath = QStringLiteral("/v3/assistant/inputtips");
const QString kRegeoPath = QStringLiteral("/v3/geocode/regeo");
// refusedAnswersGiveNothing looks for this text in the log, so it must not occur there for another
// reason.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
// The view's centre, WGS-84, inside the GCJ-02 conversion box.
const QPointF kCentre(116.397, 39.909);

// Scales 180 degrees to half the width of the Web Mercator square; 116.397 degrees becomes about
// 12957255 m.
double mercatorX(double longitude)
{
    return longitude * 20037508.342789244 / 180.0;
}

// Spherical Mercator: the radius times the logarithm of the tangent of half of 90 degrees plus the
// latitude. At the equator that is tan 45 = 1, so the result is 0; it grows without bound towards
// the poles.
double mercatorY(double latitude)
{
    return std::log(std::tan((90.0 + latitude) * M_PI / 360.0)) * 6378137.0;
}

// The service speaks GCJ-02 while the view and the expected results are WGS-84, so what is sent or
// answered passes through here.
KaPointXY gcj(const QPointF& wgs84)
{
    return KaPointXY(KaCoreModule::Instance()->ConvertWGS84ToGCJ02(wgs84));
}

// Location and district are JSON values rather than strings, so that a test can put an array where
// the client expects text.
QJsonObject tip(const QJsonValue& location, const QString& name, const QJsonValue& district = QStringLiteral("区"))
{
    return QJsonObject{{"location", location}, {"name", name}, {"district", district}};
}

// Longitude, comma, latitude with six decimals, the form in which a tip carries its place.
QString gcjLocation(const QPointF& wgs84)
{
    return gcj(wgs84).toString(6);
}

// The status is the string "1" unless a test says otherwise. Its type matters: the number 1 is
// treated as an error by the client.
QByteArray tipsBody(const QJsonArray& tips, const QJsonValue& status = QStringLiteral("1"))
{
    return QJsonDocument(QJsonObject{{"status", status}, {"count", QString::number(tips.size())}, {"tips", tips}})
        .toJson();
}

// The code sits two objects deep, under regeocode and addressComponent. Code and status can be
// given in a wrong type here too.
QByteArray regeoBody(const QJsonValue& adcode, const QJsonValue& status = QStringLiteral("1"))
{
    return QJsonDocument(QJsonObject{{"status", status},
                                     {"regeocode", QJsonObject{{"addressComponent", QJsonObject{{"adcode", adcode}}}}}})
        .toJson();
}

// Takes what follows the question mark. A target without one gives index -1, so the whole target
// is parsed. Values stay escaped until they are read with FullyDecoded.
QUrlQuery queryOf(const KaTest::HttpRequest& request)
{
    const QByteArray target = request.target;
    return QUrlQuery(QString::fromUtf8(target.mid(target.indexOf('?') + 1)));
}

// Compares the path alone, so requests match whatever their query says, and keeps them in the
// order recorded.
QList<KaTest::HttpRequest> requestsTo(const KaTest::HttpServer& server, const QString& path)
{
    QList<KaTest::HttpRequest> found;
    for (const KaTest::HttpRequest& request : server.requests()) {
        if (QUrl(QString::fromUtf8(request.target)).path() == path)
            found << request;
    }
    return found;
}

// Every message logged while it lives.
class LogCapture
{
public:
    // Qt takes a plain function pointer as handler, so the lambda captures nothing and the lines
    // are static. That allows one capture at a time, as a second would clear the lines of the
    // first. Messages are not passed on to the previous handler meanwhile.
    LogCapture()
    {
        s_lines.clear();
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines << text; });
    }
    // Puts the earlier handler back, so output is normal again once the scope ends, also when a
    // check leaves the test early.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QString all() { return s_lines.join(QLatin1Char('\n')); }

private:
    static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
QStringList LogCapture::s_lines;

QLineEdit* lineEdit(KaSearchBar* bar)
{
    return bar->findChild<QLineEdit*>(QStringLiteral("ka_SearchLineEdit"));
}

QListWidget* listOf(KaSearchBar* bar)
{
    return bar->findChild<QListWidget*>(QStringLiteral("ka_SearchListWidget"));
}

// The text lives in a widget set on the list item and not in the item itself. The result is null
// when that widget is of another class.
KaCustomListItem* rowAt(KaSearchBar* bar, int index)
{
    QListWidget* list = listOf(bar);
    return qobject_cast<KaCustomListItem*>(list->itemWidget(list->item(index)));
}

// A row without such a widget gives an empty string, so positions in the result still match the
// rows.
QStringList rowTexts(KaSearchBar* bar)
{
    QStringList texts;
    for (int i = 0; i < listOf(bar)->count(); ++i)
        texts << (rowAt(bar, i) ? rowAt(bar, i)->text() : QString());
    return texts;
}

// setText() does not emit textEdited, so the suggestions for typed text are not started here. The
// click runs the search to its end before returning.
void search(KaSearchBar* bar, const QString& text)
{
    lineEdit(bar)->setText(text);
    bar->findChild<QPushButton*>(QStringLiteral("ka_SearchButton"))->click();
}

// Qt sends textEdited for a user's input but not for setText(), so it is emitted by hand to reach
// the bar's typing path.
void type(KaSearchBar* bar, const QString& text)
{
    lineEdit(bar)->setText(text);
    emit lineEdit(bar)->textEdited(text);
}
}

// The place search against a local service: requests, answers, the city-code
// cache, and the bar's list, pins and history around it.
class TestPlaceSearch : public QObject
{
    Q_OBJECT
private:
    // Kept apart from the tile server so that its request list and counts hold nothing but
    // searches.
    KaTest::HttpServer m_server;
    // Tiles and basemap list of the map widget, apart from the search service.
    KaTest::HttpServer m_tiles;
    // Declared after both servers, hence destroyed before them.
    KaMapWidgetTest::WidgetPtr m_widget;
    // Belongs to m_widget.
    KaMapGraphicsView* m_view = nullptr;
    int m_viewId = -1;

    void answerWith(const QJsonArray& tips) { m_server.setRoute(kTipsPath, 200, tipsBody(tips)); }

private slots:
    // The configuration path is set before origin and key are written, so they land in the test's
    // own file. Searches from then on go to the local service.
    void initTestCase()
    {
        KaCore::initialize();
        KaTest::resetProgramDir();
        KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
        KaConfigIni::setConfig(QString::fromLatin1(KaPlaceSearchClient::kGroup), "Origin", m_server.baseUrl());
        KaConfigIni::setConfig(QString::fromLatin1(KaPlaceSearchClient::kGroup), "Key", kKey);
        // QSignalSpy can store an argument only if its type is known under the name the signal
        // uses, so the list type is registered with that spelling.
        qRegisterMetaType<Located>("QList<QPair<QString,QPointF>>");

        KaMapWidgetTest::useLocalServices(m_tiles);
        m_widget = KaMapWidgetTest::makeWidget();
        m_view = m_widget->view();
        const double x = mercatorX(kCentre.x());
        const double y = mercatorY(kCentre.y());
        // A box of 4000 x 3000 m around the centre. Its middle is the position the bar sends with
        // a search.
        m_view->setExtent(KaRectangle(x - 2000, y - 1500, x + 2000, y + 1500));
        m_viewId = m_widget->id();
        KaMapViewManager::instance()->setLayers({});
    }

    // Runs before each data row as well as each plain test. The city code gets a working answer by
    // default; the tips route is left for the test to set.
    void init()
    {
        m_server.clearRoutes();
        m_server.clearRequests();
        m_server.setRoute(kRegeoPath, 200, regeoBody(QStringLiteral("110101")));
        KaConfigIni::removeKey(QStringLiteral("Search"), QStringLiteral("History"));
    }

    void tipsAreReadAndConverted()
    {
        const QPointF tiananmen(116.3975, 39.9087);
        // Seven tips of which two are usable, the first and the last. The others fail on the
        // location: empty, an array, one number, three numbers, or text that is no number.
        answerWith({tip(gcjLocation(tiananmen), QStringLiteral("天安门"), QStringLiteral("东城区")),
                    tip(QString(), QStringLiteral("empty location")), tip(QJsonArray(), QStringLiteral("array")),
                    tip(QStringLiteral("116.4"), QStringLiteral("no comma")),
                    tip(QStringLiteral("116.4,39.9,1"), QStringLiteral("three parts")),
                    tip(QStringLiteral("abc,def"), QStringLiteral("not numbers")),
                    tip(QStringLiteral("2.35,48.85"), QStringLiteral("Paris"), QJsonArray())});

        KaPlaceSearchClient client;
        const KaPointXY centre = gcj(kCentre);
        const QList<KaSearchRecord> records = client.searchTips(QStringLiteral("天安门"), centre);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).name, QStringLiteral("天安门"));
        QCOMPARE(records.at(0).subText, QStringLiteral("东城区"));
        // Back from GCJ-02 to within a metre or so; the answer itself lay
        // hundreds of metres away.
        QVERIFY(qAbs(records.at(0).lng - tiananmen.x()) < 2e-5);
        // 2e-5 degrees is about two metres on the ground.
        QVERIFY(qAbs(records.at(0).lat - tiananmen.y()) < 2e-5);
        // Makes sure that the conversion had something to undo: 1e-3 degrees of longitude is some
        // 85 m at this latitude.
        QVERIFY(qAbs(gcj(tiananmen).x() - tiananmen.x()) > 1e-3);
        // Outside China nothing moves; a district of another type reads empty.
        QCOMPARE(records.at(1).name, QStringLiteral("Paris"));
        // An exact comparison is possible because coordinates outside the conversion box pass
        // through untouched.
        QCOMPARE(records.at(1).lng, 2.35);
        QCOMPARE(records.at(1).lat, 48.85);
        QCOMPARE(records.at(1).subText, QString());

        // The city code of the centre first, then the tips near it.
        const QList<KaTest::HttpRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        const QUrlQuery regeo = queryOf(requests.at(0));
        QCOMPARE(QUrl(QString::fromUtf8(requests.at(0).target)).path(), kRegeoPath);
        QCOMPARE(regeo.queryItemValue("key", QUrl::FullyDecoded), kKey);
        QCOMPARE(regeo.queryItemValue("location", QUrl::FullyDecoded), centre.toString(6));
        QCOMPARE(regeo.queryItemValue("extensions", QUrl::FullyDecoded), QStringLiteral("base"));
        const QUrlQuery tips = queryOf(requests.at(1));
        QCOMPARE(tips.queryItemValue("city", QUrl::FullyDecoded), QStringLiteral("110101"));
        // The centre goes out in another precision here than in the city code request above, which
        // rounds to six decimals.
        QCOMPARE(tips.queryItemValue("location", QUrl::FullyDecoded), centre.toString(-1));
        QCOMPARE(tips.queryItemValue("output", QUrl::FullyDecoded), QStringLiteral("json"));
        QCOMPARE(tips.queryItemValue("datatype", QUrl::FullyDecoded), QStringLiteral("all"));
    }

    // Each refused answer gives nothing; the client tells an answer without
    // tips from a service that answered with an error.
    void refusedAnswersGiveNothing_data()
    {
        // This column is the HTTP status; the rows named after a status of 0 or a number mean the
        // field inside the JSON body.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        const QJsonArray good{tip(QStringLiteral("116.4,39.9"), QStringLiteral("good"))};
        const int error = int(KaPlaceSearchClient::Outcome::ServiceError);
        QTest::newRow("status as a number") << 200 << tipsBody(good, 1) << error;
        QTest::newRow("status 0") << 200 << tipsBody(good, QStringLiteral("0")) << error;
        // A good status without a tips list is a valid answer that found nothing, and so is not a
        // service error.
        QTest::newRow("no tips") << 200 << QJsonDocument(QJsonObject{{"status", "1"}}).toJson()
                                 << int(KaPlaceSearchClient::Outcome::Answered);
        QTest::newRow("not an object") << 200 << QByteArray("[1, 2]") << error;
        QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << error;
        QTest::newRow("empty body") << 200 << QByteArray() << error;
        // The body is a good one in this row and the next, so it is the HTTP status alone that
        // makes the client refuse it.
        QTest::newRow("HTTP 500") << 500 << tipsBody(good) << error;
        QTest::newRow("HTTP 404") << 404 << tipsBody(good) << error;
    }

    void refusedAnswersGiveNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        m_server.setRoute(kTipsPath, status, body);
        KaPlaceSearchClient client;
        {
            // Lives in a block of its own, so that logging is back to normal for the checks that
            // follow.
            LogCapture log;
            QVERIFY(client.searchTips(QStringLiteral("good"), gcj(kCentre)).isEmpty());
            // Failures are logged without the service's address or key.
            QVERIFY2(!LogCapture::all().contains(kKey) && !LogCapture::all().contains(QString::number(m_server.port())),
                     qPrintable(LogCapture::all()));
        }
        // One request and no second try, even after a failure.
        QCOMPARE(m_server.hits(kTipsPath), 1);
        QCOMPARE(int(client.lastOutcome()), outcome);
    }

    void cityCodeIsCachedPerCentre()
    {
        answerWith({});
        KaPlaceSearchClient client;
        client.searchTips(QStringLiteral("a"), gcj(kCentre));
        client.searchTips(QStringLiteral("b"), gcj(kCentre));
        // The second search from the same centre reuses the city code, but its tips are fetched
        // anew: one request against two.
        QCOMPARE(m_server.hits(kRegeoPath), 1);
        QCOMPARE(m_server.hits(kTipsPath), 2);
        // About 100 m away: asked again.
        client.searchTips(QStringLiteral("c"), gcj(kCentre + QPointF(0.001, 0)));
        QCOMPARE(m_server.hits(kRegeoPath), 2);

        // An unsuccessful code ("status" as a number) is not kept; the tips are
        // asked for all the same, without a city.
        KaPlaceSearchClient other;
        // The body still holds a code, but its status is a number, so the client must reject it
        // and ask again next time.
        m_server.setRoute(kRegeoPath, 200, regeoBody(QStringLiteral("110101"), 1));
        m_server.clearRequests();
        other.searchTips(QStringLiteral("a"), gcj(kCentre));
        other.searchTips(QStringLiteral("b"), gcj(kCentre));
        QCOMPARE(m_server.hits(kRegeoPath), 2);
        const QList<KaTest::HttpRequest> tips = requestsTo(m_server, kTipsPath);
        QCOMPARE(tips.size(), 2);
        // The parameter is sent even when there is no code. Checking that it exists comes first,
        // because queryItemValue() also returns an empty string for a missing one.
        QVERIFY(queryOf(tips.at(1)).hasQueryItem("city"));
        QCOMPARE(queryOf(tips.at(1)).queryItemValue("city", QUrl::FullyDecoded), QString());
        // A code of another type reads empty.
        QCOMPARE(other.requestCityCode(gcj(kCentre)), QString());
        // Here the status is right and the code itself is a number instead of a string.
        m_server.setRoute(kRegeoPath, 200, regeoBody(110101));
        QCOMPARE(other.requestCityCode(gcj(kCentre)), QString());
        QCOMPARE(other.requestCityCode(KaPointXY()), QString());
    }

    void keywordIsOneEscapedValue()
    {
        answerWith({});
        // Each special character could break the query in its own way: & and = could start another
        // parameter, # could cut the rest off, and + or %20 could come back as a space.
        const QString keyword = QStringLiteral("a&key=evil#frag b+c%20/北京?");
        KaPlaceSearchClient client;
        client.searchTips(keyword, gcj(kCentre));
        const QList<KaTest::HttpRequest> tips = requestsTo(m_server, kTipsPath);
        QCOMPARE(tips.size(), 1);
        const QByteArray target = tips.first().target;
        QVERIFY2(!target.contains('#') && !target.contains(' ') && !target.contains("evil#"), target.constData());
        const QUrlQuery query = queryOf(tips.first());
        QStringList keys;
        for (const auto& item : query.queryItems())
            keys << item.first;
        // The exact list shows that the keyword added no parameter: a loose &key= would appear as
        // a second key entry.
        QCOMPARE(keys, (QStringList{"output", "key", "keywords", "type", "location", "city", "datatype"}));
        // Decoding gives the text back unchanged, including the literal %20, which survives only
        // if its percent sign was escaped too.
        QCOMPARE(query.queryItemValue("keywords", QUrl::FullyDecoded), keyword);
        QCOMPARE(query.queryItemValue("key", QUrl::FullyDecoded), kKey);
    }

    void barListsResultsAndPinsThem()
    {
        QJsonArray many;
        // Longitudes run from 116.400 to 116.411. Twelve tips are two more than the ten the bar
        // lists.
        for (int i = 0; i < 12; ++i)
            many << tip(QStringLiteral("116.%1,39.9").arg(400 + i), QStringLiteral("P%1").arg(i));
        answerWith(many);
        KaSearchBar bar(nullptr, m_view);
        // Links the bar's signals to the manager, which then pins the results; this is how the ten
        // features checked below arrive.
        bar.connectToMapViewManager();
        bar.show();
        QSignalSpy locates(&bar, &KaSearchBar::sigSearchLocates);
        QSignalSpy locate(&bar, &KaSearchBar::sigLocate);
        search(&bar, QStringLiteral("P"));

        QCOMPARE(listOf(&bar)->count(), 10);
        QCOMPARE(rowAt(&bar, 0)->text(), QStringLiteral("P0"));
        QCOMPARE(locates.count(), 1);
        const Located pairs = locates.first().first().value<Located>();
        QCOMPARE(pairs.size(), 10);
        QCOMPARE(pairs.first().first, QStringLiteral("P0"));
        QCOMPARE(KaMapViewManager::instance()->kaTempPointLayer()->featureCount(), 10LL);
        // The results lie close together, so framing them could zoom in very far; the view must
        // stay at 1:5000 or farther out, with 1 allowed for rounding.
        QVERIFY(m_view->mapScale() >= 5000.0 - 1.0);
        // The searched text is recorded, without a place.
        QCOMPARE(KaSearchHistory::load().first().name, QStringLiteral("P"));
        // A latitude of 0 stands for a record of plain text without coordinates.
        QCOMPARE(KaSearchHistory::load().first().lat, 0.0);
        // The bar is 36 px high by itself and grows by the height of its list, up to 400 px.
        QCOMPARE(bar.height(), qMin(listOf(&bar)->height() + 36, 400));

        // The list stays while the user picks among the results: Return, a
        // result row, which centres the views and records nothing.
        QTest::keyClick(&bar, Qt::Key_Return);
        QVERIFY(listOf(&bar)->isVisible());
        // Emitted directly, so the row's own handling is tested without a simulated mouse click.
        emit listOf(&bar)->itemClicked(listOf(&bar)->item(3));
        QCOMPARE(locate.count(), 1);
        QCOMPARE(KaSearchHistory::load().size(), 1);
        QCOMPARE(KaMapViewManager::instance()->kaTempPointLayer()->featureCount(), 10LL);
        QVERIFY(listOf(&bar)->isVisible());
        // The manager and its layers are shared, so the pins would otherwise still be there in the
        // next test.
        KaMapViewManager::instance()->clearTempPointLayer();
    }

    // The results go when the user moves on, and come back with the focus.
    void resultsCloseWhenTheUserMovesOn_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("click elsewhere") << QStringLiteral("click");
        QTest::newRow("click on the map") << QStringLiteral("map");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("another tool") << QStringLiteral("tool");
    }

    void resultsCloseWhenTheUserMovesOn()
    {
        QFETCH(QString, move);
        answerWith({tip(QStringLiteral("116.40,39.9"), QStringLiteral("P0")),
                    tip(QStringLiteral("116.41,39.9"), QStringLiteral("P1"))});
        // Over the map's top-left corner, as the map widget places it.
        KaSearchBar bar(m_view, m_view);
        bar.move(6, 5);
        bar.show();
        m_view->window()->show();
        // Visibility and mouse events depend on a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view->window()));
        search(&bar, QStringLiteral("P"));
        QCOMPARE(listOf(&bar)->count(), 2);
        QVERIFY(listOf(&bar)->isVisible());

        // Both are declared outside the branches so that they outlive the checks below; a window
        // or tool that vanished at once would disturb the focus again.
        QWidget elsewhere;
        KaMapActionPan pan(m_view);
        if (move == QLatin1String("click")) {
            elsewhere.setGeometry(600, 600, 50, 50);
            elsewhere.show();
            QTest::mouseClick(&elsewhere, Qt::LeftButton);
        } else if (move == QLatin1String("map")) {
            // Twenty pixels from the bottom right corner, well away from the bar at the top left,
            // so that the map receives the click.
            QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(m_view->viewport()->width() - 20, m_view->viewport()->height() - 20));
        } else if (move == QLatin1String("escape")) {
            lineEdit(&bar)->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(lineEdit(&bar), Qt::Key_Escape);
        } else {
            m_view->setMapAction(&pan);
        }
        QVERIFY(!listOf(&bar)->isVisible());
        // With its list closed the bar is back to the height of its input row.
        QCOMPARE(bar.height(), 36);
        if (move == QLatin1String("tool"))
            m_view->unsetMapAction(&pan);

        // Not lost: the line edit's focus lists them again.
        QApplication::setActiveWindow(m_view->window());
        // A line edit takes the focus only in an active window, and the click elsewhere may have
        // made another window active.
        QVERIFY(QTest::qWaitForWindowActive(m_view->window()));
        lineEdit(&bar)->setFocus(Qt::MouseFocusReason);
        QVERIFY(listOf(&bar)->isVisible());
        QCOMPARE(rowAt(&bar, 1)->text(), QStringLiteral("P1"));
        KaMapViewManager::instance()->clearTempPointLayer();
    }

    // The message row says why nothing is listed: the service found nothing
    // (the words ask for another text), could not be reached, or answered
    // with an error; a failure is never blamed on the words.
    void nothingFoundShowsTheMessageRow_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        // When nothing matches, the title repeats the searched words; the failures below name the
        // service instead.
        QTest::newRow("no tips") << "none"
                                 << "The map cannot find \"无此地\"";
        // Waits out the service's 10-second time-out.
        QTest::newRow("stalled service") << "stall"
                                         << "The place search cannot reach its service";
        QTest::newRow("closed port") << "closed"
                                     << "The place search cannot reach its service";
        QTest::newRow("HTTP 503") << "503"
                                  << "The place search service answered with an error";
        QTest::newRow("status 0") << "status 0"
                                  << "The place search service answered with an error";
    }

    void nothingFoundShowsTheMessageRow()
    {
        QFETCH(QString, answer);
        QFETCH(QString, title);
        KaTest::HttpRoute route;
        // The body is a valid empty answer in each case but "status 0". Stalling and the HTTP
        // status are set separately, so each row differs from a normal answer in one respect.
        route.body = answer == QLatin1String("status 0") ? tipsBody({}, QStringLiteral("0")) : tipsBody({});
        route.stall = answer == QLatin1String("stall");
        route.status = answer == QLatin1String("503") ? 503 : 200;
        m_server.setRoute(kTipsPath, route);
        // A port on this machine that nothing listens on.
        if (answer == QLatin1String("closed"))
            KaConfigIni::setConfig(QString::fromLatin1(KaPlaceSearchClient::kGroup), "Origin",
                                   QStringLiteral("http://127.0.0.1:1"));
        KaSearchBar bar(nullptr, m_view);
        bar.show();
        QSignalSpy locates(&bar, &KaSearchBar::sigSearchLocates);
        search(&bar, QStringLiteral("无此地"));
        // The search is over by now. The origin is restored before the first check, because a
        // failed check leaves the function and would hand the closed port to later tests.
        KaConfigIni::setConfig(QString::fromLatin1(KaPlaceSearchClient::kGroup), "Origin", m_server.baseUrl());
        QListWidget* list = listOf(&bar);
        QCOMPARE(list->count(), 1);
        // The item marks itself as a message row, so it can be told from a result.
        QVERIFY(list->item(0)->data(Qt::UserRole + 3).toBool());
        // Disabled, so the user cannot pick the message as if it were a place.
        QVERIFY(!(list->item(0)->flags() & Qt::ItemIsEnabled));
        QCOMPARE(list->item(0)->sizeHint(), QSize(320, 102));
        QCOMPARE(rowAt(&bar, 0)->type(), int(KaCustomListItem::E_KA_MESSAGE_ROW));
        QCOMPARE(rowAt(&bar, 0)->text(), title);
        if (answer != QLatin1String("none"))
            QVERIFY(!rowAt(&bar, 0)->subText().contains(QLatin1String("valid characters")));
        // The signal is sent even without results, carrying an empty list.
        QCOMPARE(locates.count(), 1);
        QVERIFY(locates.first().first().value<Located>().isEmpty());
        // A search that gave nothing, for whatever reason, is not recorded.
        QVERIFY(KaSearchHistory::load().isEmpty());
        QVERIFY(list->isVisible());
    }

    void aViewThatIsNotThereAsksNothing()
    {
        answerWith({tip(QStringLiteral("116.4,39.9"), QStringLiteral("x"))});
        KaSearchBar bar(nullptr, m_view);
        // No view is registered under this id, and it overrides the view given to the constructor.
        // Without a view there is no centre to search around, so no request goes out and the list
        // holds a single row.
        bar.setMapWidgetId(m_viewId + 100);
        search(&bar, QStringLiteral("x"));
        QCOMPARE(m_server.requests().size(), 0);
        QCOMPARE(listOf(&bar)->count(), 1);
        // Its registered id finds the view again.
        bar.setMapWidgetId(m_viewId);
        search(&bar, QStringLiteral("x"));
        QCOMPARE(m_server.hits(kTipsPath), 1);
        QCOMPARE(rowTexts(&bar), QStringList{"x"});
    }

    void tipsFollowTheHistoryUpToTenRows()
    {
        // Eight history entries that contain the typed text, plus five tips, make thirteen
        // candidates for ten rows.
        QList<KaSearchRecord> history;
        for (int i = 0; i < 8; ++i) {
            KaSearchRecord record;
            record.name = QStringLiteral("北京%1").arg(i);
            history << record;
        }
        KaSearchHistory::save(history);
        QJsonArray tips;
        for (int i = 0; i < 5; ++i)
            tips << tip(QStringLiteral("116.4,39.9"), QStringLiteral("tip%1").arg(i));
        answerWith(tips);
        KaSearchBar bar(nullptr, m_view);
        bar.show();
        type(&bar, QStringLiteral("北京"));
        const QStringList rows = rowTexts(&bar);
        QCOMPARE(rows.size(), 10);
        // History comes first and in its stored order, rows 0 to 7. The two rows left over go to
        // the first two tips, and the other three are dropped.
        QCOMPARE(rows.at(7), QStringLiteral("北京7"));
        QCOMPARE(rows.mid(8), (QStringList{"tip0", "tip1"}));
        QCOMPARE(m_server.hits(kTipsPath), 1);
    }

    void newerSearchSupersedesOlder()
    {
        // The older search's answer comes late; meanwhile a newer place search
        // ends and a coordinate is located. Its target carries the centre as
        // the bar sends it.
        answerWith({});
        {
            // A first search whose request shows the centre exactly as the bar writes it. A route
            // for one complete target only matches if every digit does.
            KaSearchBar probe(nullptr, m_view);
            search(&probe, QStringLiteral("probe"));
        }
        const QStringList sent = queryOf(requestsTo(m_server, kTipsPath).first())
                                     .queryItemValue("location", QUrl::FullyDecoded)
                                     .split(QLatin1Char(','));
        QCOMPARE(sent.size(), 2);
        const KaPointXY centre(sent.at(0).toDouble(), sent.at(1).toDouble());
        // Path and query without scheme and host are what the server sees as the target. The city
        // code is the one init() set up.
        const QString oldTarget =
            QString::fromUtf8(KaPlaceSearchClient::inputTipsUrl(QStringLiteral("old"), centre, QStringLiteral("110101"))
                                  .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        m_server.clearRequests();
        KaTest::HttpRoute slow;
        slow.body = tipsBody({tip(QStringLiteral("116.4,39.9"), QStringLiteral("旧"))});
        slow.delayMs = 1500;
        // Bound to the complete target, so it delays the search for "old" alone; the route for the
        // plain path answers the others at once.
        m_server.setRoute(oldTarget, slow);
        answerWith({tip(QStringLiteral("116.4,39.9"), QStringLiteral("新"))});

        KaSearchBar bar(nullptr, m_view);
        bar.show();
        QSignalSpy locates(&bar, &KaSearchBar::sigSearchLocates);
        // A text that is a pair of coordinates is reported by this signal instead of the list
        // signal above.
        QSignalSpy locate(&bar, &KaSearchBar::sigSearchLocate);
        // Both timers are set first because the last search call blocks until its late answer at
        // about 1500 ms. They fire inside it, at 100 and 400 ms, and run their own searches to the
        // end.
        QTimer::singleShot(100, &bar, [&bar]() { search(&bar, QStringLiteral("new")); });
        QTimer::singleShot(400, &bar, [&bar]() { search(&bar, QStringLiteral("116.4 39.9")); });
        search(&bar, QStringLiteral("old"));

        // One request for "old" and one for "new"; the coordinate is located without asking the
        // service.
        QCOMPARE(requestsTo(m_server, kTipsPath).size(), 2);
        QCOMPARE(locate.count(), 1);
        // The late answer sends no signal, so the single list is that of "new".
        QCOMPARE(locates.count(), 1);
        QCOMPARE(locates.first().first().value<Located>().first().first, QStringLiteral("新"));
        QVERIFY(!rowTexts(&bar).contains(QStringLiteral("旧")));
        QStringList names;
        for (const KaSearchRecord& record : KaSearchHistory::load())
            names << record.name;
        // Latest entry first. The superseded text is missing, as a search is recorded when it ends
        // with results and is still the current one.
        QCOMPARE(names, (QStringList{"116.4 39.9", "new"}));
    }

    void closingMidSearchIsSafe_data()
    {
        QTest::addColumn<QString>("slowPath");
        QTest::addColumn<bool>("typing");
        QTest::newRow("search, waiting for the tips") << kTipsPath << false;
        QTest::newRow("search, waiting for the city code") << kRegeoPath << false;
        QTest::newRow("typing, waiting for the tips") << kTipsPath << true;
    }

    void closingMidSearchIsSafe()
    {
        QFETCH(QString, slowPath);
        QFETCH(bool, typing);
        answerWith({tip(QStringLiteral("116.4,39.9"), QStringLiteral("x"))});
        KaTest::HttpRoute slow;
        // The slow route needs the body that fits its path, so that the answer would be usable if
        // the bar were still there.
        slow.body = slowPath == kTipsPath ? tipsBody({tip(QStringLiteral("116.4,39.9"), QStringLiteral("x"))})
                                          : regeoBody(QStringLiteral("110102"));
        slow.delayMs = 600;
        m_server.setRoute(slowPath, slow);

        QWidget window;
        auto* bar = new KaSearchBar(&window, m_view);
        window.show();
        QPointer<KaSearchBar> guard(bar);
        QSignalSpy locates(bar, &KaSearchBar::sigSearchLocates);
        // Fires while the call below waits for the answer due at 600 ms, so the bar is deleted
        // underneath its own search. The timer belongs to the window, which outlives the bar.
        QTimer::singleShot(100, &window, [bar]() { delete bar; });
        if (typing)
            type(bar, QStringLiteral("x"));
        else
            search(bar, QStringLiteral("x"));
        // Shows that the deletion happened during the call and not afterwards. From here on bar
        // must not be used; the spy and the history can still be read.
        QVERIFY(!guard);
        QCOMPARE(locates.count(), 0);
        QVERIFY(KaSearchHistory::load().isEmpty());
    }

    void selfSignedServiceIsRefused()
    {
        // openssl s_server -HTTP sends the file named by the whole target,
        // query included, as the whole response.
        const QString dir = KaCoreModule::GetTempDir() + QStringLiteral("/tls");
        const KaPointXY point = gcj(kCentre);
        // The query belongs to the file name, so the target has to match the client's request
        // character for character.
        const QString target = QString::fromUtf8(
            KaPlaceSearchClient::reverseGeocodingUrl(point).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        // Creates the folders of the path without the query, so that the file can be opened below
        // them.
        QDir().mkpath(dir + QFileInfo(QUrl(target).path()).path());
        const QByteArray body = regeoBody(QStringLiteral("110101"));
        QFile file(dir + target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The server adds no headers of its own in this mode, so status line, headers and the
        // blank line are part of the file.
        file.write("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        file.close();
        QProcess server;
        const QString origin = KaTest::startSelfSignedHttpsServer(server, dir);
        QVERIFY(!origin.isNull());
        // Request addresses are built from this setting, so the same function that gave the target
        // above now leads to the TLS server.
        KaConfigIni::setConfig(QString::fromLatin1(KaPlaceSearchClient::kGroup), "Origin", origin);

        // A client that accepts the certificate gets the code ...
        QNetworkAccessManager access;
        QNetworkReply* reply = access.get(QNetworkRequest(KaPlaceSearchClient::reverseGeocodingUrl(point)));
        // Shows that server and file work. Without this the empty result further down could just
        // as well come from a broken set-up as from the refused certificate.
        reply->ignoreSslErrors();
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QVERIFY(reply->readAll().contains("110101"));
        delete reply;

        // ... the place search verifies it and gets nothing.
        KaPlaceSearchClient client;
        QCOMPARE(client.requestCityCode(point), QString());
        // Later searches must find the ordinary local service again.
        KaConfigIni::setConfig(QString::fromLatin1(KaPlaceSearchClient::kGroup), "Origin", m_server.baseUrl());
        server.kill();
        // Waits for the process to end, so that it is not still running when its QProcess is
        // destroyed.
        server.waitForFinished();
    }
};

QTEST_MAIN(TestPlaceSearch)
#include "tst_place_search.moc"
