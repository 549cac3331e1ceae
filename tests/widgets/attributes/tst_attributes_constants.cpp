/*
 * Checks constant tables and compiled-in resources that widgets depend on: font size lists, symbol
 * preview paths, the calculator expression prefix and the icon files. The table tests pin sizes,
 * order and the differences between the lists, while the two lookup functions run over data rows
 * supplied by their _data slots. The resource tests go further than existence and decode the
 * images, so a damaged file fails as well as an absent one. No slot depends on another having run.
 */
#include "KaWidgetModuleConstants.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

class TestAttributesConstants : public QObject
{
    Q_OBJECT
private slots:
    void tableSizesAndEnds()
    {
        // The counts catch an entry added or dropped in the middle, which the checks on the first
        // and last entries would miss.
        QCOMPARE(KaNamedFontSizes.size(), 16);
        QCOMPARE(KaFontSizes.size(), 22);
        QCOMPARE(KaDefaultFontSizeSteps.size(), 22);
        QCOMPARE(KaNamedFontSizes.first().first, QStringLiteral("初号"));
        QCOMPARE(KaNamedFontSizes.first().second, 42.0);
        QCOMPARE(KaNamedFontSizes.last().first, QStringLiteral("八号"));
        QCOMPARE(KaNamedFontSizes.last().second, 5.0);
        QCOMPARE(KaCalculatorExpressionPrefix, QStringLiteral("="));
    }

    // Named sizes must fall strictly and numeric sizes must rise strictly. Neither table may
    // therefore hold a duplicate, and the code that walks them may rely on their order.
    void orderAndTexts()
    {
        QSet<double> named;
        for (int i = 0; i < KaNamedFontSizes.size(); ++i) {
            if (i > 0)
                QVERIFY(KaNamedFontSizes.at(i).second < KaNamedFontSizes.at(i - 1).second);
            named.insert(KaNamedFontSizes.at(i).second);
        }
        QCOMPARE(named.size(), 16);
        for (int i = 0; i < KaFontSizes.size(); ++i) {
            const auto& e = KaFontSizes.at(i);
            if (i > 0)
                QVERIFY(e.second > KaFontSizes.at(i - 1).second);
            // The text is the number as written, no trailing ".0".
            QCOMPARE(e.first, QString::number(e.second));
            // The step list has to match the numeric table entry by entry, not just hold the same
            // values. Using one index for both relies on the equal length of 22 checked in
            // tableSizesAndEnds().
            QCOMPARE(KaDefaultFontSizeSteps.at(i), e.second);
        }
        QSet<double> numeric;
        for (const auto& e : KaFontSizes)
            numeric.insert(e.second);
        // Exact lookup of doubles works here because whole numbers of this size have an exact
        // binary form.
        for (double absent : {6.0, 7.0, 13.0, 15.0, 32.0})
            QVERIFY(!numeric.contains(absent));
        // This loop and the next show that neither table contains the other, so one cannot stand
        // in for the other.
        for (double onlyNamed : {15.0, 42.0}) {
            QVERIFY(named.contains(onlyNamed));
            QVERIFY(!numeric.contains(onlyNamed));
        }
        for (double onlyNumeric : {8.0, 10.0, 11.0, 20.0, 28.0, 48.0, 56.0, 72.0}) {
            QVERIFY(numeric.contains(onlyNumeric));
            QVERIFY(!named.contains(onlyNumeric));
        }
    }

    void namedLookup_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<QString>("name");
        QTest::newRow("15") << 15.0 << QStringLiteral("小三");
        QTest::newRow("42") << 42.0 << QStringLiteral("初号");
        QTest::newRow("5") << 5.0 << QStringLiteral("八号");
        QTest::newRow("10.5") << 10.5 << QStringLiteral("五号");
        // An empty name means no match. 13 lies within the named range but must not be rounded to
        // a neighbour, 4.5 is below the smallest entry, and 48 exists only in the numeric table.
        QTest::newRow("13") << 13.0 << QString();
        QTest::newRow("4.5") << 4.5 << QString();
        QTest::newRow("48") << 48.0 << QString();
    }
    void namedLookup()
    {
        QFETCH(double, points);
        QFETCH(QString, name);
        QCOMPARE(KaWidgetConstants::namedFontSize(points), name);
    }

    void previews()
    {
        QCOMPARE(KaPointSymbolPreviews.size(), 9);
        for (int id = 0; id <= 8; ++id) {
            // The preview path contains "_show"; removing that part gives the path of the drawn
            // symbol, which is checked for ids 1 to 8. Id 0 has no such partner to check.
            const QString path = KaWidgetConstants::pointSymbolPreview(id);
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            // QIcon accepts a path it cannot read without complaint, so the test asks for a pixmap
            // to prove that the image really renders.
            QVERIFY(!QIcon(path).pixmap(16, 16).isNull());
            // The drawn symbol of a push-pin preset sits beside its preview.
            if (id > 0)
                QVERIFY(QFileInfo::exists(QString(path).remove(QStringLiteral("_show"))));
        }
        // One past either end of the range 0 to 8 must give an empty path.
        QVERIFY(KaWidgetConstants::pointSymbolPreview(9).isEmpty());
        QVERIFY(KaWidgetConstants::pointSymbolPreview(-1).isEmpty());
    }

    void calculatorPrefix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain") << "=\"a\" + 1" << true << "\"a\" + 1";
        // Blanks before the equals sign are skipped and trailing ones dropped, but the blank right
        // after the sign stays: "  = 2*3 " becomes " 2*3".
        QTest::newRow("blanks") << "  = 2*3 " << true << " 2*3";
        QTest::newRow("none") << "\"a\" + 1" << false << QString();
        // The sign counts only as the first non-blank character, so an expression that merely
        // contains one is refused.
        QTest::newRow("inside") << "a = 1" << false << QString();
        QTest::newRow("empty") << "" << false << QString();
    }
    void calculatorPrefix()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, body);
        QString got;
        QCOMPARE(KaWidgetConstants::takeCalculatorExpression(text, &got), accepted);
        // got starts out empty, so for the refused rows this also checks that no partial text was
        // written to it.
        QCOMPARE(got, body);
    }

    void resourceSet()
    {
        // Expected number of files directly in each folder: 32 + 9 + 7 + 2 + 54 + 3 = 107.
        const QMap<QString, int> folders = {
            {QStringLiteral(":/Resource"), 32},
            {QStringLiteral(":/Resource/point_placement"), 9},
            {QStringLiteral(":/Resource/line_placement"), 7},
            {QStringLiteral(":/Resource/polygon_placement"), 2},
            {QStringLiteral(":/symbol/Resource/point_style_symbol"), 54},
            {QStringLiteral(":/image/resource"), 3},
        };
        int total = 0;
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            QDir dir(it.key());
            // entryList() does not descend, so the placement subfolders do not add to the count of
            // ":/Resource". A folder that does not exist gives an empty list and fails the size
            // check.
            const QStringList files = dir.entryList(QDir::Files);
            // Other modules may add to ":/Resource"; our own files are counted by name below.
            if (it.key() != QStringLiteral(":/Resource"))
                QCOMPARE(files.size(), it.value());
            // Adds the expected number and not files.size(), so files that other modules put into
            // ":/Resource" cannot shift the total.
            total += it.value();
            for (const QString& f : files) {
                const QString path = dir.filePath(f);
                // The file type decides the decoder. Files with other extensions are counted but
                // not opened.
                if (f.endsWith(QStringLiteral(".svg")))
                    QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(path));
                else if (f.endsWith(QStringLiteral(".png")))
                    QVERIFY2(!QImage(path).isNull(), qPrintable(path));
            }
        }
        QCOMPARE(total, 107);
        const QStringList own = {"layer.png",
                                 "point_layer.png",
                                 "line_layer.png",
                                 "polygon_layer.png",
                                 "layer_folder_close.png",
                                 "layer_folder_open.png",
                                 "feature_folder_close.png",
                                 "feature_folder_open.png",
                                 "temp_layer.png",
                                 "temp_layer_open.png",
                                 "ka_layer.png",
                                 "attribute.svg",
                                 "fields.svg",
                                 "attribute_widget_icon.svg",
                                 "delete_row.svg",
                                 "row_height.svg",
                                 "two_row_height.svg",
                                 "three_row_height.svg",
                                 "open_file_dialog.svg",
                                 "properties.svg",
                                 "single_symbol.svg",
                                 "single_symbol_line.svg",
                                 "single_symbol_polygon.svg",
                                 "unique_values.svg",
                                 "unique_values_line.svg",
                                 "unique_values_polygon.svg",
                                 "Random.svg",
                                 "color_ramp_random.svg",
                                 "color_ramp_random_2.svg",
                                 "color_ramp_slope.svg",
                                 "color_ramp_precipitation.svg",
                                 "color_ramp_elevation_1.svg"};
        // Ties the list to the 32 in the folder table: a new icon has to be entered in both
        // places, and in the total.
        QCOMPARE(own.size(), 32);
        for (const QString& f : own) {
            const QString path = QStringLiteral(":/Resource/") + f;
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            if (f.endsWith(QStringLiteral(".svg")))
                QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(path));
            else
                QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
        // Samples by exact name, since the folder count alone would not notice a renamed file.
        for (const char* letter : {"009_32_1_A.svg", "034_32_1_Z.svg", "035_32_1_1.svg", "045_32_1_11.svg"})
            QVERIFY(QFileInfo::exists(QStringLiteral(":/symbol/Resource/point_style_symbol/") + letter));
    }
};

// The application object created here exists before any slot runs, which the pixmaps in previews()
// need.
QTEST_MAIN(TestAttributesConstants)
#include "tst_attributes_constants.moc"
