#include "KaAttributesTestSeam.h"
#include "KaProgressManagerBar.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QRunnable>
#include <QStatusBar>
#include <QSignalSpy>
#include <QTimer>
#include <QThreadPool>
#include <QTest>

#include <atomic>
#include <thread>

class TestProgressManagerBar : public QObject
{
    Q_OBJECT

    KaProgressManagerBar* bar = nullptr;

    QProgressBar* progress() const { return bar->findChild<QProgressBar*>(); }
    // Runs the queued display steps.
    static void turn() { QCoreApplication::processEvents(); }
    // What the rotation timer's timeout does.
    void timeout()
    {
        KaAttributesTestSeam::showNextProgressTask(bar);
        turn();
    }

private slots:
    void init()
    {
        // A fresh bar for every test: the singleton is deleted between them.
        KaAttributesTestSeam::deleteProgressBar();
        bar = KaProgressManagerBar::instance();
    }
    void cleanupTestCase() { KaAttributesTestSeam::deleteProgressBar(); }

    void firstTaskShowsOnTheNextTurn()
    {
        QVERIFY(bar->isHidden());
        bar->addTask(1, "Import", 1000);
        QVERIFY(bar->isHidden());
        bar->updateTaskProgress(1, 250);
        turn();
        QVERIFY(!bar->isHidden());
        QVERIFY(!progress()->isHidden());
        QCOMPARE(progress()->maximum(), 1000);
        QCOMPARE(progress()->value(), 250);
        QCOMPARE(progress()->toolTip(), QStringLiteral("Import"));
        QCOMPARE(progress()->format(), QStringLiteral("%p%"));
        QCOMPARE(bar->maximumHeight(), 20);
        QCOMPARE(bar->maximumWidth(), 120);
    }

    // Refused calls change nothing and are not told to listeners.
    void refusedTasks()
    {
        QSignalSpy added(bar, &KaProgressManagerBar::sigTaskAdded);
        QSignalSpy moved(bar, &KaProgressManagerBar::sigTaskProgress);
        QSignalSpy finished(bar, &KaProgressManagerBar::sigTaskFinished);
        bar->addTask(-1, "x");
        bar->addTask(2, "");
        bar->addTask(3, "A");
        KaProgressManagerBar::ST_KA_TASK_INFO again;
        again.nTaskId = 3;
        again.strTaskName = "B";
        bar->addTask(again);
        QCOMPARE(KaAttributesTestSeam::progressTasks(bar).size(), 1);
        QCOMPARE(KaAttributesTestSeam::progressTasks(bar).at(0).strTaskName, QStringLiteral("A"));
        bar->updateTaskProgress(99, 5);
        bar->finishTask(99);
        bar->removeTask(99);
        QCOMPARE(KaAttributesTestSeam::progressTasks(bar).size(), 1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first(), (QVariantList{3, 100}));
        QCOMPARE(moved.count(), 0);
        QCOMPARE(finished.count(), 0);
        bar->updateTaskProgress(3, 40);
        bar->finishTask(3, false);
        QCOMPARE(moved.first(), (QVariantList{3, 40}));
        QCOMPARE(finished.first(), (QVariantList{3, false}));
    }

    void singleTaskIsShownAgainWithItsValue()
    {
        bar->addTask(1, "A");
        turn();
        QCOMPARE(progress()->value(), 0);
        bar->updateTaskProgress(1, 40);
        timeout();
        QCOMPARE(progress()->value(), 40);
        QCOMPARE(KaAttributesTestSeam::progressCursor(bar), 0);
        QCOMPARE(KaAttributesTestSeam::progressTimer(bar)->interval(), 2000);
    }

    void twoTasksAlternate()
    {
        bar->addTask(1, "A");
        bar->addTask(2, "B");
        // Both queued steps run: the first shows B, the second A.
        QCoreApplication::sendPostedEvents(bar, QEvent::MetaCall);
        QCOMPARE(progress()->toolTip(), QStringLiteral("A"));
        timeout();
        QCOMPARE(progress()->toolTip(), QStringLiteral("B"));
        timeout();
        QCOMPARE(progress()->toolTip(), QStringLiteral("A"));
    }

    void finishedTaskShowsItsResult_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("value");
        QTest::newRow("completed") << true << QString() << "Export Completed" << 100;
        QTest::newRow("failed") << false << QString() << "Export Failed" << 30;
        QTest::newRow("message") << true << "写好了"
                                 << "写好了" << 100;
    }
    void finishedTaskShowsItsResult()
    {
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(int, value);
        bar->addTask(7, "Export");
        turn();
        bar->updateTaskProgress(7, 30);
        bar->finishTask(7, success, message);
        turn();
        QCOMPARE(progress()->format(), shown);
        QCOMPARE(progress()->toolTip(), shown);
        QCOMPARE(progress()->value(), value);
        QCOMPARE(KaAttributesTestSeam::progressTimer(bar)->interval(), 2000);
        QVERIFY(KaAttributesTestSeam::progressTasks(bar).isEmpty());
        // A second finish of the same task changes nothing.
        bar->finishTask(7, !success);
        turn();
        QCOMPARE(progress()->format(), shown);
        // The last task gone: the widget hides at the next timeout.
        QVERIFY(!bar->isHidden());
        timeout();
        QVERIFY(bar->isHidden());
        QCOMPARE(KaAttributesTestSeam::progressCursor(bar), -1);
        QVERIFY(!KaAttributesTestSeam::progressTimer(bar)->isActive());
    }

    // A finished task's text is shown whole in a status bar (it names what a
    // task left out) where the room its other widgets leave allows, elided to
    // that room where it does not, never over them; the whole text is the
    // tool tip. Running tasks take 120 px again.
    void finishedTextIsShownWhole_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("labelWidth"); // the status bar's permanent texts
        QTest::addColumn<bool>("whole");
        QTest::newRow("1600 px window") << 1600 << 400 << true;
        QTest::newRow("1024 px window") << 1024 << 400 << true;
        QTest::newRow("1024 px window, long texts") << 1024 << 700 << false;
        QTest::newRow("500 px window") << 500 << 300 << false;
    }
    void finishedTextIsShownWhole()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, labelWidth);
        QFETCH(bool, whole);
        QMainWindow window;
        window.statusBar()->addWidget(bar, 0);
        auto* label = new QLabel(QStringLiteral("Official Website"));
        label->setFixedWidth(labelWidth);
        window.statusBar()->addPermanentWidget(label, 0);
        window.resize(windowWidth, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString text = QStringLiteral("3 features imported; fields the layer lacks were left out: id, val");
        bar->addTask(8, "Import", 1000);
        turn();
        bar->addTask(9, "Export");
        bar->finishTask(8, true, text);
        turn();
        QCOMPARE(progress()->format(), text);
        QCOMPARE(progress()->toolTip(), text);
        QApplication::processEvents();
        const QString shown = progress()->text();
        const int needed = progress()->fontMetrics().horizontalAdvance(text);
        if (whole) {
            QVERIFY2(progress()->width() > needed, qPrintable(QString::number(progress()->width())));
            QCOMPARE(shown, text);
        } else {
            QVERIFY2(shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1)), qPrintable(shown));
        }
        QVERIFY2(progress()->fontMetrics().horizontalAdvance(shown) < progress()->width(),
                 qPrintable(QStringLiteral("%1 in %2 px").arg(shown).arg(progress()->width())));
        QVERIFY(bar->width() <= qMax(120, windowWidth * 2 / 3));
        // Never over the status bar's own texts.
        QVERIFY2(
            bar->geometry().right() < label->geometry().left(),
            qPrintable(
                QStringLiteral("bar to %1, texts from %2").arg(bar->geometry().right()).arg(label->geometry().left())));
        // The next running task at its own width.
        timeout();
        QApplication::processEvents();
        QCOMPARE(progress()->toolTip(), QStringLiteral("Export"));
        QCOMPARE(bar->maximumWidth(), 120);
        QVERIFY(bar->width() <= 120);
        window.statusBar()->removeWidget(bar);
        bar->setParent(nullptr);
    }

    void removingTheShownTaskMovesTheCursorBack()
    {
        bar->addTask(1, "A");
        turn();
        bar->addTask(2, "B");
        bar->addTask(3, "C");
        QCOMPARE(progress()->toolTip(), QStringLiteral("A"));
        QCOMPARE(KaAttributesTestSeam::progressCursor(bar), 0);
        bar->removeTask(1);
        QCOMPARE(KaAttributesTestSeam::progressCursor(bar), -1);
        timeout();
        QCOMPARE(progress()->toolTip(), QStringLiteral("C"));
    }

    void removingTheLastTaskHidesAtTheNextTimeout()
    {
        bar->addTask(1, "A");
        turn();
        bar->removeTask(1);
        QVERIFY(!bar->isHidden());
        timeout();
        QVERIFY(bar->isHidden());
    }

    // A task added from another thread while the last step, which found no
    // task left, is on its way to hiding the bar: it is shown all the same.
    void taskAddedWhileTheBarHidesIsShown()
    {
        bar->addTask(1, "A");
        turn();
        bar->removeTask(1);
        bool added = false;
        KaAttributesTestSeam::setPauseBeforeHidingProgress([this, &added] {
            if (added)
                return;
            std::thread worker([this] { bar->addTask(2, "B"); });
            worker.join();
            added = true;
        });
        timeout();
        KaAttributesTestSeam::setPauseBeforeHidingProgress(nullptr);
        QVERIFY(added);
        QTRY_VERIFY2_WITH_TIMEOUT(
            !bar->isHidden() && progress()->toolTip() == QLatin1String("B"),
            qPrintable(QStringLiteral("hidden %1, showing \"%2\"").arg(bar->isHidden()).arg(progress()->toolTip())),
            5000);
        QVERIFY(KaAttributesTestSeam::progressTimer(bar)->isActive());
    }

    // Tasks added, advanced and finished from pool threads, as the export's handlers
    // do: every task ends and the bar comes back to idle.
    void workerThreadsReport()
    {
        bar->setFinishShowTime(1);
        bar->setRotationInterval(1);
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        std::atomic<int> done{0};
        for (int t = 0; t < 16; ++t) {
            pool.start(QRunnable::create([this, t, &done]() {
                bar->addTask(100 + t, QStringLiteral("task %1").arg(t));
                for (int p = 0; p <= 100; p += 5)
                    bar->updateTaskProgress(100 + t, p);
                bar->finishTask(100 + t, t % 2 == 0);
                ++done;
            }));
        }
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 16, 10000);
        pool.waitForDone();
        // Hidden alone is not idle: the bar may have hidden between two tasks,
        // with the last one's finish still queued for it.
        QTRY_VERIFY_WITH_TIMEOUT(KaAttributesTestSeam::progressTasks(bar).isEmpty() && bar->isHidden(), 10000);
    }
};

QTEST_MAIN(TestProgressManagerBar)
#include "tst_attributes_progress.moc"
