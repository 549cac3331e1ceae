// The Style and Labeling pages of the main window: each pannel's geometry,
// and the pannels of one category kept in step with each other on real layers.

#include "KaAppTestSeam.h"
#include "KaCoreModule.h"
#include "KaLabelPlacementPannel.h"
#include "KaLabelingPannel.h"
#include "KaLogSystem.h"
#include "KaMapAppWindow.h"
#include "KaMapWidgetTestSupport.h"
#include "KaStyleAppliedToPannel.h"
#include "KaSymbolPannel.h"
#include "KaUniqueValuePannel.h"
#include "KaUniqueValueRenderer.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonPannel.h"
#include "StylePanelControls.h"
#include "StylePanelsTestUtil.h"

#include <QAction>
#include <QUndoStack>
#include <QTest>

#include <memory>

using namespace StyleTest;

using Seam = KaAppTestSeam;

// Builds one application window for the whole run and reads its pannels through the test seam. The
// tests check which geometry each pannel serves, that a class picked in the unique value pannel
// becomes the symbol pannel's selection, and that the labeling and placement pannels pick up each
// other's stored edits. The window, its ribbon and the undo stack are shared by the tests while
// the layers are local to a test, so a test detaches its layer from the pannels at its end.
void kaTestInitializeCore();

namespace
{
// Path of the bold flag within a stored label; the quotes keep the hyphenated key a single step of
// the path.
const QString kBold = QStringLiteral("$.paint.\"text-font\".bold");

KaLabelSettingsContent labelOfSize(double size)
{
    KaLabelSettingsContent content;
    content.setFamily(QStringLiteral("DejaVu Sans"));
    content.setPixelSize(size);
    content.setColor(Qt::black);
    content.setBufferColor(Qt::white);
    return content;
}

// Takes the geometry codes used throughout the tests: 1 gives a line, 2 a fill, and anything else,
// 0 included, a marker.
std::unique_ptr<KaSingleSymbolContent> contentOfKind(int geometry, const QColor& colour)
{
    if (geometry == 1)
        return lineContent(colour);
    if (geometry == 2)
        return fillContent(colour);
    return markerContent(colour);
}
}

class tst_app_style_categories : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    // Declared after m_server, so it is also destroyed before the server it was set up against.
    std::unique_ptr<KaMapAppWindow> m_window;
    // Borrowed from m_window: null until the window has built without error, and not to be used
    // once cleanupTestCase() has run.
    KaMapAppWindow* w = nullptr;

private slots:
    // The order matters: the server must exist before the local services are pointed at it, and
    // the window comes last so that it is built with the core, settings and services in place. If
    // a check fails here, Qt Test runs none of the test functions.
    void initTestCase()
    {
        KaTest::resetProgramDir();
        kaTestInitializeCore();
        KaBaseMapTest::useSettingsFile();
        m_server.reset(new KaTest::HttpServer);
        KaMapWidgetTest::useLocalServices(*m_server);
        KaLogSystem::release();
        m_window.reset(new KaMapAppWindow);
        QVERIFY(m_window->buildError().isEmpty());
        w = m_window.get();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase() { m_window.reset(); }

    // Runs before each data row too, so a test can count undo commands from zero.
    void init() { KaCoreModule::undoStackInstance()->clear(); }

    // The codes 0, 1 and 2 checked here are also the indexes into the pannel arrays of the tests
    // below.
    void geometryOfEachPannel()
    {
        QCOMPARE(int(Seam::symbolPannel(w, KaWkbTypes::PointGeometry)->geometryType()), 0);
        QCOMPARE(int(Seam::symbolPannel(w, KaWkbTypes::LineGeometry)->geometryType()), 1);
        QCOMPARE(int(Seam::symbolPannel(w, KaWkbTypes::PolygonGeometry)->geometryType()), 2);
        QCOMPARE(int(Seam::placementPannel(w, KaWkbTypes::PointGeometry)->geometryType()), 0);
        QCOMPARE(int(Seam::placementPannel(w, KaWkbTypes::LineGeometry)->geometryType()), 1);
        QCOMPARE(int(Seam::placementPannel(w, KaWkbTypes::PolygonGeometry)->geometryType()), 2);
        SARibbonCategory* style = Seam::category(w, Seam::StyleCategory);
        SARibbonCategory* labeling = Seam::category(w, Seam::LabelingCategory);
        QCOMPARE(style->pannelByName(QStringLiteral("SymbolAppliedToPannel")), Seam::symbolAppliedToPannel(w));
        QCOMPARE(labeling->pannelByName(QStringLiteral("LabelAppliedToPannel")), Seam::labelAppliedToPannel(w));
        QCOMPARE(labeling->pannelList().last(), Seam::labelAppliedToPannel(w));
    }

    // The layer type is one above the geometry code: lines open as type 2 but use pannel 1.
    void uniqueValueClassReachesTheSymbolPannel_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<int>("geometry");
        QTest::newRow("points") << 1 << 0;
        QTest::newRow("lines") << 2 << 1;
        QTest::newRow("polygons") << 3 << 2;
    }

    void uniqueValueClassReachesTheSymbolPannel()
    {
        QFETCH(int, layerType);
        QFETCH(int, geometry);
        NativeLayer m;
        QVERIFY(m.open(layerType));
        // Both classes get the same red symbol, so only the value tells which one is selected.
        QList<KaUniqueValue> classes;
        for (const char* value : {"A", "B"})
            classes << KaUniqueValue(QString::fromLatin1(value), contentOfKind(geometry, Qt::red)->toKaSymbol(),
                                     QString::fromLatin1(value));
        auto* renderer = new KaUniqueValueRenderer(QStringLiteral("name"), classes);
        renderer->setDefaultSymbol(contentOfKind(geometry, Qt::green)->toKaSymbol());
        m.layer->setRenderer(renderer);

        // Ordered by geometry code, so that geometry 2 picks the polygon pannel.
        KaSymbolPannel* pannels[] = {Seam::symbolPannel(w, KaWkbTypes::PointGeometry),
                                     Seam::symbolPannel(w, KaWkbTypes::LineGeometry),
                                     Seam::symbolPannel(w, KaWkbTypes::PolygonGeometry)};
        KaSymbolPannel* pannel = pannels[geometry];
        // The layer is selected with an empty set of feature ids.
        pannel->setSelectFeature({{m.layer.get(), {}}});
        Seam::uniqueValuePannel(w)->setLayer(m.layer.get());
        // B first and then A: the second comparison passes only if the selection follows the
        // change.
        Seam::uniqueValuePannel(w)->setCurrentValue(QStringLiteral("B"));
        QCOMPARE(pannel->singleTypeSelection().value(m.layer.get()).first(), QList<QVariant>{QStringLiteral("B")});
        Seam::uniqueValuePannel(w)->setCurrentValue(QStringLiteral("A"));
        QCOMPARE(pannel->singleTypeSelection().value(m.layer.get()).first(), QList<QVariant>{QStringLiteral("A")});
        // The pannels outlive this test's layer, so both let go of it before m is destroyed.
        pannel->setSelectFeature({});
        Seam::uniqueValuePannel(w)->setLayer(nullptr);
    }

    void labelingAndPlacementReloadEachOther_data()
    {
        QTest::addColumn<int>("geometry");
        QTest::addColumn<QString>("wkt");
        QTest::addColumn<int>("kind");
        QTest::newRow("point") << 0 << "POINT (2 2)" << int(KaSelectFeaturePannel::MixedLayer_Point);
        QTest::newRow("line") << 1 << "LINESTRING (1 1, 8 8)" << int(KaSelectFeaturePannel::MixedLayer_Line);
        QTest::newRow("polygon") << 2 << "POLYGON ((1 1, 1 8, 8 8, 8 1, 1 1))"
                                 << int(KaSelectFeaturePannel::MixedLayer_Polygon);
    }

    // Edits one label from each pannel in turn and checks after each edit that the other pannel
    // holds the result.
    void labelingAndPlacementReloadEachOther()
    {
        QFETCH(int, geometry);
        QFETCH(QString, wkt);
        QFETCH(int, kind);
        NativeLayer m;
        // The same layer type serves all three rows; only the feature and the kind differ.
        QVERIFY(m.open(7));
        const qint64 fid = m.add(wkt, "a", contentOfKind(geometry, Qt::red).get());
        m.provider->addLabelStyle(labelOfSize(12), {fid});
        m.reopen();
        KaLabelPlacementPannel* placements[] = {Seam::placementPannel(w, KaWkbTypes::PointGeometry),
                                                Seam::placementPannel(w, KaWkbTypes::LineGeometry),
                                                Seam::placementPannel(w, KaWkbTypes::PolygonGeometry)};
        KaLabelPlacementPannel* placement = placements[geometry];
        KaLabelingPannel* labeling = Seam::labelingPannel(w);
        // As on a feature item: the category on the ribbon and open, so its pannels show.
        SARibbonBar* bar = m_window->ribbonBar();
        SARibbonCategory* category = Seam::category(w, Seam::LabelingCategory);
        // A negative index means the category is not on the ribbon; the check keeps it from being
        // inserted twice.
        if (bar->categoryIndex(category) < 0)
            bar->insertCategoryPage(category, Seam::contextInsertIndex(w));
        bar->raiseCategory(category);
        labeling->setSelectFeature({{m.layer.get(), {fid}}}, KaSelectFeaturePannel::LayerFeatureTypes(kind));
        // Both pannels must be given the same layer and feature, or an edit in one would not
        // concern the other.
        placement->setLayer(m.layer.get(), {fid});
        // Also guards the first() calls below, which need a non-empty list.
        QCOMPARE(labeling->selectedContents().size(), 1);
        // The placement pannel's codeOf() is used for the labels of both pannels, so the codes can
        // be compared directly.
        const int before = placement->codeOf(labeling->selectedContents().first().firstKey().data());

        // A placement picked in its pannel: the labeling pannel now holds the stored label.
        placement->findChild<SARibbonGallery*>()->currentViewGroup()->triggerRow(1);
        // One pick makes exactly one undo command.
        QCOMPARE(KaCoreModule::undoStackInstance()->count(), 1);
        const int after = placement->codeOf(placement->labelContents().firstKey().data());
        // Row 1 must differ from the placement the label started with; otherwise the comparison
        // with the labeling pannel would prove nothing.
        QVERIFY(after != before);
        QCOMPARE(labeling->selectedContents().size(), 1);
        QCOMPARE(placement->codeOf(labeling->selectedContents().first().firstKey().data()), after);

        // Bold from the labeling pannel: the placement pannel holds the stored bold label.
        LabelingControls(*labeling).boldAction->trigger();
        // Read from the layer's stored label, not from either pannel.
        QCOMPARE(m.labelValue(fid, kBold), QStringLiteral("1"));
        QVERIFY(placement->labelContents().firstKey()->bold());
        // Bold must not undo the placement: had the labeling pannel saved a label from before the
        // pick, the code would be back at its earlier value.
        QCOMPARE(placement->codeOf(placement->labelContents().firstKey().data()), after);

        labeling->setSelectFeature({}, KaSelectFeaturePannel::LayerFeatureTypes(KaSelectFeaturePannel::Invalid));
        placement->setLayer(nullptr);
        // Returns the ribbon to its state without the category, so the next row inserts it anew.
        bar->removeCategory(category);
        // Drops this row's commands while its layer still exists; init() would do so only after m
        // is gone.
        KaCoreModule::undoStackInstance()->clear();
    }
};

// Supplies main() with an application object; the moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(tst_app_style_categories)
#include "tst_app_style_categories.moc"
