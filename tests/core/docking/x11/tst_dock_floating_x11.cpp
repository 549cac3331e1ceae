/*
 * Drives floating dock windows with X pointer and key events and checks the resulting layout,
 * overlays and drag state. Three tests build a window with panels A and B, then drag, cancel or
 * resize through the shared m_pointer; the fourth builds a full main window without the pointer
 * and can save a picture of it. Motion goes through glide(), which expects the pointer to be at
 * its start already. Since the widgets react through the event loop, many checks poll with the
 * QTRY macros instead of looking once.
 */
#include "DockAreaTabBar.h"
#include "DockAreaTitleBar.h"
#include "DockAreaWidget.h"
#include "DockManager.h"
#include "DockOverlay.h"
#include "DockOverlayCross.h"
#include "DockSplitter.h"
#include "DockWidget.h"
#include "DockWidgetTab.h"
#include "FloatingDockContainer.h"
#include "FloatingDragPreview.h"
#include "KaCentralWidget.h"
#include "KaMainWindow.h"
#include "WindowBar.h"
#include "XTestPointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTest>

using namespace kadock;

namespace
{
// The window title matters as much as the text: the first test expects the floating window to be
// called "B", while the dock itself is registered as "b".
QWidget* panel(const QString& title)
{
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignCenter);
    label->setWindowTitle(title);
    label->setMinimumSize(60, 40);
    return label;
}

// Finds the preview by scanning the top-level widgets, as the tests hold no pointer to it. Hidden
// previews are passed over, and null means none is showing, so the result works directly as a
// condition to poll.
FloatingDragPreview* visiblePreview()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* preview = qobject_cast<FloatingDragPreview*>(w);
        if (preview && preview->isVisible())
            return preview;
    }
    return nullptr;
}

// Gives screen coordinates, which is what moveTo() needs. The widget must already be shown and
// laid out, otherwise the point is not where the user would see it.
QPoint globalCentre(QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}
}

class TestDockFloatingX11 : public QObject
{
    Q_OBJECT
    XTestPointer m_pointer;

    // Moves in steps so that every widget on the way sees the motion.
    void glide(const QPoint& from, const QPoint& to, int steps = 8)
    {
        // The start point itself is not sent, so the caller has to move there first. Multiplying
        // before dividing makes the last step land exactly on the target: for a distance of 80 in
        // 8 steps the offsets are 10, 20 and so on up to 80. Each step also waits in settle(), so
        // 8 steps take roughly 400 ms.
        for (int i = 1; i <= steps; ++i)
            m_pointer.moveTo(from + (to - from) * i / steps);
    }

private slots:
    // A failed check must not leave the button held for the next test.
    void cleanup()
    {
        // Without a display or the test extension the release would call through a null function
        // pointer.
        if (m_pointer.isValid())
            m_pointer.release();
    }

    void initTestCase()
    {
        // The events enter through the X server, so a Qt running on another platform plugin would
        // not receive them. Skipping here skips all the tests, whereas an X session without a
        // usable pointer fails them on the next check.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
        QVERIFY(m_pointer.isValid());
    }

    void dragTabOutThenDockTheWindowBack()
    {
        QWidget window;
        // Without a frame the window manager adds no title bar that would shift the contents.
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* central = new KaCentralWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(central);
        central->addMapDockWidget(KaDockManager::LeftDockWidgetArea, panel(QStringLiteral("A")), "a");
        central->addMapDockWidget(KaDockManager::RightDockWidgetArea, panel(QStringLiteral("B")), "b");
        window.setGeometry(0, 0, 800, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DockManager* manager = central->dockManager();
        DockWidget* a = manager->findDockWidget(QStringLiteral("a"));
        DockWidget* b = manager->findDockWidget(QStringLiteral("b"));

        // A vertical drag of the tab starts a preview with the container overlay.
        const QPoint tabCentre = globalCentre(b->tabWidget());
        // A press carries no position of its own and lands wherever the pointer is, so the move
        // has to come first.
        m_pointer.moveTo(tabCentre);
        m_pointer.press();
        glide(tabCentre, tabCentre + QPoint(0, 80));
        QTRY_VERIFY(visiblePreview());
        QTRY_VERIFY(manager->containerOverlay()->isVisible());
        // The cast is needed because QCOMPARE wants both sides to have the same type.
        QCOMPARE(manager->containerOverlay()->targetWidget(), static_cast<QWidget*>(manager));

        // Outside every container the overlays go; the release makes a window.
        glide(tabCentre + QPoint(0, 80), QPoint(1000, 700));
        // The window covers 800 by 500 from the origin, so (1000, 700) lies outside it on both
        // axes. The button is still down here, so the overlay must vanish from the motion alone.
        QTRY_VERIFY(!manager->containerOverlay()->isVisible());
        m_pointer.release();
        QTRY_VERIFY(b->isFloating());
        QTRY_VERIFY(!visiblePreview());
        // Fetched only after b reports that it floats, since the window comes into being through
        // the release.
        FloatingDockContainer* floating = b->floatingDockContainer();
        QTRY_VERIFY(floating->isVisible());
        QCOMPARE(floating->windowTitle(), QStringLiteral("B"));
        QCOMPARE(manager->floatingWidgets().count(), 1);
        // Taking B out must leave A docked and showing.
        QVERIFY(a->dockAreaWidget()->isVisible());

        // Dragging the window by its title bar over A shows both overlays.
        QWidget* title = floating->windowBar()->titleLabel();
        const QPoint grab = globalCentre(title);
        m_pointer.moveTo(grab);
        m_pointer.press();
        const QPoint overA = globalCentre(a->dockAreaWidget());
        glide(grab, overA, 10);
        // The drag state is checked while the button is held, which proves that the window itself
        // is being moved this time and not a preview.
        QTRY_COMPARE(floating->dragState(), DragFloatingWidget);
        QTRY_VERIFY(manager->dockAreaOverlay()->isVisible());
        QCOMPARE(manager->dockAreaOverlay()->targetWidget(), static_cast<QWidget*>(a->dockAreaWidget()));
        QVERIFY(manager->containerOverlay()->isVisible());

        // With a single area below, only the container offers indicators: the
        // area cross shows none, the container cross its sides and centre.
        for (DockWidgetArea code : {LeftDockWidgetArea, RightDockWidgetArea, CenterDockWidgetArea}) {
            QVERIFY(!manager->dockAreaOverlay()->cross()->indicatorWidget(code)->isVisible());
            QVERIFY(manager->containerOverlay()->cross()->indicatorWidget(code)->isVisible());
        }
        // Release on the left indicator of the container cross: B docks left of A.
        QWidget* left = manager->containerOverlay()->cross()->indicatorWidget(LeftDockWidgetArea);
        // The indicator's position is read while the overlay is showing, and the button stays down
        // during the move. Waiting until the overlay reports the left area makes sure that the
        // release counts as a drop there.
        m_pointer.moveTo(globalCentre(left));
        QTRY_COMPARE(manager->containerOverlay()->dropAreaUnderCursor(), LeftDockWidgetArea);
        m_pointer.release();
        // From here on the test goes through b and the manager and leaves the floating pointer
        // alone, as its window should have dropped out of the manager's list.
        QTRY_VERIFY(!b->isInFloatingContainer());
        QCOMPARE(b->dockContainer(), static_cast<DockContainerWidget*>(manager));
        QTRY_COMPARE(manager->floatingWidgets().count(), 0);
        QVERIFY(!manager->dockAreaOverlay()->isVisible());
        QVERIFY(!manager->containerOverlay()->isVisible());
        // Index 0 of a horizontal splitter is the left side, so B before A confirms the drop on
        // the left indicator. A count of 2 also shows that no empty pane stayed behind from the
        // place B had before.
        DockSplitter* root = manager->rootSplitter();
        QCOMPARE(root->orientation(), Qt::Horizontal);
        QCOMPARE(root->count(), 2);
        QCOMPARE(root->widget(0), static_cast<QWidget*>(b->dockAreaWidget()));
        QCOMPARE(root->widget(1), static_cast<QWidget*>(a->dockAreaWidget()));
        QVERIFY(b->isVisible());
    }

    void escapeLeavesTheWindowFloating()
    {
        QWidget window;
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* central = new KaCentralWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(central);
        central->addMapDockWidget(KaDockManager::LeftDockWidgetArea, panel(QStringLiteral("A")), "a");
        central->addMapDockWidget(KaDockManager::RightDockWidgetArea, panel(QStringLiteral("B")), "b");
        window.setGeometry(0, 0, 800, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DockManager* manager = central->dockManager();
        DockWidget* a = manager->findDockWidget(QStringLiteral("a"));
        DockWidget* b = manager->findDockWidget(QStringLiteral("b"));

        // Floats B directly from its dock area, without the tab drag, because this test is only
        // about cancelling a window drag.
        auto* floating = new FloatingDockContainer(b->dockAreaWidget());
        // Starting at x = 850 keeps the window clear of the main window, whose right edge is at
        // 800.
        floating->setGeometry(850, 100, 300, 200);
        floating->show();
        QVERIFY(QTest::qWaitForWindowExposed(floating));
        const QPoint grab = globalCentre(floating->windowBar()->titleLabel());
        m_pointer.moveTo(grab);
        m_pointer.press();
        glide(grab, globalCentre(a->dockAreaWidget()), 10);
        QTRY_VERIFY(manager->containerOverlay()->isVisible());
        // Taken in the middle of the drag, after the window has followed the pointer. The later
        // comparison therefore demands that Escape leaves it where it was dragged, not that it
        // returns to its starting place.
        const QPoint where = floating->pos();
        m_pointer.pressEscape();
        QTRY_VERIFY(!manager->containerOverlay()->isVisible());
        QVERIFY(!manager->dockAreaOverlay()->isVisible());
        QCOMPARE(floating->dragState(), DragInactive);
        // The pointer is still over A, so this release would be a drop if the drag were still
        // active. B has to stay floating and the window must not move.
        m_pointer.release();
        QVERIFY(b->isFloating());
        QCOMPARE(floating->pos(), where);
        QVERIFY(floating->isVisible());
    }

    void edgesResizeTheWindow()
    {
        QWidget window;
        auto* central = new KaCentralWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(central);
        central->addMapDockWidget(KaDockManager::LeftDockWidgetArea, panel(QStringLiteral("A")), "a");
        central->addMapDockWidget(KaDockManager::RightDockWidgetArea, panel(QStringLiteral("B")), "b");
        window.setGeometry(0, 0, 600, 400);
        window.show();
        DockWidget* b = central->dockManager()->findDockWidget(QStringLiteral("b"));
        // Built from the dock widget here, where the Escape test passes a whole dock area.
        auto* floating = new FloatingDockContainer(b);
        floating->setGeometry(700, 100, 300, 200);
        floating->show();
        QVERIFY(QTest::qWaitForWindowExposed(floating));
        // Read back after the window is exposed, so the later checks compare with the geometry it
        // really got rather than the one requested.
        const QRect before = floating->geometry();
        // Two pixels inside the bottom right corner, (298, 198) in a 300 by 200 window, so that
        // the press grabs the resize edge and still hits the window.
        const QPoint corner = floating->mapToGlobal(QPoint(floating->width() - 2, floating->height() - 2));
        m_pointer.moveTo(corner);
        m_pointer.press();
        glide(corner, corner + QPoint(80, 60));
        m_pointer.release();
        // Moving the corner by (80, 60) must add just that to the size, so 300 by 200 becomes 380
        // by 260. The top left corner has to stay put, or the window would have been moved instead
        // of resized.
        QTRY_COMPARE(floating->geometry().size(), before.size() + QSize(80, 60));
        QCOMPARE(floating->pos(), before.topLeft());
        QCOMPARE(floating->dragState(), DragInactive);
        QVERIFY(!central->dockManager()->containerOverlay()->isVisible());
    }

    // The look of the main window: three docked panels, a tabbed pair at the
    // bottom and one floating window. Written as PNG when asked for.
    void mainWindowPicture()
    {
        KaMainWindow window;
        window.setWindowTitle(QStringLiteral("Kalmora 5"));
        auto* central = new KaCentralWidget;
        window.setCentralWidget(central);
        auto* map = panel(QStringLiteral("Map view"));
        map->setStyleSheet(QStringLiteral("background: #dfe9d8;"));
        central->addMapDockWidget(KaDockManager::CenterDockWidgetArea, map, QStringLiteral("map1"));

        auto* tree = new QTreeWidget;
        tree->setWindowTitle(QStringLiteral("Layers"));
        tree->setHeaderHidden(true);
        auto* folder = new QTreeWidgetItem(tree, {QStringLiteral("Roads")});
        new QTreeWidgetItem(folder, {QStringLiteral("Highways")});
        new QTreeWidgetItem(tree, {QStringLiteral("Rivers")});
        tree->expandAll();
        auto* history = new QListWidget;
        history->setWindowTitle(QStringLiteral("Undo history"));
        history->addItems({QStringLiteral("created Feature"), QStringLiteral("moved Vertex")});
        auto* attributes = new QTableWidget(4, 3);
        attributes->setWindowTitle(QStringLiteral("Attributes"));
        auto* messages = panel(QStringLiteral("Messages"));
        auto* measure = panel(QStringLiteral("Distance: 1.25 km"));
        // Replaces the title set by panel(), which would otherwise be the measured distance.
        measure->setWindowTitle(QStringLiteral("Measure"));

        window.addDockWidget(KaDockManager::LeftDockWidgetArea, tree, QStringLiteral("tree"));
        window.addDockWidget(KaDockManager::RightDockWidgetArea, history, QStringLiteral("undo"));
        window.addDockWidget(KaDockManager::BottomDockWidgetArea, attributes, QStringLiteral("attributes"));
        // Goes to the same area as the attributes table; the test later expects both to share one
        // dock area with its tab bar showing.
        window.addDockWidget(KaDockManager::BottomDockWidgetArea, messages, QStringLiteral("messages"));
        // Docked on the right first and taken out into a floating window once the main window is
        // up.
        window.addDockWidget(KaDockManager::RightDockWidgetArea, measure, QStringLiteral("measure"));
        window.setGeometry(0, 0, 1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        DockWidget* measureDock = window.dockWidgetOf(measure);
        auto* floating = new FloatingDockContainer(measureDock);
        // Lies within the 1000 by 700 main window, so the picture shows it floating on top.
        floating->setGeometry(540, 180, 300, 180);
        floating->show();
        QVERIFY(QTest::qWaitForWindowExposed(floating));
        QVERIFY(measureDock->isFloating());
        DockAreaWidget* bottom = window.dockWidgetOf(attributes)->dockAreaWidget();
        QCOMPARE(bottom, window.dockWidgetOf(messages)->dockAreaWidget());
        QVERIFY(bottom->bottomTabWidget()->isVisible());
        QVERIFY(window.dockWidgetOf(tree)->isVisible());
        QVERIFY(window.dockWidgetOf(history)->isVisible());

        // With the variable unset or empty the test ends here and passes on the layout checks
        // above alone.
        const QString folderPath = QString::fromLocal8Bit(qgetenv("KA_DOCK_SCREENSHOT_DIR"));
        if (folderPath.isEmpty())
            return;
        QDir().mkpath(folderPath);
        // Gives the windows time to finish painting, because the grab copies whatever is on the
        // screen at that moment.
        QTest::qWait(200);
        // Window id 0 grabs the screen and not a single window, which is how the separate floating
        // window gets into the picture. The 1100 by 720 region leaves a margin around the main
        // window.
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1100, 720);
        QVERIFY(shot.save(QDir(folderPath).filePath(QStringLiteral("docking-main-window.png"))));
    }
};

// The macro creates the QApplication before the test object, so m_pointer opens its display
// connection after Qt has set up its own.
QTEST_MAIN(TestDockFloatingX11)
#include "tst_dock_floating_x11.moc"
