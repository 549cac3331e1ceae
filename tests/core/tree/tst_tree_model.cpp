/*
 * Checks the map tree's items, its model and the provider registries with Qt Test. Two test
 * providers go into the shared registry once; each test or data row then gets a fresh model built
 * from them, and the model and the shared undo stack are emptied afterwards. Many tests look up an
 * item by its short name in that known tree, act on it or on the model, and compare signals, drag
 * data or a text picture of a subtree. The expected numbers therefore depend on the exact ids,
 * names and order of the fixture tree. The registry tests near the end use local registries, so
 * the shared one keeps its two providers.
 */
#include "KaMapItemGuiProviderRegistry.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeItemGuiProvider.h"
#include "KaMapTreeItemProviderRegistry.h"
#include "TstTreeItems.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QtAlgorithms>

using namespace TstTree;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with init() and cleanup()
// around each run.
class TstTreeModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void itemDefaults();
    void itemSetDataReports_data();
    void itemSetDataReports();
    void pathAndEqual();
    void cloneKeepsModelNotParent();
    void checkStateHooks_data();
    void checkStateHooks();

    void indexRoundTrip();
    void featureRowsReportFixedFlags();
    void insertClampsRow_data();
    void insertClampsRow();
    void removeRowsRefusesRoots();
    void detachedParentChangesSilently();
    void lazyFetch();
    void initializeOnce();
    void featureRowsNotCreated();
    void dropFilesSignal();

    void streamBytes();
    void streamDecode_data();
    void streamDecode();
    void streamMalformed_data();
    void streamMalformed();
    void dropOutsideRows();
    void moveOfRootRefused_data();
    void moveOfRootRefused();
    void currentItemSurvivesRemoval();

    void registryOrderAndKeys();
    void registryRemoval();
    void guiRegistryCreatedOnDemand();

private:
    // Replaced before each run, so item pointers and indexes taken in one test must not be kept
    // for another.
    std::unique_ptr<KaMapTreeModel> m_model;
};

// The registry is shared by the whole process, so the providers are added once here; in init()
// they would pile up from test to test. Keep the order: the tests expect root A at row 0 and the
// lazily filled root B at row 1.
void TstTreeModel::initTestCase()
{
    KaMapTreeItemProviderRegistry* registry = KaMapProviderRegistryManage::dataItemProviderRegistry();
    registry->addProvider(new Provider(QStringLiteral("tree")));
    registry->addProvider(new Provider(QStringLiteral("lazy"), QString(), true));
}

void TstTreeModel::init()
{
    m_model.reset(new KaMapTreeModel);
    m_model->initialize();
}

// The undo stack is shared and outlives each model. It is cleared first, while the model still
// exists, so that a command left by a test goes before the items it may refer to.
// moveOfRootRefused() also relies on starting with an empty stack.
void TstTreeModel::cleanup()
{
    KaCoreModule::undoStackInstance()->clear();
    m_model.reset();
}

void TstTreeModel::itemDefaults()
{
    Leaf item(5, QStringLiteral("x"));
    KaMapTreeDataItem plain(E_KA_TREE_ITEM_LAYER_FOLDER, QStringLiteral("p"));
    // 35 is 32 + 2 + 1: enabled, editable and selectable. A plain item starts without the drag,
    // drop and check box flags.
    QCOMPARE(int(plain.flags()), 35);
    QCOMPARE(plain.id(), qint64(-1));
    QVERIFY(!plain.parent());
    QVERIFY(!plain.model());
    QCOMPARE(plain.checkState(), Qt::Unchecked);
    QVERIFY(!plain.data(Qt::CheckStateRole).isValid());
    // Becoming checkable is enough to turn the reported state from Unchecked to Checked; no state
    // is set here. Before that, the check role gives an invalid value, which a view takes as "no
    // check box".
    plain.setCheckable(true);
    QCOMPARE(plain.checkState(), Qt::Checked);
    QCOMPARE(plain.data(Qt::UserRole + 2).toInt(), int(E_KA_TREE_ITEM_LAYER_FOLDER));
    QCOMPARE(plain.mimeType(), QStringLiteral("application/x-kalmora-treeitem"));
    plain.setData(QStringLiteral("renamed"), Qt::EditRole);
    QCOMPARE(plain.data(Qt::EditRole).toString(), QStringLiteral("renamed"));
    QVERIFY(!plain.isValid());
    QVERIFY(!item.isValid());
}

// The test sets each value twice, so the count shows how an equal second write is treated. A name
// is reported both times, a custom role just the first time. The check state gives no report at
// all because b is already checked at the start.
void TstTreeModel::itemSetDataReports_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QList<int>>("roles");

    QTest::newRow("same name twice reports twice")
        << int(Qt::DisplayRole) << QVariant("b") << 2 << QList<int>{Qt::DisplayRole, Qt::EditRole};
    QTest::newRow("unchanged check state reports nothing")
        << int(Qt::CheckStateRole) << QVariant(int(Qt::Checked)) << 0 << QList<int>{};
    QTest::newRow("other role stored once")
        << int(Qt::UserRole + 5) << QVariant(true) << 1 << QList<int>{Qt::UserRole + 5};
}

void TstTreeModel::itemSetDataReports()
{
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(int, reports);
    QFETCH(QList<int>, roles);

    KaMapTreeDataItem* b = find(*m_model, QStringLiteral("b"));
    QSignalSpy spy(m_model.get(), &QAbstractItemModel::dataChanged);
    b->setData(value, role);
    b->setData(value, role);
    QCOMPARE(spy.count(), reports);
    // The signal carries the top left index, the bottom right index and the roles, so argument 2
    // is the role list. With no report expected the spy is empty, and first() must not be called
    // on it.
    if (reports > 0) {
        QCOMPARE(spy.first().at(0).toModelIndex(), b->index());
        QCOMPARE(spy.first().at(2).value<QVector<int>>().toList(), roles);
    }
    QCOMPARE(b->data(role), value);
}

void TstTreeModel::pathAndEqual()
{
    KaMapTreeDataItem* a = find(*m_model, QStringLiteral("a"));
    // A path runs from the root down to the item itself: root id 0, F1 with id 12, then a with id
    // 345. For a root it holds one id, its own.
    QCOMPARE(a->path(), (QVector<qint64>{0, 12, 345}));
    QCOMPARE(m_model->rootItems().first()->path(), QVector<qint64>{0});
    QVERIFY(a->isValid());
    // A root reports itself invalid although the model shows it, so isValid() cannot be used to
    // ask whether an item is in the tree.
    QVERIFY(!m_model->rootItems().first()->isValid());

    // Same kind, id and name under parents with different ids.
    Folder other(99, QStringLiteral("F9"));
    auto* twin = new Leaf(345, QStringLiteral("a"));
    other.adopt(twin);
    QVERIFY(!a->equal(twin));
    QVERIFY(a->equal(a));
    QVERIFY(!a->equal(nullptr));
    // Taking an item that is not a child of this parent gives back null and leaves the caller's
    // object alone.
    QVERIFY(!a->parent()->take(&other));
}

// A clone carries the name, the custom role data and the model pointer, but has no parent. Until
// it is put into a tree the caller owns it, hence the unique_ptr.
void TstTreeModel::cloneKeepsModelNotParent()
{
    KaMapTreeDataItem* a = find(*m_model, QStringLiteral("a"));
    a->setData(QStringLiteral("extra"), Qt::UserRole + 7);
    std::unique_ptr<KaMapTreeDataItem> copy(a->clone());
    QCOMPARE(copy->model(), m_model.get());
    QVERIFY(!copy->parent());
    QCOMPARE(copy->data(Qt::UserRole + 7).toString(), QStringLiteral("extra"));
    QCOMPARE(copy->name(), QStringLiteral("a"));
}

namespace
{
// Records the calls of the check-state hooks.
class HookFolder : public Folder
{
public:
    HookFolder(qint64 id, const QString& name, QStringList* log)
        : Folder(id, name)
        , m_log(log)
    {
    }

protected:
    // Neither hook calls the base class, so a change goes no further than this folder and the log
    // holds just the direct calls. The number logged is the Qt::CheckState value, 0 for Unchecked
    // and 2 for Checked.
    void _updateChildCheckState(Qt::CheckState state) override
    {
        *m_log << QStringLiteral("%1 down %2").arg(name()).arg(state);
    }
    void _childChangedState(Qt::CheckState state) override
    {
        *m_log << QStringLiteral("%1 up %2").arg(name()).arg(state);
    }

private:
    QStringList* m_log;
};
}

// With auto tristate on, a change is first passed down by the item itself and then reported up to
// its parent; the order in the list matters. The last row sets Checked, which the child already
// has, so neither hook may run.
void TstTreeModel::checkStateHooks_data()
{
    QTest::addColumn<bool>("autoTristate");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("no auto tristate: no hooks") << false << int(Qt::Unchecked) << QStringList{};
    QTest::newRow("auto tristate: down, then up")
        << true << int(Qt::Unchecked) << QStringList{"child down 0", "parent up 0"};
    QTest::newRow("unchanged state: nothing") << true << int(Qt::Checked) << QStringList{};
}

void TstTreeModel::checkStateHooks()
{
    QFETCH(bool, autoTristate);
    QFETCH(int, state);
    QFETCH(QStringList, calls);
    QStringList log;
    auto* parent = new HookFolder(70, QStringLiteral("parent"), &log);
    QVERIFY(find(*m_model, QStringLiteral("K"))->appendItem(parent));
    auto* child = new HookFolder(71, QStringLiteral("child"), &log);
    parent->adopt(child);
    child->setAutoTristate(autoTristate);
    // Drops whatever the hooks logged while the two folders were set up, leaving the calls made by
    // setCheckState() alone.
    log.clear();
    child->setCheckState(static_cast<Qt::CheckState>(state));
    QCOMPARE(log, calls);
}

void TstTreeModel::indexRoundTrip()
{
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("F1"), QStringLiteral("e"), QStringLiteral("K")}) {
        KaMapTreeDataItem* item = find(*m_model, name);
        const QModelIndex index = m_model->indexFromItem(item);
        QVERIFY2(index.isValid(), qPrintable(name));
        QCOMPARE(m_model->itemFromIndex(index), item);
        // For root A both sides are null: its index has an invalid parent, and an invalid index
        // maps to no item.
        QCOMPARE(m_model->itemFromIndex(index.parent()), item->parent());
        QCOMPARE(index.data().toString(), name);
    }
    QCOMPARE(m_model->rowCount(), 2);
    // The parent here is F1, whose five children sit at rows 0 to 4, so row 5 is the first one out
    // of range. The next line does the same for columns: the model has one column, and column 1
    // does not exist.
    QVERIFY(!m_model->index(5, 0, m_model->index(0, 0).child(0, 0)).isValid());
    QVERIFY(!m_model->index(0, 1).isValid());
    QCOMPARE(m_model->mimeTypes().last(), QStringLiteral("application/x-kalmora-treemodel"));
}

// For a feature row the model answers with a fixed set of flags and ignores those stored in the
// item, here cleared to none. An ordinary leaf such as f still gets its own flags.
void TstTreeModel::featureRowsReportFixedFlags()
{
    Folder* f2 = static_cast<Folder*>(find(*m_model, QStringLiteral("F2")));
    auto* feature = new Leaf(77, QStringLiteral("feat"), E_KA_TREE_ITEM_LINE_FEATURE);
    feature->setFlags(Qt::NoItemFlags);
    QVERIFY(f2->appendItem(feature));
    // 183 is 128 + 32 + 16 + 4 + 2 + 1: never has children, enabled, checkable, draggable,
    // editable and selectable. The drop flag, 8, is not in it.
    QCOMPARE(int(m_model->flags(feature->index())), 183);
    QCOMPARE(m_model->flags(find(*m_model, QStringLiteral("f"))->index()),
             find(*m_model, QStringLiteral("f"))->flags());
}

// F2 starts with the single child f, so the valid rows for an insert are 0 and 1. Both -1 and 99
// end up as row 1, behind f.
void TstTreeModel::insertClampsRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");
    QTest::newRow("negative appends") << -1 << "F2[f,n]";
    QTest::newRow("beyond appends") << 99 << "F2[f,n]";
    QTest::newRow("front") << 0 << "F2[n,f]";
}

void TstTreeModel::insertClampsRow()
{
    QFETCH(int, row);
    QFETCH(QString, expected);
    KaMapTreeDataItem* f2 = find(*m_model, QStringLiteral("F2"));
    QSignalSpy spy(m_model.get(), &QAbstractItemModel::rowsInserted);
    QVERIFY(m_model->insertItem(f2, row, new Leaf(60, QStringLiteral("n"))));
    QCOMPARE(describe(f2), expected);
    QCOMPARE(spy.count(), 1);
    // Argument 1 of rowsInserted is the first new row. It must be the clamped row, not the
    // requested one, or a view would update the wrong place: a request for 99 is announced as 1.
    QCOMPARE(spy.first().at(1).toInt(), expected.startsWith("F2[n") ? 0 : 1);
    // An empty list is refused, since Qt has no way to announce an insert of zero rows.
    QVERIFY(!m_model->insertItems(f2, 0, {}));
}

void TstTreeModel::removeRowsRefusesRoots()
{
    // Roots cannot be removed through the general row interface, even when the range is valid.
    QVERIFY(!m_model->removeRows(0, 1, QModelIndex()));
    QCOMPARE(m_model->rowCount(), 2);
    const QModelIndex f1 = find(*m_model, QStringLiteral("F1"))->index();
    // A range is taken whole or not at all. F1 has rows 0 to 4, so two rows from row 4 reach past
    // the end and nothing is removed; two rows from row 1 fit, which leaves a, d and e.
    QVERIFY(!m_model->removeRows(4, 2, f1));
    QVERIFY(m_model->removeRows(1, 2, f1));
    QCOMPARE(describe(find(*m_model, QStringLiteral("F1"))), QStringLiteral("F1[a,d,e]"));
}

void TstTreeModel::detachedParentChangesSilently()
{
    // A subtree taken out of the tree (as a delete command holds it) is not
    // shown: changing it must not announce rows anywhere in the model.
    KaMapTreeDataItem* root = m_model->rootItems().first();
    // take() passes ownership to the caller. The spies are created after it, so that the removal
    // of F2 itself, which is a visible change, is not counted.
    std::unique_ptr<KaMapTreeDataItem> f2 = root->take(1);
    QCOMPARE(f2->name(), QStringLiteral("F2"));
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QVERIFY(f2->appendItem(new Leaf(62, QStringLiteral("n"))));
    // F2 holds f and n at this point. Taking one child from row 0 removes f and leaves n.
    QCOMPARE(f2->take(0, 1).size(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(describe(f2.get()), QStringLiteral("F2[n]"));
    f2->take(0);
}

// The lazy root delivers its five children in batches of two, so the row count goes 2, 4, 5. The
// loop ends when canFetchMore() turns false, as a view scrolling down would see it.
void TstTreeModel::lazyFetch()
{
    const QModelIndex b = m_model->index(1, 0);
    QSignalSpy spy(m_model.get(), &QAbstractItemModel::rowsInserted);
    QList<int> counts;
    while (m_model->canFetchMore(b)) {
        m_model->fetchMore(b);
        counts << m_model->rowCount(b);
    }
    QCOMPARE(counts, (QList<int>{2, 4, 5}));
    QCOMPARE(spy.count(), 3);
    // The third batch has one row, so its first and last row are both 4.
    QCOMPARE(spy.last().at(1).toInt(), 4);
    QCOMPARE(spy.last().at(2).toInt(), 4);
    QCOMPARE(m_model->index(4, 0, b).data().toString(), QStringLiteral("p4"));
}

// A second initialize() must not add the roots again. init() has already made the first call.
void TstTreeModel::initializeOnce()
{
    m_model->initialize();
    QCOMPARE(m_model->rootItems().size(), 2);
    QVERIFY(m_model->initialized());
    QCOMPARE(m_model->AcceptDefaultDropItem(), m_model->rootItems().at(1));
}

namespace
{
// A folder of many features that creates a feature item only when asked for
// it, as feature folders page their features.
class FeatureFolder : public Folder
{
public:
    using Folder::Folder;
    // Counts the items built so far, so that the test can tell which model calls force a feature
    // into existence.
    int created = 0;
    int childCount() const override { return 1000; }
    TreeItemType childType(int row) override
    {
        return row >= 0 && row < 1000 ? E_KA_TREE_ITEM_POINT_FEATURE : E_KA_TREE_ITEM_NONE;
    }
    // Fills the list up to the wanted row, because the stored children have to stay in row order
    // without gaps. Asking for row 3 in an empty folder creates rows 0 to 3. An out of range row
    // gives null and creates nothing.
    KaMapTreeDataItem* child(int row) override
    {
        if (row < 0 || row >= 1000)
            return nullptr;
        while (m_children.size() <= row) {
            ++created;
            adopt(new Leaf(2000 + m_children.size(), QStringLiteral("x"), E_KA_TREE_ITEM_POINT_FEATURE));
        }
        return m_children[row];
    }
};
}

void TstTreeModel::featureRowsNotCreated()
{
    auto* folder = new FeatureFolder(80, QStringLiteral("features"));
    QVERIFY(find(*m_model, QStringLiteral("K"))->appendItem(folder));
    const QModelIndex parent = folder->index();
    QCOMPARE(m_model->rowCount(parent), 1000);
    // Samples rows 0, 97, 194 and so on up to 970. Flags must come from childType() alone: if
    // index() or flags() called child(), just painting a large folder would create its features.
    for (int row = 0; row < 1000; row += 97)
        QCOMPARE(int(m_model->flags(m_model->index(row, 0, parent))), 183);
    QCOMPARE(folder->created, 0);
    // Reading the text does need the item, and reaching row 3 creates four of them.
    QCOMPARE(m_model->index(3, 0, parent).data().toString(), QStringLiteral("x"));
    QCOMPARE(folder->created, 4);
}

void TstTreeModel::dropFilesSignal()
{
    // The spy stores signal arguments as QVariant, which needs the pointer type to be registered
    // with Qt's meta-type system.
    qRegisterMetaType<KaMapTreeDataItem*>();
    QSignalSpy spy(m_model.get(), &KaMapTreeModel::sigDropFiles);
    KaMapTreeDataItem* f2 = find(*m_model, QStringLiteral("F2"));
    // Three calls but one signal: an empty file list and a null parent are both ignored. The row
    // is clamped before it is sent, so 7 becomes 1, the end of F2 with its one child.
    m_model->itemNotifyDropFiles(f2, 7, {QStringLiteral("/tmp/x.shp")});
    m_model->itemNotifyDropFiles(f2, 0, {});
    m_model->itemNotifyDropFiles(nullptr, 0, {QStringLiteral("/tmp/x.shp")});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).value<KaMapTreeDataItem*>(), f2);
    QCOMPARE(spy.first().at(1).toInt(), 1);
}

void TstTreeModel::streamBytes()
{
    std::unique_ptr<QMimeData> data(m_model->mimeData({find(*m_model, QStringLiteral("a"))->index()}));
    QVERIFY(data);
    // One record per item: a 4-byte count of ids, then the path from the root as 8-byte ids, all
    // big-endian. Here that is 3, then 0, 12 (hex C) and 345 (hex 159). A change of this layout
    // breaks data exchanged between programs built before and after it.
    const QByteArray expected = QByteArray::fromHex("00000003"
                                                    "0000000000000000"
                                                    "000000000000000C"
                                                    "0000000000000159");
    QCOMPARE(data->data(QStringLiteral("application/x-kalmora-treemodel")), expected);
    // The item's own format is present but empty. It tells a drop target what kind of item is
    // dragged, while the path sits in the model's format.
    QVERIFY(data->hasFormat(leafMime()));
    QVERIFY(data->data(leafMime()).isEmpty());
    // With no index, or none that is valid, there is no data object at all rather than an empty
    // one.
    QVERIFY(!m_model->mimeData({}));
    QVERIFY(!m_model->mimeData({QModelIndex()}));
}

// Items come out last written first. An item whose ancestor is also listed is left out, because it
// travels with that ancestor: b lies in F1, so b, F1, f gives f, F1. Repeated items count once.
void TstTreeModel::streamDecode_data()
{
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("decoded");
    QTest::newRow("reverse order") << QStringList{"a", "c", "g"} << QStringList{"g", "c", "a"};
    QTest::newRow("descendant dropped") << QStringList{"b", "F1", "f"} << QStringList{"f", "F1"};
    QTest::newRow("same item twice once") << QStringList{"g", "g"} << QStringList{"g"};
}

void TstTreeModel::streamDecode()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, decoded);
    QModelIndexList indexes;
    for (const QString& name : written)
        indexes << find(*m_model, name)->index();
    std::unique_ptr<QMimeData> data(m_model->mimeData(indexes));
    QVector<KaMapTreeDataItem*> items;
    m_model->decodeData(data.get(), items);
    QStringList names;
    for (KaMapTreeDataItem* item : items)
        names << item->name();
    QCOMPARE(names, decoded);
}

void TstTreeModel::streamMalformed_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("decoded");
    // A good record for g: two ids, root 0 and 30 (hex 1E). Placed after a bad record it shows
    // that reading goes on, and placed before one that earlier results are kept.
    const QByteArray g = QByteArray::fromHex("00000002"
                                             "0000000000000000"
                                             "000000000000001E");
    // Id 99 (hex 63) matches no root. The record is complete, so the reader knows where it ends
    // and can skip to the next one.
    QTest::newRow("unknown root then valid") << QByteArray::fromHex("00000001"
                                                                    "0000000000000063")
                                                    + g
                                             << QStringList{"g"};
    QTest::newRow("unknown child then valid") << QByteArray::fromHex("00000002"
                                                                     "0000000000000000"
                                                                     "0000000000000063")
                                                     + g
                                              << QStringList{"g"};
    // The count claims 2147483647 ids but one follows. Memory must not be reserved on the strength
    // of the count; decoding stops here and keeps g.
    QTest::newRow("hostile count") << g
                                          + QByteArray::fromHex("7FFFFFFF"
                                                                "0000000000000000")
                                   << QStringList{"g"};
    // All bits set reads as -1, which is no usable length, so decoding cannot find the next
    // record.
    QTest::newRow("negative count") << g + QByteArray::fromHex("FFFFFFFF") << QStringList{"g"};
    QTest::newRow("record cut short") << g
                                             + QByteArray::fromHex("00000002"
                                                                   "00000000")
                                      << QStringList{"g"};
    QTest::newRow("empty path") << QByteArray::fromHex("00000000") + g << QStringList{"g"};
    // Two bytes are too few even for the 4-byte count.
    QTest::newRow("stray bytes") << QByteArray::fromHex("0000") << QStringList{};
}

void TstTreeModel::streamMalformed()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, decoded);
    QMimeData data;
    data.setData(KaMapTreeModel::mimeType(), stream);
    QVector<KaMapTreeDataItem*> items;
    m_model->decodeData(&data, items);
    QStringList names;
    for (KaMapTreeDataItem* item : items)
        names << item->name();
    QCOMPARE(names, decoded);
    // A null data object leaves the list from the previous call as it was.
    m_model->decodeData(nullptr, items);
    QCOMPARE(items.size(), decoded.size());
}

void TstTreeModel::dropOutsideRows()
{
    // The default-drop root takes tree data, but outside every row only
    // dropped files are taken.
    std::unique_ptr<QMimeData> data(m_model->mimeData({find(*m_model, QStringLiteral("g"))->index()}));
    // Row -1 with an invalid parent is how Qt describes a drop outside every row. The two calls
    // differ on purpose: the question is answered with yes, the drop itself with false. A link
    // action or missing data is turned down at once.
    QVERIFY(m_model->canDropMimeData(data.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    QVERIFY(!m_model->dropMimeData(data.get(), Qt::CopyAction, -1, 0, QModelIndex()));
    QVERIFY(!m_model->canDropMimeData(data.get(), Qt::LinkAction, -1, 0, QModelIndex()));
    QVERIFY(!m_model->canDropMimeData(nullptr, Qt::CopyAction, -1, 0, QModelIndex()));
}

// A and B are roots, and F1 lies in A, so the second row would also put an item below itself. The
// third uses F2, which is no root, dropped on itself.
void TstTreeModel::moveOfRootRefused_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::newRow("root into a folder of another root") << "B"
                                                        << "F1";
    QTest::newRow("root into its own folder") << "A"
                                              << "F1";
    QTest::newRow("folder into its own child") << "F2"
                                               << "F2";
}

void TstTreeModel::moveOfRootRefused()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    // This process's own data naming a root: moved, the root would stay in the
    // root list and be owned by its new parent too (freed twice at the end).
    std::unique_ptr<QMimeData> data(m_model->mimeData({find(*m_model, source)->index()}));
    QVERIFY(KaMapTreeModel::isLocalData(data.get()));
    const QModelIndex targetIndex = find(*m_model, target)->index();
    QVERIFY(!m_model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, targetIndex));
    QCOMPARE(m_model->rootItems().size(), 2);
    // The return value alone is not enough: a half-done move could still have changed the tree.
    // The text picture, the root count and the root's null parent show that nothing was touched.
    QCOMPARE(describe(m_model->rootItems().first()), QString::fromLatin1(initialA()));
    QCOMPARE(m_model->rootItems().last()->parent(), static_cast<KaMapTreeDataItem*>(nullptr));
    // A refused move must not leave an undo step that does nothing.
    QCOMPARE(KaCoreModule::undoStackInstance()->count(), 0);

    // A copy of a root is a new item and is taken.
    if (source == QLatin1String("B")) {
        QVERIFY(m_model->dropMimeData(data.get(), Qt::CopyAction, 0, 0, targetIndex));
        QCOMPARE(find(*m_model, target)->child(0)->name(), source);
        QCOMPARE(m_model->rootItems().size(), 2);
    }
}

// The current item is remembered by position in a way that follows row changes, so it has to
// survive an insert above it and turn to null when its folder goes.
void TstTreeModel::currentItemSurvivesRemoval()
{
    KaMapTreeDataItem* b = find(*m_model, QStringLiteral("b"));
    m_model->setCurrentSelectItem(b);
    QCOMPARE(m_model->currentSelectItem(), b);
    // Rows inserted above the current one: it still names b.
    m_model->insertItem(b->parent(), 0, new Leaf(61, QStringLiteral("n")));
    QCOMPARE(m_model->currentSelectItem(), b);
    // The parent is destroyed: the remembered index must not name freed memory.
    KaMapTreeDataItem* root = m_model->rootItems().first();
    // Row 0 of root A is F1, the folder that holds b.
    QVERIFY(m_model->removeRows(0, 1, root->index()));
    QCOMPARE(m_model->currentSelectItem(), static_cast<KaMapTreeDataItem*>(nullptr));
}

namespace
{
class GuiProvider : public KaMapTreeItemGuiProvider
{
public:
    explicit GuiProvider(bool* deleted)
        : m_deleted(deleted)
    {
    }
    // Sets the caller's flag, which must outlive this object. It shows that deleting through the
    // base class pointer reaches this destructor.
    ~GuiProvider() override { *m_deleted = true; }
    QString name() override { return QStringLiteral("gui"); }

private:
    bool* m_deleted;
};
}

// Providers with the same name are all kept, in the order they were added. A lookup by name finds
// the first, but the key is the last non-empty one: KEY2 replaces KEY1, and the third provider
// brings no key and changes nothing.
void TstTreeModel::registryOrderAndKeys()
{
    KaMapTreeItemProviderRegistry registry;
    auto* first = new Provider(QStringLiteral("same"), QStringLiteral("KEY1"));
    auto* second = new Provider(QStringLiteral("same"), QStringLiteral("KEY2"));
    auto* third = new Provider(QStringLiteral("same"));
    QSignalSpy added(&registry, &KaMapTreeItemProviderRegistry::providerAdded);
    registry.addProvider(first);
    registry.addProvider(second);
    registry.addProvider(third);
    QCOMPARE(added.count(), 3);
    QCOMPARE(registry.provider(QStringLiteral("same")), first);
    QCOMPARE(registry.dataProviderKey(QStringLiteral("same")), QStringLiteral("KEY2"));
    QCOMPARE(registry.providers(), (QList<KaMapTreeItemProvider*>{first, second, third}));
    QVERIFY(!registry.provider(QStringLiteral("none")));
}

void TstTreeModel::registryRemoval()
{
    KaMapTreeItemProviderRegistry registry;
    auto* provider = new Provider(QStringLiteral("p"), QStringLiteral("K"));
    registry.addProvider(provider);
    bool listedWhileRemoved = false;
    // The signal has to be sent before the provider leaves the list, while it can still be used.
    // The slot checks both by searching the list and calling name().
    connect(&registry, &KaMapTreeItemProviderRegistry::providerWillBeRemoved, this, [&](KaMapTreeItemProvider* p) {
        listedWhileRemoved = registry.providers().contains(p) && p->name() == QLatin1String("p");
    });
    QSignalSpy removed(&registry, &KaMapTreeItemProviderRegistry::providerWillBeRemoved);
    // Lives on the stack and was never added, so the registry must neither announce it nor delete
    // it.
    Provider stranger(QStringLiteral("x"));
    registry.removeProvider(&stranger);
    QCOMPARE(removed.count(), 0);
    registry.removeProvider(provider);
    QCOMPARE(removed.count(), 1);
    QVERIFY(listedWhileRemoved);
    QVERIFY(registry.providers().isEmpty());
    // The key outlives its provider, so data stored under that name can still be matched to it.
    QCOMPARE(registry.dataProviderKey(QStringLiteral("p")), QStringLiteral("K"));

    // GUI providers are freed through the interface.
    bool deleted = false;
    {
        KaMapItemGuiProviderRegistry guiRegistry;
        guiRegistry.addProvider(new GuiProvider(&deleted));
    }
    QVERIFY(deleted);
    // A copied registry would hold the same provider pointers and free them a second time.
    QVERIFY(!std::is_copy_constructible<KaMapItemGuiProviderRegistry>::value);
    QVERIFY(!std::is_copy_constructible<KaMapTreeItemProviderRegistry>::value);
}

// The first request creates the GUI registry and later ones return the same object. Creating it
// must not replace or refill the item registry, so the provider count is compared with the one
// taken before.
void TstTreeModel::guiRegistryCreatedOnDemand()
{
    KaMapTreeItemProviderRegistry* items = KaMapProviderRegistryManage::dataItemProviderRegistry();
    const int providers = items->providers().size();
    KaMapItemGuiProviderRegistry* gui = KaMapProviderRegistryManage::dataItemGuiProviderRegistry();
    QVERIFY(gui);
    QCOMPARE(KaMapProviderRegistryManage::dataItemGuiProviderRegistry(), gui);
    QCOMPARE(KaMapProviderRegistryManage::dataItemProviderRegistry(), items);
    QCOMPARE(items->providers().size(), providers);
}

// QTEST_MAIN defines main(), so this test has to be built as a program of its own. The moc include
// is needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TstTreeModel)
#include "tst_tree_model.moc"
