/*
 * Runs the same checks on a KaWidget and a KaDialog, with a bool column choosing the kind, so a
 * difference between the two shows up as one failing data row. Each test builds both windows but
 * drives only the chosen one. It uses a QWidget pointer where the base class will do, and the
 * concrete object where a call has to reach the class's own member. The second test reads the
 * names, spacing, margins and button states it expects from its data columns, then swaps the
 * central widget out and removes it.
 */
#include "KaDialog.h"
#include "KaFramelessAgent.h"
#include "KaTitleBar.h"
#include "KaWidget.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QTest>

// The frameless widget and the frameless dialog share one implementation;
// these tests hold both to the same behaviour, and their titled forms to
// their own layouts.
class TestWindowFrameless : public QObject
{
    Q_OBJECT
private slots:
    void bothKindsBehaveAlike_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("widget") << false;
        QTest::newRow("dialog") << true;
    }

    void bothKindsBehaveAlike()
    {
        QFETCH(bool, dialog);
        KaWidget widget;
        KaDialog box;
        // Both arms of the conditional need one type, and KaDialog* and KaWidget* do not convert
        // to each other, hence the casts to QWidget*.
        QWidget* window = dialog ? static_cast<QWidget*>(&box) : static_cast<QWidget*>(&widget);
        KaFramelessAgent* agent = dialog ? box.framelessAgent() : widget.framelessAgent();
        KaTitleBar* title = dialog ? box.titleBar() : widget.titleBar();

        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::Window));
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QCOMPARE(agent->titleBar(), static_cast<QWidget*>(title));
        // A size of 2 together with the two checks below means the list holds the icon label and
        // the title label and nothing else.
        QCOMPARE(agent->ignoreWidgets().size(), 2);
        QVERIFY(agent->ignoreWidgets().contains(title->iconLabel()));
        QVERIFY(agent->ignoreWidgets().contains(title->titleLabel()));

        // Both slots belong to the class itself, so connections by name reach them.
        const QMetaObject* meta = window->metaObject()->superClass();
        // The window's own meta-object is that of KaWidget or KaDialog, so the frameless class is
        // one step up.
        QCOMPARE(QString::fromLatin1(meta->className()),
                 QString::fromLatin1(dialog ? "KaFramelessDialog" : "KaFramelessWidget"));
        // indexOfSlot also searches the base classes, and QWidget has a showFullScreen() slot too.
        // An index of at least methodOffset() proves the class declares the slot itself; a missing
        // slot gives -1 and fails as well.
        QVERIFY(meta->indexOfSlot("showFullScreen()") >= meta->methodOffset());
        QVERIFY(meta->indexOfSlot("onTitleBarDestroyed()") >= meta->methodOffset());

        // These setters are not virtual in QWidget, so a call through window would bypass the
        // class under test. The dialog row takes the QMargins overload and the widget row the one
        // with four ints.
        if (dialog)
            box.setContentsMargins(QMargins(4, 5, 6, 7));
        else
            widget.setContentsMargins(4, 5, 6, 7);
        const QMargins margins = dialog ? box.contentsMargins() : widget.contentsMargins();
        QCOMPARE(margins, QMargins(4, 5, 6, 7));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (dialog)
            box.getContentsMargins(&left, &top, &right, &bottom);
        else
            widget.getContentsMargins(&left, &top, &right, &bottom);
        QCOMPARE(QMargins(left, top, right, bottom), QMargins(4, 5, 6, 7));
        // The qualified call asks QWidget directly, so the class's own contentsRect() has to agree
        // with the base result.
        QCOMPARE(dialog ? box.contentsRect() : widget.contentsRect(), window->QWidget::contentsRect());

        window->setWindowTitle(QStringLiteral("Alike"));
        QCOMPARE(title->titleLabel()->text(), QStringLiteral("Alike"));

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // x = 0 is the left edge, and y = 200 is far enough from the corners to give a plain left
        // hit. This is taken before resizing is switched off, as the contrast to the HitClient
        // below.
        QCOMPARE(agent->hitTest(QPoint(0, 200)), KaFramelessAgent::HitLeft);
        if (dialog) {
            box.setResizeableAreaWidth(0);
            box.setResizeable(false);
            QVERIFY(!box.isResizeable());
        } else {
            widget.setResizeableAreaWidth(0);
            widget.setResizeable(false);
            QVERIFY(!widget.isResizeable());
        }
        // The width of 0 set above reads back as 1.
        QCOMPARE(agent->resizeableAreaWidth(), 1);
        QCOMPARE(agent->hitTest(QPoint(0, 200)), KaFramelessAgent::HitClient);
        // Switching resizing off also takes the maximize hint from the window flags.
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        // The window keeps working once its title bar is gone.
        delete title;
        // The title bar was deleted directly, not through the window, so the agent must have
        // dropped its pointer by itself before the next hit test.
        QVERIFY(!agent->titleBar());
        QCOMPARE(agent->hitTest(QPoint(150, 10)), KaFramelessAgent::HitClient);
    }

    void titledFormsKeepTheirLayouts_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("titleName");
        QTest::addColumn<QString>("windowTitle");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("buttonsShown");
        QTest::newRow("widget") << false << "KaWidgetClass"
                                << "widget_Title"
                                << "KaWidget" << 6 << 11 << true;
        QTest::newRow("dialog") << true << "KaDialogClass"
                                << "widgetTitle"
                                << "KaDialog" << 0 << 0 << false;
    }

    void titledFormsKeepTheirLayouts()
    {
        QFETCH(bool, dialog);
        QFETCH(QString, objectName);
        QFETCH(QString, titleName);
        QFETCH(QString, windowTitle);
        QFETCH(int, spacing);
        QFETCH(int, margin);
        QFETCH(bool, buttonsShown);
        KaWidget widget;
        KaDialog box;
        QWidget* window = dialog ? static_cast<QWidget*>(&box) : static_cast<QWidget*>(&widget);
        KaTitleBar* title = dialog ? box.titleBar() : widget.titleBar();
        QWidget* central = dialog ? box.centralWidget() : widget.centralWidget();

        QCOMPARE(window->objectName(), objectName);
        QCOMPARE(window->size(), QSize(600, 400));
        QCOMPARE(window->windowTitle(), windowTitle);
        QCOMPARE(title->titleLabel()->text(), windowTitle);
        QCOMPARE(title->objectName(), titleName);
        QCOMPARE(central->objectName(), QStringLiteral("widget"));
        auto* layout = qobject_cast<QVBoxLayout*>(window->layout());
        // The cast gives null for any other kind of layout, and QVERIFY then leaves the test
        // before the pointer is used.
        QVERIFY(layout);
        QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout"));
        QCOMPARE(layout->spacing(), spacing);
        QCOMPARE(layout->contentsMargins(), QMargins(margin, margin, margin, margin));
        QCOMPARE(layout->indexOf(title), 0);
        QCOMPARE(layout->indexOf(central), 1);
        QCOMPARE(layout->stretch(1), 1);
        QCOMPARE(title->minEnable(), buttonsShown);
        QCOMPARE(title->maxEnable(), buttonsShown);

        auto* next = new QLabel(QStringLiteral("next"));
        if (dialog)
            box.setCentralWidget(next);
        else
            widget.setCentralWidget(next);
        QCOMPARE(dialog ? box.centralWidget() : widget.centralWidget(), static_cast<QWidget*>(next));
        QCOMPARE(layout->indexOf(next), 1);
        QCOMPARE(layout->stretch(1), 1);
        // The old central widget must still be alive here, just after the swap; QTRY_VERIFY then
        // runs the event loop until its deletion clears the guard.
        QPointer<QWidget> old(central);
        QTRY_VERIFY(!old);
        if (dialog)
            box.setCentralWidget(nullptr);
        else
            widget.setCentralWidget(nullptr);
        QVERIFY(!(dialog ? box.centralWidget() : widget.centralWidget()));
        // Only the title bar is left, so a null central widget leaves no empty slot behind in the
        // layout.
        QCOMPARE(layout->count(), 1);
    }
};

// The test class with Q_OBJECT lives in a .cpp file, so its moc output has to be included after
// the class.
QTEST_MAIN(TestWindowFrameless)
#include "tst_window_frameless.moc"
