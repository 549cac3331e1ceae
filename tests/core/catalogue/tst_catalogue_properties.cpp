/*
 * Drives the properties dialog on in-memory point layers and checks both directions: what Apply
 * writes into the layer, and what a dialog shows from it. Widgets are found by object name, so
 * those names are part of what the tests rely on. Each layer is declared before the dialogs that
 * receive its address, so the dialogs are destroyed first.
 */
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaPoint.h"
#include "KaPropertiesDialog.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// The core layer properties dialog on a memory layer, driven offscreen.
class tst_catalogue_properties : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the test functions, so the library is initialised before a
    // layer is built.
    void initTestCase() { KaCore::initialize(); }

    void appliesNameAndEveryLevel_data()
    {
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<int>("maxLevel");
        QTest::newRow("0 to 20") << 0 << 20;
        QTest::newRow("5 to 21") << 5 << 21;
        QTest::newRow("21 only") << 21 << 21;
    }

    void appliesNameAndEveryLevel()
    {
        QFETCH(int, minLevel);
        QFETCH(int, maxLevel);
        KaVectorLayer layer(QStringLiteral("?geometry=Point&field=a:integer&field=名称:string&srs=EPSG:4326"),
                            QStringLiteral("pts"), QStringLiteral("memory"));
        QVERIFY(layer.isValid());
        KaPropertiesDialog dialog(&layer, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("[pts]图层属性"));
        auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Apply"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit_LayerName"));
        auto* range = dialog.findChild<QRadioButton*>(QStringLiteral("radioButton_RangeDisplay"));
        auto* minBox = dialog.findChild<QComboBox*>(QStringLiteral("comboBox_MinLevel"));
        auto* maxBox = dialog.findChild<QComboBox*>(QStringLiteral("comboBox_MaxLevel"));
        QVERIFY(apply && name && range && minBox && maxBox);
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("comboBox_NameField"))->count(), 2);
        // Indexes 0 to 21, so a row's levels serve directly as combo box indexes.
        QCOMPARE(maxBox->count(), 22);
        QVERIFY(!apply->isEnabled());
        QVERIFY(!minBox->isEnabled());

        // A name over 150 characters does not enable Apply.
        name->setText(QString(150, QLatin1Char('x')));
        // Leaves the cursor at the end with nothing selected, so the key appends instead of
        // replacing the text.
        name->end(false);
        QTest::keyClick(name, Qt::Key_Y);
        // 150 + 1 characters: the line edit did not cut the text, so the disabled button answers
        // to the full length.
        QCOMPARE(name->text().size(), 151);
        QVERIFY(!apply->isEnabled());
        name->clear();
        QTest::keyClicks(name, QStringLiteral("renamed"));
        QVERIFY(apply->isEnabled());

        range->click();
        // The maximum goes first: in the last row it is already 21 when the minimum becomes 21.
        maxBox->setCurrentIndex(maxLevel);
        minBox->setCurrentIndex(minLevel);
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!apply->isEnabled());
        QCOMPARE(layer.name(), QStringLiteral("renamed"));
        const double expectedMin = KaCoreModule::Instance()->convertKaMapScale(minLevel);
        const double expectedMax = KaCoreModule::Instance()->convertKaMapScale(maxLevel);
        // Rules out a match between two zero scales.
        QVERIFY(expectedMax > 0);
        QCOMPARE(layer.minScale(), expectedMin);
        QCOMPARE(layer.maxScale(), expectedMax);
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("label_maxscale"))->text() != QStringLiteral("1比0"));

        // Reopened on a ranged layer, the boxes show the stored levels.
        layer.setVisibilityOfScaleRange(true);
        // Built from the layer alone, so the scales stored by Apply must convert back to the same
        // levels.
        KaPropertiesDialog again(&layer, nullptr);
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("comboBox_MinLevel"))->currentIndex(), minLevel);
        QCOMPARE(again.findChild<QComboBox*>(QStringLiteral("comboBox_MaxLevel"))->currentIndex(), maxLevel);
    }

    // The extent's corners as written text: x, a comma and a blank, y.
    void cornersReadAsText()
    {
        KaVectorLayer layer(QStringLiteral("?geometry=Point&srs=EPSG:4326"), QStringLiteral("pts"),
                            QStringLiteral("memory"));
        QVERIFY(layer.isValid());
        QList<KaFeature> features;
        for (const QPointF& at : {QPointF(116.135278, 39.929167), QPointF(117.5, 40.25)}) {
            KaFeature feature(layer.featureDefn());
            feature.setGeometryDirectly(new KaPoint(at.x(), at.y()));
            features << feature;
        }
        // Added before the dialog is built, so the layer already has an extent to show.
        QVERIFY(layer.dataProvider()->addFeatures(features));
        KaPropertiesDialog dialog(&layer, nullptr);
        // Six significant digits, not fixed decimals: 116.135278 gives 116.135, 39.929167 gives
        // 39.9292, and 117.5 gets no trailing zeros.
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_mincoord"))->text(),
                 QStringLiteral("116.135, 39.9292"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_maxcoord"))->text(), QStringLiteral("117.5, 40.25"));
    }
};

QTEST_MAIN(tst_catalogue_properties)
#include "tst_catalogue_properties.moc"
