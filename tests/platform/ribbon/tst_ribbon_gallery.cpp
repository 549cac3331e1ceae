// Gallery groups in list mode (one described item per row) under titles in a
// gallery viewport, as the renderer menus use them.

#include "SARibbonCategory.h"
#include "SARibbonGallery.h"
#include "SARibbonGalleryGroup.h"
#include "SARibbonGalleryViewport.h"
#include "SARibbonPannel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QtAlgorithms>

class TestRibbonGallery : public QObject
{
    Q_OBJECT
private slots:
    void listModeItemsCarryDescriptions();
    // Each way of choosing an item triggers it once: a click, a double
    // click, and a release whose press came elsewhere (the press that opened
    // the menu holding the group, dragged to the item).
    void itemChosenOnce_data();
    void itemChosenOnce();
    void viewportShowsTitledGroups();
    void viewShowsOneWholeRow_data();
    void viewShowsOneWholeRow();
    void widerViewShowsCurrentRow();
    void narrowPageNarrowsGalleries_data();
    void narrowPageNarrowsGalleries();
};

void TestRibbonGallery::listModeItemsCarryDescriptions()
{
    SARibbonGalleryGroup group;
    group.resize(300, 200);
    const QSize iconGrid = group.gridSize();
    QVERIFY(iconGrid.isValid());
    group.setListMode(true);
    QVERIFY(group.isListMode());
    QVERIFY(!group.gridSize().isValid());

    QAction single(QStringLiteral("Single Symbol"));
    single.setToolTip(QStringLiteral("Draw using single symbol."));
    QAction unique(QStringLiteral("Unique Values"));
    QAction plain(QStringLiteral("Plain"));
    group.addActionItem(&single, single.toolTip());
    group.addActionItem(&unique, QStringLiteral("Draw categories."));
    group.addActionItem(&plain);
    QCOMPARE(SARibbonGalleryGroup::DescriptionRole, 279);
    const QAbstractItemModel* model = group.model();
    QCOMPARE(model->index(0, 0).data(279).toString(), QStringLiteral("Draw using single symbol."));
    QCOMPARE(model->index(1, 0).data(279).toString(), QStringLiteral("Draw categories."));
    QVERIFY(!model->index(2, 0).data(279).isValid());
    QCOMPARE(group.actionGroup()->actions().size(), 3);

    // A new tool tip of a described item becomes its description; the text follows too.
    single.setToolTip(QStringLiteral("One symbol."));
    single.setText(QStringLiteral("Single"));
    QCOMPARE(model->index(0, 0).data(279).toString(), QStringLiteral("One symbol."));
    QCOMPARE(model->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Single"));
    plain.setToolTip(QStringLiteral("tip"));
    QVERIFY(!model->index(2, 0).data(279).isValid());

    // One row each, stacked; a click on the second row triggers its action.
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    const QRect first = group.visualRect(model->index(0, 0));
    const QRect second = group.visualRect(model->index(1, 0));
    QCOMPARE(second.left(), first.left());
    QVERIFY(second.top() >= first.bottom());
    qRegisterMetaType<QAction*>();
    QSignalSpy triggered(&unique, &QAction::triggered);
    QSignalSpy groupTriggered(&group, &SARibbonGalleryGroup::triggered);
    QTest::mouseClick(group.viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(groupTriggered.count(), 1);

    // Icon mode again takes back a grid.
    group.setListMode(false);
    QCOMPARE(group.gridSize(), iconGrid);
}

void TestRibbonGallery::itemChosenOnce_data()
{
    QTest::addColumn<QString>("way");
    for (const char* way : {"click", "double click", "release", "right release", "release off the items"})
        QTest::newRow(way) << QString::fromLatin1(way);
}

void TestRibbonGallery::itemChosenOnce()
{
    QFETCH(QString, way);
    SARibbonGalleryGroup group;
    group.setListMode(true);
    QAction single(QStringLiteral("Single Symbol"));
    QAction unique(QStringLiteral("Unique Values"));
    group.addActionItem(&single, QStringLiteral("One symbol."));
    group.addActionItem(&unique, QStringLiteral("Categories."));
    group.resize(300, 200);
    group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&group));
    const QPoint second = group.visualRect(group.model()->index(1, 0)).center();
    qRegisterMetaType<QAction*>();
    QSignalSpy triggered(&group, &SARibbonGalleryGroup::triggered);
    int expected = 1;
    if (way == QLatin1String("click")) {
        QTest::mouseClick(group.viewport(), Qt::LeftButton, {}, second);
    } else if (way == QLatin1String("double click")) {
        // As the window system sends one: a click, then a second press as a
        // double click, and its release.
        QTest::mouseClick(group.viewport(), Qt::LeftButton, {}, second);
        QMouseEvent again(QEvent::MouseButtonDblClick, second, group.viewport()->mapToGlobal(second), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(group.viewport(), &again);
        QTest::mouseRelease(group.viewport(), Qt::LeftButton, {}, second);
    } else if (way == QLatin1String("release")) {
        QTest::mouseRelease(group.viewport(), Qt::LeftButton, {}, second);
    } else if (way == QLatin1String("right release")) {
        QTest::mouseRelease(group.viewport(), Qt::RightButton, {}, second);
        expected = 0;
    } else {
        QTest::mouseRelease(group.viewport(), Qt::LeftButton, {}, QPoint(second.x(), 190));
        expected = 0;
    }
    QCOMPARE(triggered.count(), expected);
    if (expected)
        QCOMPARE(triggered.first().first().value<QAction*>(), &unique);
}

void TestRibbonGallery::viewportShowsTitledGroups()
{
    SARibbonGalleryViewport viewport;
    auto* first = new SARibbonGalleryGroup;
    auto* line = new QWidget;
    auto* second = new SARibbonGalleryGroup;
    viewport.addWidget(first, QStringLiteral("Symbolize your layer using one symbol"));
    viewport.addWidget(line);
    viewport.addWidget(second, QStringLiteral("Symbolize your layer by category"));
    QCOMPARE(first->parentWidget(), &viewport);
    QCOMPARE(viewport.widgetTitle(first), QStringLiteral("Symbolize your layer using one symbol"));
    QCOMPARE(viewport.widgetTitle(second), QStringLiteral("Symbolize your layer by category"));
    QVERIFY(viewport.widgetTitle(line).isEmpty());

    // Titles stand above their groups, in the order added.
    viewport.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewport));
    QList<QLabel*> labels = viewport.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 2);
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    QCOMPARE(labels.at(0)->text(), viewport.widgetTitle(first));
    QVERIFY(labels.at(0)->geometry().bottom() <= first->y());
    QVERIFY(first->geometry().bottom() <= line->y());
    QVERIFY(line->geometry().bottom() <= labels.at(1)->y());
    QVERIFY(labels.at(1)->geometry().bottom() <= second->y());
}

void TestRibbonGallery::viewShowsOneWholeRow_data()
{
    QTest::addColumn<int>("height");
    QTest::newRow("taller than a row") << 90;
    QTest::newRow("as tall as a row") << 58;
    QTest::newRow("shorter than a row") << 40;
}

// Nine items three to a row in a gallery of the given height: whichever row
// is current, the view shows it whole and nothing of the rows above or
// below (the row above's captions showed over a placement gallery).
void TestRibbonGallery::viewShowsOneWholeRow()
{
    QFETCH(int, height);
    QList<QAction*> actions;
    for (int n = 0; n < 9; ++n)
        actions << new QAction(QStringLiteral("Item %1").arg(n), this);
    SARibbonGallery gallery;
    SARibbonGalleryGroup* group = gallery.addCategoryActions(QStringLiteral("Items"), actions);
    group->setRecalcGridSizeBlock(true);
    group->setGridSize(QSize(60, 56));
    gallery.setCurrentViewGroup(group);
    SARibbonGalleryGroup* view = gallery.currentViewGroup();
    view->setGridSize(group->gridSize());
    // Room for three items a row and 30 px to spare, not for a fourth.
    gallery.resize(3 * 60 + 30 + 15 + 2 + 2 * view->frameWidth(), height);
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    // The view scrolls once its posted layout runs: wait for the current row to show whole.
    auto rowShown = [&](int current) {
        const QRect shown = view->viewport()->rect();
        for (int row = 0; row < 9; ++row) {
            const QRect cell = view->visualRect(view->model()->index(row, 0));
            if (row / 3 == current / 3 && !shown.contains(cell))
                return false;
        }
        return true;
    };
    for (int current = 0; current < 9; ++current) {
        view->selectByIndex(current);
        QTRY_VERIFY_WITH_TIMEOUT(rowShown(current), 30000);
        const QRect shown = view->viewport()->rect();
        QVERIFY(shown.height() >= 56);
        int whole = 0;
        for (int row = 0; row < 9; ++row) {
            const QRect cell = view->visualRect(view->model()->index(row, 0));
            if (!cell.intersects(shown))
                continue;
            QVERIFY2(shown.contains(cell), qPrintable(QStringLiteral("current %1: item %2 at %3..%4 in 0..%5")
                                                          .arg(current)
                                                          .arg(row)
                                                          .arg(cell.top())
                                                          .arg(cell.bottom())
                                                          .arg(shown.bottom())));
            QCOMPARE(row / 3, current / 3);
            ++whole;
        }
        QCOMPARE(whole, 3);
    }
    qDeleteAll(actions);
}

// Nine items one to a row, the sixth current; the gallery made four items
// wide shows the row of the sixth (items 4 to 7) whole, not the last one
// of the narrow rows it was scrolled to.
void TestRibbonGallery::widerViewShowsCurrentRow()
{
    QList<QAction*> actions;
    for (int n = 0; n < 9; ++n)
        actions << new QAction(QStringLiteral("Item %1").arg(n), this);
    SARibbonGallery gallery;
    SARibbonGalleryGroup* group = gallery.addCategoryActions(QStringLiteral("Items"), actions);
    SARibbonGalleryGroup* view = gallery.currentViewGroup();
    for (SARibbonGalleryGroup* each : {group, view}) {
        each->setRecalcGridSizeBlock(true);
        each->setGridSize(QSize(60, 56));
    }
    const int frame = 15 + 2 + 2 * view->frameWidth();
    gallery.resize(60 + 20 + frame, 60);
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    auto shownRows = [&]() {
        QList<int> shown;
        for (int row = 0; row < 9; ++row)
            if (view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0))))
                shown << row;
        return shown;
    };
    // Each selection is waited for until its row shows, so the last scroll starts from the eighth row.
    view->selectByIndex(5);
    QTRY_VERIFY_WITH_TIMEOUT(shownRows().contains(5), 30000);
    view->selectByIndex(8);
    QTRY_VERIFY_WITH_TIMEOUT(shownRows().contains(8), 30000);
    view->selectByIndex(5);
    gallery.resize(4 * 60 + 20 + frame, 60);
    QTRY_COMPARE_WITH_TIMEOUT(shownRows(), QList<int>({4, 5, 6, 7}), 30000);
    qDeleteAll(actions);
}

void TestRibbonGallery::narrowPageNarrowsGalleries_data()
{
    QTest::addColumn<int>("pageWidth");
    QTest::newRow("room for all") << 1400;
    QTest::newRow("the wide gallery gives") << 900;
    QTest::newRow("both galleries give") << 560;
    QTest::newRow("both at one cell") << 300;
}

// A page of two pannels, each a label beside a gallery of nine 60 px cells:
// one gallery with a minimum width of 500 px, one of its own width (four
// cells). However narrow the page, no label is squeezed while a gallery can
// give; the gallery with more to spare gives first, down to one whole cell;
// a wide page again gives each its width.
void TestRibbonGallery::narrowPageNarrowsGalleries()
{
    QFETCH(int, pageWidth);
    QList<QAction*> actions;
    for (int n = 0; n < 9; ++n)
        actions << new QAction(QStringLiteral("Item %1").arg(n), this);
    // Placed by its ribbon, as a page is, not held at its least size as a window is.
    QWidget ribbon;
    ribbon.resize(1400, 94);
    auto* page = new SARibbonCategory(&ribbon);
    QList<SARibbonGallery*> galleries;
    QList<QLabel*> labels;
    for (int minimum : {500, 0}) {
        SARibbonPannel* pannel = page->addPannel(QStringLiteral("Pannel %1").arg(minimum));
        auto* label = new QLabel(QStringLiteral("Color Palette:"));
        pannel->addLargeWidget(label);
        SARibbonGallery* gallery = pannel->addGallery(false);
        SARibbonGalleryGroup* group = gallery->addCategoryActions(QStringLiteral("Items"), actions);
        for (SARibbonGalleryGroup* each : {group, gallery->currentViewGroup()}) {
            each->setRecalcGridSizeBlock(true);
            each->setGridSize(QSize(60, 56));
        }
        if (minimum > 0)
            gallery->setMinimumWidth(minimum);
        galleries << gallery;
        labels << label;
    }
    const int wide = galleries.at(0)->wantedWidth();
    const int own = galleries.at(1)->wantedWidth();
    QCOMPARE(wide, 500);
    QCOMPARE(own, 4 * 60 + 20);
    const int least = galleries.at(1)->leastWidth();
    QVERIFY(least >= 60 && least < 100);

    page->resize(1400, 94);
    ribbon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ribbon));
    page->resize(pageWidth, 94);
    auto fits = [&]() {
        for (QLabel* label : labels)
            if (label->width() < label->sizeHint().width())
                return false;
        return true;
    };
    auto others = [&]() {
        return page->layout()->sizeHint().width() - galleries.at(0)->width() - galleries.at(1)->width();
    };
    // The pannels take their widths once the page's posted layout ran: wait for the widths that page
    // width gives, then check each.
    auto settled = [&]() {
        const int a = galleries.at(0)->width(), b = galleries.at(1)->width();
        if (pageWidth >= others() + wide + own)
            return a == wide && b == own;
        if (pageWidth >= others() + 2 * least)
            return fits() && a + b <= pageWidth - others() && a + b >= pageWidth - others() - 2
                   && b - least == qMin(own - least, a - least);
        return a == least && b == least;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
    if (pageWidth >= others() + wide + own) {
        QCOMPARE(galleries.at(0)->width(), wide);
        QCOMPARE(galleries.at(1)->width(), own);
    } else if (pageWidth >= others() + 2 * least) {
        QVERIFY(fits());
        // All the room there is, less a pixel a gallery of rounding.
        const int both = galleries.at(0)->width() + galleries.at(1)->width();
        QVERIFY2(both <= pageWidth - others() && both >= pageWidth - others() - 2, qPrintable(QString::number(both)));
        // The wide gallery came down to the other's spare room before that gave.
        QCOMPARE(galleries.at(1)->width() - least, qMin(own - least, galleries.at(0)->width() - least));
    } else {
        QCOMPARE(galleries.at(0)->width(), least);
        QCOMPARE(galleries.at(1)->width(), least);
    }
    // Each gallery shows whole cells, at least one.
    for (SARibbonGallery* gallery : galleries) {
        SARibbonGalleryGroup* view = gallery->currentViewGroup();
        QVERIFY(view->viewport()->width() >= 60);
    }

    page->resize(1400, 94);
    QTRY_COMPARE_WITH_TIMEOUT(galleries.at(0)->width(), wide, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(galleries.at(1)->width(), own, 30000);
    QCOMPARE(galleries.at(0)->minimumWidth(), 500);
    QCOMPARE(galleries.at(0)->squeezedWidth(), 0);
    qDeleteAll(actions);
}

QTEST_MAIN(TestRibbonGallery)
#include "tst_ribbon_gallery.moc"
