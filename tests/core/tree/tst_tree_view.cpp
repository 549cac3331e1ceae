/*
 * Drives a tree view offscreen through keys, mouse, clipboard, drag events and menu signals, then
 * compares the tree, written out as text such as A[F1[a,b],F2[f]], with the expected text. A fresh
 * model and view are built for each test, while the undo stack, the clipboard and the provider
 * registries are shared by the process, so the set-up and clean-up steps put the stack and
 * clipboard back to empty. Item providers are registered once and shape the test tree. GUI
 * providers write the calls they get into a log that the tests compare, which shows who was asked
 * and in what order.
 */
#include "KaDragEvent.h"
#include "KaItemDelCommand.h"
#include "KaMapDataItemGuiContext.h"
#include "KaMapItemGuiProviderRegistry.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeItemGuiProvider.h"
#include "KaMapTreeItemProviderRegistry.h"
#include "KaMapTreeView.h"
#include "TstTreeItems.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QTest>

using namespace TstTree;

namespace
{
// Records what providers were asked; adds one action per menu unless the item
// is "g".
class RecordingProvider : public KaMapTreeItemGuiProvider
{
public:
    // Keeps the log pointer without owning it, so the list must outlive the provider. The value of
    // handles is what both click methods return; false lets the next provider be asked as well.
    RecordingProvider(QString name, QStringList* log, bool handles)
        : m_name(std::move(name))
        , m_log(log)
        , m_handles(handles)
    {
    }
    QString name() override { return m_name; }
    void populateContextMenu(KaMapTreeDataItem* item, QMenu* menu, const KaMapDataItemGuiContext& context) override
    {
        // The action depends on context.view(), so a menu test that finds the entry also proves
        // that the view was passed along. Item "g" gets no action, which gives
        // contextMenuAndClicks a row with an empty menu.
        if (item->name() != QLatin1String("g") && context.view())
            menu->addAction(m_name);
    }
    bool handleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext&) override
    {
        *m_log << QStringLiteral("click %1 %2").arg(m_name, item->name());
        return m_handles;
    }
    bool handleDoubleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext&) override
    {
        *m_log << QStringLiteral("double %1 %2").arg(m_name, item->name());
        return m_handles;
    }

private:
    QString m_name;
    QStringList* m_log;
    bool m_handles;
};

// Adds the clipboard entries with their shortcuts, as the layer tree does.
class ShortcutProvider : public KaMapTreeItemGuiProvider
{
public:
    QString name() override { return QStringLiteral("shortcuts"); }
    void populateContextMenu(KaMapTreeDataItem*, QMenu* menu, const KaMapDataItemGuiContext&) override
    {
        // The shortcut text takes its own space beside the label, which is what makes these
        // entries wide enough for contextMenuFitsItsEntries.
        menu->addAction(QStringLiteral("Cut Selected Layers"))->setShortcut(QKeySequence::Cut);
        menu->addAction(QStringLiteral("Copy Selected Layers"))->setShortcut(QKeySequence::Copy);
        menu->addAction(QStringLiteral("Paste Into This Folder"))->setShortcut(QKeySequence::Paste);
    }
};

// Brings base class members that the tests call directly into public access; it adds no behaviour
// of its own.
class View : public KaMapTreeView
{
public:
    using KaMapTreeView::removeMovedPlaceholders;
    using KaMapTreeView::setMenuFirstPartProvider;
    using KaMapTreeView::setMenuLastPartProvider;
    using KaMapTreeView::startDrag;
};

// Closes every modal dialog that opens while it lives and counts them.
bool clipboardHasTreeData()
{
    // The clipboard may hand out a null pointer, which counts as no tree data here.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(KaMapTreeModel::mimeType());
}

// Rejects modal dialogs while it lives and counts them. A dialog that runs its own event loop
// blocks the test function, so only something driven by that inner loop, like this timer, can
// close it. Create it before the call that may open a dialog.
class ModalCloser : public QObject
{
public:
    ModalCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The active modal widget is null when nothing is open, and the cast then yields null
            // too. Rejecting hides the dialog, so the next tick does not count it again.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++closed;
                dialog->reject();
            }
        });
        m_timer.start(10);
    }
    int closed = 0;

private:
    QTimer m_timer;
};
}

// Fixture whose init() and cleanup() run around each data row as well as each test, so a row can't
// inherit tree changes from the one before.
class TstTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pasteByKeys_data();
    void pasteByKeys();
    void refusedPaste_data();
    void refusedPaste();
    void foreignCutPastesAsCopy();
    void deleteSelection_data();
    void deleteSelection();
    void modifiersOfKeys();
    void typeAheadSelectsCurrentAlone();
    void dragAndDropInsideView();
    void wrappedDragEvents();
    void lazyRowsFetchedOnExpand();
    void contextMenuAndClicks();
    void contextMenuFitsItsEntries();
    void insertedRowBecomesCurrentLater();

private:
    // The stack belongs to the application, not to a model, so commands stay on it until cleanup()
    // clears it.
    QUndoStack* stack() { return KaCoreModule::undoStackInstance(); }
    KaMapTreeDataItem* item(const QString& name) { return find(*m_model, name); }
    // Describes the first root only; changes below the second root, B, do not show up in this
    // text.
    QString tree() { return describe(m_model->rootItems().first()); }
    void select(const QStringList& names);
    QPoint centre(const QString& name);

    // Declared before the view, so that on destruction the view goes first and never outlives the
    // model it was given.
    std::unique_ptr<KaMapTreeModel> m_model;
    std::unique_ptr<View> m_view;
    // The provider registered in initTestCase() holds the address of this list, so it is cleared
    // in place between tests.
    QStringList m_log;
};

void TstTreeView::initTestCase()
{
    // Registration happens once per run because the registry is shared; doing it in init() would
    // add the providers again for each test and repeat their calls.
    KaMapProviderRegistryManage::dataItemProviderRegistry()->addProvider(new Provider(QStringLiteral("tree")));
    KaMapProviderRegistryManage::dataItemProviderRegistry()->addProvider(
        new Provider(QStringLiteral("lazy"), QString(), true));
    KaMapProviderRegistryManage::dataItemGuiProviderRegistry()->addProvider(
        new RecordingProvider(QStringLiteral("reg"), &m_log, true));
}

void TstTreeView::init()
{
    m_log.clear();
    m_model.reset(new KaMapTreeModel);
    m_model->initialize();
    m_view.reset(new View);
    // The view gets a plain pointer and m_model remains the owner, which is why cleanup() resets
    // the view first.
    m_view->setModel(m_model.get());
    m_view->resize(300, 600);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // Rows below a collapsed parent have no visual rectangle, so A and then its folders are
    // expanded to give centre() real positions for rows such as "c".
    m_view->expand(item("A")->index());
    m_view->expand(item("F1")->index());
    m_view->expand(item("F2")->index());
    // Without this, tree data copied by an earlier test could satisfy clipboardHasTreeData() in a
    // later one.
    QApplication::clipboard()->clear();
}

void TstTreeView::cleanup()
{
    // Commands are built on pointers to items of this model, so they are dropped while the model
    // still exists. This also lets the next test count its commands from zero.
    stack()->clear();
    m_view.reset();
    m_model.reset();
}

void TstTreeView::select(const QStringList& names)
{
    m_view->selectionModel()->clearSelection();
    for (const QString& name : names) {
        const QModelIndex index = item(name)->index();
        // Select adds to the selection instead of replacing it, so the names pile up and the last
        // one ends as the current index. The order of names is therefore the order of selecting,
        // which some rows vary on purpose.
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QPoint TstTreeView::centre(const QString& name)
{
    // The result is in viewport coordinates, as the mouse, drop and menu calls here expect. The
    // row must be laid out, meaning its parents are expanded.
    return m_view->visualRect(item(name)->index()).center();
}

void TstTreeView::pasteByKeys_data()
{
    QTest::addColumn<bool>("isCut");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expected");

    QTest::newRow("copy into folder") << false << QStringList{"a"} << "F2"
                                      << "A[F1[a,b,c,d,e],F2[f,a],g,K]";
    // The rows are selected as d, b but arrive as b, d: tree order counts, not the order of
    // selecting.
    QTest::newRow("move two rows to another folder") << true << QStringList{"d", "b"} << "F2"
                                                     << "A[F1[a,c,e],F2[f,b,d],g,K]";
    // The target is itself one of the cut rows, so the rows stay in its parent F1, where d moves
    // up to stand just before b.
    QTest::newRow("move onto own row goes one up") << true << QStringList{"b", "d"} << "b"
                                                   << "A[F1[a,d,b,c,e],F2[f],g,K]";
    // Since g takes no children, the copy lands in its parent A, directly behind g.
    QTest::newRow("copy onto refusing row goes one up") << false << QStringList{"a"} << "g"
                                                        << "A[F1[a,b,c,d,e],F2[f],g,a,K]";
    QTest::newRow("copy folder onto itself") << false << QStringList{"F2"} << "F2"
                                             << "A[F1[a,b,c,d,e],F2[f],F2[f],g,K]";
    // The child f travels inside F2 and is not moved a second time; otherwise it would also turn
    // up directly in F1.
    QTest::newRow("folder with its child moves alone") << true << QStringList{"F2", "f"} << "F1"
                                                       << "A[F1[a,b,c,d,e,F2[f]],g,K]";
    // K accepts g but not F2. The refused F2 must keep its place even though it was cut, or the
    // move would lose it.
    QTest::newRow("refused item is not removed") << true << QStringList{"F2", "g"} << "K"
                                                 << "A[F1[a,b,c,d,e],F2[f],K[g]]";
}

void TstTreeView::pasteByKeys()
{
    QFETCH(bool, isCut);
    QFETCH(QStringList, sources);
    QFETCH(QString, target);
    QFETCH(QString, expected);

    select(sources);
    QTest::keyClick(m_view.get(), isCut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
    QVERIFY(clipboardHasTreeData());
    // Cutting only fills the clipboard; rows leave their old place at the paste.
    QCOMPARE(tree(), QString(initialA()));
    select({target});
    QVERIFY(m_view->pasteEnable());
    QTest::keyClick(m_view.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(tree(), expected);
    // Inserting and removing must form a single command, so that one undo restores both ends of a
    // move.
    QCOMPARE(stack()->count(), 1);
    // A move empties the clipboard; a copy can be pasted again.
    QCOMPARE(clipboardHasTreeData(), !isCut);

    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
    stack()->redo();
    QCOMPARE(tree(), expected);
    // The second undo checks that redo left the command in a state from which it can be reversed
    // again.
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
}

void TstTreeView::refusedPaste_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<int>("messages");

    // Cutting itself is refused here, so no paste is tried and no message is expected.
    QTest::newRow("rows of different parents") << QStringList{"a", "f"} << "F2" << false << 0;
    // The target a lies inside F1, so going one level up from it still ends inside the source.
    QTest::newRow("folder into its own child") << QStringList{"F1"} << "a" << true << 1;
    QTest::newRow("root into its descendant") << QStringList{"A"} << "F1" << true << 1;
}

void TstTreeView::refusedPaste()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, target);
    QFETCH(bool, copied);
    QFETCH(int, messages);

    // Known text on the clipboard shows that a refused cut leaves the former content alone.
    QApplication::clipboard()->setText(QStringLiteral("unchanged"));
    select(sources);
    QCOMPARE(m_view->cut(), copied);
    if (!copied) {
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("unchanged"));
        return;
    }
    // Must exist before paste() runs. The count is read right after paste() returns, so the dialog
    // has to be closed while that call is still going on.
    ModalCloser closer;
    select({target});
    QVERIFY(!m_view->paste());
    QCOMPARE(closer.closed, messages);
    QCOMPARE(tree(), QString(initialA()));
    // A refused paste must not leave an empty step for the user to undo.
    QCOMPARE(stack()->count(), 0);
}

void TstTreeView::foreignCutPastesAsCopy()
{
    // Cut data written by another process: the same stream and marker, but
    // not this process's origin. Its ids must not move our items.
    std::unique_ptr<QMimeData> own(m_model->mimeData({item("b")->index()}));
    auto* foreign = new QMimeData;
    foreign->setData(KaMapTreeModel::mimeType(), own->data(KaMapTreeModel::mimeType()));
    foreign->setData(leafMime(), QByteArray());
    foreign->setData(QStringLiteral("application/x-kalmora-treeview-cut-data"), "1");
    // The clipboard takes ownership of the object, so it is a plain pointer here, unlike own,
    // which only lends its bytes.
    QApplication::clipboard()->setMimeData(foreign);
    select({"F2"});
    QVERIFY(m_view->paste());
    QCOMPARE(tree(), QStringLiteral("A[F1[a,b,c,d,e],F2[f,b],g,K]"));
    // The command text confirms that the copy path was taken, in addition to b still standing in
    // F1.
    QCOMPARE(stack()->text(0), QStringLiteral("copy"));
}

void TstTreeView::deleteSelection_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("expected");
    // Expected number of child commands in the one undo step, one for each run of neighbouring
    // rows under the same parent.
    QTest::addColumn<int>("children");

    QTest::newRow("one run") << QStringList{"c", "d", "e"} << "A[F1[a,b],F2[f],g,K]" << 1;
    // Selected as c, e, d, the rows still form one run, so the selection has to be put in tree
    // order before runs are built.
    QTest::newRow("out of order is one run") << QStringList{"c", "e", "d"} << "A[F1[a,b],F2[f],g,K]" << 1;
    // A root is not removed; its children are, and as a single run they take one child command.
    QTest::newRow("root is emptied, kept") << QStringList{"A"} << "A" << 1;
    // Deleting F1 takes b along, so b gets no command of its own.
    QTest::newRow("folder with its child") << QStringList{"F1", "b"} << "A[F2[f],g,K]" << 1;
    QTest::newRow("two parents") << QStringList{"b", "f"} << "A[F1[a,c,d,e],F2,g,K]" << 2;
}

void TstTreeView::deleteSelection()
{
    QFETCH(QStringList, selection);
    QFETCH(QString, expected);
    QFETCH(int, children);

    select(selection);
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    QCOMPARE(tree(), expected);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->command(0)->childCount(), children);
    QCOMPARE(stack()->text(0), QStringLiteral("batch removed"));
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
    stack()->redo();
    QCOMPARE(tree(), expected);
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
}

void TstTreeView::modifiersOfKeys()
{
    select({"a"});
    QTest::keyClick(m_view.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!clipboardHasTreeData());
    // Shift does not stop Delete, whereas the added Shift above does stop Ctrl+C.
    QTest::keyClick(m_view.get(), Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(tree(), QStringLiteral("A[F1[b,c,d,e],F2[f],g,K]"));

    // This provider returns false, so the question goes on to the registered one. That gives two
    // log entries, with the view's own provider first.
    QVector<KaMapTreeItemGuiProvider*> first{new RecordingProvider(QStringLiteral("first"), &m_log, false)};
    m_view->setMenuFirstPartProvider(first);
    select({"g"});
    QTest::keyClick(m_view.get(), Qt::Key_Return);
    QCOMPARE(m_log, (QStringList{"double first g", "double reg g"}));
}

void TstTreeView::typeAheadSelectsCurrentAlone()
{
    // Leaves two rows selected, with b as current, so the search has an old selection to replace.
    select({"a", "b"});
    m_view->keyboardSearch(QStringLiteral("g"));
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(m_model->itemFromIndex(selected.first()), item("g"));
}

void TstTreeView::dragAndDropInsideView()
{
    // What a drag of "b" onto F2 delivers; the drag itself cannot run offscreen.
    select({"b"});
    // The drop changes rows, so the source is remembered by a persistent index taken beforehand;
    // removeMovedPlaceholders() later finds the place of b through it.
    const QList<QPersistentModelIndex> sources{QPersistentModelIndex(item("b")->index())};
    std::unique_ptr<QMimeData> data(m_model->mimeData(m_view->selectionModel()->selectedIndexes()));
    const QPoint at = centre(QStringLiteral("F2"));
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Both copy and move were offered, so the action is set explicitly to get the move path.
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(m_view->viewport(), &drop);
    // After the drop a placeholder, printed as _, still holds the old row of b. It goes away only
    // in the separate call below.
    QCOMPARE(tree(), QStringLiteral("A[F1[a,_,c,d,e],F2[f,b],g,K]"));
    m_view->removeMovedPlaceholders(sources);
    const QString moved = QStringLiteral("A[F1[a,c,d,e],F2[f,b],g,K]");
    QCOMPARE(tree(), moved);
    // A single undo takes back the drop and the placeholder removal together, so the removal must
    // not add an undo step of its own.
    stack()->undo();
    QCOMPARE(tree(), QString(initialA()));
    stack()->redo();
    QCOMPARE(tree(), moved);

    // The placeholder removal leaves real rows alone, and so does a drag
    // that ends without a drop.
    m_view->removeMovedPlaceholders({QPersistentModelIndex(item("a")->index())});
    QCOMPARE(tree(), moved);
    select({"a", "c"});
    m_view->startDrag(Qt::CopyAction | Qt::MoveAction);
    QCOMPARE(tree(), moved);
}

void TstTreeView::wrappedDragEvents()
{
    std::unique_ptr<QMimeData> data(m_model->mimeData({item("a")->index()}));
    const QPoint at = centre(QStringLiteral("F2"));
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // With the copy action, a stays in F1 while its copy appears in F2.
    drop.setDropAction(Qt::CopyAction);

    // A plain user event is not a wrapper.
    KaDragEvent plain(QEvent::User, &drop);
    QApplication::sendEvent(m_view.get(), &plain);
    // This one shares the event type but carries no drop at all, so the view must not treat it as
    // a wrapper.
    QEvent unrelated(QEvent::User);
    QApplication::sendEvent(m_view.get(), &unrelated);
    QCOMPARE(tree(), QString(initialA()));

    // Only the type from dragEventType() marks a wrapper. It is sent to the view rather than to
    // the viewport, and the wrapped drop keeps its viewport position.
    KaDragEvent wrapped(KaMapTreeView::dragEventType(), &drop);
    QApplication::sendEvent(m_view.get(), &wrapped);
    QCOMPARE(tree(), QStringLiteral("A[F1[a,b,c,d,e],F2[f,a],g,K]"));
}

void TstTreeView::lazyRowsFetchedOnExpand()
{
    const QModelIndex b = m_model->index(1, 0);
    // The lazy root starts without rows; asking for the count must not load them.
    QCOMPARE(m_model->rowCount(b), 0);
    m_view->expand(b);
    // Retries while events are processed, so rows that arrive shortly after expand() are accepted
    // too. The loop below then fetches what is left.
    QTRY_VERIFY(m_model->rowCount(b) > 0);
    while (m_model->canFetchMore(b))
        m_model->fetchMore(b);
    QCOMPARE(describe(m_model->rootItems().at(1)), QStringLiteral("B[p0,p1,p2,p3,p4]"));
}

void TstTreeView::contextMenuAndClicks()
{
    QVector<KaMapTreeItemGuiProvider*> first{new RecordingProvider(QStringLiteral("first"), &m_log, false)};
    QVector<KaMapTreeItemGuiProvider*> last{new RecordingProvider(QStringLiteral("last"), &m_log, false)};
    m_view->setMenuFirstPartProvider(first);
    m_view->setMenuLastPartProvider(last);

    // Emitting the signal stands in for a right click and passes the viewport position directly.
    emit m_view->customContextMenuRequested(centre(QStringLiteral("a")));
    // The menu is a child of the view, and the same pointer is used for the later checks in this
    // test.
    auto* menu = m_view->findChild<QMenu*>();
    QVERIFY(menu);
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"first", "reg", "last"}));
    QVERIFY(menu->isVisible());
    // Short entries give the menu this width; contextMenuFitsItsEntries requires more than the
    // same number for its longer ones.
    QCOMPARE(menu->width(), 193);
    // Hidden first, so that the checks below can tell whether a request opens it again.
    menu->hide();

    // Empty space and a menu without actions show nothing.
    emit m_view->customContextMenuRequested(QPoint(5, m_view->viewport()->height() - 2));
    QVERIFY(!menu->isVisible());
    emit m_view->customContextMenuRequested(centre(QStringLiteral("g")));
    QVERIFY(!menu->isVisible());

    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, centre(QStringLiteral("c")));
    // Only the registered provider is asked about a single click, although "first" and "last" are
    // set; the Return key in modifiersOfKeys does reach "first".
    QCOMPARE(m_log, QStringList{"click reg c"});
}

// Long entries with shortcuts widen the menu instead of cutting the shortcuts.
void TstTreeView::contextMenuFitsItsEntries()
{
    QVector<KaMapTreeItemGuiProvider*> providers{new ShortcutProvider};
    m_view->setMenuFirstPartProvider(providers);
    emit m_view->customContextMenuRequested(centre(QStringLiteral("a")));
    auto* menu = m_view->findChild<QMenu*>();
    QVERIFY(menu && menu->isVisible());
    QVERIFY2(menu->width() > 193, qPrintable(QString::number(menu->width())));
    // A menu narrower than its size hint would have to cut off part of its entries.
    QVERIFY2(menu->width() >= menu->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(menu->width()).arg(menu->sizeHint().width())));
    menu->hide();
}

void TstTreeView::insertedRowBecomesCurrentLater()
{
    select({"a"});
    // Pushing runs the command at once, so n is already in the tree while the current row is still
    // a. The change of the current row waits for the event loop.
    stack()->push(new KaItemAddCommand(item("K"), 0, {new Leaf(95, QStringLiteral("n"))}));
    QCOMPARE(m_model->itemFromIndex(m_view->currentIndex())->name(), QStringLiteral("a"));
    QTRY_COMPARE(m_model->itemFromIndex(m_view->currentIndex())->name(), QStringLiteral("n"));
    // K was collapsed before; it has to open for the new current row to be seen.
    QVERIFY(m_view->isExpanded(item("K")->index()));
    QCOMPARE(m_model->currentSelectItem(), item("n"));

    // A parent gone before the event loop runs is skipped.
    stack()->push(new KaItemAddCommand(item("F2"), 0, {new Leaf(96, QStringLiteral("m"))}));
    // Removes F2 before the deferred step for m has run, so that step finds its parent gone.
    stack()->push(new KaItemDelCommand(item("F2")));
    // Gives the deferred step time to run; without the wait the last check would pass before
    // anything could go wrong.
    QTest::qWait(20);
    QCOMPARE(m_model->itemFromIndex(m_view->currentIndex())->name(), QStringLiteral("n"));
}

QTEST_MAIN(TstTreeView)
#include "tst_tree_view.moc"
