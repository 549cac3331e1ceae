/*
 * Checks selection by attributes against an independent judge, the sqlite3 command line tool. The
 * same 60 generated rows go into a layer and into a plain SQLite table; a condition is entered in
 * the dialog and the selected features, turned into their k values, must equal the k values
 * sqlite3 returns. Other tests use the dialog alone to check the change between rows and text, its
 * refusals and its row handling. Boxes and dialogs are modal, so whatever answers them has to be
 * armed before the click that opens them.
 */
#include "KaAttributeTableSelectDialog.h"
#include "KaAttributeTableSelectPannel.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaLayerDataMetadata.h"
#include "KaMessageBox.h"
#include "KaProviderRegister.h"
#include "KaSlipButton.h"
#include "KaSqliteShell.h"
#include "TableTestUtil.h"
#include "TableWindowTestUtil.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <memory>

using namespace TableTest;

namespace
{
const int kCount = 60;
// Holds both kinds of quote. As an SQL name only the double quote is doubled, giving "x""y'z";
// inside a text value only the single quote would be.
const QString kQuoteName = QStringLiteral("x\"y'z");

// The order here is also the column order of the plain table, which is filled by INSERT without
// column names, so both must change together. There is deliberately no "name" or "ka_name", since
// rowsStartAndAdd expects the first row to start on k.
KaFeatureDefn selectFields()
{
    return fields({field("k", KaFieldInteger64), field("n", KaFieldInteger), field("r", KaFieldReal),
                   field("t", KaFieldString), field("d", KaFieldDateTime), field("a b", KaFieldInteger64),
                   field(kQuoteName, KaFieldString), field("select", KaFieldReal), field("%2", KaFieldString)});
}

// Feature n (1-based): texts with quotes, wildcards, both cases, Chinese, empty and NULL.
QVariantMap selectValues(int n)
{
    // There are 17 words, picked by n % 17. Row 8 gets the empty text and row 10 the null QString,
    // so rows 8, 25, 42 and 59 are empty while 10, 27 and 44 are NULL. Adding a word shifts them
    // all.
    static const QStringList words = {"abc",  "ABC",     "it's", "50%", "a_b", "aXb", "北京", "北京路", "",
                                      "Zeta", QString(), "o''k", "%2",  "x%y", "Abd", "k",    "p1"};
    QVariantMap v;
    v.insert("k", qint64(n));
    // Spreads n over -11 to 11, so negative conditions have matches; row 5 gives 35 % 23 - 11 = 1.
    v.insert("n", (n * 7) % 23 - 11);
    // Every ninth row has no r. The other values are multiples of 0.125, which a double holds
    // exactly, so equality tests on them are reliable: row 21 gives 0.5 - 0.75 + 0 = -0.25.
    if (n % 9 != 0)
        v.insert("r", (n % 4) * 0.5 - 0.75 + (n % 3) * 0.125);
    const QString word = words.at(n % words.size());
    if (!word.isNull())
        v.insert("t", word);
    // Every sixth row has no date. Row 7 gives 2021-08-08 07:07:00, the value the "date equal"
    // case looks for. Days stop at 27, so each month accepts them.
    if (n % 6 != 0)
        v.insert("d", QDateTime(QDate(2021, 1 + n % 12, 1 + n % 27), QTime(n % 24, n % 60, 0)));
    // Equals k only for rows 1 to 4, which gives the comparison between two fields a small, known
    // result.
    v.insert("a b", qint64(n % 5));
    v.insert(kQuoteName, QStringLiteral("q'%1").arg(n % 3));
    v.insert("select", (n % 4) / 2.0);
    v.insert("%2", QStringLiteral("p%1").arg(n % 3));
    return v;
}

// Writes a text as the hex of its UTF-8 bytes, so that quotes and Chinese never have to be escaped
// in SQL or on the command line. For example "it's" becomes CAST(X'69742773' AS TEXT).
QString hexText(const QString& text)
{
    return QStringLiteral("CAST(X'%1' AS TEXT)").arg(QString::fromLatin1(text.toUtf8().toHex()));
}

QString sqlValue(const QVariant& v)
{
    // A key missing from the map arrives as an invalid QVariant and becomes NULL. An empty text is
    // neither invalid nor null and goes on to hexText, which keeps the two apart in the plain
    // table.
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    switch (v.userType()) {
    case QMetaType::QString:
        return hexText(v.toString());
    case QMetaType::QDateTime:
        // In this form the order of the texts is also the order in time, so sqlite3 can compare
        // dates as plain text.
        return hexText(v.toDateTime().toString("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Double:
        // 17 significant digits are enough to read back exactly the same double.
        return QString::number(v.toDouble(), 'g', 17);
    default:
        return v.toString();
    }
}

// Gives nullptr both for an empty cell and for a cell with another kind of widget, such as the
// date editor in the value column.
QComboBox* comboAt(QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? qobject_cast<QComboBox*>(item->widget()) : nullptr;
}

QWidget* widgetAt(QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

// A view on a dialog it does not own. Each child is looked up by object name on every call, so
// nothing here goes stale when the dialog rebuilds its rows, but a renamed child makes the lookup
// return nullptr.
struct Dialog
{
    QWidget* w;
    QGridLayout* grid() const { return w->findChild<QGridLayout*>("gridLayout_Select"); }
    KaSlipButton* sql() const { return w->findChild<KaSlipButton*>("pushButton_SQL"); }
    QPlainTextEdit* editor() const { return w->findChild<QPlainTextEdit*>("plainTextEdit"); }
    QPushButton* add() const { return w->findChild<QPushButton*>("pushButton_Add"); }
    QPushButton* ok() const { return w->findChild<QPushButton*>("pushButton_Ok"); }
    QStackedWidget* stack() const { return w->findChild<QStackedWidget*>("stackedWidget"); }
    int rows() const
    {
        // QGridLayout does not shrink its row count when widgets are removed, so the rows are
        // counted up to the first one with nothing in column 0.
        for (int row = 0; row < grid()->rowCount(); ++row)
            if (!grid()->itemAtPosition(row, 0))
                return row;
        return grid()->rowCount() - 1;
    }
    // Each row: joiner ("AND"/"OR", ignored on row 0), field, operator code, value.
    void fill(const QStringList& rows)
    {
        for (int k = 0; k < rows.size(); ++k) {
            const QStringList parts = rows.at(k).split('\t');
            // The dialog starts with one row, and rows left from earlier are used again, so a row
            // is added only when row k is not there yet.
            if (k > 0 && this->rows() <= k)
                add()->click();
            if (k > 0)
                comboAt(grid(), k, 0)->setCurrentIndex(parts.at(0) == "OR" ? 1 : 0);
            // The field has to be chosen before the operator and the value: it decides which
            // operators are listed and whether the value is a combo box or a date editor. That is
            // also why both widgets are fetched only after this line.
            comboAt(grid(), k, 1)->setCurrentText(parts.at(1));
            QComboBox* oper = comboAt(grid(), k, 2);
            // The code is looked up in the item data, because the position differs by field: a
            // text field lists "Contains" first, a number field "Equal". The codes are 0 for =, 1
            // for !=, 2 for <, 3 for >, 4 for contains, 5 for starts and 6 for ends.
            oper->setCurrentIndex(oper->findData(parts.at(2).toInt()));
            QWidget* value = widgetAt(grid(), k, 3);
            if (auto* date = qobject_cast<QDateTimeEdit*>(value)) {
                date->setDateTime(QDateTime::fromString(parts.at(3), "yyyy-MM-dd HH:mm:ss"));
            } else {
                auto* combo = qobject_cast<QComboBox*>(value);
                // Typing adds to what is there, so the preset value is removed first. An empty
                // value in the row text therefore leaves the box empty.
                combo->lineEdit()->clear();
                // Chinese comes the way an input method delivers it.
                for (const QChar ch : parts.at(3)) {
                    if (ch.unicode() < 128) {
                        QTest::keyClicks(combo, QString(ch));
                    } else {
                        QInputMethodEvent event;
                        event.setCommitString(QString(ch));
                        QApplication::sendEvent(combo, &event);
                    }
                }
            }
        }
    }
};

// Answers a box that may never come: the timer stops after a short while, or when
// the caller deletes it.
QPointer<QTimer> answerMessageWithin(QString* text, int ms = 500)
{
    // Has no parent and deletes itself once it has answered or run out of time. The caller gets a
    // QPointer for this reason: it turns null by then, and deleting it again does nothing.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Shared with the lambda, which goes on running after this function has returned.
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    // The timer also fires inside the event loop of a modal box, which is how a box can be
    // answered while the click that opened it is still waiting. The string behind text must live
    // as long as the timer does.
    QObject::connect(timer, &QTimer::timeout, [timer, text, elapsed, ms]() {
        auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            *text = box->text();
            box->accept();
        }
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
    QPointer<QTimer> timer;
    // Declare an Answering after the string it fills: locals are destroyed in reverse order, so
    // the timer goes first. If the timer has already deleted itself, the pointer is null and
    // nothing happens.
    ~Answering() { delete timer.data(); }
};
}

class TestAttributesSelect : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by most tests, so a test that changes its selection has to put it back. It comes
    // after the directory in the class and is thus destroyed before the directory removes the
    // file.
    std::unique_ptr<KaLayerVectorLayer> m_layer;
    QString m_plain;
    // Maps feature IDs to k values, because the plain table knows nothing of feature IDs and k is
    // the only key both sides share.
    QMap<qint64, qint64> m_kOfFid;

    // The k values sqlite3 selects from the plain table; texts bound as parameters.
    QList<qint64> oracle(const QString& condition, const QStringList& params)
    {
        // sqlite3 runs each argument after the database as a command, in this order. The parameter
        // table has to exist before values are set in it.
        QStringList args{m_plain, ".parameter init"};
        // Parameters count from 1, so the first text is @v1. The double quotes keep the CAST
        // expression, which contains blanks, together as one argument of the command.
        for (int i = 0; i < params.size(); ++i)
            args << QStringLiteral(".parameter set @v%1 \"%2\"").arg(i + 1).arg(hexText(params.at(i)));
        // LIKE in sqlite3 ignores ASCII case unless told otherwise. With this setting 'a%' takes
        // "abc" but not "ABC", as the cases expect of the layer.
        args << "PRAGMA case_sensitive_like=ON;"
             << QStringLiteral("SELECT k FROM p WHERE %1 ORDER BY k;").arg(condition);
        const QString out = KaTest::runTool("sqlite3", args).trimmed();
        QList<qint64> ks;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            ks << line.toLongLong();
        return ks;
    }

    QList<qint64> kOf(const QList<qint64>& fids)
    {
        QList<qint64> ks;
        // An unknown feature ID becomes -1, which no row has as its k, so it shows up as a
        // difference instead of being dropped. Sorting then matches the ORDER BY of the oracle.
        for (qint64 fid : fids)
            ks << m_kOfFid.value(fid, -1);
        std::sort(ks.begin(), ks.end());
        return ks;
    }

    // Runs the pannel's dialog with act and returns the table's selection as k values.
    QList<qint64> selectThroughPannel(std::function<void(Dialog&)> act, QString* expression = nullptr)
    {
        Table t;
        // The results -2 and -3 mark a run that failed before there was a selection to compare. As
        // k runs from 1 to 60, they can never pass for a selection.
        if (!show(t, m_layer.get()))
            return {-2};
        KaAttributeTableSelectPannel pannel;
        pannel.setAttributeTableWidget(t.table);
        QSignalSpy selected(t.table, &KaAttributeTableWidget::sigSelectRowsChanged);
        // Has to be set up before the trigger below, since the dialog opens from inside that call.
        // The expression is read before Ok, while the dialog is still there to ask.
        whenModal([act, expression](QWidget* modal) {
            Dialog dialog{modal};
            act(dialog);
            if (expression)
                *expression = static_cast<KaAttributeTableSelectDialog*>(modal)->expression();
            QString refused;
            // If Ok is refused, the box would block the click, so it is answered here. The timer
            // is deleted before its string goes out of scope.
            QPointer<QTimer> answering = answerMessageWithin(&refused, 300);
            dialog.ok()->click();
            delete answering.data();
            // A refused dialog is still open; it is closed so that the trigger can return. The
            // table then sends no signal and the caller gets -3.
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        pannel.findChild<QToolButton*>()->defaultAction()->trigger();
        // Exactly one signal is accepted: none means that no selection was made, and more would
        // mean it was made repeatedly.
        if (selected.count() != 1)
            return {-3};
        return kOf(t.table->selectFeatureIDs());
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        QVERIFY(m_dir.isValid());
        {
            // The inner block ends the life of the store before the layer opens the same file.
            auto store = createLayer(m_dir.path(), 1, selectFields());
            QVERIFY(store);
            QList<KaFeature> features;
            for (int n = 1; n <= kCount; ++n)
                features.append(feature(*store, QStringLiteral("POINT(%1 %2)").arg(n).arg(n % 30), selectValues(n)));
            QVERIFY(store->addFeatures(features));
        }
        m_layer = std::make_unique<KaLayerVectorLayer>(layerPath(m_dir.path()), "layer");
        QVERIFY(m_layer->isValid());
        KaFeatureIterator it = m_layer->features(KaFeatureRequest());
        KaFeature f;
        while (it.next(f))
            m_kOfFid.insert(f.FID(), f.field("k").value().toLongLong());
        QCOMPARE(m_kOfFid.size(), kCount);

        // The same rows in a plain table, written without our code.
        m_plain = m_dir.filePath("plain.db");
        QStringList script{"CREATE TABLE p(k INTEGER, n INTEGER, r REAL, t TEXT, d TEXT, \"a b\" INTEGER, "
                           "\"x\"\"y'z\" TEXT, \"select\" REAL, \"%2\" TEXT);"};
        const QStringList names = selectFields().names();
        for (int n = 1; n <= kCount; ++n) {
            const QVariantMap v = selectValues(n);
            QStringList values;
            // Goes by the list of names and not by the map, which is sorted by key and lacks the
            // NULL fields. Each value so lands in its own column.
            for (const QString& name : names)
                values << sqlValue(v.value(name));
            script << QStringLiteral("INSERT INTO p VALUES(%1);").arg(values.join(','));
        }
        KaTest::runTool("sqlite3", {m_plain, script.join('\n')});
        // A mistake in the script shows here, and not later as a puzzling difference in some
        // selection.
        QCOMPARE(KaTest::sqliteTool(m_plain, "SELECT count(*) FROM p;").trimmed(), QString::number(kCount));
    }

    // Conditions entered through the rows select what sqlite3 selects.
    void rowsSelectAsSqlite_data()
    {
        // The rows are in the form Dialog::fill reads. The text is what the dialog must write for
        // them, character by character; the condition and its parameters ask sqlite3 the same
        // question in a form written independently.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("params");
        QTest::newRow("integer equal") << QStringList{"\tk\t0\t5"} << "k = 5"
                                       << "k = 5" << QStringList();
        QTest::newRow("int32 less negative") << QStringList{"\tn\t2\t-3"} << "n < -3"
                                             << "n < -3" << QStringList();
        QTest::newRow("real greater") << QStringList{"\tr\t3\t0.25"} << "r > 0.25"
                                      << "r > 0.25" << QStringList();
        QTest::newRow("real not equal") << QStringList{"\tr\t1\t-0.25"} << "r != -0.25"
                                        << "r != -0.25" << QStringList();
        QTest::newRow("text equal with quote") << QStringList{"\tt\t0\tit's"} << "t = 'it''s'"
                                               << "t = @v1" << QStringList{"it's"};
        // The two blanks before LIKE belong to the text written for "contains"; "starts" and
        // "ends" have one. The comparison is exact, so they matter.
        QTest::newRow("contains quote") << QStringList{"\tt\t4\t'"} << "t  LIKE '%''%'"
                                        << "t LIKE '%' || @v1 || '%'" << QStringList{"'"};
        // The value already has two quotes and each is doubled again, so o''k is written as o''''k
        // and still means two quotes.
        QTest::newRow("contains doubled quotes") << QStringList{"\tt\t4\to''k"} << "t  LIKE '%o''''k%'"
                                                 << "t LIKE '%' || @v1 || '%'" << QStringList{"o''k"};
        QTest::newRow("starts Chinese") << QStringList{"\tt\t5\t北京"} << "t LIKE '北京%'"
                                        << "t LIKE @v1 || '%'" << QStringList{"北京"};
        QTest::newRow("starts case-sensitive") << QStringList{"\tt\t5\ta"} << "t LIKE 'a%'"
                                               << "t LIKE @v1 || '%'" << QStringList{"a"};
        // A typed percent sign is not escaped and stays a wildcard. '%%' takes every text, the
        // empty one too, and leaves out only the NULL rows 10, 27 and 44.
        QTest::newRow("ends percent wildcard") << QStringList{"\tt\t6\t%"} << "t LIKE '%%'"
                                               << "t LIKE '%' || @v1" << QStringList{"%"};
        // The underscore stands for any one character, so both "a_b" and "aXb" are found.
        QTest::newRow("contains underscore wildcard") << QStringList{"\tt\t4\ta_b"} << "t  LIKE '%a_b%'"
                                                      << "t LIKE '%' || @v1 || '%'" << QStringList{"a_b"};
        // Finds rows 8, 25, 42 and 59 but not the NULL rows, as NULL is not equal to an empty
        // text.
        QTest::newRow("equal empty text") << QStringList{"\tt\t0\t"} << "t = ''"
                                          << "t = ''" << QStringList();
        // A value that is the name of a field is compared as that field. Only row 16 has "p1" in
        // both t and "%2"; taken as plain text, the value would find rows 12, 29 and 46 instead.
        QTest::newRow("text as field name") << QStringList{"\tt\t0\t%2"} << "t = \"%2\""
                                            << "t = \"%2\"" << QStringList();
        QTest::newRow("date less") << QStringList{"\td\t2\t2021-06-01 00:00:00"} << "d < '2021-06-01 00:00:00'"
                                   << "d < '2021-06-01 00:00:00'" << QStringList();
        QTest::newRow("date equal") << QStringList{"\td\t0\t2021-08-08 07:07:00"} << "d = '2021-08-08 07:07:00'"
                                    << "d = '2021-08-08 07:07:00'" << QStringList();
        QTest::newRow("blank name against field") << QStringList{"\ta b\t0\tk"} << "\"a b\" = k"
                                                  << "\"a b\" = k" << QStringList();
        QTest::newRow("quote name") << QStringList{"\tx\"y'z\t0\tq'1"} << "\"x\"\"y'z\" = 'q''1'"
                                    << "\"x\"\"y'z\" = @v1" << QStringList{"q'1"};
        QTest::newRow("keyword of SQL is a plain name") << QStringList{"\tselect\t3\t0.5"} << "select > 0.5"
                                                        << "\"select\" > 0.5" << QStringList();
        // QString::arg treats %2 as a place marker, so a name like this would be damaged if it
        // were put into a pattern before a further argument.
        QTest::newRow("percent-two name stays a name") << QStringList{"\t%2\t0\tp1"} << "\"%2\" = 'p1'"
                                                       << "\"%2\" = @v1" << QStringList{"p1"};
        // AND binds more tightly than OR. Row 4 is selected through its select value of 0 although
        // its k is not above 10; grouping the last two conditions would lose it.
        QTest::newRow("and or chain") << QStringList{"\tk\t3\t10", "AND\tt\t4\tb", "OR\tselect\t2\t0.5"}
                                      << "k > 10 AND t  LIKE '%b%' OR select < 0.5"
                                      << "k > 10 AND t LIKE '%b%' OR \"select\" < 0.5" << QStringList();
        // Five rows are the most the dialog offers, so this case fills it completely.
        QTest::newRow("five rows") << QStringList{"\tn\t3\t-5", "OR\tt\t6\t%", "AND\ta b\t1\t2",
                                                  "OR\td\t3\t2021-10-01 00:00:00", "AND\tr\t2\t0"}
                                   << "n > -5 OR t LIKE '%%' AND \"a b\" != 2 OR d > '2021-10-01 00:00:00' AND r < 0"
                                   << "n > -5 OR t LIKE '%' AND \"a b\" != 2 OR d > '2021-10-01 00:00:00' AND r < 0"
                                   << QStringList();
    }
    void rowsSelectAsSqlite()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, text);
        QFETCH(QString, condition);
        QFETCH(QStringList, params);
        QString expression;
        const QList<qint64> ours = selectThroughPannel([rows](Dialog& d) { d.fill(rows); }, &expression);
        QCOMPARE(expression, text);
        const QList<qint64> expected = oracle(condition, params);
        // Without this, a condition that finds nothing on either side would pass and prove
        // nothing.
        QVERIFY2(!expected.isEmpty(), "the oracle selects something");
        QCOMPARE(ours, expected);
    }

    // Typed conditions reach the same rows as sqlite3.
    void textSelectsAsSqlite_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("params");
        // The brackets matter: row 23 has r = 1.0 but a k of 23, so it would be selected if they
        // were lost.
        QTest::newRow("grouping kept") << "k < 20 AND (t = 'abc' OR r > 0.5)"
                                       << "k < 20 AND (t = @v1 OR r > 0.5)" << QStringList{"abc"};
        // Rows where t is NULL are not selected either, because NOT LIKE on NULL gives NULL and
        // not true.
        QTest::newRow("not like") << "t NOT LIKE '%b%'"
                                  << "t NOT LIKE '%b%'" << QStringList();
        QTest::newRow("is null") << "t IS NULL OR r IS NULL"
                                 << "t IS NULL OR r IS NULL" << QStringList();
        QTest::newRow("range") << "r >= -0.25 AND r <= 0.5"
                               << "r >= -0.25 AND r <= 0.5" << QStringList();
        QTest::newRow("quoted names and values") << "\"x\"\"y'z\" = 'q''2' AND \"%2\" <> 'p0'"
                                                 << "\"x\"\"y'z\" = @v1 AND \"%2\" <> @v2" << QStringList{"q'2", "p0"};
        // sqlite3 has no ILIKE, so the oracle lowers the text first; "abc", "ABC" and "Abd" all
        // match.
        QTest::newRow("ilike") << "t ILIKE 'ab%'"
                               << "lower(t) LIKE 'ab%'" << QStringList();
        QTest::newRow("like underscore") << "t LIKE 'a_b'"
                                         << "t LIKE 'a_b'" << QStringList();
        QTest::newRow("chinese") << "t = '北京路' OR t LIKE '%京'"
                                 << "t = @v1 OR t LIKE '%' || @v2" << QStringList{"北京路", "京"};
        QTest::newRow("date range") << "d >= '2021-03-01 00:00:00' AND d < '2021-05-01 00:00:00'"
                                    << "d >= '2021-03-01 00:00:00' AND d < '2021-05-01 00:00:00'" << QStringList();
    }
    void textSelectsAsSqlite()
    {
        QFETCH(QString, text);
        QFETCH(QString, condition);
        QFETCH(QStringList, params);
        const QList<qint64> ours = selectThroughPannel([text](Dialog& d) {
            // The page is changed before the text is set, since changing it writes the conditions
            // of the rows into the editor.
            d.sql()->click();
            d.editor()->setPlainText(text);
        });
        const QList<qint64> expected = oracle(condition, params);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(ours, expected);
    }

    // Rows written as text and read back give the same rows (and the same text).
    void roundTrips_data()
    {
        // Only the conversion is tested here, so the values need not occur in the data; the date
        // of 2024 matches no row.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("text");
        QTest::newRow("contains") << QStringList{"\tt\t4\tabc"} << "t  LIKE '%abc%'";
        QTest::newRow("starts") << QStringList{"\tt\t5\tabc"} << "t LIKE 'abc%'";
        QTest::newRow("ends") << QStringList{"\tt\t6\tabc"} << "t LIKE '%abc'";
        QTest::newRow("number") << QStringList{"\tk\t0\t5"} << "k = 5";
        QTest::newRow("negative real") << QStringList{"\tr\t2\t-0.5"} << "r < -0.5";
        QTest::newRow("text against field") << QStringList{"\tt\t0\tx\"y'z"} << "t = \"x\"\"y'z\"";
        QTest::newRow("date") << QStringList{"\td\t0\t2024-01-02 03:04:05"} << "d = '2024-01-02 03:04:05'";
        QTest::newRow("quote value") << QStringList{"\tt\t0\tit's"} << "t = 'it''s'";
        QTest::newRow("three rows") << QStringList{"\tk\t0\t1", "AND\tn\t0\t2", "OR\tr\t0\t3"}
                                    << "k = 1 AND n = 2 OR r = 3";
    }
    void roundTrips()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, text);
        KaAttributeTableSelectDialog dialog(m_layer.get());
        Dialog d{&dialog};
        d.fill(rows);
        d.sql()->click();
        QCOMPARE(d.stack()->currentIndex(), 1);
        // The dialog is never shown, so isVisible would be false for every child. isVisibleTo
        // tells whether the button would appear if the dialog did.
        QVERIFY(!d.add()->isVisibleTo(&dialog));
        QCOMPARE(d.editor()->toPlainText(), text);
        // Back to rows: the rows are rebuilt from the text alone.
        for (int row = d.rows() - 1; row > 0; --row)
            qobject_cast<QPushButton*>(widgetAt(d.grid(), row, 4))->click();
        // Changes the one row that is left as well, so old row contents cannot pass for rows read
        // from the text.
        comboAt(d.grid(), 0, 1)->setCurrentText("select");
        QString told;
        // No box is expected. Should one come, its text lands in told and the comparison after the
        // wait fails; the wait of 250 ms outlasts the 200 ms of the timer.
        Answering answering1{answerMessageWithin(&told, 200)};
        d.sql()->click();
        QTest::qWait(250);
        QCOMPARE(told, QString());
        QCOMPARE(d.stack()->currentIndex(), 0);
        QCOMPARE(d.rows(), rows.size());
        for (int k = 0; k < rows.size(); ++k) {
            const QStringList parts = rows.at(k).split('\t');
            QCOMPARE(comboAt(d.grid(), k, 1)->currentText(), parts.at(1));
            QCOMPARE(comboAt(d.grid(), k, 2)->currentData().toInt(), parts.at(2).toInt());
            if (k > 0)
                QCOMPARE(comboAt(d.grid(), k, 0)->currentIndex(), parts.at(0) == "OR" ? 1 : 0);
            QWidget* value = widgetAt(d.grid(), k, 3);
            if (auto* date = qobject_cast<QDateTimeEdit*>(value))
                QCOMPARE(date->dateTime().toString("yyyy-MM-dd HH:mm:ss"), parts.at(3));
            else
                QCOMPARE(qobject_cast<QComboBox*>(value)->currentText(), parts.at(3));
        }
        // The rebuilt rows still delete themselves.
        if (rows.size() > 1) {
            qobject_cast<QPushButton*>(widgetAt(d.grid(), 1, 4))->click();
            QCOMPARE(d.rows(), rows.size() - 1);
        }
        // With a single row nothing was deleted, so writing the text once more must give the same
        // text. With more rows, one has just gone and the text differs.
        d.sql()->click();
        if (rows.size() == 1)
            QCOMPARE(d.editor()->toPlainText(), text);
    }

    // Texts that rows cannot show without changing what they select stay in text mode;
    // the box says why under its request.
    void refusedLeavingText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // Only the start of the message, which is why the test compares with startsWith.
        const QString rows = QStringLiteral("The rows show at most 5 conditions");
        QTest::newRow("grouping") << "k = 1 AND (n = 2 OR r = 3)" << rows;
        // Without the brackets AND would bind first, and the text would mean k = 1 OR (n = 2 AND r
        // = 3).
        QTest::newRow("grouping first") << "(k = 1 OR n = 2) AND r = 3" << rows;
        // A row with the value k would be written as a comparison with the field k, as the "text
        // as field name" case shows, and would select something else.
        QTest::newRow("literal naming a field") << "t = 'k'" << rows;
        QTest::newRow("text against number") << "t = 5" << rows;
        QTest::newRow("six conditions") << "k = 1 OR k = 2 OR k = 3 OR k = 4 OR k = 5 OR k = 6" << rows;
        QTest::newRow("less or equal") << "k <= 3" << rows;
        QTest::newRow("like on number") << "k LIKE '1%'" << rows;
        QTest::newRow("order on text") << "t < 'b'" << rows;
        // "Contains", "starts" and "ends" each put a percent sign into the pattern, so none of
        // them can stand for this one.
        QTest::newRow("like without percent") << "t LIKE 'a_b'" << rows;
        QTest::newRow("not") << "NOT k = 1" << rows;
        // Positions count from 1. The text has 4 characters, so its end is reported as position 5.
        QTest::newRow("invalid") << "k = "
                                 << "The expression cannot be read: Unexpected 'end of expression' at position 5.";
        // The second '>' is the fourth character. Only the first error is told, and the open
        // brackets after it are not mentioned.
        QTest::newRow("shift and open groups") << "k >> 3 AND (("
                                               << "The expression cannot be read: Unexpected '>' at position 4.";
        QTest::newRow("unknown field") << "nope = 1"
                                       << "The layer has no field named \"nope\".";
        // The unknown names come sorted, "Nope" before "zz", and not in the order of the text; the
        // known field k is left out.
        QTest::newRow("unknown fields") << "k = 1 AND zz = 2 OR Nope = 3"
                                        << "The layer has no fields named \"Nope\", \"zz\".";
        // K is accepted for the field k, so only the other name is reported.
        QTest::newRow("field of another case") << "K = 1 AND nope = 1"
                                               << "The layer has no field named \"nope\".";
    }
    void refusedLeavingText()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        KaAttributeTableSelectDialog dialog(m_layer.get());
        Dialog d{&dialog};
        d.sql()->click();
        d.editor()->setPlainText(text);
        QString told;
        Answering answering2{answerMessageWithin(&told)};
        d.sql()->click();
        QVERIFY2(told.startsWith(QStringLiteral("请完善查询条件\n") + reason), qPrintable(told));
        // A refusal must leave everything as it was: the button still down, the text page in front
        // and the text unchanged.
        QVERIFY(d.sql()->isChecked());
        QCOMPARE(d.stack()->currentIndex(), 1);
        QVERIFY(!d.add()->isVisibleTo(&dialog));
        QCOMPARE(d.editor()->toPlainText(), text);
    }

    // Ok on the text page names what is wrong as leaving it does; a text the rows
    // could not show is still taken.
    void okSaysWhyTextIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("shift and open groups") << "k >> 3 AND (("
                                               << "The expression cannot be read: Unexpected '>' at position 4.";
        QTest::newRow("unknown field") << "nope = 1"
                                       << "The layer has no field named \"nope\".";
        QTest::newRow("empty") << "  "
                               << "No condition has been given.";
        // An empty reason marks a text that Ok must accept, even though the rows could not show
        // it.
        QTest::newRow("grouping") << "k = 1 AND (n = 2 OR r = 3)"
                                  << "";
    }
    void okSaysWhyTextIsRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        KaAttributeTableSelectDialog dialog(m_layer.get());
        Dialog d{&dialog};
        d.sql()->click();
        d.editor()->setPlainText(text);
        QString told;
        Answering answering{answerMessageWithin(&told)};
        d.ok()->click();
        if (reason.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            return;
        }
        QCOMPARE(told, QStringLiteral("请完善查询条件\n") + reason);
        // Rejected is also the result a QDialog has from the start, so this says that Ok has not
        // accepted the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Goes from an empty value, which Ok refuses, to typed keys and then to a text set directly,
    // all on the same number row.
    void okRefusesInvalidText()
    {
        KaAttributeTableSelectDialog dialog(m_layer.get());
        Dialog d{&dialog};
        // A number row left empty is not a condition.
        comboAt(d.grid(), 0, 1)->setCurrentText("k");
        QString told;
        Answering answering3{answerMessageWithin(&told)};
        d.ok()->click();
        QVERIFY2(told.startsWith(QStringLiteral("请完善查询条件\nThe expression cannot be read: ")), qPrintable(told));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Keys reach the line edit first when a user types: only numbers and field names.
        comboAt(d.grid(), 0, 3)->lineEdit()->clear();
        QTest::keyClicks(comboAt(d.grid(), 0, 3)->lineEdit(), "1 OR x2");
        // The keys are filtered one at a time: the blanks and letters are dropped, and what
        // remains of "1 OR x2" is 12.
        QCOMPARE(comboAt(d.grid(), 0, 3)->currentText(), QStringLiteral("12"));
        // A number field never takes typed expression text.
        QComboBox* value = comboAt(d.grid(), 0, 3);
        // Setting the text directly passes by the key filter. The whole text must then end up as
        // one quoted value, so that its OR never becomes part of the condition.
        value->setEditText("1 OR k > 0");
        d.ok()->click();
        QCOMPARE(dialog.expression(), QStringLiteral("k = '1 OR k > 0'"));
    }

    void rowsStartAndAdd()
    {
        KaAttributeTableSelectDialog dialog(m_layer.get());
        Dialog d{&dialog};
        QCOMPARE(dialog.size(), QSize(500, 300));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select by Attributes"));
        // No "ka_name" or "name": the first field that is not an id.
        QCOMPARE(comboAt(d.grid(), 0, 1)->currentText(), QStringLiteral("k"));
        QCOMPARE(comboAt(d.grid(), 0, 2)->itemText(0), QStringLiteral("Equal"));
        // Four clicks on top of the starting row give five rows, the limit at which the button is
        // disabled.
        for (int i = 1; i < 5; ++i)
            d.add()->click();
        QCOMPARE(d.rows(), 5);
        QVERIFY(!d.add()->isEnabled());
        // Rows 2.. move up when row 1 goes, and their buttons delete their new rows.
        comboAt(d.grid(), 2, 1)->setCurrentText("t");
        comboAt(d.grid(), 3, 1)->setCurrentText("d");
        QVERIFY(qobject_cast<QDateTimeEdit*>(widgetAt(d.grid(), 3, 3)));
        qobject_cast<QPushButton*>(widgetAt(d.grid(), 1, 4))->click();
        QCOMPARE(d.rows(), 4);
        QVERIFY(d.add()->isEnabled());
        QCOMPARE(comboAt(d.grid(), 1, 1)->currentText(), QStringLiteral("t"));
        QCOMPARE(comboAt(d.grid(), 1, 2)->itemText(0), QStringLiteral("Contains"));
        // Each delete button carries its row number as a property, which has to be renumbered when
        // rows move up. Otherwise the next click would delete the wrong row: here row 2, the
        // former row 3 with the date, must go and the text row must stay.
        QCOMPARE(widgetAt(d.grid(), 1, 4)->property("row").toInt(), 1);
        QCOMPARE(widgetAt(d.grid(), 2, 4)->property("row").toInt(), 2);
        qobject_cast<QPushButton*>(widgetAt(d.grid(), 2, 4))->click();
        QCOMPARE(d.rows(), 3);
        QCOMPARE(comboAt(d.grid(), 1, 1)->currentText(), QStringLiteral("t"));

        // "ka_name" is preferred over "name" even though it comes second in the layer.
        KaFeatureDefn named = fields({field("name", KaFieldString), field("ka_name", KaFieldString)});
        QTemporaryDir dir;
        auto store = createLayer(dir.path(), 1, named);
        QVERIFY(store);
        store.reset();
        KaLayerVectorLayer layer(layerPath(dir.path()), "named");
        KaAttributeTableSelectDialog second(&layer);
        QCOMPARE(comboAt(Dialog{&second}.grid(), 0, 1)->currentText(), QStringLiteral("ka_name"));
    }

    // A condition the layer file refuses (its table renamed away from outside)
    // is told in a box naming the layer; the selection stays as it was.
    void refusedConditionIsShownAndKeepsSelection()
    {
        QTemporaryDir dir;
        {
            // Uses a layer of its own, because renaming the table would spoil the shared one for
            // the tests that follow.
            auto store = createLayer(dir.path(), 1, selectFields(), QStringLiteral("refusing"));
            QVERIFY(store);
            QList<KaFeature> features;
            for (int n = 1; n <= 5; ++n)
                features.append(feature(*store, QStringLiteral("POINT(%1 1)").arg(n), selectValues(n)));
            QVERIFY(store->addFeatures(features));
        }
        const QString path = layerPath(dir.path(), QStringLiteral("refusing"));
        KaLayerVectorLayer layer(path, QStringLiteral("refusing"));
        QVERIFY(layer.isValid());
        Table t;
        QVERIFY(show(t, &layer));
        // Makes a selection while the table is still intact, so there is something that the
        // failing condition could wrongly clear.
        t.table->setSelectExpression("k = 3");
        const QList<qint64> chosen = t.table->selectFeatureIDs();
        QCOMPARE(chosen.size(), 1);
        sqlite(path, QStringLiteral("ALTER TABLE attribute RENAME TO attribute_gone;"));
        // Created after the first selection, so it counts only signals from the refused one.
        QSignalSpy selected(t.table, &KaAttributeTableWidget::sigSelectRowsChanged);
        QString shown;
        Answering answering{answerMessageWithin(&shown, 5000)};
        t.table->setSelectExpression("k > 1");
        // The box may come after the call has returned, so the test waits for it while events are
        // processed.
        QTRY_VERIFY(!shown.isEmpty());
        QVERIFY2(shown.contains(QStringLiteral("\"refusing\"")) && shown.contains(QStringLiteral("attribute")),
                 qPrintable(shown));
        QCOMPARE(selected.count(), 0);
        QCOMPARE(t.table->selectFeatureIDs(), chosen);
    }

    void pannelEnablesAndZoomKeepsLayerSelection()
    {
        Table t;
        QVERIFY(show(t, m_layer.get()));
        KaAttributeTableSelectPannel pannel;
        QList<QAction*> actions;
        for (QToolButton* b : pannel.findChildren<QToolButton*>())
            actions << b->defaultAction();
        QCOMPARE(actions.size(), 4);
        // Finds an action by its text, which must match exactly; without a match the result is
        // nullptr.
        auto named = [&actions](const QString& text) {
            for (QAction* a : actions)
                if (a->text() == text)
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        // Nothing bound: nothing happens.
        for (QAction* a : actions)
            a->trigger();
        QVERIFY(!QApplication::activeModalWidget());

        pannel.setAttributeTableWidget(t.table);
        QVERIFY(!named("Zoom To")->isEnabled());
        QVERIFY(!named("Flash")->isEnabled());
        t.table->setSelectExpression("k = 3");
        QVERIFY(named("Zoom To")->isEnabled());
        QVERIFY(named("Flash")->isEnabled());
        // Selects the four rows 3 to 6. "Flash" is enabled for one selected row and disabled for
        // these, while "Pan To" is enabled here.
        t.table->setSelectExpression("k > 2 AND k < 7");
        QVERIFY(named("Pan To")->isEnabled());
        QVERIFY(!named("Flash")->isEnabled());

        // Rows 1 and 2 lie outside the table's selection of 3 to 6, so a zoom that replaced the
        // layer's selection would be noticed.
        const QSet<qint64> layerSelection{m_kOfFid.key(1), m_kOfFid.key(2)};
        m_layer->selectByIDs(layerSelection);
        named("Zoom To")->trigger();
        QCOMPARE(m_layer->selectedFeatureIDs(), layerSelection);
        // The layer is shared with the other tests, so its selection is cleared again.
        m_layer->selectByIDs({});

        // Unbound tables no longer drive the actions.
        pannel.setAttributeTableWidget(nullptr);
        // One selected row would enable "Flash" if the pannel were still listening to this table.
        t.table->setSelectExpression("k = 3");
        QVERIFY(!named("Flash")->isEnabled());

        // Cancel selects nothing.
        pannel.setAttributeTableWidget(t.table);
        QSignalSpy selected(t.table, &KaAttributeTableWidget::sigSelectRowsChanged);
        // Cancel is clicked from inside the dialog, so this too is set up before the trigger.
        whenModal([](QWidget* modal) { modal->findChild<QPushButton*>("pushButton_Cancel")->click(); });
        named("Select by Attributes")->trigger();
        QCOMPARE(selected.count(), 0);
    }
};

QTEST_MAIN(TestAttributesSelect)
#include "tst_attributes_select.moc"
