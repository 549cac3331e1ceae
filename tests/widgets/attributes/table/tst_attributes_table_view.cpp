/*
 * Drives the attribute table window the way a user does, with header clicks, menu entries and
 * keystrokes, and checks the outcome against the layer files on disk. A test typically builds a
 * small layer in its own temporary folder, shows a table on it, acts, and then compares the model,
 * the message boxes and the undo history with what sqlite or ogrinfo reads back from the file.
 * Many effects arrive through the event loop, so they are polled with the QTRY macros and not
 * compared at once. The undo stack is shared by the whole process, so a test that counts its steps
 * clears it first. initTestCase has to run before the others, because it registers the layer
 * provider and puts a fake folder opener on the PATH.
 */
#include "KaTestSupport.h"
#include "KaAttributeTableModel.h"
#include "KaAttributeTableWidget.h"
#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaExportPropertyDialog.h"
#include "KaExportTask.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaMessageBox.h"
#include "KaMessageBoxWatcher.h"
#include "KaProgressManagerBar.h"
#include "KaProviderRegister.h"
#include "TableTestUtil.h"
#include "TableWindowTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QUndoStack>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace TableTest;

namespace
{
// The model's column whose header reads name; -1 when there is none.
int columnNamed(const QAbstractItemModel* model, const QString& name)
{
    // The comparison is exact and the first match wins, so a second column with the same header
    // would never be found.
    for (int column = 0; column < model->columnCount(); ++column)
        if (model->headerData(column, Qt::Horizontal).toString() == name)
            return column;
    // A -1 handed on to model->index() gives an invalid index, which is why callers check
    // index.isValid() or column >= 0 before editing. One test relies on -1 as the proof that a
    // deleted field has left the table.
    return -1;
}

// Whether told is the one box of a cell value the layer refused, with one
// line: it names the layer and gives a reason.
bool isRefusalBox(const QString& told, const QString& layer)
{
    // The head is built with the layer's name, so a box about another layer does not match. It is
    // searched for and not required at the start, so text may come before it.
    const QString head = QStringLiteral("The value could not be written to \"%1\": ").arg(layer);
    const int at = told.indexOf(head);
    // The size test asks for at least three characters after the head, so a head followed by
    // nothing or by a lone full stop does not pass as a reason. The count of 1 fails a box that
    // reports the same refusal twice.
    return at >= 0 && told.size() > at + head.size() + 2 && told.count(QStringLiteral("could not be written")) == 1;
}

// A two-point shapefile written by ogr2ogr in the given encoding: i Integer (9),
// big Integer64, r Real (24.15), t String (80), d Date; feature 1 holds NULLs.
// Written once per encoding, copied after.
QString makeTypedShapefile(const QString& dir, const QString& encoding)
{
    // Static, so the folder lives until the process ends and ogr2ogr is spared for later rows with
    // the same encoding. Each encoding has a subfolder of its own, such as UTF-8 or CP936, because
    // the same file names are used in all of them.
    static QTemporaryDir written;
    const QDir from(written.path() + QLatin1Char('/') + encoding);
    // The presence of typed.shp is the mark that this encoding has been written. While it is
    // absent, the next call tries the conversion again.
    if (!QFileInfo::exists(from.filePath("typed.shp"))) {
        from.mkpath(QStringLiteral("."));
        const QString json = from.filePath("typed.geojson");
        QFile file(json);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        // The field types are inferred from these values: 5 fits an Integer, 5000000000 exceeds
        // 2147483647 and so makes big an Integer64. Shapefile ids count from 0, so the feature
        // with values is 0 and the one with NULLs is 1. The data rows of the shapefile tests
        // depend on that order.
        file.write(R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"i":5,"big":5000000000,"r":0.5,"t":"Beijing","d":"2020-01-02"},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{"i":null,"big":null,"r":null,"t":null,"d":null},"geometry":{"type":"Point","coordinates":[3,4]}}]})");
        file.close();
        // The GeoJSON file has to be closed by now: the tool is another process and sees only what
        // has been flushed to disk.
        KaTest::runTool("ogr2ogr",
                        {"-f", "ESRI Shapefile", "-lco", "ENCODING=" + encoding, from.filePath("typed.shp"), json});
    }
    // The pattern takes the whole set, since a shapefile is several files of one base name (.shp,
    // .shx, .dbf and the encoding's side file). QFile::copy does not overwrite, so dir must not
    // already hold a typed shapefile. Tests edit the copy, which keeps the shared set unchanged
    // for the next one.
    for (const QString& name : from.entryList({QStringLiteral("typed.*")}, QDir::Files))
        QFile::copy(from.filePath(name), QDir(dir).filePath(name));
    // Checked at the destination and not at the source, so a failed conversion and a failed copy
    // both give the empty string that callers test for.
    const QString shp = QDir(dir).filePath("typed.shp");
    return QFileInfo::exists(shp) ? shp : QString();
}

// Field name's line of one feature as ogrinfo -al prints it ("i (Integer) = 5").
QString ogrValue(const QString& shp, qint64 fid, const QString& name)
{
    // A separate process reads the file, so the answer shows what has reached the disk and nothing
    // that is still held in the layer or the model.
    const QString all = KaTest::runTool("ogrinfo", {"-al", "-q", "-fid", QString::number(fid), shp});
    // The two leading blanks and the " (" after the name make the match whole: "i" finds "  i
    // (Integer) = 5" but not the line of big. The value starts 3 characters after the start of " =
    // ", which gives "5" here.
    for (const QString& line : all.split('\n'))
        if (line.startsWith("  " + name + " ("))
            return line.mid(line.indexOf(" = ") + 3).trimmed();
    // A word that no row expects, so a field that ogrinfo does not list fails the comparison with
    // a readable text.
    return QStringLiteral("missing");
}

// Types text into the open editor of the cell, replacing what it shows, and presses Return.
void typeIntoCell(KaAttributeTableWidget* table, const QModelIndex& index, const QString& text)
{
    // A failing QVERIFY in here marks the test as failed but returns from this helper alone, so
    // the caller still runs on to its own checks. The text is selected and deleted first, so what
    // the cell held does not mix with what is typed.
    table->setCurrentIndex(index);
    table->edit(index);
    QWidget* editor = openEditor(table);
    QVERIFY(editor);
    // QAbstractSpinBox is asked for and not one concrete class, because number spin boxes and
    // date-time editors both derive from it.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
        spin->selectAll();
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QWidget* target = editor;
    // A spin box keeps its text in an inner line edit, and the event below has to reach the widget
    // that inserts text.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
        target = spin->findChild<QLineEdit*>();
    // One key event carries the whole text, and a line edit inserts an event's text as it stands.
    // That lets characters no key code exists for, such as 上海, arrive as typed, and keeps the two
    // UTF-16 units of 😀 together. It also spares 300 separate events for the long text.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(target, &typed);
    QTest::keyClick(editor, Qt::Key_Return);
}

// Clicks the horizontal header on the column, as a user sorts.
void clickHeader(KaAttributeTableWidget* table, int column)
{
    // The click goes to the middle of the section, away from its edges, where a press would begin
    // a resize instead of a sort. A section at 100 that is 80 wide is clicked at 140. The position
    // is in viewport coordinates, so the event is sent to the header's viewport and not to the
    // header.
    QHeaderView* header = table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The ids of every row, in row order.
QList<qint64> idColumn(KaAttributeTableWidget* table)
{
    // Column 0 holds the feature id. Reading it as a number matters to the callers that sort it:
    // as texts, 10 would come before 9.
    QList<qint64> ids;
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->data(model->index(row, 0)).toLongLong();
    return ids;
}

// The header shows its arrow on the id column and the rows run by id in its direction.
void verifyRowsRunByIdAsTheArrowShows(KaAttributeTableWidget* table, int rows, Qt::SortOrder order)
{
    // Checks the arrow first and the rows second, so a failure tells which of the two is off. The
    // expected order is made from the shown ids themselves: a sorted copy, reversed for
    // descending, must equal the list. Since that would also hold for a table that had lost rows,
    // the number of rows is compared with the caller's before it.
    QHeaderView* header = table->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), order);
    const QList<qint64> ids = idColumn(table);
    QCOMPARE(ids.size(), rows);
    QList<qint64> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    if (order == Qt::DescendingOrder)
        std::reverse(sorted.begin(), sorted.end());
    QCOMPARE(ids, sorted);
}

// What the box says of the real typed as keys (after a Backspace for each
// "<") that the cell cannot take; empty: no box.
QString toldOfReal(const QString& keys)
{
    // Of the key sequences used, "<<<1e-" is the one that leaves a broken number, and it gets the
    // box. "<<<" alone ends in an empty editor and "<<<1.5e-14" in a valid number, so both give
    // the empty string. The caller compares the box word for word, so a change of wording in the
    // program has to be made here too.
    return keys.endsWith("1e-")
               ? QStringLiteral("The value could not be written to \"layer\": \"1e-\" is not a number, and field "
                                "\"r\" holds numbers only.")
               : QString();
}
}

// Qt Test runs each private slot as a test, and a slot with a _data partner once per row of that
// table. Within a test the temporary folder is declared first, then the layer, then the table.
// Destruction runs the other way, so the window goes before the layer it shows and the layer
// before its files. Keep that order when adding tests.
class TestAttributesTableView : public QObject
{
    Q_OBJECT

    QString m_openLog;
    // Holds the configuration file, the fake xdg-open and its log. It is a member because these
    // have to last for the whole run, unlike the folders local to each test.
    QTemporaryDir m_bin;

private slots:
    void initTestCase()
    {
        // Everything set here is global to the process: the provider register, the configuration
        // path and two environment variables. The configuration is kept in the temporary folder,
        // so a run neither reads nor changes the settings file of the user who starts it.
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaConfigIni::setConfigPath(QDir(m_bin.path()).filePath("config.ini"));
        // A stand-in file manager that records the folder it is asked to open.
        QFile script(QDir(m_bin.path()).filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes to a .tmp name and then renames it. A rename within one folder happens
        // in one step, so as soon as opened.txt exists it is complete. The export test depends on
        // this, because it polls for the file's existence and reads it right after.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KA_FAKE_OPEN_LOG.tmp\"\nmv \"$KA_FAKE_OPEN_LOG.tmp\" "
                     "\"$KA_FAKE_OPEN_LOG\"\n");
        // Closing flushes the script, and it also has to come before the first run: Linux refuses
        // to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front of the existing PATH, so the name xdg-open resolves to the script before
        // any installed one, while ogrinfo and the other tools are still found. Child processes
        // inherit both variables, and the script takes its log path from the second.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
        m_openLog = QDir(m_bin.path()).filePath("opened.txt");
        qputenv("KA_FAKE_OPEN_LOG", QFile::encodeName(m_openLog));
    }

    void headerSelection()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 12);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        // The spy is connected before the first click, so its count covers the four clicks that
        // follow and nothing from the loading of the table.
        QSignalSpy changed(t.table, &KaAttributeTableWidget::sigSelectRowsChanged);
        clickRow(t.table, 3);
        QCOMPARE(t.table->selectFeatureIDs(), rowIds(t.table, {3}));
        QCOMPARE(t.table->currentRow(), 3);
        // Shift selects from the anchor, row 3, to the clicked row, row 1, so a range also works
        // upwards.
        clickRow(t.table, 1, Qt::ShiftModifier);
        QCOMPARE(t.table->selectFeatureIDs(), rowIds(t.table, {1, 2, 3}));
        // Control removes a selected row and makes it the anchor.
        clickRow(t.table, 2, Qt::ControlModifier);
        QCOMPARE(t.table->selectFeatureIDs(), rowIds(t.table, {1, 3}));
        // The range runs from the anchor that the Control click left on row 2, up to row 5. It
        // replaces the old selection and does not add to it, so row 1 drops out and rows 2 to 5
        // remain.
        clickRow(t.table, 5, Qt::ShiftModifier);
        QCOMPARE(t.table->selectFeatureIDs(), rowIds(t.table, {2, 3, 4, 5}));
        // One signal for each of the four clicks, even where a click changes several rows.
        QCOMPARE(changed.count(), 4);
        QTRY_COMPARE(labelText(t), QStringLiteral("已选择 4 项，共 12 项"));
        // The current feature is that of the row clicked last and not the first one of the
        // selection.
        QCOMPARE(t.table->currentFeatureId(), rowIds(t.table, {5}).first());
    }

    void menuSelection()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 10);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        auto* model = t.table->attributeModel();
        QAction* only = action(t.table, "仅显示选中项");
        QVERIFY(only);
        clickRow(t.table, 2);
        clickRow(t.table, 4, Qt::ControlModifier);
        // setChecked() changes the check mark but does not emit triggered, which a user's click
        // would do as well. The test therefore emits it by hand, with the same value as the check.
        only->setChecked(true);
        emit only->triggered(true);
        QCOMPARE(model->rowCount(), 2);
        // Header clicks change nothing while only the selection shows.
        clickRow(t.table, 0);
        QCOMPARE(t.table->selectRowsCount(), 2);
        // Select All reaches all 10 features of the layer, although just 2 rows are showing when
        // it is triggered. The filtered view then has to grow with the selection.
        action(t.table, "全选")->trigger();
        QCOMPARE(t.table->selectRowsCount(), 10);
        QCOMPARE(model->rowCount(), 10);
        // Inverting everything leaves nothing: the filter goes with the check.
        action(t.table, "反选")->trigger();
        QCOMPARE(t.table->selectRowsCount(), 0);
        QVERIFY(!only->isChecked());
        QCOMPARE(model->rowCount(), 10);
        // Inverting an empty selection selects every row, which is the counterpart of the step
        // before.
        action(t.table, "反选")->trigger();
        QCOMPARE(t.table->selectRowsCount(), 10);
        action(t.table, "清除")->trigger();
        QCOMPARE(t.table->selectRowsCount(), 0);
        QCOMPARE(t.table->selectExpression(), QString());
        // The expected number is counted in the file with the same condition, so the test does not
        // depend on how many negative values the layer helper writes. columnOf gives the name that
        // field i has as a column of the attribute table.
        t.table->setSelectExpression("\"i\" < 0");
        QCOMPARE(t.table->selectFeatureIDs().size(),
                 sqlite(layerPath(dir.path()), QStringLiteral("SELECT count(*) FROM attribute WHERE %1 < 0;")
                                                   .arg(columnOf(layerPath(dir.path()), "i")))
                     .toInt());
    }

    // Under English the context menu speaks English: no entry keeps its Chinese source text.
    void menuInEnglish()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(KA_BUILD_BIN_DIR "/translations/widgets_en_US.qm")));
        // The translator has to be installed before the table is built, because the entries take
        // their texts at that time. It is removed straight after, since other tests look entries
        // up by their Chinese text. The English texts checked below therefore have to have been
        // stored in the actions already.
        QCoreApplication::installTranslator(&english);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        QCoreApplication::removeTranslator(&english);
        for (const char* text : {"Export", "Show Selected Only", "Flash", "Select All", "Invert Selection", "Clear",
                                 "Delete Row", "Delete Selection"})
            QVERIFY2(action(t.table, QString::fromLatin1(text)), text);
        // The range covers the common Chinese characters, so one that is left anywhere in a text
        // is enough to fail. findChildren searches recursively, so entries not listed above are
        // checked too.
        const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        for (QAction* a : t.table->findChildren<QAction*>())
            QVERIFY2(!a->text().contains(chinese), qPrintable(a->text()));
    }

    // The rows and their numbers show a new selection at once, whichever way it is made.
    void selectionChangesRepaint_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : {"by attributes", "全选", "反选", "清除"})
            QTest::newRow(way) << QString::fromUtf8(way);
    }
    void selectionChangesRepaint()
    {
        QFETCH(QString, way);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 10);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        clickRow(t.table, 2);
        // Works off the repaints still due from showing the window and from the click. Without
        // this they would be recorded below and the test would pass with no repaint from the new
        // selection.
        QCoreApplication::processEvents();
        // An event filter that notes which widgets get a paint event. It needs no Q_OBJECT, as it
        // has neither signals nor slots. Returning false lets the event go on, so the widgets are
        // still painted as usual.
        struct Paints : QObject
        {
            QSet<QObject*> painted;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    painted.insert(watched);
                return false;
            }
        } paints;
        // The cells and the row numbers are drawn by two separate viewports, and an update of one
        // does not repaint the other. Both are watched and both have to be painted.
        QWidget* rows = t.table->viewport();
        QWidget* numbers = t.table->verticalHeader()->viewport();
        rows->installEventFilter(&paints);
        numbers->installEventFilter(&paints);
        if (way == QLatin1String("by attributes"))
            t.table->setSelectExpression("\"i\" >= 0");
        else
            action(t.table, way)->trigger();
        QTRY_VERIFY(paints.painted.contains(rows) && paints.painted.contains(numbers));
    }

    void deletesReachTheEditBuffer()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 10);
        QVERIFY(layer);
        QVERIFY(layer->startEditing());
        Table t;
        QVERIFY(show(t, layer.get()));
        auto* model = t.table->attributeModel();
        // The ids are noted before anything is deleted, because row numbers shift. Once row 1 is
        // gone, the features that were in rows 2 and 6 stand in rows 1 and 5, which is where the
        // second half clicks to find ids.at(1) and ids.at(2).
        const QList<qint64> ids = rowIds(t.table, {1, 2, 6});
        clickRow(t.table, 1);
        // Delete Row is given a current cell in the same row as the selection, and the selection
        // has to be empty afterwards, as its one feature is gone.
        t.table->setCurrentIndex(model->index(1, 3));
        action(t.table, "删除行")->trigger();
        QVERIFY(t.table->selectFeatureIDs().isEmpty());
        // The layer item commits the buffer; the test does as it will.
        QVERIFY(layer->isModified());
        // The deletion waits in the edit buffer until this commit, so the file is queried after
        // it. The second deletion below starts no new editing session, so it needs the layer to be
        // still editable after a commit with false.
        QVERIFY(layer->commitChanges(false));
        QCOMPARE(model->rowCount(), 9);
        // A deleted feature keeps its record in the file and is marked by the deleted column, so
        // the queries count rows where it is not set. The list is split at the commas so that id 1
        // is not found inside 10.
        QVERIFY(!sqlite(layerPath(dir.path()), "SELECT group_concat(fid) FROM feature WHERE NOT deleted;")
                     .split(',')
                     .contains(QString::number(ids.at(0))));
        clickRow(t.table, 1);
        clickRow(t.table, 5, Qt::ControlModifier);
        const QList<qint64> selected = t.table->selectFeatureIDs();
        QCOMPARE(selected, (QList<qint64>{ids.at(1), ids.at(2)}));
        action(t.table, "删除选择")->trigger();
        QVERIFY(layer->commitChanges(false));
        QCOMPARE(model->rowCount(), 7);
        QCOMPARE(sqlite(layerPath(dir.path()), "SELECT count(*) FROM feature WHERE NOT deleted;"), QStringLiteral("7"));
        QTRY_COMPARE(labelText(t), QStringLiteral("已选择 0 项，共 7 项"));
    }

    void editorsPerType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("stored");
        // The number is 2^62 + 1. A double has 53 bits of precision and would round it to
        // 4611686018427387904, so the row fails if the value passes through a double anywhere
        // between the editor and the file.
        QTest::newRow("int64 above 2^53") << "i"
                                          << "4611686018427387905"
                                          << "integer:4611686018427387905";
        QTest::newRow("real") << "r"
                              << "0.7654321"
                              << "real:0.7654321";
        QTest::newRow("text") << "t"
                              << "Beijing x"
                              << "text:'Beijing x'";
        // An emptied text cell is stored as NULL and not as a text of length 0.
        QTest::newRow("empty text") << "t"
                                    << ""
                                    << "null:NULL";
    }
    void editorsPerType()
    {
        QFETCH(QString, name);
        QFETCH(QString, keys);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        Table t;
        QVERIFY(show(t, layer.get()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        const int column = columnNamed(model, name);
        const QModelIndex index = model->index(0, column);
        const qint64 fid = model->data(model->index(0, 0)).toLongLong();
        const QString c = columnOf(path, name);
        // typeof and quote together show the kind of value as well as the value: a number stored
        // as text would read text:'5' and not integer:5, and NULL reads null:NULL.
        auto cell = [&]() {
            return sqlite(
                path,
                QStringLiteral("SELECT typeof(%1) || ':' || quote(%1) FROM attribute WHERE fid = %2;").arg(c).arg(fid));
        };
        const QString before = cell();
        t.table->setCurrentIndex(index);
        t.table->edit(index);
        QWidget* editor = openEditor(t.table);
        QVERIFY(editor);
        // Field i holds 64-bit integers, which QSpinBox cannot, as its value is an int. That is
        // why the editor's class is checked and not just its presence.
        if (name == "i")
            QVERIFY(qobject_cast<KaInt64Edit*>(editor));
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor))
            spin->selectAll();
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        // For the empty-text row nothing is typed here, and the Delete before it is the whole
        // edit.
        QTest::keyClicks(editor, keys);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits on the next turn of the event loop.
        QTRY_COMPARE(cell(), stored);
        QCOMPARE(stack->count(), 1);
        // The undo and the redo are compared without waiting: both have to have written the file
        // by the time they return, unlike the first commit from the editor.
        stack->undo();
        QCOMPARE(cell(), before);
        stack->redo();
        QCOMPARE(cell(), stored);
        // The stack outlives this test while the layer does not, so steps that belong to the layer
        // are not left on it.
        stack->clear();
    }

    void dateEditorAndUnchangedEdits()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        // The column is given by number here, and the next line guards it: if the layer helper
        // changes its fields, the header check fails first with a clear message.
        const QModelIndex date = model->index(0, 5);
        QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("d"));
        t.table->edit(date);
        auto* editor = qobject_cast<QDateTimeEdit*>(openEditor(t.table));
        QVERIFY(editor);
        QVERIFY(editor->calendarPopup());
        // The last day of February in a leap year, with odd seconds, so a date that shifts or a
        // time that loses its seconds shows in the stored text.
        editor->setDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7)));
        QTest::keyClick(editor, Qt::Key_Return);
        const qint64 fid = model->data(model->index(0, 0)).toLongLong();
        QTRY_COMPARE(sqlite(layerPath(dir.path()), QStringLiteral("SELECT %1 FROM attribute WHERE fid = %2;")
                                                       .arg(columnOf(layerPath(dir.path()), "d"))
                                                       .arg(fid)),
                     QStringLiteral("2024-02-29 13:05:07"));
        QCOMPARE(stack->count(), 1);
        // Opening an editor and leaving it unchanged pushes nothing.
        const QModelIndex real = model->index(1, 3);
        t.table->edit(real);
        // A QPointer turns null when the editor is deleted, which is how the test learns that the
        // edit is over. The step count is read after that, and it is still the 1 from the date
        // above.
        QPointer<QWidget> unchanged = openEditor(t.table);
        QTest::keyClick(unchanged, Qt::Key_Return);
        // Its value is taken (or not) before the editor goes.
        QTRY_VERIFY(!unchanged);
        QCOMPARE(stack->count(), 1);
        stack->clear();
    }

    // An editor opened on a cell and left without a change (Return, or a
    // click elsewhere) writes nothing: no rounding, no zero for NULL, no
    // date of today.
    void untouchedEditorsKeepTheValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // The first three values each lose something in an editor with a fixed number of decimals.
        // At two decimals they would come back as 3.14, 0.00 and 123456789012.35.
        QTest::newRow("real of 16 digits") << "r"
                                           << "3.141592653589793";
        QTest::newRow("tiny real") << "r"
                                   << "1e-15";
        QTest::newRow("large real") << "r"
                                    << "123456789012.34567";
        // An editor for a NULL cell still has to show something, and an editor that always hands
        // its content back would turn that into a value. The four NULL rows cover each kind of
        // field.
        QTest::newRow("null real") << "r"
                                   << "NULL";
        QTest::newRow("null integer") << "i"
                                      << "NULL";
        QTest::newRow("null date") << "d"
                                   << "NULL";
        QTest::newRow("null text") << "t"
                                   << "NULL";
    }
    void untouchedEditorsKeepTheValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const qint64 fid = firstFid(path);
        const QString c = columnOf(path, name);
        // The value is put into the statement as it stands, so NULL becomes a real NULL and 1e-15
        // a real number. This runs before the table is shown, so the table loads the changed
        // value.
        sqlite(path, QStringLiteral("UPDATE attribute SET %1 = %2 WHERE fid = %3;").arg(c, value).arg(fid));
        auto cell = [&]() {
            return sqlite(
                path,
                QStringLiteral("SELECT typeof(%1) || ':' || quote(%1) FROM attribute WHERE fid = %2;").arg(c).arg(fid));
        };
        const QString before = cell();
        Table t;
        QVERIFY(show(t, layer.get()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        const int column = columnNamed(model, name);
        // The row is looked up by id, so the test does not assume that the first feature of the
        // file is also the first row.
        const int row = rowOfFeature(model, fid);
        QVERIFY(column >= 0 && row >= 0);
        const QModelIndex index = model->index(row, column);
        t.table->setCurrentIndex(index);
        t.table->edit(index);
        QPointer<QWidget> editor = openEditor(t.table);
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!editor);
        QCOMPARE(cell(), before);
        QCOMPARE(stack->count(), 0);
    }

    // The real editor opens on the exact value and gives back the double its
    // text reads as: a retyped last character writes nothing (no step to
    // undo), a change however small is written, and text that reads as no
    // number keeps the stored value.
    void realEditorHoldsTheExactValue_data()
    {
        QTest::addColumn<QString>("value"); // as sqlite3 writes it
        QTest::addColumn<QString>("opens");
        QTest::addColumn<QString>("keys");   // after End; "<" is a Backspace
        QTest::addColumn<QString>("stored"); // empty: as before, nothing to undo
        // The Backspace takes the final 4 and the 4 is typed again. The text has been changed
        // twice but reads as the same double, so there is nothing to write.
        QTest::newRow("tiny, last digit retyped") << "1.5e-14"
                                                  << "1.5e-14"
                                                  << "<4"
                                                  << "";
        QTest::newRow("16 digits, last digit retyped") << "3.141592653589793"
                                                       << "3.141592653589793"
                                                       << "<3"
                                                       << "";
        // The smallest double above 0 opens as its shortest text, 5e-324, and not with the 17
        // digits it was written with. The keys remove and retype the 4 of the exponent, so the
        // text once more reads as that same double.
        QTest::newRow("denormal, last digit retyped") << "4.9406564584124654e-324"
                                                      << "5e-324"
                                                      << "<4"
                                                      << "";
        QTest::newRow("shown decimals, last digit retyped") << "2.5"
                                                            << "2.5"
                                                            << "<5"
                                                            << "";
        // The editor opens on "1" and the keys make it 1.0000000000001, a change in the 13th
        // decimal. It differs from 1.0 as a double, so it has to be stored, however close the two
        // are.
        QTest::newRow("one part in 10^13 more") << "1.0"
                                                << "1"
                                                << ".0000000000001"
                                                << "real:1.0000000000001";
        QTest::newRow("tiny typed") << "0.5"
                                    << "0.5"
                                    << "<<<1.5e-14"
                                    << "real:1.5e-14";
        // Three Backspaces empty the editor. For a real this keeps the stored 2.5 and shows no
        // box, whereas an emptied text field is stored as NULL.
        QTest::newRow("emptied") << "2.5"
                                 << "2.5"
                                 << "<<<"
                                 << "";
        QTest::newRow("cut short, then left") << "2.5"
                                              << "2.5"
                                              << "<<<1e-"
                                              << "";
        // A NULL opens as an empty editor, so the keys make up the whole value. The expected text
        // differs from the typed one because sqlite writes -7e-9 as -7.0e-09.
        QTest::newRow("null, typed into") << "NULL"
                                          << ""
                                          << "-7e-9"
                                          << "real:-7.0e-09";
    }
    void realEditorHoldsTheExactValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, opens);
        QFETCH(QString, keys);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const qint64 fid = firstFid(path);
        const QString c = columnOf(path, "r");
        sqlite(path, QStringLiteral("UPDATE attribute SET %1 = %2 WHERE fid = %3;").arg(c, value).arg(fid));
        auto cell = [&]() {
            return sqlite(
                path,
                QStringLiteral("SELECT typeof(%1) || ':' || quote(%1) FROM attribute WHERE fid = %2;").arg(c).arg(fid));
        };
        const QString before = cell();
        // Set up before the table is shown, so that any box the edit raises is collected in texts
        // and the test does not wait for someone to close it.
        KaTest::MessageBoxWatcher boxes;
        Table t;
        QVERIFY(show(t, layer.get()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        const int row = rowOfFeature(model, fid);
        const QModelIndex index = model->index(row, columnNamed(model, "r"));
        QVERIFY(index.isValid());
        t.table->setCurrentIndex(index);
        t.table->edit(index);
        QPointer<QWidget> editor = openEditor(t.table);
        QVERIFY(editor);
        QWidget* typing = editor;
        // The editor may be a spin box or a line edit. In both cases the keys go to the line edit
        // that holds the text, so its content can also be compared with opens.
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor.data()))
            typing = spin->findChild<QLineEdit*>();
        auto* line = qobject_cast<QLineEdit*>(typing);
        QVERIFY(line);
        QCOMPARE(line->text(), opens);
        // Takes the cursor to the end and drops any selection made when the editor opened. With a
        // selection, the first Backspace would delete all of it and not one character.
        QTest::keyClick(typing, Qt::Key_End);
        // For "2.5" with the keys "<<<1e-", three Backspaces empty the editor and the text then
        // grows to "1e-". The keys go in one at a time, so whatever the editor does on each
        // intermediate text is tried as well.
        for (const QChar key : keys) {
            if (key == QLatin1Char('<'))
                QTest::keyClick(typing, Qt::Key_Backspace);
            else
                QTest::keyClicks(typing, QString(key));
        }
        QTest::keyClick(typing, Qt::Key_Return);
        QTRY_VERIFY(!editor);
        // Text that is no number is not stored, and the user is told so.
        const QString told = toldOfReal(keys);
        if (!told.isEmpty())
            QTRY_COMPARE(boxes.texts, QStringList{told});
        // A box that should not come might still be on its way when the editor closes. This turn
        // of the event loop gives it the chance to appear before the list is found empty.
        QCoreApplication::processEvents();
        if (told.isEmpty())
            QCOMPARE(boxes.texts, QStringList());
        // The rows with nothing to store end here: the file must read as before, and no step may
        // stand in the history that would undo nothing.
        if (stored.isEmpty()) {
            QCOMPARE(cell(), before);
            QCOMPARE(stack->count(), 0);
            return;
        }
        QTRY_COMPARE(cell(), stored);
        QCOMPARE(stack->count(), 1);
        stack->undo();
        QCOMPARE(cell(), before);
        stack->clear();
    }

    // A number the field cannot take (beyond its range, closer to 0 than a
    // double, or no number at all) is not dropped unseen however the editor
    // is left: the box names the field and says why, and the file, the cell
    // and the history stay as they were.
    void refusedNumbersAreTold_data()
    {
        QTest::addColumn<bool>("shapefile"); // else a native layer
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("leave"); // "Return", "cell": another cell, "focus": elsewhere
        QTest::addColumn<QString>("reason");
        // The ranges as the box spells them: the largest finite doubles, and the limits of signed
        // 32-bit and 64-bit integers. They start with a comma because they are appended to the
        // row's own sentence.
        const QString realRange = QStringLiteral(", -1.7976931348623157e+308 to 1.7976931348623157e+308");
        const QString int32Range = QStringLiteral(", -2147483648 to 2147483647");
        const QString int64Range = QStringLiteral(", -9223372036854775808 to 9223372036854775807");
        QTest::newRow("real beyond the doubles, Return") << false << "r"
                                                         << "1e400"
                                                         << "Return"
                                                         << "1e400 is beyond the range of field \"r\"" + realRange;
        QTest::newRow("real beyond the doubles, another cell")
            << false << "r"
            << "-1e400"
            << "cell"
            << "-1e400 is beyond the range of field \"r\"" + realRange;
        QTest::newRow("real beyond the doubles, focus elsewhere")
            << false << "r"
            << "1.5e309"
            << "focus"
            << "1.5e309 is beyond the range of field \"r\"" + realRange;
        // Read as a double, 1e-400 becomes 0. Storing that would replace the typed number without
        // a word, so it is refused with a reason of its own that names the smallest number
        // possible.
        QTest::newRow("real nearer 0 than a double") << false << "r"
                                                     << "1e-400"
                                                     << "Return"
                                                     << "1e-400 is too close to 0 for field \"r\", whose smallest "
                                                        "number is 5e-324";
        QTest::newRow("real cut short, another cell") << false << "r"
                                                      << "-"
                                                      << "cell"
                                                      << "\"-\" is not a number, and field \"r\" holds numbers only";
        QTest::newRow("64-bit integer beyond its range, Return")
            << false << "i"
            << "99999999999999999999"
            << "Return"
            << "99999999999999999999 is beyond the range of field \"i\"" + int64Range;
        // One below the smallest 64-bit integer, so the check has to be exact at the limit. A
        // comparison made in doubles could not tell the two apart.
        QTest::newRow("64-bit integer beyond its range, focus elsewhere")
            << false << "i"
            << "-9223372036854775809"
            << "focus"
            << "-9223372036854775809 is beyond the range of field \"i\"" + int64Range;
        QTest::newRow("integer sign alone, Return") << false << "i"
                                                    << "-"
                                                    << "Return"
                                                    << "\"-\" is not a number, and field \"i\" holds numbers only";
        QTest::newRow("32-bit integer beyond its range, Return")
            << true << "i"
            << "99999999999"
            << "Return"
            << "99999999999 is beyond the range of field \"i\"" + int32Range;
        // One below the smallest 32-bit integer. It would fit the 64-bit field of the native
        // layer, so the range has to come from the field and not from the editor's class.
        QTest::newRow("32-bit integer beyond its range, another cell")
            << true << "i"
            << "-2147483649"
            << "cell"
            << "-2147483649 is beyond the range of field \"i\"" + int32Range;
        QTest::newRow("real in a shapefile beyond the doubles, Return")
            << true << "r"
            << "1e400"
            << "Return"
            << "1e400 is beyond the range of field \"r\"" + realRange;
    }
    void refusedNumbersAreTold()
    {
        QFETCH(bool, shapefile);
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, leave);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        std::unique_ptr<KaVectorLayer> layer;
        // Hides which tool reads the file, so the checks below are the same for both kinds of
        // layer. The lambdas capture by value because path, c and shp go out of scope at the end
        // of the branch that makes them.
        std::function<QString()> stored;
        qint64 fid = 0;
        if (shapefile) {
            const QString shp = makeTypedShapefile(dir.path(), QStringLiteral("UTF-8"));
            QVERIFY(!shp.isEmpty());
            layer = openShapefile(shp, false);
            stored = [shp, name]() { return ogrValue(shp, 0, name); };
        } else {
            layer = makeNativeLayer(dir.path(), 3);
            const QString path = layerPath(dir.path());
            fid = firstFid(path);
            const QString c = columnOf(path, name);
            stored = [path, c, fid]() {
                return sqlite(path, QStringLiteral("SELECT quote(%1) FROM attribute WHERE fid = %2;").arg(c).arg(fid));
            };
        }
        QVERIFY(layer);
        const QString before = stored();
        KaTest::MessageBoxWatcher boxes;
        Table t;
        QVERIFY(show(t, layer.get()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        // For the shapefile fid is still 0, its first feature, which holds values and no NULLs.
        const int row = rowOfFeature(model, fid);
        const QModelIndex index = model->index(row, columnNamed(model, name));
        QVERIFY(index.isValid());
        const QVariant shownBefore = model->data(index);
        t.table->setCurrentIndex(index);
        t.table->edit(index);
        QPointer<QWidget> editor = openEditor(t.table);
        auto* line = qobject_cast<QLineEdit*>(editor.data());
        QVERIFY(line);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, typed);
        // Every key went in: no digit was dropped on the way.
        QCOMPARE(line->text(), typed);
        if (leave == QLatin1String("Return"))
            QTest::keyClick(line, Qt::Key_Return);
        else if (leave == QLatin1String("cell"))
            t.table->setCurrentIndex(model->index(row, 1));
        else
            line->clearFocus();
        QTRY_VERIFY(!editor);
        // The closing full stop is added here, as the reasons in the table come without it. The
        // list has to hold exactly this one text, so a second box for the same edit fails the test
        // too.
        const QString told = QStringLiteral("The value could not be written to \"%1\": %2.").arg(layer->name(), reason);
        QTRY_COMPARE(boxes.texts, QStringList{told});
        QCOMPARE(stored(), before);
        QCOMPARE(stack->count(), 0);
        // The model is compared apart from the file, since a cell could go on showing the refused
        // number while the file keeps the old one.
        QCOMPARE(model->data(index), shownBefore);
    }

    // A date-time cell stores what was typed into it and what its editor
    // showed, nothing more: a cell without a value opens on now without the
    // seconds the editor does not show; one with a value starts from it.
    // Date and time fields of a layer file hold texts, stored as typed.
    void dateCellsStoreWhatIsShown_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // as sqlite3 writes it
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("stored"); // a pattern of what sqlite3 reads
        // The cell opens on the present time, and the typed keys do not touch AM or PM. 1:02 is
        // therefore stored as 01:02 in the morning and 13:02 in the afternoon, and the pattern
        // accepts both so that the test passes at any hour.
        QTest::newRow("date-time without a value, American English") << "en_US"
                                                                     << "dt"
                                                                     << "NULL"
                                                                     << "1/2/2024 1:02"
                                                                     << "2024-01-02 (01|13):02:00";
        // Just the date is typed, so hour and minute stay those of the moment the editor opened
        // and may be anything. The seconds are not shown in this locale and have to be 00.
        QTest::newRow("date-time without a value, Chinese") << "zh_CN"
                                                            << "dt"
                                                            << "NULL"
                                                            << "2024/1/2"
                                                            << "2024-01-02 \\d\\d:\\d\\d:00";
        QTest::newRow("date-time of two-digit months and days, American English") << "en_US"
                                                                                  << "dt"
                                                                                  << "NULL"
                                                                                  << "12/25/2024 11:30"
                                                                                  << "2024-12-25 (11|23):30:00";
        QTest::newRow("date-time of two-digit months and days, Chinese") << "zh_CN"
                                                                         << "dt"
                                                                         << "NULL"
                                                                         << "2024/12/25"
                                                                         << "2024-12-25 \\d\\d:\\d\\d:00";
        // In the C locale the day comes first, so the single key 2 changes the day and leaves the
        // rest at now. This format does show the seconds, so here they are kept and may be any two
        // digits.
        QTest::newRow("date-time without a value, C") << "C"
                                                      << "dt"
                                                      << "NULL"
                                                      << "2"
                                                      << "\\d{4}-\\d\\d-02 \\d\\d:\\d\\d:\\d\\d";
        // The stored value is 07:08:09.500 and the editor shows hour and minute. Typing 1:02
        // changes these two, the unseen 09.500 stays from the old value, and the half of the day
        // stays AM because 07 was.
        QTest::newRow("date-time with seconds unseen, American English") << "en_US"
                                                                         << "dt"
                                                                         << "'2020-05-06 07:08:09.500'"
                                                                         << "1/2/2024 1:02"
                                                                         << "2024-01-02 01:02:09.500";
        // A stored day without a time starts at midnight and not at the present time, so changing
        // the date leaves 00:00:00.
        QTest::newRow("date-time of a day alone, Chinese") << "zh_CN"
                                                           << "dt"
                                                           << "'2020-05-06'"
                                                           << "2024/1/2"
                                                           << "2024-01-02 00:00:00";
        QTest::newRow("date without a value") << "en_US"
                                              << "day"
                                              << "NULL"
                                              << "2024-01-02"
                                              << "2024-01-02";
        // Here the text is stored as it was typed, without a leading zero or seconds, so the
        // pattern is the typed text itself.
        QTest::newRow("time without a value") << "zh_CN"
                                              << "clock"
                                              << "NULL"
                                              << "1:02"
                                              << "1:02";
    }
    void dateCellsStoreWhatIsShown()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, keys);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        {
            // This layer needs three field types of its own, so it is built here. The block closes
            // the store before sqlite changes the file and before the file is opened again as a
            // layer.
            auto store = createLayer(
                dir.path(), 1,
                fields({field("dt", KaFieldDateTime), field("day", KaFieldDate), field("clock", KaFieldTime)}));
            QVERIFY(store);
            QList<KaFeature> features{feature(*store, QStringLiteral("POINT(1 2)"))};
            QVERIFY(store->addFeatures(features));
        }
        const QString path = layerPath(dir.path());
        const qint64 fid = firstFid(path);
        const QString c = columnOf(path, name);
        sqlite(path, QStringLiteral("UPDATE attribute SET %1 = %2 WHERE fid = %3;").arg(c, value).arg(fid));
        const QString before = sqlite(path, QStringLiteral("SELECT %1 FROM attribute WHERE fid = %2;").arg(c).arg(fid));
        auto layer = std::make_unique<KaLayerVectorLayer>(path, QStringLiteral("layer"));
        QVERIFY(layer->isValid());
        Table t;
        // The window is put together by hand because the locale has to be set before it is shown.
        // The table is a child of the window and takes its locale from there.
        t.window.reset(new KaAttributeWidget(layer.get()));
        t.window->setLocale(QLocale(locale));
        t.table = t.window->attributeTableWidget();
        t.window->resize(800, 600);
        t.window->show();
        // Waits until the model has finished its loading, since the row of a feature cannot be
        // looked up before. The event loop runs inside wait().
        QSignalSpy thawed(t.table->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
        QVERIFY(thawed.wait(KaTest::patienceMs()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        const QModelIndex index = model->index(rowOfFeature(model, fid), columnNamed(model, name));
        QVERIFY(index.isValid());
        t.table->setCurrentIndex(index);
        t.table->edit(index);
        QPointer<QWidget> editor = openEditor(t.table);
        QVERIFY(editor);
        // A line edit is emptied by typing over the selection. A date-time editor gets no such
        // call, because it is filled section by section and the keys start at the section it opens
        // on.
        if (auto* line = qobject_cast<QLineEdit*>(editor.data()))
            line->selectAll();
        QTest::keyClicks(editor, keys);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!editor);
        auto cell = [&]() {
            return sqlite(path, QStringLiteral("SELECT %1 FROM attribute WHERE fid = %2;").arg(c).arg(fid));
        };
        // The cell has to differ from before first. Without this, the pattern could be tried on
        // the old content while the write is still under way, and the failure would not say that
        // nothing was written.
        QTRY_VERIFY2(cell() != before, "nothing is stored");
        // The pattern is anchored at both ends, so surplus text fails: 2024-01-02 01:02:00.123
        // does not match a pattern that ends in 00.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(stored)).match(cell()).hasMatch(),
                 qPrintable(cell()));
        QCOMPARE(stack->count(), 1);
        stack->clear();
    }

    // Years in four digits, in the cells and in the editors, whatever the
    // locale's own short form: "12/31/99" could be 2099.
    void datesShowFourDigitYears_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("dateOnly");
        // The first text is of a date with its time, the second of a date alone. The year 1899
        // makes a lost century visible, as its short form 99 could be read as 1999 or 2099.
        QTest::newRow("American English") << "en_US"
                                          << "12/31/1899 11:59 PM"
                                          << "1/1/2000";
        QTest::newRow("German") << "de_DE"
                                << "31.12.1899 23:59"
                                << "01.01.2000";
        QTest::newRow("Chinese") << "zh_CN" << QStringLiteral("1899/12/31 下午11:59") << "2000/1/1";
        QTest::newRow("C") << "C"
                           << "31 Dec 1899 23:59:00"
                           << "1 Jan 2000";
    }
    void datesShowFourDigitYears()
    {
        QFETCH(QString, locale);
        QFETCH(QString, shown);
        QFETCH(QString, dateOnly);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const qint64 fid = firstFid(path);
        // Changed in the file before the window is made, so that the model loads the value and the
        // delegate formats it from there.
        sqlite(path, QStringLiteral("UPDATE attribute SET %1 = '1899-12-31 23:59:00' WHERE fid = %2;")
                         .arg(columnOf(path, "d"))
                         .arg(fid));
        Table t;
        t.window.reset(new KaAttributeWidget(layer.get()));
        t.window->setLocale(QLocale(locale));
        t.table = t.window->attributeTableWidget();
        t.window->resize(800, 600);
        t.window->show();
        QSignalSpy thawed(t.table->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
        QVERIFY(thawed.wait(KaTest::patienceMs()));
        auto* model = t.table->attributeModel();
        const int row = rowOfFeature(model, fid);
        const QModelIndex index = model->index(row, columnNamed(model, "d"));
        QVERIFY(index.isValid());
        auto* delegate = qobject_cast<KaAttributeTableDelegate*>(t.table->itemDelegate());
        QVERIFY(delegate);
        // Uses the table's own locale and not the one from the row, so it also checks that the
        // window's locale has reached the table.
        QCOMPARE(delegate->displayText(model->data(index), t.table->locale()), shown);
        // A date without its time, as a shapefile's date field holds it.
        QCOMPARE(delegate->displayText(QDate(2000, 1, 1), QLocale(locale)), dateOnly);
        t.table->edit(index);
        auto* editor = qobject_cast<QDateTimeEdit*>(openEditor(t.table));
        QVERIFY(editor);
        // The editor has to show exactly what the cell shows, so opening it does not make the year
        // ambiguous again.
        QCOMPARE(editor->text(), shown);
    }

    // A value the shapefile cannot hold as typed is refused: the file, the
    // cell and the history stay as they were and the user is told. Values it
    // holds are stored and undone exactly (ogrinfo reads the file).
    void shapefileCellsHoldWhatTheFileKeeps_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("fid");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        // 3000000000 lies between the signed 32-bit limit, 2147483647, and the 64-bit one. It has
        // to be refused and not stored wrapped or cut.
        QTest::newRow("integer above 32 bits") << "UTF-8"
                                               << "i" << 0LL << "3000000000"
                                               << "";
        QTest::newRow("integer within 32 bits") << "UTF-8"
                                                << "i" << 0LL << "-123456789"
                                                << "-123456789";
        QTest::newRow("integer into NULL") << "UTF-8"
                                           << "i" << 1LL << "7"
                                           << "7";
        // The number is 2^53 + 1, the first whole number a double cannot hold. It would come back
        // as 9007199254740992 if it passed through one.
        QTest::newRow("64-bit integer above 2^53") << "UTF-8"
                                                   << "big" << 0LL << "9007199254740993"
                                                   << "9007199254740993";
        // The number has 30 digits before the point, more than the 24 characters of the whole
        // field.
        QTest::newRow("real beyond the field's width") << "UTF-8"
                                                       << "r" << 0LL << "123456789012345678901234567890"
                                                       << "";
        // The field keeps 15 decimals, so the file shows more of the double than was typed. The
        // two texts read as the same number, and this row therefore counts as stored.
        QTest::newRow("real of 17 digits") << "UTF-8"
                                           << "r" << 0LL << "1234567.1234567891"
                                           << "1234567.123456789180636";
        // A .dbf value holds 254 bytes: the rest is cut, and the cell shows what was kept.
        QTest::newRow("text over 254 bytes") << "UTF-8"
                                             << "t" << 0LL << QString(300, 'y') << QString(254, 'y');
        // Quotes of both kinds are in the text, so it also fails if they are lost or doubled on
        // the way to the file.
        QTest::newRow("Chinese text") << "UTF-8"
                                      << "t" << 0LL << QStringLiteral("上海\"'") << QStringLiteral("上海\"'");
        QTest::newRow("Chinese text in a Latin-1 file") << "LATIN1"
                                                        << "t" << 0LL << QStringLiteral("上海") << "";
        QTest::newRow("GBK text") << "CP936"
                                  << "t" << 0LL << QStringLiteral("上海") << QStringLiteral("上海");
        QTest::newRow("emoji in a GBK file") << "CP936"
                                             << "t" << 0LL << QStringLiteral("a😀") << "";
        // A code page of one byte a character, written by its own table.
        QTest::newRow("CP1252 text") << "CP1252"
                                     << "t" << 0LL << QStringLiteral("café € µ") << QStringLiteral("café € µ");
        QTest::newRow("Chinese text in a CP1252 file") << "CP1252"
                                                       << "t" << 0LL << QStringLiteral("上海") << "";
        QTest::newRow("unreadable date") << "UTF-8"
                                         << "d" << 1LL << "2024-13-45"
                                         << "";
        // ogrinfo prints dates with slashes, so the expected text differs from the typed one
        // although the date is the same.
        QTest::newRow("date into NULL") << "UTF-8"
                                        << "d" << 1LL << "2024-03-04"
                                        << "2024/03/04";
    }
    void shapefileCellsHoldWhatTheFileKeeps()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, name);
        QFETCH(qint64, fid);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        const QString shp = makeTypedShapefile(dir.path(), encoding);
        QVERIFY(!shp.isEmpty());
        const QString before = ogrValue(shp, fid, name);
        auto layer = openShapefile(shp, false);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        const int row = rowOfFeature(model, fid);
        const QModelIndex index = model->index(row, columnNamed(model, name));
        QVERIFY(index.isValid());
        const QVariant shownBefore = model->data(index);
        QString told;
        // Set up before typing, as the box appears in the course of the edit and has to be
        // answered for the edit to end. It is not set up for values that should be stored. told is
        // filled later through the pointer, so it has to stay in scope until then.
        if (stored.isEmpty())
            answerMessage(&told);
        typeIntoCell(t.table, index, typed);
        if (stored.isEmpty()) {
            QTRY_VERIFY2(isRefusalBox(told, layer->name()), qPrintable(told));
            QCOMPARE(ogrValue(shp, fid, name), before);
            QCOMPARE(stack->count(), 0);
            QCOMPARE(model->data(index), shownBefore);
            return;
        }
        QTRY_COMPARE(ogrValue(shp, fid, name), stored);
        QCOMPARE(stack->count(), 1);
        // Compared for text alone, where the cell has to show the cut form, 254 of the 300
        // characters. Numbers and dates are printed by ogrinfo in a form of its own, which the
        // cell need not share.
        if (name == "t")
            QCOMPARE(model->data(index).toString(), stored);
        stack->undo();
        // ogrinfo runs right after the undo and the redo, so both have to have written the file
        // when they return.
        QCOMPARE(ogrValue(shp, fid, name), before);
        stack->redo();
        QCOMPARE(ogrValue(shp, fid, name), stored);
        stack->clear();
    }

    // A layer file that refuses the write (a trigger here; a full disk or a
    // locked file alike): no step in the history, the cell keeps the stored
    // value, and the user is told.
    void refusedNativeWriteLeavesTheCell()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 3);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        const QString c = columnOf(path, "t");
        const qint64 fid = firstFid(path);
        auto cell = [&]() {
            return sqlite(path, QStringLiteral("SELECT quote(%1) FROM attribute WHERE fid = %2;").arg(c).arg(fid));
        };
        const QString before = cell();
        // From here on the trigger aborts each UPDATE of the attribute table. The edit therefore
        // passes the checks on the value and fails only when it is written. The old content is
        // read before this, for the comparison at the end.
        sqlite(path, "CREATE TRIGGER refuse BEFORE UPDATE ON attribute BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        // The layer tree keeps its layers editing; a refused write leaves them so.
        QVERIFY(layer->startEditing());
        Table t;
        QVERIFY(show(t, layer.get()));
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->clear();
        auto* model = t.table->attributeModel();
        const int row = rowOfFeature(model, fid);
        const QModelIndex index = model->index(row, columnNamed(model, "t"));
        const QVariant shownBefore = model->data(index);
        QString told;
        answerMessage(&told);
        typeIntoCell(t.table, index, "lost?");
        QTRY_VERIFY2(isRefusalBox(told, layer->name()), qPrintable(told));
        QCOMPARE(cell(), before);
        QCOMPARE(stack->count(), 0);
        QCOMPARE(model->data(index), shownBefore);
        QVERIFY(layer->isEditable());
        // After the refusal the layer still has to take other edits. The deletion goes to the edit
        // buffer and is not committed here, so isModified() is the proof that it arrived.
        t.table->setCurrentIndex(index);
        action(t.table, "删除行")->trigger();
        QVERIFY(layer->isModified());
    }

    // The layer tree writes the file behind the layer's edit buffer (a drawn
    // feature undone, a deletion from the table undone, an import, a paste)
    // and asks for a repaint: the open table shows the rows the file holds.
    void rowsFollowWritesBehindTheLayer()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 5);
        QVERIFY(layer);
        const QString path = layerPath(dir.path());
        Table t;
        QVERIFY(show(t, layer.get()));
        auto* model = t.table->attributeModel();
        // Joined in row order, not sorted, while the query below sorts by id. The two are equal
        // only if the table shows the right features and shows them in id order.
        auto ids = [&]() {
            QStringList shown;
            for (int row = 0; row < model->rowCount(); ++row)
                shown << model->data(model->index(row, 0)).toString();
            return shown.join(',');
        };
        auto stored = [&]() {
            return sqlite(path,
                          "SELECT group_concat(fid) FROM (SELECT fid FROM feature WHERE NOT deleted ORDER BY fid);");
        };
        QCOMPARE(ids(), stored());
        auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
        QVERIFY(provider);
        const qint64 gone = model->data(model->index(1, 0)).toLongLong();
        // Goes straight to the provider, so the layer's edit buffer knows nothing of it. The
        // repaint request on the next line is what tells the open table to look again.
        QVERIFY(provider->deleteFeatures({gone}));
        layer->triggerRepaint(false);
        QTRY_COMPARE(ids(), stored());
        QTRY_COMPARE(labelText(t), QStringLiteral("已选择 0 项，共 4 项"));
        QVERIFY(provider->undoDeleteFeatures({gone}, -1, -1));
        layer->triggerRepaint(false);
        QTRY_COMPARE(ids(), stored());
        QCOMPARE(model->rowCount(), 5);
        {
            // An import writes through a provider of its own, then reloads the layer's.
            KaLayerDataProvider writer(provider->dataSourceUri(false));
            KaLayerSpatialiteDB* store = writer.GetSpatialiteDb();
            QVERIFY(store);
            QList<KaFeature> added{feature(*store, "POINT(5 6)", valuesOf(6)),
                                   feature(*store, "POINT(7 8)", valuesOf(7))};
            QVERIFY(writer.addFeatures(added));
        }
        // The layer's provider did not do this write itself, so it is reloaded before the repaint
        // is asked for. 5 rows and the 2 imported ones make 7.
        provider->reloadDB();
        layer->triggerRepaint(false);
        QTRY_COMPARE(ids(), stored());
        QCOMPARE(model->rowCount(), 7);
        QTRY_COMPARE(labelText(t), QStringLiteral("已选择 0 项，共 7 项"));
    }

    void readOnlyLayerRefuses()
    {
        QTemporaryDir dir;
        auto layer = openShapefile(makeShapefile(dir.path(), 4), true);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        // The cell must not offer an editor at all, so a refusal by message is needed just for the
        // menu entries below.
        QVERIFY(!(t.table->model()->flags(t.table->model()->index(0, 2)) & Qt::ItemIsEditable));
        for (const QString& entry : {QStringLiteral("删除行"), QStringLiteral("删除选择"), QStringLiteral("导出")}) {
            // The current cell is set anew for each entry, so Delete Row has a row to act on and
            // is refused because of the layer and not for lack of a cell. told is fresh each time
            // too, so the text of one entry cannot pass for the next.
            t.table->setCurrentIndex(t.table->model()->index(0, 2));
            QString told;
            answerMessage(&told);
            action(t.table, entry)->trigger();
            QVERIFY2(told.contains("This function is not supported for temporary layers"), qPrintable(entry));
        }
        QCOMPARE(layer->featureCount(), 4);
    }

    void exportSelected_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("finished");
        // The format has no date-time type: the bar names the field whose time was lost.
        QTest::newRow("shapefile")
            << "shp"
            << "Export Completed. A shapefile keeps only the date: the time of day in d was not written.";
        // CSV readers drop quotes from a header: the field is said under the name they give it.
        QTest::newRow("csv") << "csv"
                             << "Export Completed. Fields stored under another name: x\"y'z as xy'z.";
    }
    void exportSelected()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, finished);
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 20);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        clickRow(t.table, 2);
        clickRow(t.table, 5, Qt::ControlModifier);
        clickRow(t.table, 9, Qt::ControlModifier);
        QStringList expected;
        // The values of field i are noted from the shown rows before the export, so the exported
        // file can be checked for the chosen features and not just for their number.
        for (int row : {2, 5, 9})
            expected << t.table->model()->data(t.table->model()->index(row, 2)).toString();
        const QString out = QDir(dir.path()).filePath("out/points." + suffix);
        bool offered = false;
        // Registered before slotExport, because the dialog is modal and that call does not return
        // until it is closed. The lambda runs in the meantime, so the locals it takes by reference
        // are still alive. If another window comes up instead, offered stays false and the check
        // after the call fails.
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<KaExportPropertyDialog*>(modal);
            if (!dialog)
                return;
            // Read before anything is set in the dialog: with rows selected, it has to propose the
            // selected features by itself.
            offered = dialog->exportExtent() == KaExportPropertyDialog::SelectedFeatures;
            dialog->setSaveFile(out);
            dialog->findChild<QPushButton*>("pushButton_Ok")->click();
        });
        // The data rows share one log. A log left by the previous row would end the wait below at
        // once and give that row's folder.
        QFile::remove(m_openLog);
        KaTest::MessageBoxWatcher boxes;
        t.table->slotExport();
        QVERIFY(offered);
        // The output folder is opened from the GUI thread once the file is complete.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_openLog), 20000);
        QFile log(m_openLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).trimmed(), QFileInfo(out).absolutePath());
        const QString info = KaTest::runTool("ogrinfo", {"-al", "-q", out});
        QCOMPARE(info.count("OGRFeature("), 3);
        for (const QString& i : expected) {
            // The word boundaries keep the value 1 from being found in 12 and the name i from
            // being found at the end of a longer one. The type is left open because it differs by
            // format: a CSV file has no field types, so its values are listed as String.
            QVERIFY2(info.contains(QRegularExpression(QStringLiteral("\\bi \\(\\w+\\) = %1\\b").arg(i)))
                         || info.contains(QStringLiteral("i (String) = %1").arg(i)),
                     qPrintable(info));
        }
        auto* bar = KaProgressManagerBar::instance()->findChild<QProgressBar*>();
        QTRY_COMPARE(bar->format(), finished);
        // What the file left out or renamed stays in a box until read.
        QTRY_COMPARE(boxes.texts, QStringList{finished});
    }

    // The header's arrow shows the order the rows are in. The table opens by id: on a
    // mixed layer whose tree runs against its ids (small, or large enough that its
    // rows are listed in parts), on its selected rows alone, on a single-geometry
    // layer and on a shapefile; a click on the id column turns rows and arrow alike.
    void sortArrowShowsTheRowOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("mixed 12") << "mixed" << 12;
        QTest::newRow("mixed 5000") << "mixed" << 5000;
        QTest::newRow("mixed, selected only") << "mixed selected" << 12;
        QTest::newRow("points 12") << "points" << 12;
        QTest::newRow("shapefile 12") << "shapefile" << 12;
    }
    void sortArrowShowsTheRowOrder()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QTemporaryDir dir;
        std::unique_ptr<KaVectorLayer> layer;
        // Tested by its beginning, so "mixed selected" gets the same layer as "mixed" and differs
        // only in the steps below.
        if (kind.startsWith("mixed"))
            layer = makeMixedLayer(dir.path(), count);
        else if (kind == "points")
            layer = makeNativeLayer(dir.path(), count);
        else
            layer = openShapefile(makeShapefile(dir.path(), count), false);
        QVERIFY(layer);
        int rows = count;
        Table t;
        QVERIFY(show(t, layer.get()));
        if (kind == "mixed selected") {
            // The rows are clicked as 9, 2, 5 on purpose: if the filtered table listed them in the
            // order of selection, the ids would not be ascending.
            clickRow(t.table, 9);
            clickRow(t.table, 2, Qt::ControlModifier);
            clickRow(t.table, 5, Qt::ControlModifier);
            action(t.table, QStringLiteral("仅显示选中项"))->trigger();
            QTRY_COMPARE(t.table->model()->rowCount(), 3);
            rows = 3;
        }
        // Checked before any click, so this is the order the table opens in.
        verifyRowsRunByIdAsTheArrowShows(t.table, rows, Qt::AscendingOrder);
        QSignalSpy thawed(t.table->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
        // The rows already run upwards by id, so the first click turns them round and the second
        // turns them back. Each click is followed by a wait for the model to finish its sorting,
        // as the order is undefined to the test until then.
        clickHeader(t.table, 0);
        QVERIFY(thawed.wait(KaTest::patienceMs()));
        verifyRowsRunByIdAsTheArrowShows(t.table, rows, Qt::DescendingOrder);
        clickHeader(t.table, 0);
        QVERIFY(thawed.wait(KaTest::patienceMs()));
        verifyRowsRunByIdAsTheArrowShows(t.table, rows, Qt::AscendingOrder);
    }

    // The arrow stays on the field the rows are sorted by when a field before it goes;
    // when that field itself goes, the rows run by id again under the arrow.
    void sortArrowFollowsTheSortedField()
    {
        QTemporaryDir dir;
        auto layer = makeMixedLayer(dir.path(), 20);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        QHeaderView* header = t.table->horizontalHeader();
        QSignalSpy thawed(t.table->attributeModel(), &KaAttributeTableModel::sigFrozenEnd);
        clickHeader(t.table, columnNamed(t.table->model(), "t"));
        QVERIFY(thawed.wait(KaTest::patienceMs()));
        QCOMPARE(header->sortIndicatorSection(), columnNamed(t.table->model(), "t"));
        // The order by t is kept as a list of ids, so it can be compared after the column numbers
        // have changed.
        const QList<qint64> byText = idColumn(t.table);
        QVERIFY(layer->startEditing());
        // Field i stands before t, so its removal moves t one column to the left. An arrow that
        // kept its old number would now stand on another field. That is why the section is
        // compared with the column looked up by name.
        QVERIFY(layer->deleteField(layer->fieldIndex("i")));
        QVERIFY(layer->commitChanges(false));
        QCOMPARE(columnNamed(t.table->model(), "i"), -1);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), columnNamed(t.table->model(), "t"));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(idColumn(t.table), byText);
        // The sorted field itself goes now. No column is left to sort by, so rows and arrow both
        // have to fall back to the id column, ascending.
        QVERIFY(layer->deleteField(layer->fieldIndex("t")));
        QVERIFY(layer->commitChanges(false));
        verifyRowsRunByIdAsTheArrowShows(t.table, 20, Qt::AscendingOrder);
    }

    void headerWidth()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 0);
        QVERIFY(layer);
        Table t;
        QVERIFY(show(t, layer.get()));
        // A layer with no features has no row numbers to measure, so the header falls to its least
        // width, 30.
        t.table->adjustVerticalHeaderWidth();
        QCOMPARE(t.table->verticalHeader()->width(), 30);
        // With no row there is no current feature, which is reported as the lowest 64-bit number.
        // 0 could not serve, as it is a valid id in a shapefile.
        QCOMPARE(t.table->currentFeatureId(), std::numeric_limits<qint64>::min());
    }

    void windowTitleFollowsTheLayer()
    {
        QTemporaryDir dir;
        auto layer = makeNativeLayer(dir.path(), 2);
        QVERIFY(layer);
        // The window is never shown here, and the new title is compared right after setName(). The
        // title therefore has to follow the layer's signal directly, without a turn of the event
        // loop.
        KaAttributeWidget window(layer.get());
        QCOMPARE(window.windowTitle(), layer->name());
        layer->setName("renamed");
        QCOMPARE(window.windowTitle(), QStringLiteral("renamed"));
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header, so its
// generated code has to be compiled here.
QTEST_MAIN(TestAttributesTableView)
#include "tst_attributes_table_view.moc"
