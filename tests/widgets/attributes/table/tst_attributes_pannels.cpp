/*
 * Drives three attribute table pannels as a user would, by triggering the tool button actions and
 * gallery items found among their child widgets. Each pannel acts on the table last given to
 * setAttributeTableWidget, so a test binds a table first and then reads the result back from the
 * table or the pannel. initTestCase must run before any layer is opened, as it sets up the core
 * and the layer provider.
 */
#include "KaAttributeTablePannels.h"
#include "KaLayerDataMetadata.h"
#include "KaProviderRegister.h"
#include "SARibbonGalleryGroup.h"
#include "TableTestUtil.h"
#include "TableWindowTestUtil.h"

#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

using namespace TableTest;

class TestAttributesPannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void exportPannelRefusesTemporaryLayers()
    {
        QTemporaryDir dir;
        auto layer = openShapefile(makeShapefile(dir.path(), 4), true);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        KaAttributeTableExportPannel pannel;
        pannel.setAttributeTableWidget(t.table);
        QString told;
        // Armed before the trigger, because the box is modal and the click would otherwise wait
        // for an answer.
        answerMessage(&told);
        pannel.findChild<QToolButton*>()->defaultAction()->trigger();
        QVERIFY(told.contains("This function is not supported for temporary layers"));
    }

    void pannels()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 5);
        QVERIFY(layer);
        Table a;
        QVERIFY(show(a, layer.get()));
        Table b;
        QVERIFY(show(b, layer.get()));
        // Table b differs from a, so binding b later shows whether the gallery follows the table's
        // own style.
        b.table->setTableStyle(2);
        KaAttributeTableStylePannel style;
        auto* gallery = style.findChild<SARibbonGalleryGroup*>();
        QVERIFY(gallery);
        QCOMPARE(gallery->actionCount(), 3);
        style.setAttributeTableWidget(a.table);
        // Choosing "Double" makes rows 56 pixels high.
        emit gallery->triggered(gallery->actionAt(1));
        QCOMPARE(a.table->tableStyle(), 1);
        QCOMPARE(a.table->verticalHeader()->defaultSectionSize(), 56);
        style.setAttributeTableWidget(b.table);
        QCOMPARE(gallery->currentIndex().row(), 2);
        QVERIFY(gallery->actionAt(2)->isChecked());
        // Unbinding leaves the last shown style, 2, selected in the gallery.
        style.setAttributeTableWidget(nullptr);
        QCOMPARE(gallery->currentIndex().row(), 2);
        // Without a bound table the row actions do nothing.
        KaAttributeTableRowPannel rows;
        for (QToolButton* button : rows.findChildren<QToolButton*>())
            button->defaultAction()->trigger();
        QCOMPARE(rows.attributeTableWidget(), nullptr);
    }
};

QTEST_MAIN(TestAttributesPannels)
#include "tst_attributes_pannels.moc"
