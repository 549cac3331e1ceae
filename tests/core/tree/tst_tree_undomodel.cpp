/*
 * Checks the model that shows a QUndoStack as a list, with the starting state in row 0 and command
 * n in row n + 1. The tests push commands, move the stack, and compare rows, colours, icons and
 * the selection. The link runs both ways: moving the stack moves the selection, and choosing a row
 * undoes or redoes up to it. One test does this with a real click in a QUndoView, so it needs a
 * platform that can show windows.
 */
#include "KaCommand.h"
#include "KaUndoModel.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QUndoStack>
#include <QUndoView>
#include <QTest>

namespace
{
// Holds two sizes so that a model handing out the whole icon would be noticed: a view asking for
// 32 pixels would get the larger picture.
QIcon redIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    QIcon icon(pixmap);
    // A bigger picture too: a view with bigger icons would take it.
    QPixmap big(32, 32);
    big.fill(Qt::red);
    icon.addPixmap(big);
    return icon;
}

class ColourCommand : public KaCommand
{
public:
    explicit ColourCommand(const QString& text) { setText(text); }
    QIcon icon() const override { return redIcon(); }
};

// Derives from QUndoCommand directly, so it has no icon() for the model to ask for.
class PlainCommand : public QUndoCommand
{
public:
    explicit PlainCommand(const QString& text) { setText(text); }
};
}

class TstTreeUndoModel : public QObject
{
    Q_OBJECT

private slots:
    void noStackNoRows();
    void rowsAfterUndos_data();
    void rowsAfterUndos();
    void selectingRowMovesStack_data();
    void selectingRowMovesStack();
    void clickedRowStaysHighlighted_data();
    void clickedRowStaysHighlighted();
    void cleanRowShowsCleanIcon();
    void sameStackDoesNotReset();
    void destroyedStackIsDropped();
};

// Without a stack there is not even the row for the starting state. Asking for data with an
// invalid index must give an invalid value.
void TstTreeUndoModel::noStackNoRows()
{
    KaUndoModel model;
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());
    QVERIFY(!model.selectedIndex().isValid());
    QVERIFY(!model.data(model.index(0, 0)).isValid());
}

void TstTreeUndoModel::rowsAfterUndos_data()
{
    QTest::addColumn<int>("commands");
    QTest::addColumn<int>("undos");
    QTest::addColumn<QString>("label");

    QTest::newRow("empty stack") << 0 << 0 << QString();
    QTest::newRow("three, one undone") << 3 << 1 << QString();
    QTest::newRow("all undone, own label") << 2 << 2 << QStringLiteral("start");
}

// The current row equals the stack's index. With three commands and one undone there are four
// rows, row 2 is current and row 3 is the undone one, shown in grey.
void TstTreeUndoModel::rowsAfterUndos()
{
    QFETCH(int, commands);
    QFETCH(int, undos);
    QFETCH(QString, label);

    QUndoStack stack;
    for (int i = 0; i < commands; ++i)
        stack.push(new ColourCommand(QStringLiteral("c%1").arg(i)));
    for (int i = 0; i < undos; ++i)
        stack.undo();
    KaUndoModel model;
    // An empty label in the table means the model's own default text is expected.
    if (!label.isEmpty())
        model.setEmptyLabel(label);
    model.setStack(&stack);

    QCOMPARE(model.rowCount(), commands + 1);
    QCOMPARE(model.index(0, 0).data().toString(), label.isEmpty() ? QStringLiteral("<empty>") : label);
    QCOMPARE(model.selectionModel()->currentIndex().row(), commands - undos);
    QCOMPARE(model.selectionModel()->selectedIndexes().size(), 1);
    for (int row = 1; row <= commands; ++row) {
        const QModelIndex index = model.index(row, 0);
        QCOMPARE(index.data().toString(), QStringLiteral("c%1").arg(row - 1));
        const bool undone = row > commands - undos;
        QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::gray), undone);
        // One size either way: a row's height stays as the stack moves.
        const QVariant decoration = index.data(Qt::DecorationRole);
        // The icon is given as a ready pixmap, not as a QIcon, because a view would scale or
        // choose a QIcon by its own icon size. An undone command gets a changed picture of the
        // same size.
        QCOMPARE(decoration.userType(), int(QMetaType::QPixmap));
        QCOMPARE(decoration.value<QPixmap>().size(), QSize(16, 16));
        QCOMPARE(decoration.value<QPixmap>().toImage() != redIcon().pixmap(16, 16).toImage(), undone);
    }
    // Row 0 stands for the state before the first command and can't be undone, so it has no grey
    // colour even when the stack is fully undone.
    QVERIFY(!model.index(0, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model.index(commands + 1, 0).isValid());
}

void TstTreeUndoModel::selectingRowMovesStack_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("start undoes all") << 0;
    QTest::newRow("middle") << 2;
    QTest::newRow("last redoes all") << 4;
}

void TstTreeUndoModel::selectingRowMovesStack()
{
    QFETCH(int, row);
    QUndoStack stack;
    for (int i = 0; i < 4; ++i)
        stack.push(new ColourCommand(QStringLiteral("c%1").arg(i)));
    // Starts between the ends, so that row 0 has to undo and rows 2 and 4 have to redo.
    stack.setIndex(1);
    KaUndoModel model;
    model.setStack(&stack);
    model.selectionModel()->setCurrentIndex(model.index(row, 0), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(stack.index(), row);
    QCOMPARE(model.selectedIndex().row(), row);
    QCOMPARE(model.selectionModel()->currentIndex().row(), row);
}

// The stack starts at index 2 with five commands, so rows 3 to 5 are undone when clicked. A value
// of -1 means no further selection is made after the click.
void TstTreeUndoModel::clickedRowStaysHighlighted_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("redo two") << 4 << -1;
    QTest::newRow("redo all") << 5 << -1;
    QTest::newRow("undo to start") << 0 << -1;
    QTest::newRow("another row selected after") << 5 << 2;
}

// A click on a row further down redoes up to it: the rows keep their
// height, and the highlight shows the stack's state whatever the view
// selects afterwards.
void TstTreeUndoModel::clickedRowStaysHighlighted()
{
    QFETCH(int, row);
    QFETCH(int, selectedAfter);
    QUndoStack stack;
    for (int i = 0; i < 5; ++i)
        stack.push(new ColourCommand(QStringLiteral("c%1").arg(i)));
    stack.setIndex(2);
    QUndoView view;
    // Larger than the 16-pixel pictures, so a decoration that grew with the view would change the
    // row height.
    view.setIconSize(QSize(32, 32));
    // The model is a stack object with the view as parent. It must be declared after the view so
    // that it is destroyed first; otherwise the view would try to delete it.
    KaUndoModel model(&view);
    model.setStack(&stack);
    view.setModel(&model);
    // Has to follow setModel(), which gives the view a new selection model of its own.
    view.setSelectionModel(model.selectionModel());
    view.resize(200, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Measured before the click on row 1, which is done at this point, and compared with every
    // command row after it.
    const int height = view.visualRect(model.index(1, 0)).height();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(row, 0)).center());
    QCOMPARE(stack.index(), row);
    if (selectedAfter >= 0)
        model.selectionModel()->select(model.index(selectedAfter, 0), QItemSelectionModel::ClearAndSelect);
    for (int r = 1; r < model.rowCount(); ++r)
        QCOMPARE(view.visualRect(model.index(r, 0)).height(), height);
    QCOMPARE(model.selectionModel()->selectedIndexes(), QModelIndexList{model.index(row, 0)});
    QCOMPARE(model.selectionModel()->currentIndex(), model.index(row, 0));
    // The next undo takes the highlighted row's step back.
    stack.undo();
    // One step back from the clicked row: 4 becomes 3. At row 0 there is nothing to undo, so the
    // highlight stays there. In the last case it goes to 4, not to 1, since the later selection of
    // row 2 did not move the stack.
    QCOMPARE(model.selectionModel()->selectedIndexes(), QModelIndexList{model.index(qMax(row - 1, 0), 0)});
}

void TstTreeUndoModel::cleanRowShowsCleanIcon()
{
    QUndoStack stack;
    stack.push(new ColourCommand(QStringLiteral("a")));
    stack.push(new PlainCommand(QStringLiteral("b")));
    KaUndoModel model;
    model.setStack(&stack);
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    model.setCleanIcon(QIcon(blue));
    // Not a KaCommand: no icon.
    QVERIFY(!model.index(2, 0).data(Qt::DecorationRole).isValid());
    // A new stack is clean before its first command.
    QCOMPARE(model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage(), blue.toImage());
    // Marks index 2 as clean, so the clean icon moves from row 0 to row 2, where it appears even
    // though that command has no icon.
    stack.setClean();
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    QCOMPARE(model.index(2, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage(), blue.toImage());
    // Row 1 is done but not clean, so it shows its command's own picture, unchanged. Clean rows
    // give a QIcon and the others a QPixmap, hence the different types read here.
    stack.setIndex(1);
    QCOMPARE(model.index(1, 0).data(Qt::DecorationRole).value<QPixmap>().toImage(), redIcon().pixmap(16, 16).toImage());
}

// Setting the same stack again must do nothing, as a reset would make an attached view drop its
// state. A push does reset the model, which also shows that the stack is still connected.
void TstTreeUndoModel::sameStackDoesNotReset()
{
    QUndoStack stack;
    KaUndoModel model;
    model.setStack(&stack);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setStack(&stack);
    QCOMPARE(resets.count(), 0);
    stack.push(new ColourCommand(QStringLiteral("a")));
    QVERIFY(resets.count() > 0);
}

// The model doesn't own the stack. When the stack is destroyed first, the model has to forget the
// pointer and fall back to no rows, as in noStackNoRows().
void TstTreeUndoModel::destroyedStackIsDropped()
{
    KaUndoModel model;
    {
        QUndoStack stack;
        stack.push(new ColourCommand(QStringLiteral("a")));
        model.setStack(&stack);
        QCOMPARE(model.rowCount(), 2);
    }
    QVERIFY(!model.stack());
    QCOMPARE(model.rowCount(), 0);
}

// The QUndoView and the pixmaps need a GUI application object, which QTEST_MAIN creates before the
// tests run.
QTEST_MAIN(TstTreeUndoModel)
#include "tst_tree_undomodel.moc"
