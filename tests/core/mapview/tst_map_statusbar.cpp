/*
 * Checks the texts a map status bar shows for its read-outs, along with the values its getters
 * return. The helper shown() collects the texts of the visible labels, and most tests set one
 * value and compare that list, so an unexpected extra read-out fails them too. Two tests are
 * driven by tables whose first column names the setter to call. The last one places the bar in a
 * styled host, lets the layout settle and checks that no text is cut off.
 */
#include "KaMapStatusBar.h"

#include "KaTextFit.h"

#include <QLabel>
#include <QNetworkReply>
#include <QTest>

namespace
{
// The texts of the read-outs shown, left to right.
QStringList shown(const KaMapStatusBar& bar)
{
    QStringList texts;
    // Direct children are enough, which leaves out labels nested deeper. The order of the result
    // is that of the bar's child list.
    for (QLabel* label : bar.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Asks whether the label would be visible if the bar were, so a read-out that was hidden
        // on its own is left out.
        if (label->isVisibleTo(const_cast<KaMapStatusBar*>(&bar)))
            texts << label->text();
    }
    return texts;
}
}

// The read-outs of a map view and their formats.
class TestMapStatusBar : public QObject
{
    Q_OBJECT
private slots:
    void nothingShownAtFirst()
    {
        KaMapStatusBar bar(nullptr);
        bar.show();
        QVERIFY(shown(bar).isEmpty());
        QCOMPARE(bar.mapName(), QString());
        QCOMPARE(bar.level(), 0.0);
        QCOMPARE(bar.scale(), 0);
        QCOMPARE(bar.dem(), 0.0);
        QCOMPARE(bar.pos(), QPointF());
        QVERIFY(!bar.isSizeGripEnabled());
    }

    void formats_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("expected");
        QTest::newRow("level near a whole number") << "level" << 12.0004 << 0.0 << "Level: 12";
        // Decimals are cut, not rounded: 12.3456 would round to 12.35. In the row above, 12.0004
        // loses its decimals altogether.
        QTest::newRow("level cut to two decimals") << "level" << 12.3456 << 0.0 << "Level: 12.34";
        // A distance of 0.001 is already too far to be taken as the whole number, so 12.999 is cut
        // to 12.99 and does not become 13.
        QTest::newRow("level 0.001 from a whole number") << "level" << 12.999 << 0.0 << "Level: 12.99";
        QTest::newRow("scale") << "scale" << 5000.0 << 0.0 << "Scale: 1 : 5000";
        // Numbers are padded on the left: 0.597100 has 8 characters and fills a field of 12 after
        // the label and its space. The position uses 13 per coordinate and the height 10.
        QTest::newRow("ground resolution") << "gsd" << 0.5971 << 0.0 << "GSD:     0.597100";
        QTest::newRow("position") << "pos" << 116.391 << 39.907 << "Pos:  116.39100000,  39.90700000";
        QTest::newRow("height") << "dem" << 12.5 << 0.0 << "Dem: 1 :       12.5";
    }

    void formats()
    {
        QFETCH(QString, setter);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QString, expected);
        KaMapStatusBar bar(nullptr);
        bar.show();
        if (setter == QLatin1String("level")) {
            bar.setLevel(x);
            // level() gives a whole number, whatever the text shows. QVariant rounds a double, so
            // 12.999 reads back as 13 while the label says 12.99.
            QCOMPARE(bar.level(), double(QVariant(x).toInt()));
        } else if (setter == QLatin1String("scale")) {
            bar.setScale(int(x));
            QCOMPARE(bar.scale(), int(x));
        } else if (setter == QLatin1String("gsd")) {
            // The resolution is checked through its text alone, below.
            bar.setSpatialResolution(x);
        } else if (setter == QLatin1String("pos")) {
            bar.setPos(QPointF(x, y));
            QCOMPARE(bar.pos(), QPointF(x, y));
        } else {
            bar.setDem(x);
            QCOMPARE(bar.dem(), x);
        }
        QCOMPARE(shown(bar), QStringList{expected});
    }

    void longNamesAreElided()
    {
        KaMapStatusBar bar(nullptr);
        bar.show();
        const QString name = QStringLiteral("卫星影像全国一张图 with a rather long description of its sources");
        bar.setMapName(name);
        // mapName() returns the shortened text, not the name that was set. Without its last
        // character, the ellipsis, it must be a beginning of the full name.
        QVERIFY(bar.mapName().endsWith(QChar(0x2026)));
        QVERIFY(name.startsWith(bar.mapName().chopped(1)));
        QCOMPARE(shown(bar), QStringList{bar.mapName()});
        bar.setMapName(QStringLiteral("天地图"));
        QCOMPARE(bar.mapName(), QStringLiteral("天地图"));
        // An empty name hides the read-out again.
        bar.setMapName(QString());
        QVERIFY(shown(bar).isEmpty());
    }

    void readOutsStandInOrder()
    {
        KaMapStatusBar bar(nullptr);
        bar.show();
        // The setters are called in the reverse of the expected order, so the result shows that
        // the places are fixed by the bar and not by which value comes first.
        bar.setPos(QPointF(1, 2));
        bar.setScale(10);
        bar.setMapName(QStringLiteral("Map"));
        const QStringList texts = shown(bar);
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts.first(), QStringLiteral("Map"));
        QVERIFY(texts.at(1).startsWith(QStringLiteral("Scale")));
        QVERIFY(texts.at(2).startsWith(QStringLiteral("Pos")));
    }

    void wholeTexts_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<double>("value");
        QTest::newRow("scale of level 0") << "scale" << 591658710.0;
        // With eight decimals this coordinate takes 18 characters, well past the 13 that shorter
        // ones are padded to, so the label has to grow with it.
        QTest::newRow("position far from the origin") << "pos" << -20037508.342789;
        QTest::newRow("resolution of level 0") << "gsd" << 156543.033928;
        // Error codes travel through the same double column as the other values; they are small
        // integers, so the cast back to int is exact.
        QTest::newRow("server name not resolved") << "tiles" << double(QNetworkReply::HostNotFoundError);
        QTest::newRow("connection refused") << "tiles" << double(QNetworkReply::ConnectionRefusedError);
        QTest::newRow("no network") << "tiles" << double(QNetworkReply::UnknownNetworkError);
    }
    // Each read-out shows its whole text in its width, in the bar's own
    // style; the reason tiles cannot come in a short line, whole, and in full
    // in its tool tip.
    void wholeTexts()
    {
        QFETCH(QString, setter);
        QFETCH(double, value);
        QWidget host;
        host.setStyleSheet(QStringLiteral("QWidget { font-size: 12px; font-family: \"WenQuanYi Micro Hei\"; }"));
        // The host owns the bar and deletes it when it leaves the scope.
        auto* bar = new KaMapStatusBar(&host);
        bar->resize(1600, 30);
        host.resize(1600, 40);
        host.show();
        if (setter == QLatin1String("scale"))
            bar->setScale(int(value));
        else if (setter == QLatin1String("pos"))
            bar->setPos(QPointF(value, value));
        else if (setter == QLatin1String("gsd"))
            bar->setSpatialResolution(value);
        else
            bar->setTileProblem(int(value));
        // The bar lays its read-outs out on the next turns of the event loop.
        QTest::qWait(50);
        const QStringList cut = KaTest::cutTexts(bar);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        // A text already shortened with an ellipsis would fit its label and pass the check above,
        // so it is looked for separately.
        for (const QString& text : shown(*bar))
            QVERIFY2(!text.endsWith(QChar(0x2026)), qPrintable(text));
        if (setter == QLatin1String("tiles")) {
            auto* problem = bar->findChild<QLabel*>(QStringLiteral("Ka_Map_TileProblem"));
            // The label itself carries the short line, so the full reason is compared through the
            // tool tip.
            QCOMPARE(problem->toolTip(), bar->tileProblem());
            QVERIFY(bar->tileProblem().startsWith(QStringLiteral("Map tiles cannot be loaded: ")));
        }
    }
};

QTEST_MAIN(TestMapStatusBar)
#include "tst_map_statusbar.moc"
