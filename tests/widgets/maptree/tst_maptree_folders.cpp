/*
 * Drives a real tree widget with sent events and key clicks and describes folders as short texts:
 * brackets hold children, a trailing - is unchecked and ~ is partly checked. start() resets the
 * program, writes a catalogue from such a text and then builds the widget; restart() rebuilds the
 * widget alone, so what it shows then has to come from storage. The tests share m_widget and the
 * program-wide undo stack, so each one calls start() before it looks up items or counts steps.
 */
#include "TstMapTree.h"

#include "KaItemAddCommand.h"
#include "KaItemRenameCommand.h"
#include "KaMapLayerFolderItem.h"
#include "KaMapTreeItemKinds.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

using namespace TstMapTree;

// A failed comparison inside the helper ends the test function too.
#define COMPARE_BOTH(expected)                                                                                         \
    do {                                                                                                               \
        compareBoth(expected);                                                                                         \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// The native-layer root and its folders against the catalogue file: what the
// tree shows after a start, after drops, renames, deletions and check-box
// clicks, and after each undo and redo, equals what sqlite3 reads.
class TestMapTreeFolders : public QObject
{
    Q_OBJECT

private:
    // Filled by start() or restart(), one of which must run before model(), item() or drag(),
    // since these all go through it.
    std::unique_ptr<TstTreeWidget> m_widget;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    // Finds by name alone, so the starting texts give each folder a name of its own. Where a copy
    // makes a second folder of the same name, the tests compare whole dumps.
    KaMapTreeDataItem* item(const QString& name) const { return findItem(model(), name); }
    // One stack serves the program, not one widget. Tests that expect a count of 0 or 1 rely on
    // start() leaving it empty.
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }

    // The order matters: the old widget closes before the reset, and the catalogue is written
    // before the new widget loads it. The text has the notation of the dumps, so a test can use it
    // as the expected value too.
    void start(const QString& text)
    {
        closeWidget(m_widget);
        resetProgram();
        buildCatalogue(text);
        m_widget = newWidget();
    }

    // Leaves catalogue and program state alone. Look items up again afterwards, as earlier
    // pointers belong to the closed widget's tree.
    void restart()
    {
        closeWidget(m_widget);
        m_widget = newWidget();
    }

    // The view tells the drop position by how near the point is to the row's edge: one pixel
    // inside the top is above, one pixel inside the bottom is below, and the centre is onto the
    // row. The row's parents must be expanded, or visualRect() has no rectangle for it.
    QPoint pointFor(const QString& name, const QString& where) const
    {
        const QRect rect = m_widget->visualRect(item(name)->index());
        if (where == QLatin1String("above"))
            return QPoint(rect.center().x(), rect.top() + 1);
        if (where == QLatin1String("below"))
            return QPoint(rect.center().x(), rect.bottom() - 1);
        return rect.center();
    }

    // Sends the events a drag of the named rows onto a point delivers, then
    // removes the moved rows' placeholders as the view does after the drag.
    bool drag(const QStringList& names, const QString& target, const QString& where, Qt::DropAction action)
    {
        // Plain indexes are right only until the model changes. The drop inserts rows, so the
        // sources are also kept as persistent indexes, which follow their rows to the new
        // positions.
        QModelIndexList indexes;
        QList<QPersistentModelIndex> sources;
        for (const QString& name : names) {
            indexes << item(name)->index();
            sources << QPersistentModelIndex(indexes.last());
        }
        // The caller owns what mimeData() returns. The events only borrow the pointer, so the data
        // has to outlive all three of them.
        std::unique_ptr<QMimeData> data(model()->mimeData(indexes));
        const QPoint at = pointFor(target, where);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_widget->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_widget->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // No modifier keys are given, so the event's default action need not be the wanted one;
        // this sets move or copy outright.
        drop.setDropAction(action);
        QApplication::sendEvent(m_widget->viewport(), &drop);
        const bool accepted = drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
        // A copy leaves its sources in place and a refused drop has moved nothing, so only an
        // accepted move has placeholders to take away.
        if (accepted && action == Qt::MoveAction)
            m_widget->removeMovedPlaceholders(sources);
        QCoreApplication::processEvents();
        // Opens folders that just received their first child, so that a later pointFor() finds
        // their rows laid out.
        m_widget->expandAll();
        return accepted;
    }

    // Holds two separate readings against one text. The tree comes first, so after a mismatch
    // there the file is not compared.
    void compareBoth(const QString& expected)
    {
        QCOMPARE(treeDump(model()), expected);
        QCOMPARE(catalogueDump(), expected);
    }

private slots:
    void initTestCase() { KaMapTreeItemKinds::registerMetaTypes(); }

    // QtTest calls this after each test function and each data row, also when a comparison ended
    // the test early, so no widget lives on into the next one.
    void cleanup() { closeWidget(m_widget); }

    void treeShowsTheCatalogueAfterEveryStart()
    {
        // A1 is checked while A12 below it is not, and A while A2 is not. A load that recomputed
        // parents from their children would change this text.
        const QString text = QStringLiteral("A[A1[A11,A12-],A2-[A21-]],B,C[C1[C11[C111]],C2]");
        start(text);
        // Stored states are shown as stored: nothing is handed down at load.
        COMPARE_BOTH(text);

        KaMapTreeDataItem* root = model()->rootItems().first();
        QCOMPARE(root->type(), E_KA_TREE_ITEM_VECTOR_ROOT);
        QCOMPARE(root->name(), QStringLiteral("KaLayer"));
        QVERIFY(!(root->flags() & Qt::ItemIsDragEnabled));
        QVERIFY(item(QStringLiteral("A1"))->flags() & Qt::ItemIsDragEnabled);
        QVERIFY(item(QStringLiteral("A1"))->flags() & Qt::ItemIsAutoTristate);

        // Checks reach the catalogue and survive a restart.
        QVERIFY(model()->setData(item(QStringLiteral("A12"))->index(), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(item(QStringLiteral("A1"))->checkState(), Qt::Checked);
        // Unchecking C clears its whole subtree. Checking C111 then checks C11 and C1 as well,
        // each having no other child, while C is left with C1 checked and C2 unchecked and so
        // becomes partial: C~.
        QVERIFY(model()->setData(item(QStringLiteral("C"))->index(), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(model()->setData(item(QStringLiteral("C111"))->index(), Qt::Checked, Qt::CheckStateRole));
        const QString checked = QStringLiteral("A[A1[A11,A12],A2-[A21-]],B,C~[C1[C11[C111]],C2-]");
        QCOMPARE(catalogueDump(), checked);
        QCOMPARE(treeDump(model()), checked);
        // The root's state is handed down to every folder, which also ends the partial state: C~
        // becomes C-.
        QVERIFY(model()->setData(root->index(), Qt::Unchecked, Qt::CheckStateRole));
        const QString unchecked = QStringLiteral("A-[A1-[A11-,A12-],A2-[A21-]],B-,C-[C1-[C11-[C111-]],C2-]");
        QCOMPARE(catalogueDump(), unchecked);
        restart();
        COMPARE_BOTH(unchecked);
        // The dumps begin below the root, so its own state needs a separate look.
        QCOMPARE(model()->rootItems().first()->checkState(), Qt::Unchecked);

        // A second initialisation of the same widget builds nothing twice.
        m_widget->initialize();
        // A repeated load would raise these numbers: two root items, and A, B and C as the three
        // rows below the first.
        QCOMPARE(model()->rootItems().size(), 2);
        QCOMPARE(model()->rowCount(model()->index(0, 0)), 3);
    }

    void dropsMirrorTheCatalogue_data()
    {
        QTest::addColumn<QStringList>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<QString>("expected"); // empty: refused

        const QStringList a2{QStringLiteral("A2")};
        QTest::newRow("folder onto folder") << a2 << "B"
                                            << "on" << false << "A[A1[A11],A3],B[B1,A2[A21]],C";
        QTest::newRow("folder above sibling") << a2 << "A1"
                                              << "above" << false << "A[A2[A21],A1[A11],A3],B[B1],C";
        // The order ends as it began, but this is no refusal: the drop has to be accepted and
        // leave one undo step.
        QTest::newRow("folder below its own place") << a2 << "A2"
                                                    << "below" << false << "A[A1[A11],A2[A21],A3],B[B1],C";
        // A3 is row 2 while A1 still stands at row 0. Once A1's old row is gone, A1 ends at row 1,
        // between A2 and A3.
        QTest::newRow("down in its folder") << QStringList{"A1"} << "A3"
                                            << "above" << false << "A[A2[A21],A1[A11],A3],B[B1],C";
        QTest::newRow("to top level end") << QStringList{"A11"} << "C"
                                          << "below" << false << "A[A1,A2[A21],A3],B[B1],C,A11";
        // In this and the next two rows the folder would land inside itself, at depth zero, one
        // and two, and be cut off from the root.
        QTest::newRow("into itself") << QStringList{"A"} << "A"
                                     << "on" << false << "";
        QTest::newRow("into own child") << QStringList{"A"} << "A1"
                                        << "on" << false << "";
        QTest::newRow("into own grandchild") << QStringList{"A"} << "A11"
                                             << "on" << false << "";
        // B1 is dragged first although it stands after A1 in the tree; the result follows the drag
        // order.
        QTest::newRow("two folders in drag order") << QStringList{"B1", "A1"} << "C"
                                                   << "on" << false << "A[A2[A21],A3],B,C[B1,A1[A11]]";
        QTest::newRow("three across parents") << QStringList{"A3", "A1", "B1"} << "A2"
                                              << "above" << false << "A[A3,A1[A11],B1,A2[A21]],B,C";
        // A1 is dragged along with its own parent. It has to travel inside A and not be taken out
        // as a second item, so C receives A alone.
        QTest::newRow("with its child") << QStringList{"A", "A1"} << "C"
                                        << "on" << false << "B[B1],C[A[A1[A11],A2[A21],A3]]";
        QTest::newRow("copy folder with subtree") << a2 << "C"
                                                  << "on" << true << "A[A1[A11],A2[A21],A3],B[B1],C[A2[A21]]";
        QTest::newRow("copy above itself") << QStringList{"B"} << "B"
                                           << "above" << true << "A[A1[A11],A2[A21],A3],B[B1],B[B1],C";
        QTest::newRow("copy two") << QStringList{"A3", "B1"} << "A1"
                                  << "above" << true << "A[A3,B1,A1[A11],A2[A21],A3],B[B1],C";
        // A copy into its own subtree is refused too, although the source would stay where it is.
        QTest::newRow("copy into itself") << QStringList{"A"} << "A11"
                                          << "on" << true << "";
    }

    void dropsMirrorTheCatalogue()
    {
        QFETCH(QStringList, dragged);
        QFETCH(QString, target);
        QFETCH(QString, where);
        QFETCH(bool, copy);
        QFETCH(QString, expected);

        start(QStringLiteral("A[A1[A11],A2[A21],A3],B[B1],C"));
        const QString before = catalogueDump();
        QCOMPARE(treeDump(model()), before);

        const bool dropped = drag(dragged, target, where, copy ? Qt::CopyAction : Qt::MoveAction);
        // A refused drop must leave no trace, so the stack may not hold an empty step either.
        if (expected.isEmpty()) {
            COMPARE_BOTH(before);
            QCOMPARE(stack()->count(), 0);
            return;
        }
        QVERIFY(dropped);
        COMPARE_BOTH(expected);
        QCOMPARE(stack()->count(), 1);
        // The second round starts from what redo left, not from what the drop left, so a redo that
        // restores the look but not the state behind it fails here.
        for (int round = 0; round < 2; ++round) {
            stack()->undo();
            COMPARE_BOTH(before);
            stack()->redo();
            COMPARE_BOTH(expected);
        }
        restart();
        COMPARE_BOTH(expected);
    }

    void cutAndPasteKeepDragOrder()
    {
        start(QStringLiteral("A[A1,A2,A3],B[B1],C"));
        const QString before = catalogueDump();
        // Makes A3 current first and then adds A1, so the selection is built against the tree
        // order.
        m_widget->setCurrentItem(item(QStringLiteral("A3")));
        m_widget->selectionModel()->select(item(QStringLiteral("A1"))->index(), QItemSelectionModel::Select);
        QVERIFY(m_widget->selectionModel()->selectedIndexes().size() == 2);
        QVERIFY(m_widget->cut());
        QVERIFY(QApplication::clipboard()->mimeData()->hasFormat(KaMapTreeModel::mimeType()));
        m_widget->setCurrentItem(item(QStringLiteral("B1")));
        QVERIFY(m_widget->pasteEnable());
        QTest::keyClick(m_widget.get(), Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        const QString after = catalogueDump();
        QCOMPARE(treeDump(model()), after);
        // Qt does not promise an order for selected indexes, so both orders pass. What has to hold
        // is that tree and catalogue agree on one.
        QVERIFY2(after == QLatin1String("A[A2],B[B1[A3,A1]],C") || after == QLatin1String("A[A2],B[B1[A1,A3]],C"),
                 qPrintable(after));
        for (int round = 0; round < 2; ++round) {
            stack()->undo();
            COMPARE_BOTH(before);
            stack()->redo();
            COMPARE_BOTH(after);
        }

        // A copy pasted onto a folder: the catalogue copies the subtree.
        m_widget->setCurrentItem(item(QStringLiteral("B")));
        QTest::keyClick(m_widget.get(), Qt::Key_C, Qt::ControlModifier);
        m_widget->setCurrentItem(item(QStringLiteral("C")));
        QTest::keyClick(m_widget.get(), Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Builds the expected text from either paste order. From A[A2],B[B1[A3,A1]],C the last C
        // is cut off, C[ is added, then B[B1[A3,A1]] taken from the middle, then the closing
        // bracket: A[A2],B[B1[A3,A1]],C[B[B1[A3,A1]]].
        const QString copied = after.left(after.size() - 1) + QStringLiteral("C[")
                               + after.mid(after.indexOf("B[")).section(",C", 0, 0) + "]";
        COMPARE_BOTH(copied);
        stack()->undo();
        COMPARE_BOTH(after);
        restart();
        COMPARE_BOTH(after);
    }

    void renameWithF2ReachesTheCatalogue()
    {
        start(QStringLiteral("A[A1],B"));
        // Kept as a pointer because the name A1 no longer finds the item after the rename, and the
        // command below renames the same item again.
        KaMapTreeDataItem* a1 = item(QStringLiteral("A1"));
        m_widget->setCurrentItem(a1);
        m_widget->setFocus();
        QTest::keyClick(m_widget.get(), Qt::Key_F2);
        auto* editor = m_widget->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        // With the old name selected, the insertion replaces it. The Chinese part is inserted as
        // text because keyClicks() is made for characters that have a key.
        editor->insert(QStringLiteral("新的 "));
        // The quotes and the semicolon would break an SQL statement with the name pasted into it,
        // so they show that it is stored as plain data.
        QTest::keyClicks(editor, QStringLiteral("'x\"; DROP"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from the event loop.
        QTRY_VERIFY(!m_widget->viewport()->findChild<QLineEdit*>() || !editor->isVisible());
        compareBoth(QStringLiteral("A[新的 'x\"; DROP],B"));
        // One step, which undoes and redoes.
        QCOMPARE(stack()->count(), 1);
        stack()->undo();
        COMPARE_BOTH(QStringLiteral("A[A1],B"));
        stack()->redo();
        compareBoth(QStringLiteral("A[新的 'x\"; DROP],B"));

        // The menu's rename goes through the command, which undoes.
        stack()->push(new KaItemRenameCommand(a1, QStringLiteral("Z"), a1->name(), nullptr));
        COMPARE_BOTH(QStringLiteral("A[Z],B"));
        // The command was given the current name as the one to go back to, so undo lands on the
        // typed name and not on A1.
        stack()->undo();
        compareBoth(QStringLiteral("A[新的 'x\"; DROP],B"));

        // The root keeps its name.
        KaMapTreeDataItem* root = model()->rootItems().first();
        // The model answers true for this edit, so the kept name has to be checked by itself.
        QVERIFY(model()->setData(root->index(), QStringLiteral("x"), Qt::EditRole));
        QCOMPARE(root->name(), QStringLiteral("KaLayer"));
        restart();
        compareBoth(QStringLiteral("A[新的 'x\"; DROP],B"));
    }

    void deleteKeyAndUndo()
    {
        start(QStringLiteral("A[A1[A11],A2],B,C"));
        m_widget->setCurrentItem(item(QStringLiteral("A1")));
        // Adds B to the selected A1, so one key press deletes folders of two different parents.
        m_widget->selectionModel()->select(item(QStringLiteral("B"))->index(), QItemSelectionModel::Select);
        QTest::keyClick(m_widget.get(), Qt::Key_Delete);
        COMPARE_BOTH(QStringLiteral("A[A2],C"));
        // Soft: the rows stay in the file, marked.
        QCOMPARE(sql(catalogue(), QStringLiteral("SELECT group_concat(name) FROM layers WHERE deleted = 1")),
                 QStringLiteral("A1,B"));
        // One undo brings both back. A11 was never marked itself: it disappeared with A1 and
        // returns with it.
        stack()->undo();
        COMPARE_BOTH(QStringLiteral("A[A1[A11],A2],B,C"));
        stack()->redo();
        COMPARE_BOTH(QStringLiteral("A[A2],C"));
        restart();
        COMPARE_BOTH(QStringLiteral("A[A2],C"));
    }

    void refusedInsertionsChangeNothing()
    {
        start(QStringLiteral("A[A1,A2],B"));
        const QString before = catalogueDump();
        auto* folder = static_cast<KaMapLayerFolderItem*>(item(QStringLiteral("A")));

        // A kind the catalogue does not store: its -1 would file the item at
        // the top level. Given with a good folder first, neither goes in.
        auto* good = new KaMapLayerFolderItem(-1, QStringLiteral("new"));
        auto* bad = new KaMapTreeDataItem(E_KA_TREE_ITEM_POINT_FEATURE, QStringLiteral("feature"));
        // The list is taken whole or not at all, so good may not be stored before bad is found
        // unfit.
        QVERIFY(!folder->insertItems(1, {good, bad}));
        COMPARE_BOTH(before);
        QCOMPARE(folder->childCount(), 2);
        // Refused items stay with the caller: good has no parent and is used again below, and bad
        // is deleted at the end.
        QVERIFY(!good->parent());

        // A copy the catalogue cannot make (a layer folder missing below the
        // copied folder) is refused the same way.
        KaMapKaLayersProvider provider(catalogue());
        // Written straight into the catalogue, so the tree does not know of L. From here on tree
        // and file differ by it and are compared separately.
        const int layerId = provider.insert(QStringLiteral("L"), KaMapCore::E_KA_LAYERS_POINT,
                                            static_cast<int>(item(QStringLiteral("A2"))->id()), -1);
        // The row of L stays while its directory goes, which leaves the copy of A2 with a layer it
        // cannot read.
        QVERIFY(QDir(provider.GetPath(layerId)).removeRecursively());
        QVERIFY(!drag({QStringLiteral("A2")}, QStringLiteral("B"), QStringLiteral("on"), Qt::CopyAction));
        QCOMPARE(treeDump(model()), before);
        QCOMPARE(stack()->count(), 0);

        // Through the add command as the create dialog does.
        stack()->push(new KaItemAddCommand(folder, 0, {good}));
        // Pushing a command runs its redo() at once, so good is already in at row 0.
        QCOMPARE(treeDump(model()), QStringLiteral("A[new,A1,A2],B"));
        // The point layer L appears below A2 as p:L in the file's dump only.
        QCOMPARE(catalogueDump(), QStringLiteral("A[new,A1,A2[p:L]],B"));
        delete bad;
    }
};

// Gives the test a QApplication, which the widget, the clipboard and the sent events need.
QTEST_MAIN(TestMapTreeFolders)
#include "tst_maptree_folders.moc"
