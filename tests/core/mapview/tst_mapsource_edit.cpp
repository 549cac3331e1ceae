/*
 * Tests the address check for map sources and the dialog in which a source is added or edited. The
 * form is filled through child widgets looked up by object name, confirmed with pressOk(), and
 * judged by the message it shows or by the description that customMapInfo() returns. The watcher
 * for a message box has to be set before OK is clicked, since a modal box holds up the click. Each
 * test builds its own dialog, so no form input carries over.
 */
#include "KaBaseMapTestSupport.h"
#include "KaCustomMapInfoEditDialog.h"
#include "KaDialogTestSupport.h"
#include "KaMapSourceUrl.h"
#include "KaMapURLInfoEditWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace KaDialogTest;

namespace
{
// Returns null when no child has this object name. The callers use the result without checking it,
// so the names must match the form exactly.
KaMapURLInfoEditWidget* page(QWidget* dialog, const char* name)
{
    return dialog->findChild<KaMapURLInfoEditWidget*>(QLatin1String(name));
}

// Presses OK; returns the message shown, or "accepted".
QString pressOk(KaCustomMapInfoEditDialog& dialog)
{
    // Written by the watcher through references, so these locals have to exist for as long as it
    // can still fire.
    QString message;
    bool shown = false;
    // Set up before the click: a modal box blocks click() until its own button is pressed here.
    whenModal<KaMessageBox>([&](KaMessageBox* box) {
        message = box->text();
        shown = true;
        box->button(KaMessageBox::Ok)->click();
    });
    dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
    // Requires both no message and an accepted dialog. If neither a message nor acceptance came,
    // the empty string is returned, which matches no expected result.
    if (!shown && dialog.result() == QDialog::Accepted)
        return QStringLiteral("accepted");
    // Let the pending watcher find nothing more.
    QTest::qWait(20);
    return message;
}
}

class TestMapSourceEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaBaseMapTest::useSettingsFile();
    }

    void urlCheck_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "http://tiles.example.com/{z}/{x}/{y}.png" << true;
        QTest::newRow("https with query") << "https://a.example.com/t?x={x}&y={y}&z={z}&k=1" << true;
        // Dots between numbers satisfy the host rule too, and a port may follow.
        QTest::newRow("numeric host") << "http://192.168.1.20:8080/{z}/{x}/{y}.png" << true;
        // Braces are allowed within a host label, as sources use them for the subdomain.
        QTest::newRow("placeholder label") << "https://{s}.tile.example.org/{z}/{x}/{y}.png" << true;
        QTest::newRow("placeholder with hyphen") << "https://t{sub-domain}.example.org/{z}" << true;
        // The host needs at least one dot, which rules out localhost.
        QTest::newRow("host without dot") << "http://localhost/{z}/{x}/{y}" << false;
        // The scheme must stand at the very beginning; a correct address later in the text does
        // not help, as the next row shows too.
        QTest::newRow("text before the scheme") << "see http://tiles.example.com/{z}/{x}/{y}" << false;
        QTest::newRow("javascript before") << "javascript:alert(1)//http://a.example.com" << false;
        QTest::newRow("ftp") << "ftp://tiles.example.com/{z}" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
        // The comparison is case-sensitive, so only a scheme in lower case passes.
        QTest::newRow("scheme in capitals") << "HTTP://tiles.example.com/" << false;
    }
    void urlCheck()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        QCOMPARE(KaMapSourceUrl::isValid(url), valid);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        // Laid out in pairs: page i has its map URL at index 2i and its label URL at 2i + 1, so
        // the terrain page uses 4 and 5.
        QTest::addColumn<QStringList>("urls"); // map and label URL of the three pages
        QTest::addColumn<QString>("result");
        const QString good = QStringLiteral("https://tiles.example.com/{z}/{x}/{y}.png");
        QTest::newRow("no name") << "" << QStringList{good, "", "", "", "", ""} << "Please enter the map name!";
        // Only an empty name is refused. Three spaces count as a name, so the text is not trimmed
        // before the check.
        QTest::newRow("blank name") << "   " << QStringList{good, "", "", "", "", ""} << "accepted";
        // Label URLs do not replace a map URL: with no page having one, the form asks for it.
        QTest::newRow("labels without map URL")
            << "n" << QStringList{"", good, "", good, "", ""} << "Please enter the map URL!";
        QTest::newRow("bad satellite label")
            << "n" << QStringList{good, "x", "", "", "", ""} << "Please enter a valid satellite map label URL!";
        // A correct satellite page does not excuse the others. The two spaces in the expected text
        // are part of the message.
        QTest::newRow("bad digital map") << "n" << QStringList{good, "", "http://nodot/{z}", "", "", ""}
                                         << "Please enter a valid digital  map URL!";
        QTest::newRow("bad terrain label")
            << "n" << QStringList{"", "", "", "", good, "ftp://a.b/c"} << "Please enter a valid terrain map label URL!";
        // One page with a map URL is enough, and it need not be the first.
        QTest::newRow("digital only") << "n" << QStringList{"", "", good, "", "", ""} << "accepted";
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, urls);
        QFETCH(QString, result);
        KaCustomMapInfoEditDialog dialog;
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_MapName"))->setText(name);
        // The order has to match the pairs in the data: index 1, the digital page, receives
        // entries 2 and 3.
        const char* pages[3] = {"widget_Satellite", "widget_Digital", "widget_Terrain"};
        for (int i = 0; i < 3; ++i) {
            page(&dialog, pages[i])->setMapUrl(urls.at(i * 2));
            page(&dialog, pages[i])->setLabelUrl(urls.at(i * 2 + 1));
        }
        QCOMPARE(pressOk(dialog), result);
        // After a refusal the dialog stays open for correction, and its description has not taken
        // over the name.
        if (result != QLatin1String("accepted")) {
            QVERIFY(dialog.isVisible());
            QVERIFY(!dialog.customMapInfo().contains("name"));
        }
    }

    // Fills the form for a new source and compares the resulting description field by field.
    void addFormWritesTheDescription()
    {
        KaCustomMapInfoEditDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Map Source"));
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_MapName"))->setText(QStringLiteral("我的图"));
        // The second projection entry is stored as -3857, and the second tile size as 512.
        dialog.findChild<QComboBox*>(QStringLiteral("comboBox_MapProjection"))->setCurrentIndex(1);
        dialog.findChild<QComboBox*>(QStringLiteral("comboBox_TileSize"))->setCurrentIndex(1);
        KaMapURLInfoEditWidget* satellite = page(&dialog, "widget_Satellite");
        satellite->setMapUrl(QStringLiteral("https://s.example.com/{z}/{x}/{y}"));
        satellite->setHost(QStringLiteral("s.example.com"));
        // Label, host and referer of a page without map URL are dropped.
        page(&dialog, "widget_Terrain")->setLabelUrl(QStringLiteral("https://l.example.com/{z}"));
        QCOMPARE(pressOk(dialog), QStringLiteral("accepted"));
        const KaCustomMapInfo info = dialog.customMapInfo();
        QCOMPARE(info.name(), QStringLiteral("我的图"));
        QCOMPARE(info.proj(), -3857);
        QCOMPARE(info.tileSize(), 512);
        QVERIFY(info.value("enable").toBool());
        QCOMPARE(info.iconPath(), QStringLiteral(":/map/MapIcon/CustomMap.png"));
        QCOMPARE(info.url(1), QStringLiteral("https://s.example.com/{z}/{x}/{y}"));
        QCOMPARE(info.host(1), QStringLiteral("s.example.com"));
        // Holds although the test sets no label URL on the satellite page.
        QVERIFY(info.haveLabel(1));
        QCOMPARE(info.referer(1), QString());
        // Type 4 belongs to the terrain page, which had a label URL but no map URL.
        QVERIFY(!info.haveType(4));
        // A new source leaves the form without an id.
        QVERIFY(!info.contains("id"));
    }

    // Starts from a stored source with values the form cannot display, and checks which are kept
    // and which are replaced.
    void editFormKeepsWhatItDoesNotShow()
    {
        // Projection 900913 and size 128 are not among the choices, while extra, url_token_type
        // and url_key have no field of their own.
        KaCustomMapInfo stored(
            QJsonDocument::fromJson(
                "{\"id\":1004,\"name\":\"old\",\"proj\":900913,\"size\":128,\"extra\":7,"
                "\"icon_path\":\"/nowhere/icon.png\",\"resource\":["
                "{\"type\":1,\"enable\":1,\"url\":\"https://a.example.com/{z}\",\"url_token_type\":100,"
                "\"url_key\":\"K\"},"
                "{\"type\":4,\"enable\":1,\"url\":\"https://t.example.com/{z}\",\"label_url\":\"https://tl.example.com/"
                "{z}\","
                "\"host\":\"t.example.com\"}]}")
                .object());
        KaCustomMapInfoEditDialog dialog(stored);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Map Source"));
        dialog.show();
        // 900913 selects the first entry, so it is saved as 3857; likewise the size 128 is shown
        // and saved as 256.
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("comboBox_MapProjection"))->currentIndex(), 0);
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("comboBox_TileSize"))->currentText(),
                 QStringLiteral("256"));
        QCOMPARE(page(&dialog, "widget_Terrain")->labelUrl(), QStringLiteral("https://tl.example.com/{z}"));
        // The button carries the icon path as a property, which keeps the stored path available.
        QCOMPARE(dialog.findChild<QToolButton*>(QStringLiteral("toolButton_MapIcon"))->property("Map_Icon").toString(),
                 QStringLiteral("/nowhere/icon.png"));
        // The terrain page's map URL cleared: the whole terrain entry goes.
        page(&dialog, "widget_Terrain")->setMapUrl(QString());
        QCOMPARE(pressOk(dialog), QStringLiteral("accepted"));
        const KaCustomMapInfo info = dialog.customMapInfo();
        QCOMPARE(info.id(), 1004);
        // Keys unknown to the form survive, because the result builds on the stored description.
        QCOMPARE(info.value("extra").toInt(), 7);
        QCOMPARE(info.proj(), 3857);
        QCOMPARE(info.tileSize(), 256);
        QCOMPARE(info.urlKey(1), QStringLiteral("K"));
        QCOMPARE(info.urlTokenType(1), 100);
        QVERIFY(!info.haveType(4));
        // Only the satellite entry remains, since the terrain entry is removed as a whole and not
        // just emptied.
        QCOMPARE(info.value("resource").toArray().size(), 1);
    }

    void typeButtonsSwitchPages()
    {
        KaCustomMapInfoEditDialog dialog;
        dialog.show();
        auto* stack = dialog.findChild<QStackedWidget*>(QStringLiteral("stackedWidget_Table"));
        // The object names are spelled as in the form, here and below; a corrected spelling would
        // find nothing.
        auto* digital = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_DigitaMap"));
        dialog.findChild<QPushButton*>(QStringLiteral("pushButton_TerrainMmap"))->click();
        QCOMPARE(stack->currentIndex(), 2);
        // With the terrain page selected the digital button carries this mark; it loses it once it
        // is clicked itself.
        QVERIFY(digital->property("IsClickedOnRight").toBool());
        digital->click();
        QCOMPARE(stack->currentIndex(), 1);
        QVERIFY(!digital->property("IsClickedOnRight").toBool());
        dialog.findChild<QPushButton*>(QStringLiteral("pushButton_SatelliteMap"))->click();
        QCOMPARE(stack->currentIndex(), 0);
    }

    // A name is typed first, so an empty result shows that the input was discarded and not that
    // there was none.
    void cancelHandsBackNothing()
    {
        KaCustomMapInfoEditDialog dialog;
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_MapName"))->setText(QStringLiteral("x"));
        dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.customMapInfo().isEmpty());
    }
};

QTEST_MAIN(TestMapSourceEdit)
#include "tst_mapsource_edit.moc"
