// Copying one feature's symbol and label to its siblings or to every feature
// of its geometry type on a native mixed layer with nested folders, read back
// with the sqlite3 tool: one undo entry, undo gives every group its former
// style and label ids, redo again.

#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaFolder.h"
#include "KaLabelAppliedToCommand.h"
#include "KaLayerDataMetadata.h"
#include "KaProviderRegister.h"
#include "KaSymbolAppliedToCommand.h"
#include "LayerstoreTestUtil.h"
#include "StylePanelsTestUtil.h"

#include <QUndoStack>
#include <QtTest>

using namespace StyleTest;

namespace
{
KaLabelSettingsContent labelOfSize(double size)
{
    KaLabelSettingsContent content;
    content.setFamily(QStringLiteral("DejaVu Sans"));
    content.setPixelSize(size);
    content.setColor(Qt::black);
    return content;
}

QUndoStack* stack()
{
    return KaCoreModule::undoStackInstance();
}
}

class tst_stylepanels_applied_to : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void siblingsAndWholeLayer_data();
    void siblingsAndWholeLayer();
    void removedLayerOnlyLogs();
};

void tst_stylepanels_applied_to::initTestCase()
{
    KaTest::resetProgramDir();
    KaConfigIni::setConfigPath(QDir(KaCoreModule::GetConfigDir()).filePath(QStringLiteral("config.ini")));
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
}

void tst_stylepanels_applied_to::siblingsAndWholeLayer_data()
{
    QTest::addColumn<bool>("labels");
    QTest::addColumn<bool>("wholeLayer");
    QTest::newRow("symbol, siblings of a line") << false << false;
    QTest::newRow("symbol, layer of a polygon") << false << true;
    QTest::newRow("label, siblings of a line") << true << false;
    QTest::newRow("label, layer of a polygon") << true << true;
}

void tst_stylepanels_applied_to::siblingsAndWholeLayer()
{
    QFETCH(bool, labels);
    QFETCH(bool, wholeLayer);
    stack()->clear();

    NativeLayer m;
    QVERIFY(m.open(7));
    KaLayerSpatialiteDB* store = m.provider->GetSpatialiteDb();
    qint64 folder = -1, sub = -1;
    QVERIFY(LayerstoreTest::addFolder(*store, QStringLiteral("roads"), -1, -1, &folder));
    QVERIFY(LayerstoreTest::addFolder(*store, QStringLiteral("minor"), folder, -1, &sub));

    // Each feature: its folder, geometry, symbol and label.
    auto add = [&](qint64 parent, const QString& wkt, const KaSymbolContent* symbol, double labelSize) {
        KaFeature f = ProviderTest::featureOf(store->featureDefn(), wkt, {{QStringLiteral("name"), wkt}});
        if (!store->addFeature(f, parent))
            return qint64(-1);
        m.provider->addSymbolStyle(symbol, {f.FID()});
        m.provider->addLabelStyle(labelOfSize(labelSize), {f.FID()});
        return f.FID();
    };
    const auto red = lineContent(Qt::red), blue = lineContent(Qt::blue), green = lineContent(Qt::green);
    const auto redFill = fillContent(Qt::red), blueFill = fillContent(Qt::blue), marker = markerContent(Qt::red);
    const qint64 l1 = add(folder, QStringLiteral("LINESTRING (1 1,2 2)"), red.get(), 10);
    const qint64 l2 = add(folder, QStringLiteral("LINESTRING (1 2,2 3)"), blue.get(), 12);
    const qint64 l3 = add(folder, QStringLiteral("LINESTRING (1 3,2 4)"), green.get(), 14);
    const qint64 p1 = add(folder, QStringLiteral("POINT (5 5)"), marker.get(), 12);
    const qint64 l4 = add(sub, QStringLiteral("LINESTRING (3 1,4 2)"), blue.get(), 12);
    const qint64 l5 = add(-1, QStringLiteral("LINESTRING (5 1,6 2)"), green.get(), 14);
    const qint64 g1 = add(-1, QStringLiteral("POLYGON ((0 0,1 0,1 1,0 0))"), redFill.get(), 10);
    const qint64 g2 = add(folder, QStringLiteral("POLYGON ((2 0,3 0,3 1,2 0))"), blueFill.get(), 12);
    const qint64 g3 = add(sub, QStringLiteral("POLYGON ((4 0,5 0,5 1,4 0))"), blueFill.get(), 14);
    for (qint64 id : {l1, l2, l3, p1, l4, l5, g1, g2, g3})
        QVERIFY(id >= 0);
    m.reopen();

    const QList<qint64> all = {l1, l2, l3, p1, l4, l5, g1, g2, g3};
    const QList<qint64> lines = {l1, l2, l3, l4, l5};
    qint64 source = l1;
    QList<qint64> targets;
    if (wholeLayer)
    {
        source = g2;
        targets = {g1, g3};
    }
    else
    {
        // The source's siblings: lines directly in its folder, read from the tree.
        for (qint64 id : m.provider->GetSpatialiteDb()->childIds(folder))
            if (id != source && lines.contains(id))
                targets << id;
        std::sort(targets.begin(), targets.end());
        QCOMPARE(targets, QList<qint64>({l2, l3}));
    }

    const QString column = labels ? QStringLiteral("label_id") : QStringLiteral("style_id");
    auto idOf = [&](qint64 fid) {
        return m.sql(QStringLiteral("SELECT %1 FROM feature WHERE fid = %2;").arg(column).arg(fid));
    };
    QMap<qint64, QString> before;
    for (qint64 fid : all)
        before.insert(fid, idOf(fid));
    // The targets use two different styles before.
    QVERIFY(before.value(targets.at(0)) != before.value(targets.at(1)));

    // Targets grouped by the style they use now, as the applied-to pannel does.
    KaCommand* command = nullptr;
    if (labels)
    {
        QMap<qint64, QSharedPointer<KaLabelSettingsContent>> byId;
        KaLabelContentIds previous;
        for (qint64 fid : targets)
        {
            const qint64 id = before.value(fid).toLongLong();
            if (!byId.contains(id))
            {
                const KaLabelSettingsContent stored = m.provider->labelStyle(id);
                byId.insert(id, QSharedPointer<KaLabelSettingsContent>(stored.clone()));
            }
            previous[byId.value(id)].append(fid);
        }
        std::unique_ptr<KaLabelSettingsContent> sourceLabel(
            m.provider->labelStyle(before.value(source).toLongLong()).clone());
        command = new KaLabelAppliedToCommand(previous, sourceLabel.get(), m.layer.get());
        QCOMPARE(command->text(), QStringLiteral("Lable Applied To"));
        // Changing the caller's copy afterwards changes nothing the command applies.
        sourceLabel->setPixelSize(40);
    }
    else
    {
        QMap<qint64, QSharedPointer<KaSymbolContent>> byId;
        KaSymbolContentIds previous;
        for (qint64 fid : targets)
        {
            const qint64 id = before.value(fid).toLongLong();
            if (!byId.contains(id))
                byId.insert(id, QSharedPointer<KaSymbolContent>(m.provider->symbolStyle(id)->clone()));
            previous[byId.value(id)].append(fid);
        }
        command = new KaSymbolAppliedToCommand(previous, m.provider->symbolStyle(before.value(source).toLongLong()),
                                               m.layer.get());
        QCOMPARE(command->text(), QStringLiteral("Symbol Applied To"));
    }
    command->setText(QStringLiteral("Apply to siblings"));
    stack()->push(command);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->undoText(), QStringLiteral("Apply to siblings"));

    auto checkApplied = [&]() {
        for (qint64 fid : all)
        {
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
    stack()->redo();
    QVERIFY(checkApplied());
    stack()->undo();
    QVERIFY(checkBefore());
    stack()->clear();
}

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
    previous.insert(QSharedPointer<KaSymbolContent>(lineContent(Qt::blue)->clone()), {l2});
    const auto red = lineContent(Qt::red);
    auto* command = new KaSymbolAppliedToCommand(previous, red.get(), m.layer.get());
    m.layer.reset();
    stack()->push(command);
    stack()->undo();
    QCOMPARE(m.sql(QStringLiteral("SELECT style_id FROM feature WHERE fid = %1;").arg(l2)), before);
    Q_UNUSED(l1);
    stack()->clear();
}

QTEST_MAIN(tst_stylepanels_applied_to)
#include "tst_stylepanels_applied_to.moc"
