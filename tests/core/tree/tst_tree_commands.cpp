/*
 * Runs the add, copy, cut, delete, batch delete and rename commands against the A tree and checks
 * their texts, their undo and redo, and who frees the items. Each test gets a fresh model, but the
 * undo stack and the list of freed names outlive a test, so the stack is cleared after each one
 * and the list before use. Most checks compare the described tree with an expected string, and
 * pointer checks show that undo and redo bring back the same item rather than a copy.
 */
#include "KaBatchDeleteItemCommand.h"
#include "KaItemDelCommand.h"
#include "KaItemRenameCommand.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeItemProviderRegistry.h"
#include "KaMapViewRefreshHook.h"
#include "TstTreeItems.h"

#include <QTest>

using namespace TstTree;

namespace
{
// Shared by all tests in the process, so a test that reads it clears it first.
QStringList& freedNames()
{
    static QStringList names;
    return names;
}

class TrackedLeaf : public Leaf
{
public:
    TrackedLeaf(qint64 id, const QString& name)
        : Leaf(id, name)
    {
    }
    // The base part is still alive here, so name() can be read.
    ~TrackedLeaf() override { freedNames() << name(); }
};
}

class TstTreeCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addCommandTexts_data();
    void addCommandTexts();
    void addClampsRowAndOwnsWhenUndone();
    void copyCommandRecordsInsertedItems();
    void cutCommandRestoresSourceRows();
    void deleteCommandTexts_data();
    void deleteCommandTexts();
    void batchDeleteRunsHighestFirst();
    void renameFollowsItsItem();

private:
    QUndoStack* stack() { return KaCoreModule::undoStackInstance(); }
    // Null when no loaded item has the name.
    KaMapTreeDataItem* item(const QString& name) { return find(*m_model, name); }
    QString tree() { return describe(m_model->rootItems().first()); }

    std::unique_ptr<KaMapTreeModel> m_model;
};

void TstTreeCommands::initTestCase()
{
    // Registered once for all tests; the name is not "lazy", so each model's first root is A.
    KaMapProviderRegistryManage::dataItemProviderRegistry()->addProvider(new Provider(QStringLiteral("tree")));
}

void TstTreeCommands::init()
{
    m_model.reset(new KaMapTreeModel);
    m_model->initialize();
}

void TstTreeCommands::cleanup()
{
    // The stack goes first: its commands were built with pointers to items of this model.
    stack()->clear();
    m_model.reset();
}

void TstTreeCommands::addCommandTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("point layer") << 2 << "created layer";
    QTest::newRow("mixed layer") << 5 << "created layer";
    QTest::newRow("layer folder") << 6 << "created layer folder";
    QTest::newRow("feature folder") << 11 << "created feature folder";
    QTest::newRow("temp layer") << 13 << "created temp layer";
    QTest::newRow("feature") << 8 << "created item";
}

void TstTreeCommands::addCommandTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    // Declared before the command, so it outlives it. The command is never pushed, so its null
    // parent is not used for an insert.
    KaMapTreeDataItem child(static_cast<TreeItemType>(kind), QStringLiteral("x"));
    KaItemAddCommand command(nullptr, 0, {&child});
    QCOMPARE(command.text(), text);
    QVERIFY(!command.icon().isNull());
    // Without items there is no kind to name, and the text is empty.
    QVERIFY(KaItemAddCommand(nullptr, 0, {}).text().isEmpty());
    // The command never owned the item: nothing to free.
}

void TstTreeCommands::addClampsRowAndOwnsWhenUndone()
{
    freedNames().clear();
    auto* leaf = new TrackedLeaf(70, QStringLiteral("n"));
    // F2 has one child, so row 99 is clamped to 1 and n lands after f.
    stack()->push(new KaItemAddCommand(item("F2"), 99, {leaf}));
    QCOMPARE(tree(), QStringLiteral("A[F1[a,b,c,d,e],F2[f,n],g,K]"));
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
    stack()->redo();
    // Redo must insert the very same object, not a new one.
    QCOMPARE(item("F2")->child(1), static_cast<KaMapTreeDataItem*>(leaf));
    // Discarding a redone command frees nothing.
    stack()->clear();
    QVERIFY(freedNames().isEmpty());
    // Discarding an undone one frees its items.
    stack()->push(new KaItemAddCommand(item("F2"), 0, {new TrackedLeaf(71, QStringLiteral("m"))}));
    stack()->undo();
    stack()->clear();
    // Only m is listed: n is still in the tree and lives until the model goes.
    QCOMPARE(freedNames(), QStringList{"m"});
}

void TstTreeCommands::copyCommandRecordsInsertedItems()
{
    KaMapTreeDataItem* f2 = item("F2");
    KaMapTreeDataItem* clone = item("a")->clone();
    // The clone is in the tree before the push, as in a copy drop. The push calls redo, which must
    // not insert it a second time, hence the comparison with the text taken before.
    QVERIFY(f2->insertItem(0, clone));
    const QString copied = tree();
    stack()->push(new KaCopyItemCommand(f2, 0, {clone}));
    QCOMPARE(stack()->text(0), QStringLiteral("copy"));
    QCOMPARE(tree(), copied);
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
    stack()->redo();
    QCOMPARE(tree(), copied);
    QCOMPARE(f2->child(0), clone);
}

void TstTreeCommands::cutCommandRestoresSourceRows()
{
    // What a move drop does: build the command at the source rows, then move.
    KaMapTreeDataItem* f1 = item("F1");
    KaMapTreeDataItem* f2 = item("F2");
    // Deliberately not in row order: the target must keep d before b, while undo must still return
    // them to rows 3 and 1.
    const QVector<KaMapTreeDataItem*> items{item("d"), item("b")};
    auto* command = new KaCutItemCommand(f2, 1, items);
    QVERIFY(f2->insertItems(1, items));
    // After the insert F1 reads a,_,c,_,e. The higher placeholder goes first; removing row 1 first
    // would shift the other to row 2, and row 3 would then be e.
    m_model->removeRows(3, 1, f1->index());
    m_model->removeRows(1, 1, f1->index());
    stack()->push(command);
    const QString moved = QStringLiteral("A[F1[a,c,e],F2[f,d,b],g,K]");
    QCOMPARE(tree(), moved);
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
    stack()->redo();
    QCOMPARE(tree(), moved);
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
}

void TstTreeCommands::deleteCommandTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("line feature") << 9 << "removed Line feature";
    QTest::newRow("point layer") << 2 << "removed point layer";
    QTest::newRow("temp layer") << 13 << "removed temp layer";
    QTest::newRow("symbol") << 14 << "removed Item";
}

void TstTreeCommands::deleteCommandTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    KaMapTreeDataItem* g = item("g");
    // Only the type is changed, to drive the text; the item stays the same leaf at row 2 of A.
    g->setType(static_cast<TreeItemType>(kind));
    int refreshes = 0;
    KaMapViewRefreshHook::setRefreshFunction([&refreshes] { ++refreshes; });
    stack()->push(new KaItemDelCommand(g));
    // The function holds a reference to a local, so it is unset before any comparison can leave
    // the test early. The undo below is therefore not counted.
    KaMapViewRefreshHook::setRefreshFunction(nullptr);
    QCOMPARE(stack()->text(0), text);
    QCOMPARE(refreshes, 1);
    QCOMPARE(tree(), QStringLiteral("A[F1[a,b,c,d,e],F2[f],K]"));
    stack()->undo();
    QCOMPARE(item("A")->child(2), g);
}

void TstTreeCommands::batchDeleteRunsHighestFirst()
{
    KaMapTreeDataItem* f1 = item("F1");
    QStringList order;
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, [&order](const QModelIndex&, int first, int last) {
        order << QStringLiteral("-%1..%2").arg(first).arg(last);
    });
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, [&order](const QModelIndex&, int first, int last) {
        order << QStringLiteral("+%1..%2").arg(first).arg(last);
    });
    freedNames().clear();
    auto* tracked = new TrackedLeaf(80, QStringLiteral("t"));
    f1->insertItem(5, tracked);
    // Drops the entry that inserting t has just logged.
    order.clear();

    auto* batch = new KaBatchDeleteItemCommand;
    // The arguments are first row and count: rows 3 to 5 go, then rows 1 to 2, leaving a. In the
    // other order, removing b and c would leave four rows and the range 3 to 5 would no longer
    // fit. The batch owns both child commands.
    new KaItemDelCommand(f1, 3, 3, batch);
    new KaItemDelCommand(f1, 1, 2, batch);
    stack()->push(batch);
    QCOMPARE(stack()->text(0), QStringLiteral("batch removed"));
    QCOMPARE(describe(f1), QStringLiteral("F1[a]"));
    stack()->undo();
    QCOMPARE(describe(f1), QStringLiteral("F1[a,b,c,d,e,t]"));
    // Child commands are undone in reverse, so the lower rows return first and row 3 exists again
    // when d, e and t come back.
    QCOMPARE(order, (QStringList{"-3..5", "-1..2", "+1..2", "+3..5"}));
    stack()->redo();
    // A discarded delete frees what it removed.
    stack()->clear();
    // Five items were removed, but only t records its end.
    QCOMPARE(freedNames(), QStringList{"t"});
}

void TstTreeCommands::renameFollowsItsItem()
{
    KaMapTreeDataItem* b = item("b");
    KaMapTreeDataItem* f1 = item("F1");
    // The new name comes before the old one.
    stack()->push(new KaItemRenameCommand(b, QStringLiteral("B2"), QStringLiteral("b")));
    QCOMPARE(b->name(), QStringLiteral("B2"));
    // Rows shift by means outside the stack (an item loading more children).
    f1->insertItem(0, new Leaf(90, QStringLiteral("n")));
    stack()->undo();
    QCOMPARE(describe(f1), QStringLiteral("F1[n,a,b,c,d,e]"));
    stack()->redo();
    QCOMPARE(describe(f1), QStringLiteral("F1[n,a,B2,c,d,e]"));

    // Removed and restored by another command: found again by its id.
    stack()->push(new KaItemDelCommand(b));
    stack()->undo();
    // The first undo restores b, the second takes back its rename.
    stack()->undo();
    QCOMPARE(describe(f1), QStringLiteral("F1[n,a,b,c,d,e]"));

    // Its parent no longer has the item: nothing is renamed.
    stack()->clear();
    stack()->push(new KaItemRenameCommand(item("f"), QStringLiteral("F"), QStringLiteral("f")));
    // With f gone, the undo has to cope with an item its parent cannot find, and F2 stays empty.
    item("F2")->take(0);
    stack()->undo();
    QCOMPARE(describe(item("F2")), QStringLiteral("F2"));
}

QTEST_MAIN(TstTreeCommands)
#include "tst_tree_commands.moc"
