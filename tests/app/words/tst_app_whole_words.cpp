// Every word whole, in the process's language (CTest runs it under an
// English and a Chinese locale, as a user starts the program): the main
// window at 1024 and 1600 px wide, with its style sheet and translations,
// shows the Layer Properties dialog, the Style page at its widest and the
// Labeling page with their galleries, the symbology menu and the map's status bar with each text in
// the room its widget gives it, and every gallery row whole.

#include "KaAppTestSeam.h"
#include "KaCoreModule.h"
#include "KaLabelPlacementPannel.h"
#include "KaLabelingPannel.h"
#include "KaLayerPropertiesDialog.h"
#include "KaLayerSymbologyPannel.h"
#include "KaLogSystem.h"
#include "KaMapAppLanguage.h"
#include "KaMapAppWindow.h"
#include "KaMapStatusBar.h"
#include "KaMapTreeWidget.h"
#include "KaMapWidgetTestSupport.h"
#include "KaRibbonGalleryGroupItemDelegate.h"
#include "KaSelectFeaturePannel.h"
#include "KaStyleAppliedToPannel.h"
#include "KaSymbol.h"
#include "KaSymbolPannel.h"
#include "KaTextFit.h"
#include "KaUniqueValuePannel.h"
#include "KaUniqueValueRenderer.h"
#include "SARibbonBar.h"
#include "SARibbonCategory.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"
#include "StylePanelsTestUtil.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QWidgetAction>
#include <QTest>

#include <memory>

using namespace StyleTest;

using Seam = KaAppTestSeam;

void kaTestInitializeCore();

namespace
{
bool isChinese()
{
    return QLocale::system().language() == QLocale::Chinese;
}

// The caption's lines keep every word whole: the text broken at its spaces,
// or between two characters of which one is Chinese (or a hyphen's end).
bool wholeWords(const QStringList& lines, const QString& text)
{
    if (lines.join(QLatin1Char(' ')) == text)
        return true;
    if (lines.join(QString()) != text)
        return false;
    for (int i = 1; i < lines.size(); ++i) {
        const QChar before = lines.at(i - 1).back();
        const QChar after = lines.at(i).front();
        if (before.isLetterOrNumber() && after.isLetterOrNumber() && before.unicode() < 0x2e80
            && after.unicode() < 0x2e80)
            return false;
    }
    return true;
}

// Every row of a gallery group that is shown at all is shown whole, with
// its caption (icon mode) or its two lines (list mode) whole.
QStringList cutRows(SARibbonGalleryGroup* group)
{
    QStringList cut;
    if (!group->isVisible() || !group->model())
        return cut;
    group->ensurePolished();
    const QRect shown = group->viewport()->rect();
    const QFontMetrics metrics(group->font());
    for (int row = 0; row < group->model()->rowCount(); ++row) {
        const QModelIndex index = group->model()->index(row, 0);
        const QRect cell = group->visualRect(index);
        if (!cell.intersects(shown))
            continue;
        const QString text = index.data().toString();
        const QString where = QStringLiteral("%1 row %2 \"%3\"").arg(group->objectName()).arg(row).arg(text);
        if (!shown.contains(cell))
            cut << where
                       + QStringLiteral(" shown in part: %1 of %2 px high")
                             .arg(cell.intersected(shown).height())
                             .arg(cell.height());
        if (group->isListMode()) {
            const int needed = KaRibbonGalleryGroupItemDelegate::listRowWidth(
                group->font(), text, index.data(KaRibbonGalleryGroupItemDelegate::DescriptionRole).toString());
            if (needed > cell.width())
                cut << where + QStringLiteral(" needs %1 px, has %2").arg(needed).arg(cell.width());
        } else if (group->galleryGroupStyle() != SARibbonGalleryGroup::IconOnly) {
            // The caption's room as the delegate draws it: the cell less 1 px a side.
            const QStringList lines = KaRibbonGalleryGroupItemDelegate::captionLines(text, metrics, cell.width() - 2);
            if (!wholeWords(lines, text))
                cut << where + QStringLiteral(" drawn as \"%1\"").arg(lines.join(QLatin1Char('|')));
            // Below the caption at least 8 px of icon in the cell less 2 px a side.
            const int textHeight = lines.size() * metrics.lineSpacing() + metrics.descent() / 2;
            if (textHeight + 8 > cell.height() - 4)
                cut << where + QStringLiteral(" caption %1 px high in a %2 px cell").arg(textHeight).arg(cell.height());
        }
    }
    return cut;
}

// The cells a gallery group shows whole.
int wholeCells(SARibbonGalleryGroup* group)
{
    int whole = 0;
    for (int row = 0; row < group->model()->rowCount(); ++row)
        whole += group->viewport()->rect().contains(group->visualRect(group->model()->index(row, 0)));
    return whole;
}

QStringList cutInGalleries(QWidget* root)
{
    QStringList cut;
    for (SARibbonGalleryGroup* group : root->findChildren<SARibbonGalleryGroup*>())
        cut << cutRows(group);
    // A gallery reaching past the page's edge hides its last items and buttons.
    for (SARibbonGallery* gallery : root->findChildren<SARibbonGallery*>())
        if (gallery->isVisible() && KaTest::hiddenWidth(gallery) > 0)
            cut << QStringLiteral("%1 reaches %2 px past its page")
                       .arg(gallery->objectName())
                       .arg(KaTest::hiddenWidth(gallery));
    return cut;
}

// What is cut on a page once its layout has settled: on a busy machine a page
// just filled may take more passes of the event loop than a fixed wait holds.
QStringList settledCuts(QWidget* page)
{
    QStringList cut;
    QElapsedTimer waited;
    waited.start();
    while (!(cut = KaTest::cutTexts(page) + cutInGalleries(page)).isEmpty() && waited.elapsed() < 5000)
        QTest::qWait(50);
    return cut;
}

// The ink of a picture reaches its left or right edge: its text runs over.
bool inkAtTheSides(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x : {0, image.width() - 1})
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

void widths()
{
    QTest::addColumn<int>("width");
    QTest::newRow("1024") << 1024;
    QTest::newRow("1600") << 1600;
}
}

class TestAppWholeWords : public QObject
{
    Q_OBJECT

    std::unique_ptr<KaTest::HttpServer> m_server;
    std::unique_ptr<KaMapAppWindow> m_window;
    KaMapAppWindow* w = nullptr;

    void resizeWindow(int width)
    {
        m_window->resize(width, 768);
        QTest::qWait(100);
        QCOMPARE(m_window->width(), width);
    }

    // The category on the ribbon and open, so that its pannels show.
    void raise(Seam::Category which)
    {
        SARibbonBar* bar = m_window->ribbonBar();
        SARibbonCategory* category = Seam::category(w, which);
        if (bar->categoryIndex(category) < 0)
            bar->insertCategoryPage(category, Seam::contextInsertIndex(w));
        bar->raiseCategory(category);
        QTest::qWait(50);
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        // The program's translations where it looks for them, chosen by the
        // locale as the program chooses them.
        QDir().mkpath(KaCoreModule::GetTranslationsDir());
        for (const QFileInfo& qm :
             QDir(QStringLiteral(KA_BUILD_BIN_DIR "/translations")).entryInfoList({QStringLiteral("*.qm")}))
            QFile::copy(qm.absoluteFilePath(), KaCoreModule::GetTranslationsDir() + QLatin1Char('/') + qm.fileName());
        KaMapAppLanguage::applySystemLanguage();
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
        // The program speaks the locale's language.
        QCOMPARE(m_window->ribbonBar()->applicationButton()->text().contains(QLatin1String("File")), !isChinese());
    }

    void cleanupTestCase() { m_window.reset(); }

    void layerPropertiesDialog_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<bool>("levelRange");
        QTest::newRow("points at all levels") << 1 << false;
        QTest::newRow("mixed between levels 10 and 21") << 7 << true;
    }
    void layerPropertiesDialog()
    {
        QFETCH(int, layerType);
        QFETCH(bool, levelRange);
        NativeLayer m;
        QVERIFY(m.open(layerType));
        m.add(QStringLiteral("POINT (116.391 39.907)"), QStringLiteral("a"));
        m.add(QStringLiteral("POINT (121.473 31.230)"), QStringLiteral("b"));
        m.reopen();
        if (levelRange) {
            m.layer->setVisibilityOfScaleRange(true);
            m.layer->setMaxScale(KaCoreModule::Instance()->convertKaMapScale(10));
            m.layer->setMinScale(KaCoreModule::Instance()->convertKaMapScale(21));
        }
        KaLayerPropertiesDialog dialog(m.layer.get(), m_window.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QStringList cut = KaTest::cutTexts(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        // Its one page button in the user's language too.
        auto* general = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_SatelliteMap"));
        QCOMPARE(general->text() == QLatin1String("General"), !isChinese());
        auto* created = dialog.findChild<QLabel*>(QStringLiteral("label_CreateTime"));
        QVERIFY(!created->text().isEmpty());
        dialog.close();
    }

    void stylePages_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("geometry");
        QTest::addColumn<QString>("wkt");
        for (int width : {1024, 1600}) {
            const QByteArray at = QByteArray::number(width);
            QTest::newRow(at + " points") << width << 0 << "POINT (2 2)";
            QTest::newRow(at + " lines") << width << 1 << "LINESTRING (1 1, 8 8)";
            QTest::newRow(at + " polygons") << width << 2 << "POLYGON ((1 1, 1 8, 8 8, 8 1, 1 1))";
        }
    }
    // The Style and Labeling pages of a layer of each kind, and every
    // placement the placement gallery can show as its current one.
    void stylePages()
    {
        QFETCH(int, width);
        QFETCH(int, geometry);
        QFETCH(QString, wkt);
        resizeWindow(width);
        NativeLayer m;
        QVERIFY(m.open(geometry + 1));
        const qint64 fid = m.add(wkt, QStringLiteral("a"));
        m.reopen();
        const auto kind = KaWkbTypes::GeometryType(geometry);
        const KaSelectFeaturePannel::LayerFeatureType kinds[] = {KaSelectFeaturePannel::PointLayer_Point,
                                                                 KaSelectFeaturePannel::LinestringLayer_Line,
                                                                 KaSelectFeaturePannel::PolygonLayer_Polygon};
        const KaSelectFeaturePannel::LayerFeatureTypes featureKind(kinds[geometry]);

        // The Style page at its widest for the kind: a layer drawn by unique
        // values (the field and palette boxes and the class list shown), its
        // symbol pannel, and the applied-to pannel the page shows for a
        // chosen feature, all at once.
        QList<KaUniqueValue> classes;
        for (const char* value : {"a", "b"})
            classes << KaUniqueValue(QString::fromLatin1(value),
                                     KaSymbol::defaultSymbol(KaWkbTypes::GeometryType(geometry)),
                                     QString::fromLatin1(value));
        m.layer->setRenderer(new KaUniqueValueRenderer(QStringLiteral("name"), classes));
        raise(Seam::StyleCategory);
        SARibbonCategory* style = Seam::category(w, Seam::StyleCategory);
        auto* symbology = qobject_cast<KaLayerSymbologyPannel*>(style->pannelByName(QStringLiteral("Symbology")));
        QVERIFY(symbology);
        symbology->setLayer(m.layer.get());
        symbology->show();
        Seam::uniqueValuePannel(w)->setLayer(m.layer.get());
        for (int other = 0; other < 3; ++other)
            Seam::symbolPannel(w, KaWkbTypes::GeometryType(other))->setVisible(other == geometry);
        Seam::symbolPannel(w, kind)->setSelectFeature({{m.layer.get(), {}}});
        Seam::symbolAppliedToPannel(w)->show();
        QTest::qWait(50);
        QVERIFY(!Seam::uniqueValuePannel(w)->isHidden());
        QStringList cut = settledCuts(style);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        Seam::symbolPannel(w, kind)->setSelectFeature({});
        symbology->setLayer(nullptr);
        Seam::uniqueValuePannel(w)->setLayer(nullptr);

        raise(Seam::LabelingCategory);
        KaLabelingPannel* labeling = Seam::labelingPannel(w);
        labeling->setSelectFeature({{m.layer.get(), {fid}}}, featureKind);
        KaLabelPlacementPannel* placement = Seam::placementPannel(w, kind);
        placement->setLayer(m.layer.get());
        QTest::qWait(50);
        SARibbonCategory* page = Seam::category(w, Seam::LabelingCategory);
        cut = settledCuts(page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        // The placement gallery shows a row of placements, not one: where the
        // page is short of room the wider label style gallery gives first.
        SARibbonGalleryGroup* view = placement->findChild<SARibbonGallery*>()->currentViewGroup();
        const int shown = wholeCells(view);
        QVERIFY2(shown >= qMin(3, view->model()->rowCount()), qPrintable(QString::number(shown)));
        // Each placement made the current one, as a layer with it shows it.
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            view->selectByIndex(row);
            QTest::qWait(20);
            cut = cutRows(view);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("current row %1:\n").arg(row) + cut.join('\n')));
        }
        // The galleries' popups show every row of every group whole.
        for (SARibbonGallery* gallery : page->findChildren<SARibbonGallery*>()) {
            if (!gallery->isVisible())
                continue;
            gallery->showMoreDetail();
            QWidget* popup = gallery->getPopupViewPort()->window();
            QVERIFY(QTest::qWaitForWindowExposed(popup));
            cut = cutInGalleries(gallery->getPopupViewPort()) + KaTest::cutTexts(gallery->getPopupViewPort());
            gallery->hidePopupWidget();
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        }
        labeling->setSelectFeature({}, KaSelectFeaturePannel::LayerFeatureTypes(KaSelectFeaturePannel::Invalid));
        placement->setLayer(nullptr);
    }

    // Each label style's sample is drawn whole in its picture.
    void labelStyleSamples()
    {
        SARibbonGallery* gallery = Seam::labelingPannel(w)->findChild<SARibbonGallery*>();
        QVERIFY(gallery);
        SARibbonGalleryGroup* group = gallery->getPopupViewPort()->findChildren<SARibbonGalleryGroup*>().value(0);
        QVERIFY(group && group->actionCount() > 10);
        for (int row = 0; row < group->actionCount(); ++row) {
            QAction* action = group->actionAt(row);
            const QImage picture = action->icon().pixmap(QSize(117, 32)).toImage();
            QCOMPARE(picture.size(), QSize(117, 32));
            QVERIFY2(!inkAtTheSides(picture), qPrintable(action->text()));
        }
    }

    void symbologyMenu_data() { widths(); }
    void symbologyMenu()
    {
        QFETCH(int, width);
        resizeWindow(width);
        raise(Seam::StyleCategory);
        SARibbonCategory* style = Seam::category(w, Seam::StyleCategory);
        QMenu* menu = nullptr;
        for (QMenu* each : style->findChildren<QMenu*>())
            if (!each->actions().isEmpty() && qobject_cast<QWidgetAction*>(each->actions().first()))
                menu = each;
        QVERIFY(menu);
        menu->popup(m_window->mapToGlobal(QPoint(100, 100)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QStringList cut = KaTest::cutTexts(menu) + cutInGalleries(menu);
        menu->hide();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    void mapStatusBar_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("docked");
        for (int width : {1024, 1600}) {
            const QByteArray at = QByteArray::number(width);
            QTest::newRow(at + " name not found") << width << int(QNetworkReply::HostNotFoundError) << false;
            QTest::newRow(at + " refused") << width << int(QNetworkReply::ConnectionRefusedError) << false;
            QTest::newRow(at + " no secure connection")
                << width << int(QNetworkReply::SslHandshakeFailedError) << false;
            QTest::newRow(at + " no answer") << width << int(QNetworkReply::TimeoutError) << false;
            QTest::newRow(at + " no network") << width << int(QNetworkReply::UnknownNetworkError) << false;
        }
        QTest::newRow("1024 table and History docked, refused")
            << 1024 << int(QNetworkReply::ConnectionRefusedError) << true;
        QTest::newRow("1024 table and History docked, name not found")
            << 1024 << int(QNetworkReply::HostNotFoundError) << true;
    }
    // The read-outs at their widest, with each reason tiles cannot come: each
    // shown text whole, the whole reason in the tool tip. With a layer's
    // attribute table and History docked beside the map at 1024 px, the
    // read-outs of a map as it opens: every one there, whole or shortened
    // with its whole text in its tool tip.
    void mapStatusBar()
    {
        QFETCH(int, width);
        QFETCH(int, error);
        QFETCH(bool, docked);
        resizeWindow(width);
        KaMapWidget* map = Seam::mapWidget(w);
        auto* bar = map->findChild<KaMapStatusBar*>();
        QVERIFY(bar);
        NativeLayer layer;
        if (docked) {
            QVERIFY(layer.open(1));
            emit Seam::treeWidget(w)->sigOpenAttributeTableWidget(layer.layer.get());
            QVERIFY(Seam::attributeTables(w).contains(layer.layer.get()));
            Seam::action(w, Seam::HistoryToggle)->trigger();
            QTRY_VERIFY(Seam::historyContainer(w)->isVisible());
        }
        const auto undock = qScopeGuard([&] {
            if (!docked)
                return;
            Seam::closeAttributeTable(w, layer.layer.get());
            Seam::action(w, Seam::HistoryToggle)->trigger();
        });
        if (docked) {
            // As the map reads out when it opens.
            bar->setLevel(4.31);
            bar->setScale(37983715);
            bar->setSpatialResolution(7856.143427);
            bar->setPos(QPointF(130.32584087, 27.83368765));
        } else {
            bar->setLevel(21.99);
            bar->setScale(591658710);
            bar->setSpatialResolution(156543.033928);
            bar->setPos(QPointF(-20037508.342789, -20037508.342789));
        }
        bar->clearTileProblem();
        bar->setTileProblem(error);
        // The map places its bar anew as its size changes, as on a tile error.
        m_window->resize(width - 1, 768);
        resizeWindow(width);
        auto* problem = bar->findChild<QLabel*>(QStringLiteral("Ka_Map_TileProblem"));
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->toolTip(), bar->tileProblem());
        const QStringList cut = KaTest::cutTexts(bar);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        if (!docked) {
            QVERIFY2(!problem->text().endsWith(QChar(0x2026)), qPrintable(problem->text()));
            bar->clearTileProblem();
            return;
        }
        QVERIFY2(map->width() < 600, qPrintable(QString::number(map->width())));
        // Name, level, scale, resolution, position and the tile problem.
        QStringList shown;
        for (QLabel* label : bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!label->isVisibleTo(map))
                continue;
            QString text = label->text();
            shown << text;
            if (!text.endsWith(QChar(0x2026)))
                continue;
            text.chop(1);
            // The whole text, or for the tile problem its whole reason, at hand.
            const QString whole = label == problem ? problem->toolTip() : label->toolTip();
            QVERIFY2(!text.isEmpty() && whole.startsWith(text) && whole.size() > text.size(),
                     qPrintable(QStringLiteral("\"%1…\" tells \"%2\"").arg(text, whole)));
        }
        QVERIFY2(shown.size() == 6, qPrintable(shown.join(QStringLiteral(" | "))));
        const QRect button = map->findChild<QToolButton*>(QStringLiteral("SwitchMapButton"))->geometry();
        QVERIFY(map->rect().contains(bar->geometry()));
        QVERIFY(!bar->geometry().intersects(button));
        bar->clearTileProblem();
    }
};

QTEST_MAIN(TestAppWholeWords)
#include "tst_app_whole_words.moc"
