/*
 * Checks that a docking layout can be built, saved as XML, restored, or refused without harm to
 * the current layout. Small text helpers write the expected XML, and a fixture turns short step
 * strings into a real layout, whose saved state is normalized and compared with that text. The
 * same helpers also produce damaged or very deep documents for the refusal tests. Later tests
 * cover version numbers, rollback, the central widget, floating windows and named perspectives.
 * The set-up slot has to run first, because the config path and the directory for the written
 * layout come from it.
 */
#include "DockAreaWidget.h"
#include "DockManager.h"
#include "DockSplitter.h"
#include "DockWidget.h"
#include "FloatingDockContainer.h"
#include "KaCentralWidget.h"
#include "KaConfigIni.h"
#include "KaTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QRegularExpressionMatchIterator>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace kadock;

namespace
{
// Sizes depend on fonts and geometry; the documents compare their count only.
QString normalized(const QByteArray& state)
{
    QString text = QString::fromUtf8(state);
    // The pattern stops at the next tag, so a match stays inside one Sizes element even when the
    // whole document is on one line.
    static const QRegularExpression sizes(QStringLiteral("<Sizes>([^<]*)</Sizes>"));
    QRegularExpressionMatchIterator it = sizes.globalMatch(text);
    QString result;
    int last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        // Saved sizes end with a space, so empty parts must be skipped: "431 463 " counts as 2,
        // not 3, and becomes "* * ".
        const int count = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts).count();
        result +=
            QStringLiteral("<Sizes>") + QString(QStringLiteral("* ")).repeated(count) + QStringLiteral("</Sizes>");
        last = match.capturedEnd();
    }
    // Copies what follows the last match, or the whole text when nothing matched. Trimming keeps
    // white space at either end of a saved state from counting as a difference.
    result += text.mid(last);
    return result.trimmed();
}

QString doc(const QString& body, const QString& rootExtra = QString(), int containers = 1)
{
    // The last call fills both of its markers in one pass, so a percent sequence inside rootExtra
    // is not mistaken for a marker.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><KaDockingLayout Version=\"1\" UserVersion=\"0\" "
                          "Containers=\"%1\"%2><Container Floating=\"0\">%3</Container></KaDockingLayout>")
        .arg(containers)
        .arg(rootExtra, body);
}

// When current is empty, names must hold at least one entry, because the first one becomes the
// current tab. area({"w1", "w3"}, "w3") gives an area with Tabs="2" and w3 in front; the tabs are
// written as open.
QString area(const QStringList& names, const QString& current = QString(), const QString& extra = QString())
{
    QString text = QStringLiteral("<Area Tabs=\"%1\" Current=\"%2\"%3>")
                       .arg(names.count())
                       .arg(current.isEmpty() ? names.first() : current, extra);
    for (const QString& name : names)
        text += QStringLiteral("<Widget Name=\"%1\" Closed=\"0\"/>").arg(name);
    return text + QStringLiteral("</Area>");
}

// depth splitters, each the only child of the one above, around one area.
QString nested(int depth, const QString& inner)
{
    QString text;
    // One level adds 66 characters, so 80 per level avoids repeated reallocation. This matters for
    // the deepest case, where 100000 levels give several million characters.
    text.reserve(depth * 80 + inner.size());
    // Directions alternate, beginning with "|" for the outermost level.
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("<Splitter Orientation=\"%1\" Count=\"1\">")
                    .arg(i % 2 ? QLatin1Char('-') : QLatin1Char('|'));
    text += inner;
    // Each level declares one child, so it carries exactly one size. The document is then
    // consistent in all but its depth.
    for (int i = 0; i < depth; ++i)
        text += QStringLiteral("<Sizes>100 </Sizes></Splitter>");
    return text;
}

// The children are finished XML fragments, given in display order. The sizes are placeholders in
// the form normalized() produces, "* * " for two children, so the result compares directly with a
// normalized state.
QString splitter(bool horizontal, const QStringList& children)
{
    return QStringLiteral("<Splitter Orientation=\"%1\" Count=\"%2\">%3<Sizes>%4</Sizes></Splitter>")
        .arg(horizontal ? QStringLiteral("|") : QStringLiteral("-"))
        .arg(children.count())
        .arg(children.join(QString()), QString(QStringLiteral("* ")).repeated(children.count()));
}

DockWidgetArea areaCode(QChar c)
{
    switch (c.toLatin1()) {
    case 'L':
        return LeftDockWidgetArea;
    case 'R':
        return RightDockWidgetArea;
    case 'T':
        return TopDockWidgetArea;
    case 'B':
        return BottomDockWidgetArea;
    // 'C' ends up here, and so does any unknown letter: a mistyped step becomes a centre insertion
    // instead of failing.
    default:
        return CenterDockWidgetArea;
    }
}

// One docking tree in a shown top-level widget, with named panels.
struct Fixture
{
    // Held by value, so leaving the scope of the fixture destroys the window and the widgets
    // parented below it.
    QWidget window;
    KaCentralWidget* central = nullptr;
    // Plain pointers in order of creation; the list does not own the panels.
    QList<DockWidget*> widgets;

    Fixture()
    {
        central = new KaCentralWidget(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(central);
        window.resize(900, 700);
        window.show();
    }
    DockManager* manager() const { return central->dockManager(); }

    DockWidget* make(const QString& name)
    {
        auto* w = new DockWidget(name);
        auto* label = new QLabel(name);
        // An explicit minimum overrides the label's own size hint, so the text of the name does
        // not set how far a panel can shrink.
        label->setMinimumSize(20, 20);
        w->setWidget(label);
        widgets.append(w);
        return w;
    }

    // Steps like "L" (left of the container) or "B@w1" (below the area of w1).
    void run(const QStringList& steps)
    {
        for (int i = 0; i < steps.count(); ++i) {
            const QString step = steps.at(i);
            // Names follow the position of the step, starting at w1. A second run on one fixture
            // would repeat them, while two fixtures share them, which is what lets a state saved
            // by one be restored by the other.
            DockWidget* w = make(QStringLiteral("w%1").arg(i + 1));
            DockAreaWidget* target = nullptr;
            // The panel after the "@" must have been placed by an earlier step, since the search
            // result is dereferenced at once.
            if (step.contains(QLatin1Char('@')))
                target = manager()->findDockWidget(step.section(QLatin1Char('@'), 1))->dockAreaWidget();
            manager()->addDockWidget(areaCode(step.at(0)), w, target);
        }
    }
};
}

class TestDockLayout : public QObject
{
    Q_OBJECT
    QString m_dir;

private slots:
    void initTestCase()
    {
        m_dir = KaTest::resetProgramDir();
        // Points the settings at the test directory, where the perspectives test later writes and
        // reads them.
        KaConfigIni::setConfigPath(m_dir + QStringLiteral("/config.ini"));
    }

    void insertionBuildsTheSplitterTree_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        const QString w1 = area({"w1"}), w2 = area({"w2"}), w3 = area({"w3"}), w4 = area({"w4"});
        QTest::newRow("left on empty") << QStringList{"L"} << doc(splitter(true, {w1}));
        QTest::newRow("top on empty is vertical") << QStringList{"T"} << doc(splitter(false, {w1}));
        // After "L" the root is horizontal but holds only w1, so "B" can turn it to vertical
        // without adding a level.
        QTest::newRow("left, bottom turns the lone root") << QStringList{"L", "B"} << doc(splitter(false, {w1, w2}));
        // Here the vertical root already holds w1 and w2 and cannot simply turn. It becomes the
        // first child of a new horizontal root, with w3 second.
        QTest::newRow("left, bottom, right wraps the root")
            << QStringList{"L", "B", "R"} << doc(splitter(true, {splitter(false, {w1, w2}), w3}));
        QTest::newRow("top of container goes first")
            << QStringList{"L", "R", "T"} << doc(splitter(false, {w3, splitter(true, {w1, w2})}));
        QTest::newRow("centre of container appends below") << QStringList{"L", "C"} << doc(splitter(false, {w1, w2}));
        // The direction already fits, so w3 takes the place of w2 in the same splitter and pushes
        // it right; no nested splitter appears.
        QTest::newRow("left of an area in the same orientation")
            << QStringList{"L", "R", "L@w2"} << doc(splitter(true, {w1, w3, w2}));
        QTest::newRow("right of an area") << QStringList{"L", "R", "R@w1"} << doc(splitter(true, {w1, w3, w2}));
        QTest::newRow("top of an area splits it")
            << QStringList{"L", "R", "T@w2"} << doc(splitter(true, {w1, splitter(false, {w3, w2})}));
        QTest::newRow("bottom of an area splits it")
            << QStringList{"L", "R", "B@w1"} << doc(splitter(true, {splitter(false, {w1, w3}), w2}));
        QTest::newRow("centre of an area adds a tab")
            << QStringList{"L", "R", "C@w1"} << doc(splitter(true, {area({"w1", "w3"}, "w3"), w2}));
        // "L", "R" give w1 | w2. "B@w2" replaces w2 with a vertical pair w2, w3, and "R@w3"
        // replaces w3 inside that pair with a horizontal pair w3, w4.
        QTest::newRow("nested and back") << QStringList{"L", "R", "B@w2", "R@w3"}
                                         << doc(splitter(true, {w1, splitter(false, {w2, splitter(true, {w3, w4})})}));
    }

    void insertionBuildsTheSplitterTree()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        Fixture f;
        f.run(steps);
        const QByteArray state = f.manager()->saveState();
        QCOMPARE(normalized(state), expected);

        const QString file = QDir(m_dir).filePath(QStringLiteral("layout.xml"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(state);
        // Closing flushes the buffered bytes, so the external process sees the complete file.
        out.close();
        // Needs xmllint on the search path: execute() returns a negative value when the program
        // cannot be started, which fails the test just as malformed XML does.
        QCOMPARE(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}), 0);

        // Saving twice gives the same bytes, and a restore rebuilds the same tree.
        QCOMPARE(f.manager()->saveState(), state);
        QVERIFY(f.manager()->restoreState(state));
        QCOMPARE(normalized(f.manager()->saveState()), expected);
        for (DockWidget* w : f.widgets)
            QVERIFY2(!w->isClosed() && w->dockAreaWidget(), qPrintable(w->objectName()));
    }

    void restoreRebuildsIntoAnotherManager()
    {
        QByteArray state;
        {
            Fixture f;
            f.run({"L", "R", "B@w2", "C@w1"});
            // Closing w2 before saving puts a closed panel into the document, so the restore has
            // to carry over that flag as well as the tree.
            f.manager()->findDockWidget(QStringLiteral("w2"))->toggleView(false);
            state = f.manager()->saveState();
        }
        Fixture g;
        // The same four names in a different arrangement: the restore must move existing panels,
        // not just leave them where they are.
        g.run({"L", "L", "L", "L"});
        QVERIFY(g.manager()->restoreState(state));
        QCOMPARE(normalized(g.manager()->saveState()), normalized(state));
        QVERIFY(g.manager()->findDockWidget(QStringLiteral("w2"))->isClosed());
        QVERIFY(!g.manager()->findDockWidget(QStringLiteral("w2"))->toggleViewAction()->isChecked());
        // w4 was added last to the area of w1, so it was the current tab when the state was saved.
        QCOMPARE(g.manager()->findDockWidget(QStringLiteral("w4"))->dockAreaWidget()->currentDockWidget()->objectName(),
                 QStringLiteral("w4"));
    }

    void refusedDocumentsLeaveTheLayout_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("userVersion");
        // The valid base document. Most rows break one detail of it with a text replacement, so
        // the searched text must match what the helpers write, placeholder sizes included.
        const QString good = splitter(true, {area({"w1"}), area({"w2"})});
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("wrong root") << QStringLiteral("<?xml version=\"1.0\"?><Layout Version=\"1\"/>") << 0;
        QTest::newRow("version 2") << doc(good).replace("Version=\"1\" User", "Version=\"2\" User") << 0;
        // The document says 3 and the caller asks for 4; the other rows use 0 on both sides, so
        // their refusal has another cause.
        QTest::newRow("other user version") << doc(good).replace("UserVersion=\"0\"", "UserVersion=\"3\"") << 4;
        // Leaves one size for a splitter that declares two children.
        QTest::newRow("sizes differ from count")
            << doc(good).replace("<Sizes>* * </Sizes>", "<Sizes>100 </Sizes>") << 0;
        QTest::newRow("widget without name") << doc(good).replace("<Widget Name=\"w2\"", "<Widget Name=\"\"") << 0;
        QTest::newRow("closed not a number")
            << doc(good).replace("Name=\"w2\" Closed=\"0\"", "Name=\"w2\" Closed=\"x\"") << 0;
        QTest::newRow("bad orientation") << doc(good).replace("Orientation=\"|\"", "Orientation=\"/\"") << 0;
        QTest::newRow("floating without geometry")
            << doc(good).replace("<Container Floating=\"0\">", "<Container Floating=\"1\">") << 0;
        // Refused before recursing: neither minutes of work nor a stack overflow.
        QTest::newRow("nested one too deep")
            << doc(nested(DockContainerWidget::kMaxSplitterDepth + 1, area({"w1"}))) << 0;
        QTest::newRow("nested 1500") << doc(nested(1500, area({"w1"}))) << 0;
        QTest::newRow("nested 100000") << doc(nested(100000, area({"w1"}))) << 0;
    }

    void nestingUpToTheBoundRestores()
    {
        Fixture f;
        f.run({"L", "R"});
        const QString inner = splitter(true, {area({"w1"}), area({"w2"})});
        // The inner splitter is a level of its own, so one fewer is wrapped around it and the
        // total is exactly the bound. One more splitter is the refused case above.
        QVERIFY(f.manager()->restoreState(doc(nested(DockContainerWidget::kMaxSplitterDepth - 1, inner)).toUtf8()));
        QVERIFY(f.manager()->findDockWidget(QStringLiteral("w1"))->dockAreaWidget());
        QVERIFY(!f.manager()->findDockWidget(QStringLiteral("w1"))->isClosed());
    }

    void containersOutlivingTheManagerDoNotCallIt()
    {
        // A container that is a child of the manager is destroyed after the
        // manager's own destructor has run: it must not call back into it.
        auto* window = new QWidget;
        auto* central = new KaCentralWidget(window);
        DockManager* manager = central->dockManager();
        auto* child = new DockContainerWidget(manager, manager);
        // Constructing the container is enough to register it with the manager; without that, the
        // test would not exercise the destruction path.
        QVERIFY(manager->dockContainers().contains(child));
        QPointer<DockContainerWidget> watch(child);
        delete window;
        // The guarded pointer clears itself when its object dies, which shows that the container
        // went down with the window.
        QVERIFY(!watch);
    }

    void refusedDocumentsLeaveTheLayout()
    {
        QFETCH(QString, document);
        QFETCH(int, userVersion);
        Fixture f;
        // Three panels in a tree unlike any of the documents, so a partly applied one would show
        // in the comparison.
        f.run({"L", "B", "R"});
        const QByteArray before = f.manager()->saveState();
        // Turns the placeholder sizes into numbers, so that the defect named by the row is the one
        // left in the document.
        QByteArray bytes = document.toUtf8().replace("* * ", "100 100 ");
        QVERIFY(!f.manager()->restoreState(bytes, userVersion));
        // Compares the raw bytes, sizes included: a refused document must not even cause a
        // rebuild.
        QCOMPARE(f.manager()->saveState(), before);
    }

    void userVersionAndFileVersion()
    {
        Fixture f;
        f.run({"L", "R"});
        const QByteArray v3 = f.manager()->saveState(3);
        QVERIFY(!f.manager()->restoreState(v3, 4));
        QVERIFY(f.manager()->restoreState(v3, 3));
        // With the attribute gone there is nothing to compare, so the document is accepted for any
        // requested version, here 7.
        QByteArray noVersion = v3;
        noVersion.replace(" UserVersion=\"3\"", "");
        QVERIFY(f.manager()->restoreState(noVersion, 7));

        // Version 0 documents use the orientation characters the other way round.
        QByteArray v0 = f.manager()->saveState();
        v0.replace("Version=\"1\" User", "Version=\"0\" User");
        QVERIFY(f.manager()->restoreState(v0));
        // "L", "R" saved a horizontal root as "|". Relabelled as version 0, the same character
        // means vertical.
        QCOMPARE(f.manager()->rootSplitter()->orientation(), Qt::Vertical);
    }

    void unknownWidgetsDisappear()
    {
        Fixture f;
        f.run({"L", "R", "B@w2"});
        QByteArray state = f.manager()->saveState();
        // Both attributes have to change, or the area would still name w3 as its current tab.
        state.replace("Name=\"w3\"", "Name=\"gone\"").replace("Current=\"w3\"", "Current=\"gone\"");
        QVERIFY(f.manager()->restoreState(state));
        DockWidget* w3 = f.manager()->findDockWidget(QStringLiteral("w3"));
        QVERIFY(w3->isClosed());
        QVERIFY(!w3->dockAreaWidget());
        // The area that held only the unknown panel is dropped, but its splitter stays, now with
        // w2 as a single child.
        const QString expected = doc(splitter(true, {area({"w1"}), splitter(false, {area({"w2"})})}));
        QCOMPARE(normalized(f.manager()->saveState()), expected);
    }

    void failedBuildRestoresThePreviousLayout()
    {
        // Passes the check (a floating container with geometry), but the main
        // container cannot be made floating while it is built.
        Fixture f;
        f.run({"L", "B", "R@w2"});
        const QByteArray before = f.manager()->saveState();
        QByteArray bad = before;
        bad.replace("<Container Floating=\"0\">", "<Container Floating=\"1\"><Geometry>01 d9 d0 cb</Geometry>");
        // With w1 renamed, the document no longer mentions it, so w1 can only be back in place if
        // the earlier layout was really rebuilt.
        bad.replace("Name=\"w1\"", "Name=\"w9\"");
        QVERIFY(!f.manager()->restoreState(bad));
        // The rollback builds the tree anew, so only the structure is compared and not the pixel
        // sizes.
        QCOMPARE(normalized(f.manager()->saveState()), normalized(before));
        // isVisibleTo() asks whether a panel would show along with the window, which catches one
        // that was put back but left hidden. Each panel has an area to itself, so none is behind
        // another tab.
        for (DockWidget* w : f.widgets)
            QVERIFY2(!w->isClosed() && w->dockAreaWidget() && w->isVisibleTo(&f.window), qPrintable(w->objectName()));
    }

    void centralWidgetMismatchIsRefused()
    {
        QByteArray withoutCentral;
        {
            Fixture f;
            f.run({"L"});
            withoutCentral = f.manager()->saveState();
        }
        QWidget host;
        // Declared after its parent, so it is destroyed first and detaches itself before the host
        // deletes its children.
        DockManager manager(&host);
        auto* centre = new DockWidget(QStringLiteral("centre"));
        centre->setWidget(new QLabel(QStringLiteral("map")));
        QVERIFY(manager.setCentralWidget(centre));
        // Has to precede the call that warns. It also makes the warning mandatory, since the test
        // fails if the message never arrives.
        QTest::ignoreMessage(QtWarningMsg,
                             "Dock manager has central widget but saved state does not have central widget.");
        QVERIFY(!manager.restoreState(withoutCentral));
        QByteArray renamed = manager.saveState();
        renamed.replace("CentralWidget=\"centre\"", "CentralWidget=\"other\"");
        QTest::ignoreMessage(QtWarningMsg,
                             "Object name of central widget does not match name of central widget in saved state.");
        QVERIFY(!manager.restoreState(renamed));

        auto* second = new DockWidget(QStringLiteral("second"));
        QTest::ignoreMessage(QtWarningMsg,
                             "Setting a central widget not possible because there is already a central widget.");
        QVERIFY(!manager.setCentralWidget(second));
        // The refused panel was not taken into the layout, so the test deletes it itself.
        delete second;
    }

    void floatingContainersFollowTheDocument()
    {
        Fixture f;
        f.run({"L", "R", "B"});
        DockWidget* w2 = f.manager()->findDockWidget(QStringLiteral("w2"));
        DockWidget* w3 = f.manager()->findDockWidget(QStringLiteral("w3"));
        auto* first = new FloatingDockContainer(w2);
        first->show();
        auto* second = new FloatingDockContainer(w3);
        second->show();
        const QByteArray twoFloating = f.manager()->saveState();
        // The main container counts too: one main plus two floating makes three.
        QVERIFY(twoFloating.contains("Containers=\"3\""));
        QCOMPARE(twoFloating.count("<Container Floating=\"1\"><Geometry>"), 2);

        // Restoring a layout without floating windows removes them...
        QByteArray none;
        {
            Fixture g;
            g.run({"L", "R", "B"});
            none = g.manager()->saveState();
        }
        QVERIFY(f.manager()->restoreState(none));
        // Removal may finish only after events have been processed, so this polls instead of
        // comparing once.
        QTRY_COMPARE(f.manager()->floatingWidgets().count(), 0);
        QVERIFY(w2->dockAreaWidget() && !w2->isInFloatingContainer());
        // ...and one with two creates them again.
        QVERIFY(f.manager()->restoreState(twoFloating));
        // Creation, unlike removal, is complete when restoreState() returns, so a plain comparison
        // is enough. The same w2 and w3 objects are used throughout, because a restore moves
        // panels and does not replace them.
        QCOMPARE(f.manager()->floatingWidgets().count(), 2);
        QVERIFY(w2->isInFloatingContainer());
        QVERIFY(w3->isInFloatingContainer());
        QCOMPARE(f.manager()->saveState().count("<Container Floating=\"1\">"), 2);
    }

    void perspectivesGoToTheSettingsFile()
    {
        Fixture f;
        f.run({"L", "R"});
        QSignalSpy changed(f.manager(), &DockManager::perspectiveListChanged);
        f.central->addPerspective(QStringLiteral("Wide"));
        // The two perspectives must differ in something visible: "Wide" has w2 open and "Alone"
        // has it closed, which is checked again after loading.
        f.manager()->findDockWidget(QStringLiteral("w2"))->toggleView(false);
        f.central->addPerspective(QStringLiteral("Alone"));
        QCOMPARE(changed.count(), 2);
        // The names come back sorted, not in the order they were added.
        QCOMPARE(f.central->perspectiveNames(), (QStringList{"Alone", "Wide"}));
        QVERIFY(f.central->savePerspectives());

        QSettings ini(KaConfigIni::configPath(), QSettings::IniFormat);
        // This is the QSettings array layout: a size entry and elements numbered from 1, here in
        // sorted order.
        QCOMPARE(ini.value(QStringLiteral("Perspectives/size")).toInt(), 2);
        QCOMPARE(ini.value(QStringLiteral("Perspectives/1/Name")).toString(), QStringLiteral("Alone"));
        QCOMPARE(ini.value(QStringLiteral("Perspectives/2/Name")).toString(), QStringLiteral("Wide"));
        QVERIFY(ini.value(QStringLiteral("Perspectives/2/State")).toByteArray().startsWith("<?xml"));

        // A fresh manager with the same panel names, so its perspectives can come only from the
        // file.
        Fixture g;
        g.run({"L", "R"});
        QSignalSpy loaded(g.manager(), &DockManager::perspectiveListLoaded);
        QVERIFY(g.central->loadPerspectives());
        // One signal covers the whole list, not one for each perspective.
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(g.central->perspectiveNames(), (QStringList{"Alone", "Wide"}));
        QSignalSpy opened(g.manager(), &DockManager::perspectiveOpened);
        g.central->openPerspective(QStringLiteral("Alone"));
        QCOMPARE(opened.count(), 1);
        QVERIFY(g.manager()->findDockWidget(QStringLiteral("w2"))->isClosed());
        g.central->openPerspective(QStringLiteral("Wide"));
        QVERIFY(!g.manager()->findDockWidget(QStringLiteral("w2"))->isClosed());

        QSignalSpy removed(g.manager(), &DockManager::perspectivesRemoved);
        g.central->removePerspectives({QStringLiteral("none"), QStringLiteral("other")});
        // Removing names that do not exist changes nothing and therefore emits nothing.
        QCOMPARE(removed.count(), 0);
        g.central->removePerspective(QStringLiteral("Wide"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(g.central->perspectiveNames(), QStringList{"Alone"});
    }
};

// The test class is declared in this source file, so the moc output has to be included here, after
// the declaration.
QTEST_MAIN(TestDockLayout)
#include "tst_dock_layout.moc"
