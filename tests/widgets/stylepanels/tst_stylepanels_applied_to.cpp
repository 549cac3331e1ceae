// Copying one feature's symbol and label to its siblings or to every feature
// of its geometry type on a native mixed layer with nested folders, read back
// with the sqlite3 tool: one undo entry, undo gives every group its former
// style and label ids, redo again.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFolder.h"
#include "KaFormatPainterCommand.h"
#include "KaLabelAppliedToCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaRefusedStep.h"
#include "KaProviderRegister.h"
#include "KaStyleAppliedToPannel.h"
#include "SARibbonMenu.h"
#include "KaSymbolAppliedToCommand.h"
#include "LayerstoreTestUtil.h"
#include "StylePanelsTestUtil.h"

#include <QUndoStack>
#include <QTest>

using namespace StyleTest;

namespace
{
// Labels made here differ in their size alone, so the size is what tells the fixture's labels
// apart.
KaLabelSettingsContent labelOfSize(double size)
{
    KaLabelSettingsContent content;
    content.setFamily(QStringLiteral("DejaVu Sans"));
    content.setPixelSize(size);
    content.setColor(Qt::black);
    return content;
}

// The one stack of the whole program, shared by all the tests. Tests that count its steps clear it
// first, since a step left by an earlier test would spoil the count.
QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}

// A mixed layer: a folder "roads" with lines, a point and a polygon, its
// sub-folder "minor" with a line and a polygon, and a line and a polygon at
// the root, in several symbol and label styles.
struct MixedFixture
{
    NativeLayer m;
    // The value -1 stands for a folder or feature not made yet.
    qint64 folder = -1, sub = -1;
    qint64 l1 = -1, l2 = -1, l3 = -1, p1 = -1, l4 = -1, l5 = -1, g1 = -1, g2 = -1, g3 = -1;

    // Fills the file and opens it again; false means that some part could not be made. The ids and
    // m.layer are to be used only after it returned true.
    bool build()
    {
        if (!m.open(7))
            return false;
        KaLayerSpatialiteDB* store = m.provider->GetSpatialiteDb();
        // A parent of -1 puts the folder at the root; "minor" is then made below the id just
        // returned for "roads".
        if (!LayerstoreTest::addFolder(*store, QStringLiteral("roads"), -1, -1, &folder)
            || !LayerstoreTest::addFolder(*store, QStringLiteral("minor"), folder, -1, &sub))
            return false;
        // Each feature: its folder, geometry, symbol and label.
        auto add = [&](qint64 parent, const QString& wkt, const KaSymbolContent* symbol, double labelSize) {
            KaFeature f = ProviderTest::featureOf(store->featureDefn(), wkt, {{QStringLiteral("name"), wkt}});
            // A refused feature gets the id -1, which the loop at the end of build() turns into a
            // failure, so the calls need no check each.
            if (!store->addFeature(f, parent))
                return qint64(-1);
            m.provider->addSymbolStyle(symbol, {f.FID()});
            m.provider->addLabelStyle(labelOfSize(labelSize), {f.FID()});
            return f.FID();
        };
        // These own the symbols while add() is handed plain pointers, so they have to live until
        // the last feature is written.
        const auto red = lineContent(Qt::red), blue = lineContent(Qt::blue), green = lineContent(Qt::green);
        const auto redFill = fillContent(Qt::red), blueFill = fillContent(Qt::blue), marker = markerContent(Qt::red);
        // The three lines of the folder differ in both symbol and label (red and 10, blue and 12,
        // green and 14), so a copy from l1 changes a key of l2 and of l3 whichever kind is copied.
        l1 = add(folder, QStringLiteral("LINESTRING (1 1,2 2)"), red.get(), 10);
        l2 = add(folder, QStringLiteral("LINESTRING (1 2,2 3)"), blue.get(), 12);
        l3 = add(folder, QStringLiteral("LINESTRING (1 3,2 4)"), green.get(), 14);
        p1 = add(folder, QStringLiteral("POINT (5 5)"), marker.get(), 12);
        // The polygons lie at three depths: g2 in "roads", g3 in "minor", g1 at the root. A copy
        // to the whole layer from g2 therefore has to reach both up and down the tree.
        g2 = add(folder, QStringLiteral("POLYGON ((2 0,3 0,3 1,2 0))"), blueFill.get(), 12);
        l4 = add(sub, QStringLiteral("LINESTRING (3 1,4 2)"), blue.get(), 12);
        g3 = add(sub, QStringLiteral("POLYGON ((4 0,5 0,5 1,4 0))"), blueFill.get(), 14);
        l5 = add(-1, QStringLiteral("LINESTRING (5 1,6 2)"), green.get(), 14);
        g1 = add(-1, QStringLiteral("POLYGON ((0 0,1 0,1 1,0 0))"), redFill.get(), 10);
        for (qint64 id : all())
            if (id < 0)
                return false;
        // The layer object is replaced here, so the tests work on one that read the finished file.
        m.reopen();
        return true;
    }
    QList<qint64> all() const { return {l1, l2, l3, p1, l4, l5, g1, g2, g3}; }
    // Every feature's style or label id, read in one query.
    QMap<qint64, QString> ids(bool labels) const
    {
        QMap<qint64, QString> out;
        const QString rows = m.sql(QStringLiteral("SELECT fid || ':' || %1 FROM feature ORDER BY fid;")
                                       .arg(labels ? QStringLiteral("label_id") : QStringLiteral("style_id")));
        // A row such as "4:2" becomes the key 4 with the text "2". A feature with a NULL key has
        // no such row, because joining text with NULL gives NULL in SQL.
        for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out.insert(row.section(QLatin1Char(':'), 0, 0).toLongLong(), row.section(QLatin1Char(':'), 1));
        return out;
    }
    // The key is returned as the text the sqlite3 tool printed, so it can be compared with another
    // key without converting either.
    QString idOf(qint64 fid, bool labels) const
    {
        return m.sql(QStringLiteral("SELECT %1 FROM feature WHERE fid = %2;")
                         .arg(labels ? QStringLiteral("label_id") : QStringLiteral("style_id"))
                         .arg(fid));
    }
};
}

// Two tests make the commands by hand, the pannel tests go through the menu entries, and the last
// one checks steps that the file refuses. The results are read from the file itself, not from the
// layer object, so they show what was really stored.
class tst_stylepanels_applied_to : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void siblingsAndWholeLayer_data();
    void siblingsAndWholeLayer();
    void removedLayerOnlyLogs();
    void pannelCopiesStyles_data();
    void pannelCopiesStyles();
    void pannelMenuTextsFollowTheFeature();
    void pannelPushesNothing_data();
    void pannelPushesNothing();
    void pannelLeavesOutUnreadableTargets();
    void targetWithoutAStyleGetsNoneBack_data();
    void targetWithoutAStyleGetsNoneBack();
    void refusedStyleCopyKeepsItsStep_data();
    void refusedStyleCopyKeepsItsStep();
};

namespace
{
// The menu entries of the pannel: siblings, then layer.
QList<QAction*> menuActions(KaStyleAppliedToPannel& pannel)
{
    SARibbonMenu* menu = pannel.findChild<SARibbonMenu*>();
    // Without a menu the list is empty, which a check of its size can report before an entry is
    // taken from it.
    return menu ? menu->actions() : QList<QAction*>();
}
}

// Runs once before all the tests. The configuration path is set before KaCore::initialize(), and
// the metadata of the native layer is registered before a fixture opens its first file.
void tst_stylepanels_applied_to::initTestCase()
{
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
}

// The four combinations of kind and reach; targetWithoutAStyleGetsNoneBack uses the same rows.
void tst_stylepanels_applied_to::siblingsAndWholeLayer_data()
{
    QTest::addColumn<bool>("labels");
    QTest::addColumn<bool>("wholeLayer");
    QTest::newRow("symbol, siblings of a line") << false << false;
    QTest::newRow("symbol, layer of a polygon") << false << true;
    QTest::newRow("label, siblings of a line") << true << false;
    QTest::newRow("label, layer of a polygon") << true << true;
}

// Makes the applied-to commands directly, with the former styles grouped by hand, and compares the
// keys of all nine features after each push, undo and redo.
void tst_stylepanels_applied_to::siblingsAndWholeLayer()
{
    QFETCH(bool, labels);
    QFETCH(bool, wholeLayer);
    stack()->clear();

    MixedFixture fx;
    QVERIFY(fx.build());
    NativeLayer& m = fx.m;
    const qint64 folder = fx.folder;
    const qint64 l1 = fx.l1, l2 = fx.l2, l3 = fx.l3, p1 = fx.p1, l4 = fx.l4, l5 = fx.l5, g1 = fx.g1, g2 = fx.g2,
                 g3 = fx.g3;
    const QList<qint64> all = {l1, l2, l3, p1, l4, l5, g1, g2, g3};
    const QList<qint64> lines = {l1, l2, l3, l4, l5};
    qint64 source = l1;
    QList<qint64> targets;
    // Every polygon but the source. Here the source is left out of the targets, while the pannel
    // tests count it among them.
    if (wholeLayer) {
        source = g2;
        targets = {g1, g3};
    } else {
        // The source's siblings: lines directly in its folder, read from the tree.
        for (qint64 id : m.provider->GetSpatialiteDb()->childIds(folder))
            if (id != source && lines.contains(id))
                targets << id;
        // The order of the tree's children is not part of the test, so the ids are sorted before
        // they are compared.
        std::sort(targets.begin(), targets.end());
        // The folder also holds p1, g2 and the sub-folder, which the list of lines filters out; l4
        // and l5 are lines but lie in other places.
        QCOMPARE(targets, QList<qint64>({l2, l3}));
    }

    const QString column = labels ? QStringLiteral("label_id") : QStringLiteral("style_id");
    auto idOf = [&](qint64 fid) {
        return m.sql(QStringLiteral("SELECT %1 FROM feature WHERE fid = %2;").arg(column).arg(fid));
    };
    // Taken before the command exists: these keys serve both as the state undo has to restore and
    // as the source of the expected key.
    QMap<qint64, QString> before;
    for (qint64 fid : all)
        before.insert(fid, idOf(fid));
    // The targets use two different styles before.
    QVERIFY(before.value(targets.at(0)) != before.value(targets.at(1)));

    // Targets grouped by the style they use now, as the applied-to pannel does.
    KaCommand* command = nullptr;
    if (labels) {
        QMap<qint64, QSharedPointer<KaLabelSettingsContent>> byId;
        KaLabelContentIds previous;
        for (qint64 fid : targets) {
            const qint64 id = before.value(fid).toLongLong();
            // One shared object per stored id. The groups are keyed by the pointer, so a second
            // clone of the same label would start a second group instead of joining the first.
            if (!byId.contains(id)) {
                const KaLabelSettingsContent stored = m.provider->labelStyle(id);
                byId.insert(id, QSharedPointer<KaLabelSettingsContent>(stored.clone()));
            }
            previous[byId.value(id)].append(fid);
        }
        // A copy of its own, so that it can be changed below without touching the stored label.
        std::unique_ptr<KaLabelSettingsContent> sourceLabel(
            m.provider->labelStyle(before.value(source).toLongLong()).clone());
        command = new KaLabelAppliedToCommand(previous, sourceLabel.get(), m.layer.get());
        QCOMPARE(command->text(), QStringLiteral("Lable Applied To"));
        // Changing the caller's copy afterwards changes nothing the command applies.
        sourceLabel->setPixelSize(40);
    } else {
        QMap<qint64, QSharedPointer<KaSymbolContent>> byId;
        KaSymbolContentIds previous;
        for (qint64 fid : targets) {
            const qint64 id = before.value(fid).toLongLong();
            // Cloned once per id, as for the labels, so that targets with the same symbol end up
            // in the same group.
            if (!byId.contains(id))
                byId.insert(id, QSharedPointer<KaSymbolContent>(m.provider->symbolStyle(id)->clone()));
            previous[byId.value(id)].append(fid);
        }
        command = new KaSymbolAppliedToCommand(previous, m.provider->symbolStyle(before.value(source).toLongLong()),
                                               m.layer.get());
        QCOMPARE(command->text(), QStringLiteral("Symbol Applied To"));
    }
    // The pannel words its own step text, so the test also checks that a text set before the push
    // is the one the stack shows.
    command->setText(QStringLiteral("Apply to siblings"));
    // The stack takes ownership of the command, and push() runs its redo() at once, so the copy is
    // already made when this returns.
    stack()->push(command);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Apply to siblings"));

    // Covers the features outside the targets too: in the sibling case l2 and l3 must have the key
    // of l1, while l4 keeps its own. It returns a bool because QVERIFY inside a lambda would leave
    // only the lambda.
    auto checkApplied = [&]() {
        for (qint64 fid : all) {
            const QString expected = targets.contains(fid) ? before.value(source) : before.value(fid);
            if (idOf(fid) != expected)
                return false;
        }
        return true;
    };
    auto checkBefore = [&]() {
        for (qint64 fid : all)
            if (idOf(fid) != before.value(fid))
                return false;
        return true;
    };
    QVERIFY(checkApplied());
    stack()->undo();
    QVERIFY(checkBefore());
    // A second round shows that the redo after an undo gives the same keys and can be undone as
    // well.
    stack()->redo();
    QVERIFY(checkApplied());
    stack()->undo();
    QVERIFY(checkBefore());
    // The command refers to the fixture's layer, so it is dropped while that layer still exists.
    stack()->clear();
}

// A command that outlives its layer must neither crash nor change the file when it is pushed and
// undone.
void tst_stylepanels_applied_to::removedLayerOnlyLogs()
{
    stack()->clear();
    NativeLayer m;
    QVERIFY(m.open(7));
    const qint64 l1 = m.add(QStringLiteral("LINESTRING (1 1,2 2)"), "a", lineContent(Qt::red).get());
    const qint64 l2 = m.add(QStringLiteral("LINESTRING (1 2,2 3)"), "b", lineContent(Qt::blue).get());
    m.reopen();
    const QString before = m.sql(QStringLiteral("SELECT style_id FROM feature WHERE fid = %1;").arg(l2));

    KaSymbolContentIds previous;
    // The group is made by hand from a blue line symbol, the one l2 was given.
    previous.insert(QSharedPointer<KaSymbolContent>(lineContent(Qt::blue)->clone()), {l2});
    const auto red = lineContent(Qt::red);
    auto* command = new KaSymbolAppliedToCommand(previous, red.get(), m.layer.get());
    // The layer goes after the command was made but before the push, so even the first redo()
    // finds it gone.
    m.layer.reset();
    stack()->push(command);
    stack()->undo();
    // The file is read with the sqlite3 tool by its path, which works without the layer.
    QCOMPARE(m.sql(QStringLiteral("SELECT style_id FROM feature WHERE fid = %1;").arg(l2)), before);
    Q_UNUSED(l1);
    stack()->clear();
}

// The column "text" is the step text the pannel has to word itself, from the kind, the reach and
// the geometry type.
void tst_stylepanels_applied_to::pannelCopiesStyles_data()
{
    QTest::addColumn<bool>("labels");
    QTest::addColumn<bool>("wholeLayer");
    QTest::addColumn<QString>("text");
    QTest::newRow("symbol, siblings of a line") << false << false << "Apply symbol to sibling Line features";
    QTest::newRow("symbol, layer of a polygon") << false << true << "Apply symbol to all Polygon features";
    QTest::newRow("label, siblings of a line") << true << false << "Apply labeling to sibling Line features";
    QTest::newRow("label, layer of a polygon") << true << true << "Apply labeling to all Polygon features";
}

// The same copies as in siblingsAndWholeLayer, but started from the pannel's menu, which has to
// find the targets and their former styles on its own.
void tst_stylepanels_applied_to::pannelCopiesStyles()
{
    QFETCH(bool, labels);
    QFETCH(bool, wholeLayer);
    QFETCH(QString, text);
    stack()->clear();
    MixedFixture fx;
    QVERIFY(fx.build());
    // Siblings of a line: the lines directly in its folder, itself included;
    // the layer of a polygon: every polygon, at any depth.
    const qint64 source = wholeLayer ? fx.g2 : fx.l1;
    const QList<qint64> targets = wholeLayer ? QList<qint64>{fx.g1, fx.g2, fx.g3} : QList<qint64>{fx.l1, fx.l2, fx.l3};
    const QMap<qint64, QString> before = fx.ids(labels);
    // Makes sure each feature has a key to begin with: one with NULL would be missing from the
    // map.
    QCOMPARE(before.size(), fx.all().size());

    KaStyleAppliedToPannel pannel(labels ? KaStyleAppliedToPannel::Label : KaStyleAppliedToPannel::Symbol);
    pannel.setSelectFeature(fx.m.layer.get(), source);
    const QList<QAction*> actions = menuActions(pannel);
    // Checked before an entry is picked by its index: 0 is the siblings, 1 the layer.
    QCOMPARE(actions.size(), 2);
    actions.at(wholeLayer ? 1 : 0)->trigger();
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->undoText(), text);

    // The expected state is the former one with the targets set to the source's key. The source is
    // among the targets, where this changes nothing. Comparing whole maps also shows a change to a
    // feature that should have been left alone.
    QMap<qint64, QString> after = before;
    for (qint64 fid : targets)
        after[fid] = before.value(source);
    // Guards against a test that passes because the copy had nothing to change.
    QVERIFY(after != before);
    QCOMPARE(fx.ids(labels), after);
    stack()->undo();
    QCOMPARE(fx.ids(labels), before);
    stack()->redo();
    QCOMPARE(fx.ids(labels), after);
    stack()->undo();
    QCOMPARE(fx.ids(labels), before);
    stack()->clear();
}

// The entries are fetched once and then watched, so the test also relies on the pannel renaming
// the same actions instead of making new ones.
void tst_stylepanels_applied_to::pannelMenuTextsFollowTheFeature()
{
    MixedFixture fx;
    QVERIFY(fx.build());
    NativeLayer single;
    QVERIFY(single.open(1));
    const qint64 point = single.add(QStringLiteral("POINT (1 1)"), QStringLiteral("a"));
    QVERIFY(point >= 0);

    KaStyleAppliedToPannel pannel(KaStyleAppliedToPannel::Symbol);
    const QList<QAction*> actions = menuActions(pannel);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Apply to sibling features"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Apply to layer"));
    pannel.setSelectFeature(fx.m.layer.get(), fx.p1);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Sibling Point Features"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("All Point Features"));
    pannel.setSelectFeature(fx.m.layer.get(), fx.g1);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Sibling Polygon Features"));
    // A single-type layer's feature, an unknown id: the texts stay.
    pannel.setSelectFeature(single.layer.get(), point);
    pannel.setSelectFeature(fx.m.layer.get(), 99999);
    // Neither call changed the text set for g1, so it still speaks of polygons.
    QCOMPARE(actions.at(1)->text(), QStringLiteral("All Polygon Features"));
}

// The column "what" picks how the test prepares the pannel, and "kind" is passed to its
// constructor. Rows whose "what" has no branch of its own, such as "removed" and "kind 2", select
// the line l1 in the usual way.
void tst_stylepanels_applied_to::pannelPushesNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("kind");
    QTest::newRow("fresh pannel") << "fresh" << 0;
    QTest::newRow("no feature id") << "no feature" << 1;
    QTest::newRow("memory layer") << "memory" << 0;
    QTest::newRow("feature without geometry") << "no geometry" << 0;
    QTest::newRow("source symbol unreadable") << "unreadable source" << 0;
    QTest::newRow("layer removed") << "removed" << 1;
    QTest::newRow("other kind") << "kind 2" << 2;
}

// In each of these states both menu entries are triggered, and neither may leave a step on the
// stack or change a key in the file.
void tst_stylepanels_applied_to::pannelPushesNothing()
{
    QFETCH(QString, what);
    QFETCH(int, kind);
    stack()->clear();
    MixedFixture fx;
    QVERIFY(fx.build());
    KaVectorLayer memory(QStringLiteral("?geometry=Point&srs=EPSG:4326"), QStringLiteral("m"),
                         QStringLiteral("memory"));

    KaStyleAppliedToPannel pannel(kind);
    // The smallest qint64 stands for a feature that has no id.
    if (what == QLatin1String("no feature"))
        pannel.setSelectFeature(fx.m.layer.get(), std::numeric_limits<qint64>::min());
    else if (what == QLatin1String("memory"))
        pannel.setSelectFeature(&memory, 1);
    else if (what == QLatin1String("no geometry")) {
        LayerstoreTest::spatialite(fx.m.path,
                                   QStringLiteral("UPDATE feature SET geom = NULL WHERE fid = %1;").arg(fx.l1));
        // Proves that the geometry is really gone, so that the row tests what its name says.
        QCOMPARE(fx.m.sql(QStringLiteral("SELECT geom IS NULL FROM feature WHERE fid = %1;").arg(fx.l1)),
                 QStringLiteral("1"));
        fx.m.reopen();
        pannel.setSelectFeature(fx.m.layer.get(), fx.l1);
    } else if (what == QLatin1String("unreadable source")) {
        // No style has the id 9999, so the key is there but leads to no symbol to copy.
        fx.m.sql(QStringLiteral("UPDATE feature SET style_id = 9999 WHERE fid = %1;").arg(fx.l1));
        // Opened again so that the layer works from the changed file and not from what it read
        // earlier.
        fx.m.reopen();
        pannel.setSelectFeature(fx.m.layer.get(), fx.l1);
    } else if (what != QLatin1String("fresh"))
        pannel.setSelectFeature(fx.m.layer.get(), fx.l1);
    // Removed only after the feature was set, so the pannel is left with a selection whose layer
    // no longer exists.
    if (what == QLatin1String("removed"))
        fx.m.layer.reset();
    // Read after the preparation, since some rows change the file themselves; only what the menu
    // entries do is measured.
    const QString before =
        fx.m.sql(QStringLiteral("SELECT group_concat(fid || ':' || style_id || ':' || label_id) FROM feature;"));
    for (QAction* action : menuActions(pannel))
        action->trigger();
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(fx.m.sql(QStringLiteral("SELECT group_concat(fid || ':' || style_id || ':' || label_id) FROM feature;")),
             before);
}

// Of the siblings l1, l2 and l3, one has a former symbol that could not be given back by undo. It
// has to be left out, without keeping the others from being changed.
void tst_stylepanels_applied_to::pannelLeavesOutUnreadableTargets()
{
    stack()->clear();
    MixedFixture fx;
    QVERIFY(fx.build());
    // l2 points at a style the file does not hold.
    fx.m.sql(QStringLiteral("UPDATE feature SET style_id = 9999 WHERE fid = %1;").arg(fx.l2));
    fx.m.reopen();
    const QString source = fx.idOf(fx.l1, false), l3Before = fx.idOf(fx.l3, false);
    // Without this difference the copy onto l3 could not be seen.
    QVERIFY(source != l3Before);

    KaStyleAppliedToPannel pannel(KaStyleAppliedToPannel::Symbol);
    pannel.setSelectFeature(fx.m.layer.get(), fx.l1);
    menuActions(pannel).at(0)->trigger();
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(fx.idOf(fx.l3, false), source);
    // The broken key stays as it was: l2 did not take the source's symbol.
    QCOMPARE(fx.idOf(fx.l2, false), QStringLiteral("9999"));
    stack()->undo();
    QCOMPARE(fx.idOf(fx.l3, false), l3Before);
    // Undo must not touch it either, since it was not part of the step.
    QCOMPARE(fx.idOf(fx.l2, false), QStringLiteral("9999"));
    stack()->clear();
}

// Borrows the four rows, as the columns and their meaning are the same.
void tst_stylepanels_applied_to::targetWithoutAStyleGetsNoneBack_data()
{
    siblingsAndWholeLayer_data();
}

// A feature of a file written elsewhere may have no style or label key (NULL):
// it takes the copied one like the others, and undo leaves it without again.
void tst_stylepanels_applied_to::targetWithoutAStyleGetsNoneBack()
{
    QFETCH(bool, labels);
    QFETCH(bool, wholeLayer);
    stack()->clear();
    MixedFixture fx;
    QVERIFY(fx.build());
    const QString column = labels ? QStringLiteral("label_id") : QStringLiteral("style_id");
    const qint64 source = wholeLayer ? fx.g2 : fx.l1;
    // The feature to lose its key is one of the targets but not the source, which still needs a
    // style to copy.
    const qint64 bare = wholeLayer ? fx.g3 : fx.l3;
    const QList<qint64> targets = wholeLayer ? QList<qint64>{fx.g1, fx.g2, fx.g3} : QList<qint64>{fx.l1, fx.l2, fx.l3};
    // Only the key under test is cleared; the other one keeps its value.
    fx.m.sql(QStringLiteral("UPDATE feature SET %1 = NULL WHERE fid = %2;").arg(column).arg(bare));
    fx.m.reopen();
    // Used instead of fx.ids(), which would lose the bare feature: ifnull turns a missing key into
    // the text NULL, so it can be compared like the others.
    auto ids = [&]() {
        QMap<qint64, QString> out;
        for (qint64 fid : fx.all())
            out.insert(
                fid,
                fx.m.sql(
                    QStringLiteral("SELECT ifnull(%1, 'NULL') FROM feature WHERE fid = %2;").arg(column).arg(fid)));
        return out;
    };
    const QMap<qint64, QString> before = ids();
    // Confirms that the bare feature starts without a key, as undo has to restore exactly this.
    QCOMPARE(before.value(bare), QStringLiteral("NULL"));

    KaStyleAppliedToPannel pannel(labels ? KaStyleAppliedToPannel::Label : KaStyleAppliedToPannel::Symbol);
    pannel.setSelectFeature(fx.m.layer.get(), source);
    menuActions(pannel).at(wholeLayer ? 1 : 0)->trigger();
    QCOMPARE(stack()->count(), 1);
    QMap<qint64, QString> after = before;
    for (qint64 fid : targets)
        after[fid] = before.value(source);
    QCOMPARE(ids(), after);
    stack()->undo();
    // The bare feature must be back at NULL, not at the copied key or at some default style.
    QCOMPARE(ids(), before);
    stack()->redo();
    QCOMPARE(ids(), after);
    stack()->undo();
    // A redo in between must not make the step forget that the feature had none.
    QCOMPARE(ids(), before);
    stack()->clear();
}

// Nine rows, three commands with three steps each. An empty step is the change itself; the other
// two are the words with which the box of a refused undo or redo begins.
void tst_stylepanels_applied_to::refusedStyleCopyKeepsItsStep_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("step");
    for (const char* command : {"symbol applied to", "label applied to", "format painter"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, change").arg(command))) << command << QString();
        QTest::newRow(qPrintable(QStringLiteral("%1, undo").arg(command))) << command << QStringLiteral("Undoing");
        QTest::newRow(qPrintable(QStringLiteral("%1, redo").arg(command))) << command << QStringLiteral("Redoing");
    }
}

// A style copied onto features that the layer file refuses (moved away
// while open) is shown once, naming the layer and why, and leaves every
// style and label key as it was: the copy leaves no step, a refused undo or
// redo keeps the step, which goes through once the file is back.
void tst_stylepanels_applied_to::refusedStyleCopyKeepsItsStep()
{
    QFETCH(QString, command);
    QFETCH(QString, step);
    stack()->clear();
    MixedFixture fx;
    QVERIFY(fx.build());
    NativeLayer& m = fx.m;
    // Both take the styles of l1, from which they differ in symbol and label, so a write that got
    // through would show in the keys.
    const QList<qint64> targets{fx.l2, fx.l3};
    const qint64 styleId = fx.idOf(fx.l1, false).toLongLong();
    const qint64 labelId = fx.idOf(fx.l1, true).toLongLong();
    // Read while the file is there: the change may be made with it gone.
    const std::unique_ptr<KaLabelSettingsContent> label(m.provider->labelStyle(labelId).clone());
    const std::unique_ptr<KaSymbolContent> symbol(m.provider->symbolStyle(styleId)->clone());
    // Each target gets a group of its own, since l2 and l3 were given different symbols and
    // labels.
    KaLabelContentIds labels;
    KaSymbolContentIds symbols;
    for (qint64 fid : targets) {
        labels.insert(
            QSharedPointer<KaLabelSettingsContent>(m.provider->labelStyle(fx.idOf(fid, true).toLongLong()).clone()),
            {fid});
        symbols.insert(
            QSharedPointer<KaSymbolContent>(m.provider->symbolStyle(fx.idOf(fid, false).toLongLong())->clone()), {fid});
    }
    // Makes a fresh command on each call, because a pushed one belongs to the stack. The format
    // painter is given the symbol and the label together and no former styles, while the other two
    // take one kind with its former groups.
    const auto make = [&]() -> KaCommand* {
        if (command == "format painter")
            return new KaFormatPainterCommand({{m.layer.get(), targets}}, symbol.get(), label.get(), 1);
        if (command == "label applied to")
            return new KaLabelAppliedToCommand(labels, label.get(), m.layer.get());
        return new KaSymbolAppliedToCommand(symbols, symbol.get(), m.layer.get());
    };
    // All the keys of the file in one text, such as "3:2:5" for one feature. A missing key is
    // written as "-", because group_concat would otherwise skip the whole feature.
    const auto keys = [&]() {
        return m.sql(
            QStringLiteral("SELECT group_concat(fid || ':' || ifnull(style_id, '-') || ':' || ifnull(label_id, '-')) "
                           "FROM feature;"));
    };
    // This command serves only to read its text and is deleted at once; as it is never pushed, it
    // changes nothing.
    const QString text = std::unique_ptr<KaCommand>(make())->text();
    QString box;
    // The helper gets the change as a function, a way to move the file away and back, and the keys
    // to compare; the text of the box comes back through the last argument.
    KaTest::checkRefusedStep(
        stack(), step, [&]() { stack()->push(make()); }, [&](bool away) { return away ? m.moveAway() : m.moveBack(); },
        keys, &box);
    // A failed check inside the helper ends only the helper, so the test has to stop here by
    // itself.
    if (QTest::currentTestFailed())
        return;
    // The box starts with the quoted step text for the change itself, and with the word before it
    // for the others, as in Undoing "text".
    const QString action =
        step.isEmpty() ? QStringLiteral("\"%1\"").arg(text) : QStringLiteral("%1 \"%2\"").arg(step, text);
    // The text is passed as a list of one, so what is checked here is how it begins and ends; on a
    // failure the whole box is printed.
    QVERIFY2(isMovedAwayBox({box}, action), qPrintable(box));
    stack()->clear();
}

// The pannels are widgets and need a QApplication, which this macro creates when the test is built
// with Qt Widgets.
QTEST_MAIN(tst_stylepanels_applied_to)
#include "tst_stylepanels_applied_to.moc"
