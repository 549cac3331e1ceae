/*
 * Drives the field calculator through its widgets and checks the result against values that
 * sqlite3 computes from the same layer file. Each test builds a fresh layer in a temporary folder,
 * then either opens the dialog itself or triggers the panel's action on a shown table. The Dialog
 * helper finds the widgets by object name and enters rows or text, while a timer answers message
 * boxes that would otherwise block the test. makeLayer() must run first, because it sets the path
 * that sql() and stored() read. The undo stack is shared by the whole process and is emptied
 * before each test.
 */
#include "KaCalculateDialog.h"
#include "KaCalculatePannel.h"
#include "KaCoreModule.h"
#include "KaLayerDataMetadata.h"
#include "KaMessageBox.h"
#include "KaProviderRegister.h"
#include "KaSlipButton.h"
#include "TableTestUtil.h"
#include "TableWindowTestUtil.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QTest>

#include <memory>

using namespace TableTest;

namespace
{
// Row count of the layer. It must stay small enough for calcValues(), where n serves as an hour
// and 1 + n as a day of the month.
const int kCount = 12;

// "a b" needs quoting in an expression. "New Field" and "New Field 1" are taken on purpose, so the
// dialog must offer "New Field 2" for a field it makes.
KaFeatureDefn calcFields()
{
    return fields({field("i", KaFieldInteger64), field("r", KaFieldReal), field("t", KaFieldString),
                   field("d", KaFieldDateTime), field("a b", KaFieldInteger64), field("New Field", KaFieldString),
                   field("New Field 1", KaFieldReal)});
}

// Values of row n, counted from 1. A field left out of the map gives a NULL, so "r" is NULL for n
// = 4, 8 and 12, "t" is NULL for n = 5 and 10, and the two "New Field" fields stay unset in the
// whole layer.
QVariantMap calcValues(int n)
{
    QVariantMap v;
    // Runs from -7 for n = 1 to 26 for n = 12, so selections such as i < 5 split the rows.
    // Multiples of 0.125 in "r" are exact in binary, which keeps the compared texts free of
    // rounding noise.
    v.insert("i", qint64(n * 3 - 10));
    if (n % 4 != 0)
        v.insert("r", n * 0.125);
    if (n % 5 != 0)
        v.insert("t", n % 2 ? QStringLiteral("北%1").arg(n) : QStringLiteral("o'k%1").arg(n));
    // The month wraps: n = 11 gives December 12 and n = 12 gives January 13.
    v.insert("d", QDateTime(QDate(2022, 1 + n % 12, 1 + n), QTime(n, 0, 0)));
    v.insert("a b", qint64(n % 3));
    return v;
}

// Why the rows refuse a text that calculates but that they cannot show.
const QString kRowsCannotShow = QStringLiteral(
    "The rows show at most 5 values of the target's type joined by + - * /, without parentheses; this expression "
    "can only be edited as text.");

// Answers a box that may never come: the timer stops after a short while, or when
// the caller deletes it.

QPointer<QTimer> answerMessageWithin(QString* text, int ms = 500)
{
    // Polls every 10 ms instead of waiting for a signal, since the box appears inside a nested
    // event loop started by a click. The timer has no parent; it deletes itself when done, and the
    // QPointer then reads null. The string behind "text" must outlive the timer.
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    QObject::connect(timer, &QTimer::timeout, [timer, text, elapsed, ms]() {
        // Another modal window, such as the calculator itself, fails the cast and is left alone.
        auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            *text = box->text();
            box->accept();
        }
        // One box at most is answered. A second box in the same test needs a new timer.
        if (box || elapsed->elapsed() > ms) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return timer;
}

// Stops the answering when the test leaves the scope, so no later box is answered into
// a string that is gone.
struct Answering
{
    // Null once the timer has deleted itself, so the destructor then deletes nothing. Declare an
    // Answering after the string it writes to: locals are destroyed in reverse order, and the
    // timer has to go first.
    QPointer<QTimer> timer;
    ~Answering() { delete timer.data(); }
};

// View of the dialog's widgets for the tests, without ownership of w. The getters search by object
// name on each call and return null if the name is not found, so renaming a widget in the form
// breaks the tests here. In the grid, column 0 holds the operator, column 1 the value and column 2
// the button that removes the row.
struct Dialog
{
    QWidget* w;
    QGridLayout* grid() const { return w->findChild<QGridLayout*>("gridLayout_Calculate"); }
    QComboBox* target() const { return w->findChild<QComboBox*>("comboBox_Field"); }
    QComboBox* type() const { return w->findChild<QComboBox*>("comboBox_FieldType"); }
    QLineEdit* name() const { return w->findChild<QLineEdit*>("lineEdit"); }
    KaSlipButton* sql() const { return w->findChild<KaSlipButton*>("pushButton_SQL"); }
    QPlainTextEdit* editor() const { return w->findChild<QPlainTextEdit*>("plainTextEdit"); }
    QPushButton* add() const { return w->findChild<QPushButton*>("pushButton_Add"); }
    QPushButton* ok() const { return w->findChild<QPushButton*>("pushButton_Ok"); }
    QStackedWidget* stack() const { return w->findChild<QStackedWidget*>("stackedWidget"); }
    QWidget* at(int row, int column) const
    {
        // An empty grid cell has no item, so the widget may be null.
        QLayoutItem* item = grid()->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    }
    int rows() const
    {
        // Counts up to the first row with nothing in column 0. QGridLayout::rowCount() does not
        // shrink when widgets are removed, so it cannot be used directly.
        for (int row = 0; row < grid()->rowCount(); ++row)
            if (!grid()->itemAtPosition(row, 0))
                return row;
        return grid()->rowCount() - 1;
    }
    // Target "name" of the layer, or "new:name:type".
    void chooseTarget(const QString& spec)
    {
        // "new:total:3" splits into the marker, the name and the type's number. A plain field name
        // is passed on whole.
        const QStringList parts = spec.split(':');
        if (parts.first() != "new") {
            target()->setCurrentText(spec);
            return;
        }
        // The entry that makes a new field is the last one in the list.
        target()->setCurrentIndex(target()->count() - 1);
        name()->setText(parts.at(1));
        // setText() does not emit editingFinished, which a user's Enter or loss of focus would, so
        // it is emitted by hand. The name goes before the type because a system field's name sets
        // and locks the type.
        emit name()->editingFinished();
        type()->setCurrentIndex(type()->findData(parts.at(2).toInt()));
    }
    // Each row: operator code (ignored on row 0), value.
    void fill(const QStringList& rows)
    {
        // Row 0 is already there; further rows are added only when missing. Rows beyond the given
        // list are not removed, so a caller that wants fewer must remove them itself.
        for (int k = 0; k < rows.size(); ++k) {
            // "17\t2" gives operator 17 and value "2"; "\ti" gives an empty operator and "i". The
            // codes 15, 16, 17 and 18 stand for + - * / in the expected expressions below.
            const QStringList parts = rows.at(k).split('\t');
            if (k > 0 && this->rows() <= k)
                add()->click();
            if (k > 0) {
                auto* oper = qobject_cast<QComboBox*>(at(k, 0));
                // Selects by the stored code and not by position, as the list of operators depends
                // on the target.
                oper->setCurrentIndex(oper->findData(parts.at(0).toInt()));
            }
            // Fetched for each row after the target is chosen, because a date target puts a date
            // editor where other targets have a combo box.
            QWidget* value = at(k, 1);
            if (auto* date = qobject_cast<QDateTimeEdit*>(value)) {
                date->setDateTime(QDateTime::fromString(parts.at(1), "yyyy-MM-dd HH:mm:ss"));
            } else {
                auto* combo = qobject_cast<QComboBox*>(value);
                combo->lineEdit()->clear();
                // Typed one character at a time, so that whatever filters or completes the input
                // takes part as it does for a user.
                for (const QChar ch : parts.at(1)) {
                    if (ch.unicode() < 128) {
                        QTest::keyClicks(combo, QString(ch));
                    } else {
                        // Key clicks cannot carry a Chinese character, so it is committed the way
                        // an input method does it.
                        QInputMethodEvent event;
                        event.setCommitString(QString(ch));
                        QApplication::sendEvent(combo, &event);
                    }
                }
            }
        }
    }
};
}

class TestAttributesCalculate : public QObject
{
    Q_OBJECT

    QString m_path;

    // Writes the twelve rows through a store, then opens the same file as the layer under test.
    // Returns null when a step fails, which callers check with QVERIFY. The temporary folder must
    // outlive the layer, hence the order of declaration in the tests.
    std::unique_ptr<KaLayerVectorLayer> makeLayer(const QString& dir)
    {
        auto store = createLayer(dir, 1, calcFields());
        if (!store)
            return nullptr;
        QList<KaFeature> features;
        for (int n = 1; n <= kCount; ++n)
            features.append(feature(*store, QStringLiteral("POINT(%1 1)").arg(n), calcValues(n)));
        if (!store->addFeatures(features))
            return nullptr;
        // Lets go of the writing store before the file is opened again as a layer.
        store.reset();
        m_path = layerPath(dir);
        auto layer = std::make_unique<KaLayerVectorLayer>(m_path, "layer");
        return layer->isValid() ? std::move(layer) : nullptr;
    }

    // The SQL text with {name} replaced by the stored column of that field.
    QString sql(QString text)
    {
        // "total" exists only after a test has made it, so a column is looked up only for a name
        // that the text contains. Braces keep "{i}" apart from an i inside another word.
        for (const QString& name : calcFields().names() + QStringList{"total"})
            if (text.contains("{" + name + "}"))
                text.replace("{" + name + "}", columnOf(m_path, name));
        return text;
    }

    // fid and quoted value of a field, per row, as sqlite3 reads the file.
    QStringList stored(const QString& name)
    {
        // quote() keeps NULL apart from text: a missing value reads "5|NULL", a text "5|'abc'".
        // Ordering by fid lets lists from separate calls be compared by index. The values must
        // hold no line break, since the output is split at them.
        return sqlite(m_path,
                      sql(QStringLiteral("SELECT fid || '|' || quote({%1}) FROM attribute ORDER BY fid;").arg(name)))
            .split('\n');
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    // Tests compare the stack's count with 0 or 1, which holds only if nothing is left over from
    // the test before.
    void init() { KaCoreModule::undoStackInstance()->clear(); }

    // What the rows or the text say is what sqlite3 computes from the values before,
    // on the selected rows only (all without a selection); undo and redo restore both.
    void calculatesAsSqlite_data()
    {
        // Either "rows" or "text" is filled; empty "rows" means text mode. "oracle" is SQL for
        // sqlite3, "expression" what the dialog must return. Rows produce a leading blank, while
        // typed text keeps exactly what follows the "=".
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("oracle");
        QTest::addColumn<QString>("expression");
        // Row n = 1 gives -7 * 2 + 0.125 = -13.875. Where r is NULL the sum must be NULL too, not
        // i * 2.
        QTest::newRow("real from rows, NULL operands")
            << "r" << QStringList{"\ti", "17\t2", "15\tr"} << QString() << QString() << "{i} * 2 + {r}"
            << " i * 2 + r";
        // i < 5 selects -7, -4, -1 and 2; the other eight rows must keep their value.
        QTest::newRow("integer minus, selected rows") << "i" << QStringList{"\ti", "16\t3"} << QString() << "i < 5"
                                                      << "{i} - 3"
                                                      << " i - 3";
        // The oracle divides by 4.0 because sqlite3 would cut -7 / 4 to -1, while the calculator
        // must give -1.75.
        QTest::newRow("integer division of numbers")
            << "r" << QStringList{"\ti", "18\t4"} << QString() << QString() << "{i} / 4.0"
            << " i / 4";
        // The quote must be doubled and the trailing blank kept. On texts the calculator's +
        // joins, which is || in sqlite3.
        QTest::newRow("text with quote and field")
            << "t" << QStringList{"\tit's ", "15\tt"} << QString() << QString() << "'it''s ' || {t}"
            << " 'it''s ' + t";
        QTest::newRow("text Chinese constant") << "t" << QStringList{"\t京"} << QString() << "i > 20"
                                               << "'京'"
                                               << " '京'";
        QTest::newRow("blank name field")
            << "a b" << QStringList{"\ta b", "15\t1"} << QString() << QString() << "{a b} + 1"
            << " \"a b\" + 1";
        // Parentheses must survive: -7 gives (-7 + 2) * 3 = -15, and without them -7 + 2 * 3 = -1.
        // The cast makes sqlite3 print -15.0, as the real column stores it.
        QTest::newRow("typed grouping computes as typed")
            << "r" << QStringList() << "= (i + 2) * 3" << QString() << "CAST(({i} + 2) * 3 AS REAL)"
            << " (i + 2) * 3";
        QTest::newRow("typed text without blank") << "i" << QStringList() << "=i*i"
                                                  << "i > 0"
                                                  << "{i} * {i}"
                                                  << "i*i";
        QTest::newRow("new real field") << "new:total:3" << QStringList{"\ti", "15\tr"} << QString() << QString()
                                        << "{i} + {r}"
                                        << " i + r";
        // Rows outside the selection must hold NULL in the new field; the three selected ones get
        // 49, 16 and 1.
        QTest::newRow("new field, selected rows")
            << "new:total:1" << QStringList{"\ti", "17\ti"} << QString() << "i < 0"
            << "{i} * {i}"
            << " i * i";
    }
    void calculatesAsSqlite()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, rows);
        QFETCH(QString, text);
        QFETCH(QString, selection);
        QFETCH(QString, oracle);
        QFETCH(QString, expression);
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        const bool isNew = target.startsWith("new:");
        const QString name = isNew ? target.section(':', 1, 1) : target;
        // Read before the calculation, as these are the values that unselected rows and undo must
        // show.
        const QStringList before = isNew ? QStringList() : stored(name);
        // Expected values computed by sqlite3 from the values before, for every row.
        const QStringList computed =
            sqlite(m_path,
                   sql(QStringLiteral("SELECT fid || '|' || quote(%1) FROM attribute ORDER BY fid;").arg(oracle)))
                .split('\n');
        // Also guards the indexed access in the loop that builds the expected list.
        QCOMPARE(computed.size(), kCount);

        Table t;
        QVERIFY(show(t, layer.get()));
        QSet<qint64> selected;
        if (!selection.isEmpty()) {
            t.table->setSelectExpression(selection);
            const QList<qint64> ids = t.table->selectFeatureIDs();
            selected = QSet<qint64>(ids.cbegin(), ids.cend());
            // A selection of no rows or of all rows could not show that the calculation keeps to
            // the selection.
            QVERIFY(!selected.isEmpty() && selected.size() < kCount);
        }
        KaCalculatePannel pannel;
        pannel.setAttributeTableWidget(t.table);
        QString read;
        // Set up before the action is triggered, because trigger() returns only after the modal
        // dialog has closed.
        whenModal([&](QWidget* modal) {
            Dialog d{modal};
            d.chooseTarget(target);
            if (!rows.isEmpty()) {
                d.fill(rows);
            } else {
                d.sql()->click();
                d.editor()->setPlainText(text);
            }
            // Read before Ok, while the dialog still exists.
            read = static_cast<KaCalculateDialog*>(modal)->expression();
            QString refused;
            QPointer<QTimer> answering = answerMessageWithin(&refused, 300);
            d.ok()->click();
            // Deleted here so that the timer cannot write to "refused" after the callback ends.
            delete answering.data();
            // A refused calculation leaves the dialog open. Closing it lets trigger() return, and
            // the comparisons below fail instead of the test hanging.
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        pannel.findChild<QToolButton*>()->defaultAction()->trigger();
        QCOMPARE(read, expression);
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        // Making a new field and filling it count as one step, so a single undo takes back both.
        QCOMPARE(stack->count(), 1);

        QStringList expected;
        for (int row = 0; row < kCount; ++row) {
            const qint64 fid = computed.at(row).section('|', 0, 0).toLongLong();
            if (selected.isEmpty() || selected.contains(fid))
                expected << computed.at(row);
            else
                expected << (isNew ? QStringLiteral("%1|NULL").arg(fid) : before.at(row));
        }
        const QStringList after = stored(name);
        QCOMPARE(after, expected);
        // Undoing a new field must leave no entry of that name that is not marked deleted; for an
        // existing field the old values must be back.
        stack->undo();
        if (isNew)
            QCOMPARE(sqlite(m_path, QStringLiteral(
                                        "SELECT count(*) FROM attribute_field WHERE name = '%1' AND NOT field_deleted;")
                                        .arg(name)),
                     QStringLiteral("0"));
        else
            QCOMPARE(stored(name), before);
        stack->redo();
        QCOMPARE(stored(name), after);
        // Emptied while the layer and the table still exist, since the stack outlives them.
        stack->clear();
    }

    void dateTarget()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        KaCalculateDialog dialog(layer.get());
        Dialog d{&dialog};
        d.chooseTarget("d");
        // A date target has a single date editor as its value and takes no further row.
        QVERIFY(qobject_cast<QDateTimeEdit*>(d.at(0, 1)));
        QVERIFY(!d.add()->isEnabled());
        d.fill({"\t2024-01-02 03:04:05"});
        QCOMPARE(dialog.expression(), QStringLiteral(" '2024-01-02 03:04:05'"));
        // An operator has no place with a date target.
        d.sql()->click();
        d.editor()->setPlainText("= d + 1");
        QString told;
        // Armed before the click, which does not return while the box is open.
        Answering answering1{answerMessageWithin(&told)};
        d.sql()->click();
        QCOMPARE(told, QStringLiteral("请完善算式\n") + kRowsCannotShow);
        // A number target after five rows keeps "Add" off.
        d.editor()->setPlainText("= '2024-01-02 03:04:05'");
        // A lone date constant fits the one row, so this click goes back to the rows page.
        d.sql()->click();
        QCOMPARE(d.stack()->currentIndex(), 0);
        d.chooseTarget("i");
        for (int k = 1; k < 5; ++k)
            d.add()->click();
        QCOMPARE(d.rows(), 5);
        QVERIFY(!d.add()->isEnabled());
        // The five rows stay in place but are disabled under a date target, so returning to a
        // number target finds them again and "Add" still off.
        d.chooseTarget("d");
        QVERIFY(!d.add()->isEnabled());
        QVERIFY(!d.at(2, 0)->isEnabled());
        QVERIFY(!d.at(2, 1)->isEnabled());
        d.chooseTarget("i");
        QVERIFY(!d.add()->isEnabled());
        // Removing one of five rows makes room, which must switch "Add" on again.
        qobject_cast<QPushButton*>(d.at(1, 2))->click();
        QVERIFY(d.add()->isEnabled());
    }

    // Texts the rows cannot show as they stand stay in text mode, and the box
    // says why under its request.
    void refusedLeavingText_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // Rows would drop the parentheses and change the result: for n = 1, (-7 + 0.125) * 2 =
        // -13.75, but -7 + 0.125 * 2 = -6.75.
        QTest::newRow("grouping") << "r"
                                  << "= (i + r) * 2" << kRowsCannotShow;
        // Here too: -7 - (0.125 - 1) = -6.125, but without parentheses -8.125.
        QTest::newRow("grouping right") << "r"
                                        << "= i - (r - 1)" << kRowsCannotShow;
        QTest::newRow("no equals") << "r"
                                   << "i + 1"
                                   << "The expression must start with \"=\".";
        // Five operators join six values, one more than the rows take.
        QTest::newRow("five operators") << "r"
                                        << "= i + 1 + 2 + 3 + 4 + 5" << kRowsCannotShow;
        QTest::newRow("function") << "r"
                                  << "= abs(i) + 1" << kRowsCannotShow;
        // A text target's rows join texts, so they cannot express a sum of two numbers.
        QTest::newRow("number added to text") << "t"
                                              << "= 1 + 2" << kRowsCannotShow;
        QTest::newRow("minus on text") << "t"
                                       << "= t - 'a'" << kRowsCannotShow;
        // In a row, i is read as the field's name, so the constant 'i' would turn into the field.
        QTest::newRow("literal naming a field") << "t"
                                                << "= 'i' + t" << kRowsCannotShow;
        QTest::newRow("real into integer") << "i"
                                           << "= 2.5" << kRowsCannotShow;
        // The text has five characters, the "=" included, so its end is position 6.
        QTest::newRow("invalid") << "r"
                                 << "= i +"
                                 << "The expression cannot be read: Unexpected 'end of expression' at position 6.";
    }
    void refusedLeavingText()
    {
        QFETCH(QString, target);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        KaCalculateDialog dialog(layer.get());
        Dialog d{&dialog};
        d.chooseTarget(target);
        d.sql()->click();
        d.editor()->setPlainText(text);
        QString told;
        Answering answering2{answerMessageWithin(&told)};
        d.sql()->click();
        QCOMPARE(told, QStringLiteral("请完善算式\n") + reason);
        // A refused switch must leave no trace: the button stays checked, the text page stays up
        // and the text is unchanged.
        QVERIFY(d.sql()->isChecked());
        QCOMPARE(d.stack()->currentIndex(), 1);
        QCOMPARE(d.editor()->toPlainText(), text);
    }

    void rowsRoundTrip()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        KaCalculateDialog dialog(layer.get());
        Dialog d{&dialog};
        d.chooseTarget("r");
        d.fill({"\t5", "15\ti", "17\t-2.5"});
        d.sql()->click();
        // The minus of -2.5 belongs to the constant and must not be taken for an operator on the
        // way back.
        QCOMPARE(d.editor()->toPlainText(), QStringLiteral("= 5 + i * -2.5"));
        QVERIFY(!d.add()->isVisibleTo(&dialog));
        // The last row goes first, so the index of the other one does not shift. With two rows
        // gone behind the text page, the three rows found later can only have been rebuilt from
        // the text.
        qobject_cast<QPushButton*>(d.at(2, 2))->click();
        qobject_cast<QPushButton*>(d.at(1, 2))->click();
        d.sql()->click();
        QCOMPARE(d.stack()->currentIndex(), 0);
        QCOMPARE(d.rows(), 3);
        QCOMPARE(qobject_cast<QComboBox*>(d.at(1, 1))->currentText(), QStringLiteral("i"));
        QCOMPARE(qobject_cast<QComboBox*>(d.at(2, 0))->currentData().toInt(), 17);
        QCOMPARE(qobject_cast<QComboBox*>(d.at(2, 1))->currentText(), QStringLiteral("-2.5"));
        // A text target: constant and field.
        d.chooseTarget("t");
        // fill() leaves surplus rows alone, so the third one has to go or it would show up in the
        // expression.
        qobject_cast<QPushButton*>(d.at(2, 2))->click();
        d.fill({"\tabc", "15\tt"});
        QCOMPARE(dialog.expression(), QStringLiteral(" 'abc' + t"));
        // Joining is the only operator offered for a text target.
        QCOMPARE(qobject_cast<QComboBox*>(d.at(1, 0))->count(), 1);
    }

    void newFieldNameAndType()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        KaCalculateDialog dialog(layer.get());
        Dialog d{&dialog};
        QCOMPARE(dialog.size(), QSize(500, 300));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Calculate Field"));
        QCOMPARE(d.target()->currentText(), QStringLiteral("i"));
        // isVisibleTo() works although the dialog is never shown; isVisible() would be false for
        // all its widgets.
        QVERIFY(!d.name()->isVisibleTo(&dialog));
        // The entry making a field reads as the field it makes, apart from
        // the layer's "New Field" and "New Field 1".
        QStringList entries;
        for (int i = 0; i < d.target()->count(); ++i)
            entries << d.target()->itemText(i);
        QCOMPARE(entries.last(), QStringLiteral("New Field 2"));
        // removeDuplicates() returns how many entries it took out, so 0 means the names are
        // unique.
        QCOMPARE(entries.removeDuplicates(), 0);
        // From the existing field to the entry making one.
        d.target()->setCurrentIndex(entries.indexOf(QStringLiteral("New Field")));
        QVERIFY(!d.name()->isVisibleTo(&dialog));
        // "New Field" of the layer and the entry making a field look alike; the origin tells
        // whether the dialog would create one.
        QVERIFY(dialog.fieldDefn().origin() != KaFieldOriginEdit);
        d.target()->setCurrentIndex(d.target()->count() - 1);
        QVERIFY(d.name()->isVisibleTo(&dialog));
        QCOMPARE(d.name()->text(), QStringLiteral("New Field 2"));
        QCOMPARE(d.type()->currentText(), QStringLiteral("Text"));
        QCOMPARE(dialog.fieldDefn().origin(), KaFieldOriginEdit);
        QCOMPARE(int(dialog.fieldDefn().type()), int(KaFieldString));
        // A name in use comes back; a system field's name fixes its type.
        d.name()->setText("t");
        emit d.name()->editingFinished();
        QCOMPARE(d.name()->text(), QStringLiteral("New Field 2"));
        const KaFeatureDefn system = KaCoreModule::defaultSystemFeatureDefn(layer->wkbType());
        QVERIFY(!system.isEmpty());
        const KaFieldDefn first = system.at(0);
        d.name()->setText(first.name());
        emit d.name()->editingFinished();
        QVERIFY(!d.type()->isEnabled());
        QCOMPARE(d.type()->currentData().toInt(), int(first.type()));
        QCOMPARE(dialog.fieldDefn().name(), first.name());
        // A name that is no system field's must unlock the type again.
        d.name()->setText("width");
        emit d.name()->editingFinished();
        QVERIFY(d.type()->isEnabled());

        // Cancel pushes nothing.
        KaCalculatePannel pannel;
        Table t;
        QVERIFY(show(t, layer.get()));
        pannel.setAttributeTableWidget(t.table);
        whenModal([](QWidget* modal) { modal->findChild<QPushButton*>("pushButton_Cancel")->click(); });
        pannel.findChild<QToolButton*>()->defaultAction()->trigger();
        QCOMPARE(KaCoreModule::undoStackInstance()->count(), 0);
    }

    // Ok on a text that does not calculate: the request and the reason Select
    // by Attributes gives, its place counted in the text as typed; an empty
    // text gets the request alone.
    void okGivesTheReason_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // Positions count from 1 and include the "=": in "= nosuchfunc", n is the third character.
        QTest::newRow("unknown function")
            << "= nosuchfunc(\"t\")"
            << "The expression cannot be read: Function 'nosuchfunc' is not known at position 3.";
        QTest::newRow("unknown field") << "= \"nofield\" + 1"
                                       << "The layer has no field named \"nofield\".";
        // Typed as b, a but reported in sorted order, and the known field i is not listed.
        QTest::newRow("unknown fields") << "= \"b\" + \"a\" * i"
                                        << "The layer has no fields named \"a\", \"b\".";
        // Eleven characters were typed, so the end of the text is position 12.
        QTest::newRow("unclosed") << "= \"t\" || (("
                                  << "The expression cannot be read: Unexpected 'end of expression' at position 12.";
        QTest::newRow("no equals") << "i + 1"
                                   << "The expression must start with \"=\".";
        QTest::newRow("empty") << "=" << QString();
        QTest::newRow("blank") << "   " << QString();
    }
    void okGivesTheReason()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        KaCalculateDialog dialog(layer.get());
        Dialog d{&dialog};
        d.chooseTarget("r");
        d.sql()->click();
        d.editor()->setPlainText(text);
        QString told;
        Answering answering{answerMessageWithin(&told)};
        d.ok()->click();
        QCOMPARE(told, reason.isEmpty() ? QStringLiteral("请完善算式") : QStringLiteral("请完善算式\n") + reason);
        // The result is Rejected from the start, so this shows that Ok did not accept the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(d.editor()->toPlainText(), text);
    }

    // Ok on the rows page with a value left empty: the request to complete
    // the expression, the dialog open and the field as it was; a text
    // target would otherwise be set to '' in every row.
    void emptyValueAsksToComplete_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("text") << "t" << QStringList{"\t"};
        QTest::newRow("text, second row") << "t" << QStringList{"\tx", "15\t"};
        // The type's number is taken from the enum, in the form chooseTarget() reads.
        QTest::newRow("new text field") << QStringLiteral("new:n:%1").arg(int(KaFieldString)) << QStringList{"\t"};
    }
    void emptyValueAsksToComplete()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        const QStringList before = stored("t");
        KaCalculateDialog dialog(layer.get());
        Dialog d{&dialog};
        d.chooseTarget(target);
        d.fill(rows);
        QString told;
        Answering answering{answerMessageWithin(&told)};
        d.ok()->click();
        QCOMPARE(told, QStringLiteral("请完善算式"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // For the new-field row this shows that the existing text field was left alone as well.
        QCOMPARE(stored("t"), before);
    }

    void okRefusesAndTemporaryLayers()
    {
        QTemporaryDir dir;
        auto layer = makeLayer(dir.path());
        QVERIFY(layer);
        KaCalculateDialog dialog(layer.get());
        Dialog d{&dialog};
        d.chooseTarget("r");
        QString told;
        Answering answering3{answerMessageWithin(&told)};
        d.ok()->click(); // the value is empty
        QCOMPARE(told, QStringLiteral("请完善算式"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Keys reach the line edit first when a user types: only numbers and field names.
        qobject_cast<QComboBox*>(d.at(0, 1))->lineEdit()->clear();
        // The closing parenthesis and what follows it are refused, which leaves 2.5.
        QTest::keyClicks(qobject_cast<QComboBox*>(d.at(0, 1))->lineEdit(), "2.5) + (i");
        QCOMPARE(qobject_cast<QComboBox*>(d.at(0, 1))->currentText(), QStringLiteral("2.5"));
        // A number operand never turns into operators.
        qobject_cast<QComboBox*>(d.at(0, 1))->setEditText("1) + (2");
        // Text set by program gets past the key filter. It must then become a quoted constant, so
        // its parentheses and + cannot act as part of the expression.
        QCOMPARE(dialog.expression(), QStringLiteral(" '1) + (2'"));

        auto shapefile = openShapefile(makeShapefile(dir.path(), 3), true);
        QVERIFY(shapefile);
        Table t;
        QVERIFY(show(t, shapefile.get()));
        KaCalculatePannel pannel;
        pannel.setAttributeTableWidget(t.table);
        // Still holds the message of the first box, which would hide a box that failed to come.
        told.clear();
        Answering answering4{answerMessageWithin(&told)};
        pannel.findChild<QToolButton*>()->defaultAction()->trigger();
        QCOMPARE(told, QStringLiteral("This function is not supported for temporary layers"));
        // Without a table the action must return without opening anything.
        pannel.setAttributeTableWidget(nullptr);
        pannel.findChild<QToolButton*>()->defaultAction()->trigger();
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestAttributesCalculate)
#include "tst_attributes_calculate.moc"
