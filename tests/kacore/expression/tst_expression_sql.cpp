/*
 * Checks that filter expressions translated to SQL select the same rows as evaluating them in
 * memory. The set-up writes one list of rows both to an SQLite table and to features, using the
 * same ids. Each data row then names an expression and the expected compile result; unless that is
 * a failure, the SQL runs on the table and its ids are compared with those of the in-memory
 * evaluation. The field order ties together the definition, the column types and the bound values,
 * so a new field has to be added to all of them.
 */
#include "KaCore.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaExpressionNode.h"
#include "KaFeature.h"
#include "KaFeatureDefn.h"
#include "KaSQLExpressionCompiler.h"

#include <QDate>
#include <QTest>

#include <sqlite3.h>

// The SQL compiler checked against SQLite itself: each condition runs on a
// table that holds the same rows as the in-memory features, and must select
// exactly the same ids (Complete) or a superset of them (Partial).
class TestExpressionSql : public QObject
{
    Q_OBJECT
private:
    sqlite3* m_db = nullptr;
    KaFeatureDefn m_defn;
    QList<KaFeature> m_features;
    // Holds a single quote, a double quote, a semicolon and comment markers, so a name that is not
    // quoted properly would break the statement or change its meaning.
    const QString m_oddName = QStringLiteral("we'ird\";-- /*name");

    static QString quoteIdentifier(const QString& name)
    {
        QString n = name;
        // An embedded double quote is doubled, as SQL requires: x"y becomes "x""y".
        return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    }

    QSet<qint64> evaluate(const QString& text)
    {
        QSet<qint64> ids;
        KaExpression e(text);
        KaExpressionContext context;
        context.setFeatureDefn(m_defn);
        // The field definitions are set before this call, so that names can be matched to fields;
        // only the feature changes in the loop.
        e.prepare(&context);
        for (const KaFeature& f : m_features) {
            context.setFeature(f);
            // An unknown (NULL) result is not true, so the row is left out, just as WHERE does.
            if (KaExpressionNode::isTrue(e.evaluate(&context)))
                ids.insert(f.FID());
        }
        return ids;
    }

    // Writes to error only on failure and does not clear it, so the caller passes an empty string.
    QSet<qint64> runSql(const QString& condition, QString* error)
    {
        QSet<qint64> ids;
        const QByteArray sql = QStringLiteral("SELECT fid FROM t WHERE %1").arg(condition).toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        // Compiles the first statement only and sets tail to the text behind it, which the check
        // below uses.
        if (sqlite3_prepare_v2(m_db, sql.constData(), sql.size(), &stmt, &tail) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return ids;
        }
        // Exactly one statement: nothing may follow the condition.
        if (tail && QByteArray(tail).trimmed().size() > 0)
            *error = QStringLiteral("text after the statement: %1").arg(QString::fromUtf8(tail));
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.insert(sqlite3_column_int64(stmt, 0));
        // An open statement would keep sqlite3_close() from closing the database.
        sqlite3_finalize(stmt);
        return ids;
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("a"), KaFieldInteger));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("ratio"), KaFieldReal));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("day"), KaFieldDate));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("名称"), KaFieldString));
        m_defn.addFieldDefn(KaFieldDefn(m_oddName, KaFieldString));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("code"), KaFieldString));

        struct Row
        {
            QVariant a, name, ratio, day, cn, odd, code;
        };
        const QVariant null;
        const QList<Row> rows = {
            {1, QStringLiteral("Alpha"), 0.5, QDate(2020, 1, 1), QStringLiteral("北京"),
             QStringLiteral("x'; DROP TABLE t; --"), QStringLiteral("10")},
            {2, QStringLiteral("alpha"), 1.5, QDate(2021, 6, 30), QStringLiteral("上海"), QStringLiteral("plain"),
             QStringLiteral("9")},
            {3, QStringLiteral("Beta"), null, QDate(2019, 12, 31), QStringLiteral("北京"), null, QStringLiteral("abc")},
            {4, null, 2.5, null, null, QStringLiteral("/* c */"), null},
            {5, QStringLiteral("O'Neil"), -1.0, QDate(2020, 1, 1), QStringLiteral("广州"), QStringLiteral("it's"),
             QStringLiteral("010")},
            {null, QStringLiteral("gamma%"), 3.0, QDate(2022, 2, 2), QStringLiteral("北京"), QStringLiteral("\"q\""),
             QStringLiteral("7")},
            // Text beyond U+FFFF against text near its end: code point order differs from UTF-16 order.
            {6, QStringLiteral("😀"), 4.0, QDate(2023, 3, 3), QStringLiteral("～"), QStringLiteral("～x"),
             QStringLiteral("😀")},
        };

        QVERIFY(sqlite3_open(":memory:", &m_db) == SQLITE_OK);
        QString create = QStringLiteral("CREATE TABLE t (fid INTEGER PRIMARY KEY");
        // Must follow the field order above. Dates are kept as ISO text, whose alphabetical order
        // is also their order in time.
        const QStringList types = {"INTEGER", "TEXT", "REAL", "TEXT", "TEXT", "TEXT", "TEXT"};
        for (int i = 0; i < m_defn.count(); ++i)
            create += QStringLiteral(", %1 %2").arg(quoteIdentifier(m_defn.at(i).name()), types.at(i));
        create += QLatin1Char(')');
        QCOMPARE(sqlite3_exec(m_db, create.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);

        sqlite3_stmt* insert = nullptr;
        // Eight placeholders: the id and seven fields.
        QCOMPARE(sqlite3_prepare_v2(m_db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr),
                 SQLITE_OK);
        qint64 fid = 1;
        for (const Row& r : rows) {
            KaFeature f(m_defn, fid);
            const QList<QVariant> values = {r.a, r.name, r.ratio, r.day, r.cn, r.odd, r.code};
            sqlite3_bind_int64(insert, 1, fid);
            // SQLite numbers parameters from 1 and the first is the id, so field 0 goes to
            // parameter 2 and field 6 to parameter 8.
            for (int i = 0; i < values.size(); ++i) {
                const QVariant& v = values.at(i);
                f.setField(i, v);
                if (!v.isValid())
                    sqlite3_bind_null(insert, i + 2);
                else if (v.userType() == QMetaType::Int)
                    sqlite3_bind_int64(insert, i + 2, v.toLongLong());
                else if (v.userType() == QMetaType::Double)
                    sqlite3_bind_double(insert, i + 2, v.toDouble());
                else {
                    const QByteArray text = v.userType() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate).toUtf8()
                                                                             : v.toString().toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes; text is gone at the end of
                    // this block, before the statement runs.
                    sqlite3_bind_text(insert, i + 2, text.constData(), text.size(), SQLITE_TRANSIENT);
                }
            }
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            // Makes the statement ready for the next row. Old bindings survive a reset, but each
            // row binds all eight again.
            sqlite3_reset(insert);
            m_features << f;
            ++fid;
        }
        sqlite3_finalize(insert);
    }

    void cleanupTestCase() { sqlite3_close(m_db); }

    void compileAgainstSqlite_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("result");
        const int complete = KaSQLExpressionCompiler::Complete;
        const int partial = KaSQLExpressionCompiler::Partial;
        const int fail = KaSQLExpressionCompiler::Fail;
        QTest::newRow("equality") << "\"a\" = 2" << complete;
        // Losing the parentheses would give a + 1 * 2 = 6 and select a = 4 instead of a = 2.
        QTest::newRow("precedence with parentheses") << "(\"a\" + 1) * 2 = 6" << complete;
        QTest::newRow("precedence without") << "\"a\" + 1 * 2 = 5" << complete;
        // AND binds tighter, so ids 1 and 2 match. Grouping the OR first would drop id 1, whose
        // ratio is 0.5.
        QTest::newRow("AND/OR mix") << "\"a\" = 1 OR \"a\" = 2 AND \"ratio\" > 1" << complete;
        QTest::newRow("NOT") << "NOT \"a\" = 1" << complete;
        // The ratio of id 3 is NULL, so both comparisons are unknown and the row must be missing
        // on both sides.
        QTest::newRow("NULL comparisons are unknown") << "\"ratio\" > 0 OR \"ratio\" <= 0" << complete;
        QTest::newRow("IS NULL") << "\"name\" IS NULL" << complete;
        QTest::newRow("IS NOT NULL") << "\"ratio\" IS NOT NULL" << complete;
        QTest::newRow("numeric text against integer") << "\"a\" = '2'" << complete;
        // Plain integer division in SQLite gives 1 / 2 = 0; the translation has to force real
        // division for id 1 to match.
        QTest::newRow("real division") << "\"a\" / 2 = 0.5" << complete;
        QTest::newRow("IN list") << "\"a\" IN (1, 3, 5)" << complete;
        // Id 6 has a NULL operand, so NOT IN is unknown for it and it is left out; ids 2, 4, 5 and
        // 7 remain.
        QTest::newRow("NOT IN list with NULL operand") << "\"a\" NOT IN (1, 3)" << complete;
        QTest::newRow("text equality") << "\"name\" = 'alpha'" << complete;
        QTest::newRow("quote inside text") << "\"name\" = 'O''Neil'" << complete;
        QTest::newRow("date against text") << "\"day\" >= '2020-01-01'" << complete;
        QTest::newRow("Chinese name and value") << "\"名称\" = '北京'" << complete;
        QTest::newRow("hostile field name") << "\"we'ird\"\";-- /*name\" = 'it''s'" << complete;
        QTest::newRow("hostile value") << "\"we'ird\"\";-- /*name\" = 'x''; DROP TABLE t; --'" << complete;
        QTest::newRow("comment marker value") << "\"we'ird\"\";-- /*name\" = '/* c */'" << complete;
        QTest::newRow("ILIKE ASCII pattern") << "\"name\" ILIKE 'alp%'" << complete;
        QTest::newRow("LIKE without letters") << "\"code\" LIKE '0%'" << complete;
        // LIKE in SQLite ignores ASCII case, so the SQL also returns "alpha" where only "Alpha"
        // fits. Extra rows are allowed for a partial result.
        QTest::newRow("LIKE with letters is a superset") << "\"name\" LIKE 'Alp%'" << partial;
        // Negating the wider match would lose "alpha", which belongs to the result. Missing rows
        // can't be repaired later, so this must fail.
        QTest::newRow("NOT LIKE with letters fails") << "\"name\" NOT LIKE 'Alp%'" << fail;
        // Dropping one side of an AND only widens the result: a > 1 alone still holds all the
        // wanted rows.
        QTest::newRow("untranslatable conjunct dropped") << "\"a\" > 1 AND \"a\" // 2 = 1" << partial;
        QTest::newRow("untranslatable alone fails") << "\"a\" // 2 = 1" << fail;
        QTest::newRow("text field against number stays out") << "\"code\" > 8 AND \"a\" < 6" << partial;
        QTest::newRow("string plus fails") << "\"name\" + 'x' = 'Betax'" << fail;
        QTest::newRow("unknown field fails") << "\"nope\" = 1" << fail;
        QTest::newRow("unparsable fails") << "\"a\" = 'unterminated" << fail;
        QTest::newRow("length and coalesce") << "length(coalesce(\"name\", '')) > 4" << complete;
        QTest::newRow("concat") << "\"name\" || '!' = 'Beta!'" << complete;
        // In UTF-16 the emoji starts with a surrogate, D83D, which sorts below FF5E; by code
        // point, 1F600 is the greater one. SQLite compares UTF-8 bytes, which follow code point
        // order.
        QTest::newRow("text above U+FFFF is greater") << "\"name\" > '～'" << complete;
        QTest::newRow("text near U+FFFF is less") << "\"code\" < '😀'" << complete;
        QTest::newRow("two text fields by code point") << "\"name\" > \"名称\"" << complete;
        QTest::newRow("text literals by code point") << "'😀' > '～' AND \"a\" = 6" << complete;
        // Nesting SQLite's parser cannot take fails here and is evaluated in memory.
        QTest::newRow("54 nested minus signs") << QString(54, '-') + "\"a\" = 2" << fail;
        // An odd number of signs negates the value, hence -2 here and 2 in the rows with an even
        // number.
        QTest::newRow("47 nested minus signs") << QString(47, '-') + "\"a\" = -2" << fail;
        QTest::newRow("10 nested minus signs") << QString(10, '-') + "\"a\" = 2" << complete;
        QTest::newRow("40 nested NOT") << QString("NOT ").repeated(40) + "\"a\" = 2" << fail;
        QTest::newRow("35 right-nested ORs")
            << QString("(\"a\" = 1 OR ").repeated(35) + "\"a\" = 2" + QString(35, ')') << fail;
        QTest::newRow("30 nested calls") << QString("abs(").repeated(30) + "\"a\"" + QString(30, ')') + " = 2" << fail;
        // Each level opens two parentheses, so 24 levels need 48 closing ones.
        QTest::newRow("24 nested IN lists") << QString("(\"a\" IN (").repeated(24) + "1" + QString(48, ')') << fail;
        // Without parentheses the chain groups from the left, so its length adds no parser
        // nesting, unlike the 35 nested ORs above.
        QTest::newRow("chain of 60 ORs") << QString("\"a\" = 9 OR ").repeated(60) + "\"a\" = 3" << complete;
    }

    void compileAgainstSqlite()
    {
        QFETCH(QString, expression);
        QFETCH(int, result);
        KaSQLExpressionCompiler compiler(m_defn);
        const int got = compiler.compile(expression);
        QCOMPARE(got, result);
        // A failed compilation leaves no condition to run.
        if (result == KaSQLExpressionCompiler::Fail)
            return;
        QString error;
        const QSet<qint64> sqlIds = runSql(compiler.result(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error + QStringLiteral(" in ") + compiler.result()));
        const QSet<qint64> expected = evaluate(expression);
        // A partial result may hold extra ids but must not miss one; a complete one must match
        // exactly.
        if (result == KaSQLExpressionCompiler::Complete)
            QCOMPARE(sqlIds, expected);
        else
            QVERIFY2(sqlIds.contains(expected), qPrintable(compiler.result()));
        // The table is intact whatever the values held.
        QCOMPARE(runSql(QStringLiteral("1"), &error).size(), m_features.size());
    }

    // Blank text gives None, which is kept apart from Fail: there is no condition, rather than one
    // that can't be translated.
    void emptyTextIsNone()
    {
        KaSQLExpressionCompiler compiler(m_defn);
        QCOMPARE(compiler.compile(QStringLiteral("  ")), KaSQLExpressionCompiler::None);
        QVERIFY(compiler.result().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExpressionSql)
#include "tst_expression_sql.moc"
