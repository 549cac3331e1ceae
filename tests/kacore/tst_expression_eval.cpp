/*
 * Checks the expression engine from text to value: parsing, preparing against a field layout,
 * evaluating over a feature, and reporting errors. Most tests are driven by tables, where a
 * function ending in _data supplies the rows and the function of the same base name runs once per
 * row. They share one feature, filled before the first test and only read afterwards. The usual
 * order is to construct the expression, give the context a definition or feature, prepare, then
 * evaluate. Paired tables hold the nesting limits from both sides, and the last tests cover the
 * node tree and the quoting helpers.
 */
#include "KaCore.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaExpressionNodeBinaryOperator.h"
#include "KaExpressionNodeColumnRef.h"
#include "KaExpressionNodeLiteral.h"
#include "KaFeature.h"
#include "KaFeatureDefn.h"

#include <QDate>
#include <QTest>

// Evaluation of filter and formula expressions over one feature.
class TestExpressionEval : public QObject
{
    Q_OBJECT
private:
    // Expected values in the tables depend on what initTestCase() puts in these two, so changing a
    // field value there means revising the rows that read it.
    KaFeatureDefn m_defn;
    KaFeature m_feature;

private slots:
    // Qt Test calls this once, before the other test functions.
    void initTestCase()
    {
        KaCore::initialize();
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("a"), KaFieldInteger));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("b"), KaFieldInteger));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("name"), KaFieldString));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("ratio"), KaFieldReal));
        // No value is set for "n" below, so it stays NULL and serves the NULL rows.
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("n"), KaFieldInteger));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("ka_label"), KaFieldInteger64));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("day"), KaFieldDate));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("名称"), KaFieldString));
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("txt"), KaFieldString));
        // The name contains quotes and spaces, so an expression can reach it just in quoted form
        // with the inner quotes doubled.
        m_defn.addFieldDefn(KaFieldDefn(QStringLiteral("my \"odd\" name"), KaFieldString));
        // The feature is built after the definition has its ten fields, so the setField() calls
        // below find them. The id 42 is what $id must return.
        m_feature = KaFeature(m_defn, 42);
        m_feature.setField(QStringLiteral("a"), 2);
        m_feature.setField(QStringLiteral("b"), 3);
        m_feature.setField(QStringLiteral("name"), QStringLiteral("Tom's Café"));
        m_feature.setField(QStringLiteral("ratio"), 1.5);
        m_feature.setField(QStringLiteral("ka_label"), qint64(4));
        m_feature.setField(QStringLiteral("day"), QDate(2020, 5, 17));
        m_feature.setField(QStringLiteral("名称"), QStringLiteral("北京市"));
        m_feature.setField(QStringLiteral("txt"), QStringLiteral("10"));
        m_feature.setField(QStringLiteral("my \"odd\" name"), QStringLiteral("x"));
    }

    // Whole-number results are written as qint64 and real ones as double on purpose, because
    // evaluate() compares the type as well as the value.
    void evaluate_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected"); // invalid QVariant = NULL

        const QVariant null;
        QTest::newRow("precedence: parentheses first") << "(\"a\" + \"b\") * 2" << QVariant(qint64(10));
        QTest::newRow("precedence: product first") << "\"a\" + \"b\" * 2" << QVariant(qint64(8));
        // Read as -(2 ^ 2). Binding the minus first would give 4, and the result is a double even
        // for whole operands.
        QTest::newRow("power binds tighter than minus") << "-2 ^ 2" << QVariant(-4.0);
        // 2 ^ (3 ^ 2) = 2 ^ 9 = 512, while grouping from the left would give 8 ^ 2 = 64.
        QTest::newRow("power is right-associative") << "2 ^ 3 ^ 2" << QVariant(512.0);
        QTest::newRow("division gives reals") << "\"b\" / \"a\"" << QVariant(1.5);
        // -3.5 is rounded down to -4; the division of C++ would cut it to -3.
        QTest::newRow("integer division floors") << "-7 // 2" << QVariant(qint64(-4));
        QTest::newRow("modulo") << "7 % 3" << QVariant(qint64(1));
        QTest::newRow("division by zero is NULL") << "1 / 0" << null;
        // Read as true OR (false AND false). Grouping from the left would make it (true OR false)
        // AND false, which is false.
        QTest::newRow("AND before OR") << "1 = 1 OR 1 = 2 AND 1 = 2" << QVariant(true);
        QTest::newRow("NOT before AND") << "NOT 1 = 2 AND 2 = 2" << QVariant(true);
        QTest::newRow("empty text is not NULL") << "'' IS NULL" << QVariant(false);
        QTest::newRow("empty text equals empty text") << "'' = ''" << QVariant(true);
        QTest::newRow("comparison chain of text") << "'abc' < 'abd'" << QVariant(true);
        // Text is ordered by code point, not by UTF-16 unit. The emoji is U+1F600, stored as D83D
        // DE00, and D83D alone would sort below FF5E.
        QTest::newRow("text above U+FFFF after U+FF5E") << "'😀' > '～'" << QVariant(true);
        QTest::newRow("U+FFFD before a surrogate pair") << "'\uFFFD' < '𠀀'" << QVariant(true);
        QTest::newRow("number against numeric text") << "\"ka_label\" = '4'" << QVariant(true);
        // The text "10" is compared as a number, 10 > 9. As text it would come out false, since
        // "1" sorts before "9".
        QTest::newRow("numeric text field against number") << "\"txt\" > 9" << QVariant(true);
        // "Tom's Café" is no number, so 5 is taken as text, and "T" sorts after "5".
        QTest::newRow("non-numeric text compares as text") << "\"name\" > 5" << QVariant(true);
        QTest::newRow("date field against date text") << "\"day\" > '2020-05-16'" << QVariant(true);
        // The date counts as midnight of that day, one second before the text's time.
        QTest::newRow("date field against date-time text") << "\"day\" < '2020-05-17 00:00:01'" << QVariant(true);
        QTest::newRow("date field equal date text") << "\"day\" = '2020-05-17'" << QVariant(true);
        // Comparing NULL with a value gives NULL, not false, so a filter must use IS NULL to find
        // missing values.
        QTest::newRow("NULL compares to NULL") << "\"n\" = 1" << null;
        QTest::newRow("NULL equal NULL is NULL") << "NULL = NULL" << null;
        QTest::newRow("IS NULL") << "\"n\" IS NULL" << QVariant(true);
        QTest::newRow("IS NOT NULL") << "\"a\" IS NOT NULL" << QVariant(true);
        QTest::newRow("NULL arithmetic") << "\"n\" + 1" << null;
        // Three-valued logic: one false operand settles an AND whatever the NULL would have been,
        // and one true operand settles the OR in the next row.
        QTest::newRow("false AND NULL") << "1 = 2 AND \"n\" = 1" << QVariant(false);
        QTest::newRow("true OR NULL") << "1 = 1 OR \"n\" = 1" << QVariant(true);
        QTest::newRow("NOT NULL is NULL") << "NOT \"n\" = 1" << null;
        QTest::newRow("coalesce") << "coalesce(\"n\", 7)" << QVariant(qint64(7));
        QTest::newRow("LIKE is case-sensitive") << "\"name\" LIKE 'tom%'" << QVariant(false);
        // The underscore stands for exactly one character, here the apostrophe, and the percent
        // sign takes the rest.
        QTest::newRow("LIKE matches") << "\"name\" LIKE 'Tom_s%'" << QVariant(true);
        QTest::newRow("ILIKE ignores case") << "\"name\" ILIKE 'TOM''S CAFÉ'" << QVariant(true);
        QTest::newRow("NOT LIKE") << "\"name\" NOT LIKE '%x%'" << QVariant(true);
        QTest::newRow("LIKE keeps regex characters literal") << "'a.c' LIKE 'a.c'" << QVariant(true);
        QTest::newRow("LIKE dot is no wildcard") << "'abc' LIKE 'a.c'" << QVariant(false);
        QTest::newRow("quote doubled in text") << "'it''s'" << QVariant(QStringLiteral("it's"));
        // C++ escaping halves the backslashes, so the expression holds a single one, and the
        // parser must not read it with the "t" as a tab.
        QTest::newRow("backslash stays literal") << "'C:\\temp'" << QVariant(QStringLiteral("C:\\temp"));
        QTest::newRow("quote doubled in name") << "\"my \"\"odd\"\" name\"" << QVariant(QStringLiteral("x"));
        QTest::newRow("Chinese field name bare") << "名称 = '北京市'" << QVariant(true);
        QTest::newRow("Chinese field name quoted") << "\"名称\" || '欢迎'" << QVariant(QStringLiteral("北京市欢迎"));
        // Plus joins when both sides are text; in the next row one side is a number, so "10" is
        // converted and the sum is 11.
        QTest::newRow("plus concatenates texts") << "'ab' + 'cd'" << QVariant(QStringLiteral("abcd"));
        QTest::newRow("plus adds numeric text to number") << "\"txt\" + 1" << QVariant(qint64(11));
        // The operator passes NULL on, while concat() in the next row leaves it out.
        QTest::newRow("concat operator with NULL") << "'a' || NULL" << null;
        QTest::newRow("concat function skips NULL") << "concat('a', NULL, 1)" << QVariant(QStringLiteral("a1"));
        QTest::newRow("IN list") << "\"a\" IN (1, 2, 3)" << QVariant(true);
        QTest::newRow("NOT IN list") << "\"a\" NOT IN (1, 3)" << QVariant(true);
        // 2 = 1 is false and 2 = NULL is unknown, so neither a match nor its absence can be
        // stated.
        QTest::newRow("IN with NULL and no match") << "\"a\" IN (1, NULL)" << null;
        // "TOM'S CAFÉ" has 10 characters and "äb" has 2. Counting UTF-8 bytes would give more.
        QTest::newRow("upper lower length") << "length(upper(\"name\")) + length(lower('ÄB'))" << QVariant(qint64(12));
        QTest::newRow("round") << "round(2.345, 2)" << QVariant(2.35);
        QTest::newRow("to_int of text") << "to_int('12')" << QVariant(qint64(12));
        QTest::newRow("feature id") << "$id" << QVariant(qint64(42));
        QTest::newRow("keywords ignore case") << "\"a\" = 2 and not \"b\" = 2" << QVariant(true);
        QTest::newRow("real field") << "\"ratio\" * 2" << QVariant(3.0);
        QTest::newRow("boolean literal") << "TRUE AND FALSE" << QVariant(false);
        QTest::newRow("names ignore case when not exact") << "\"NAME\" = 'Tom''s Café'" << QVariant(true);
    }

    void evaluate()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        KaExpression e(expression);
        KaExpressionContext context;
        context.setFeatureDefn(m_defn);
        // Preparing needs just the field layout; the feature follows afterwards, the way one
        // prepared expression can serve many features.
        QVERIFY2(e.prepare(&context), qPrintable(e.parserError() + e.evaluateError()));
        context.setFeature(m_feature);
        const QVariant value = e.evaluate(&context);
        QVERIFY2(!e.hasEvalError(), qPrintable(e.evaluateError()));
        // NULL may come back as an invalid or as a null QVariant, and both pass. The return is
        // needed because the type check below would fail on them.
        if (!expected.isValid()) {
            QVERIFY2(!value.isValid() || value.isNull(), qPrintable(value.toString()));
            return;
        }
        // QVariant can call numbers of different types equal, so the type is compared on its own
        // first.
        QCOMPARE(value.userType(), expected.userType());
        // qFuzzyCompare works with relative error and is of no use against zero, so a row should
        // not expect 0.0.
        if (expected.userType() == QMetaType::Double)
            QVERIFY2(qFuzzyCompare(value.toDouble(), expected.toDouble()), qPrintable(value.toString()));
        else
            QCOMPARE(value, expected);
    }

    // The "parses" column tells syntax errors from those found later. A row with true must get
    // through the constructor and then fail in prepare().
    void errors_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("parses");
        QTest::newRow("unterminated text") << "\"a\" = 'abc" << false;
        QTest::newRow("unterminated name") << "\"a = 1" << false;
        QTest::newRow("missing operand") << "\"a\" + " << false;
        QTest::newRow("unbalanced parenthesis") << "(\"a\" + 1" << false;
        QTest::newRow("dangling text") << "\"a\" = 1 2" << false;
        QTest::newRow("unknown function") << "frobnicate(1)" << false;
        QTest::newRow("wrong argument count") << "upper(1, 2)" << false;
        QTest::newRow("statement separator") << "\"a\" = 1; DROP TABLE t" << false;
        // The syntax is fine; the missing column shows up once prepare() looks it up in the
        // definition.
        QTest::newRow("unknown column") << "\"nope\" = 1" << true;
        QTest::newRow("empty") << "   " << false;
        // Nesting beyond the bound is a parse error, not a stack overflow.
        QTest::newRow("16400 parentheses") << QString(16400, '(') + "1" + QString(16400, ')') << false;
        // One level more than the 256 that deepButBoundedExpressions() accepts, so together the
        // two rows pin the exact limit.
        QTest::newRow("257 parentheses") << QString(257, '(') + "\"a\"" + QString(257, ')') << false;
        QTest::newRow("NOT 1000000 times") << QString("NOT ").repeated(1000000) + "1 = 1" << false;
        QTest::newRow("unary minus 100000 times") << QString(100000, '-') + "1" << false;
        QTest::newRow("unary plus 100000 times") << QString(100000, '+') + "1" << false;
        QTest::newRow("power tower") << QString("2 ^ ").repeated(5000) + "2" << false;
        QTest::newRow("nested calls") << QString("abs(").repeated(5000) + "1" + QString(5000, ')') << false;
        // Chains are limited too, though they contain no parentheses; 1000 additions must still
        // pass in the table below.
        QTest::newRow("chain of 5000 additions") << QString("\"a\" + ").repeated(5000) + "1" << false;
        QTest::newRow("chain of 5000 ORs") << QString("\"a\" = 1 OR ").repeated(5000) + "1" << false;
    }

    void errors()
    {
        QFETCH(QString, expression);
        QFETCH(bool, parses);
        KaExpression e(expression);
        QCOMPARE(!e.hasParserError(), parses);
        // A failed parse must leave no root node, and a successful one must leave a tree, even if
        // it cannot be prepared.
        QCOMPARE(e.rootNode() != nullptr, parses);
        KaExpressionContext context;
        context.setFeatureDefn(m_defn);
        QVERIFY(!e.prepare(&context));
        QVERIFY(!e.isValid());
        // The message may sit in either place, depending on the stage that failed, so the two are
        // joined.
        QVERIFY(!(e.parserError() + e.evaluateError()).isEmpty());
        context.setFeature(m_feature);
        // Evaluating after a failed prepare() must yield an invalid value and an error.
        QVERIFY(!e.evaluate(&context).isValid());
        QVERIFY(e.hasEvalError());
    }

    // Input just inside the bounds still parses and evaluates.
    void deepButBoundedExpressions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected");
        // The parentheses change nothing, so the result is the value of "a", 2.
        QTest::newRow("256 parentheses") << QString(256, '(') + "\"a\"" + QString(256, ')') << QVariant(qint64(2));
        QTest::newRow("NOT 200 times") << QString("NOT ").repeated(200) + "1 = 1" << QVariant(true);
        // An even number of signs cancels out. The row also shows that two minus signs in a row do
        // not start a comment.
        QTest::newRow("minus 200 times") << QString(200, '-') + "3" << QVariant(qint64(3));
        // 1000 * 2 + 1 = 2001.
        QTest::newRow("chain of 1000 additions") << QString("\"a\" + ").repeated(1000) + "1" << QVariant(qint64(2001));
    }
    void deepButBoundedExpressions()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        KaExpression e(expression);
        QVERIFY2(!e.hasParserError(), qPrintable(e.parserError()));
        KaExpressionContext context;
        context.setFeatureDefn(m_defn);
        QVERIFY(e.prepare(&context));
        context.setFeature(m_feature);
        QCOMPARE(e.evaluate(&context), expected);
        // The copy is evaluated without a prepare() of its own and must still give the same value.
        KaExpression copy(e);
        QCOMPARE(copy.evaluate(&context), expected);
    }

    // Conversions to integers check the range first.
    void outOfRangeIntegersFail_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::newRow("round 1e300") << "round(1e300)";
        QTest::newRow("round -1e300") << "round(-1e300)";
        QTest::newRow("round text 1e300") << "round('1e300')";
        // Just above the largest qint64, about 9.22e18, so it tests the edge of the range rather
        // than a huge value.
        QTest::newRow("round 9.3e18") << "round(9.3e18)";
        QTest::newRow("to_int 1e300") << "to_int(1e300)";
    }
    void outOfRangeIntegersFail()
    {
        QFETCH(QString, expression);
        KaExpression e(expression);
        KaExpressionContext context;
        // No definition is given, as these expressions name no columns.
        QVERIFY(e.prepare(&context));
        context.setFeature(m_feature);
        QVERIFY(!e.evaluate(&context).isValid());
        // The test depends on this wording, so a change to the message must be made here too.
        QVERIFY2(e.evaluateError().contains(QStringLiteral("out of the integer range")), qPrintable(e.evaluateError()));
    }

    void evaluationErrorsAreReported()
    {
        KaExpression e(QStringLiteral("\"name\" * 2"));
        KaExpressionContext context;
        // The context gets no separate definition here; the feature set before prepare() is enough
        // to resolve the column.
        context.setFeature(m_feature);
        QVERIFY(e.prepare(&context));
        QVERIFY(!e.evaluate(&context).isValid());
        // The message must quote the value that could not be turned into a number, so that the
        // user can find it.
        QVERIFY(e.evaluateError().contains(QStringLiteral("Tom's")));
    }

    void nodeTreeOfConditions()
    {
        // The select dialog reads conditions back from the node tree;
        // parentheses leave no node of their own.
        KaExpression e(QStringLiteral("(\"a\" = 1) OR (\"name\" LIKE '%x%')"));
        // The tree exists after parsing alone, so no prepare() is called.
        const auto* root = dynamic_cast<const KaExpressionNodeBinaryOperator*>(e.rootNode());
        QVERIFY(root);
        QCOMPARE(root->oper(), KaExpressionNodeBinaryOperator::boOr);
        const auto* left = dynamic_cast<const KaExpressionNodeBinaryOperator*>(root->leftOperand());
        QVERIFY(left);
        QCOMPARE(left->oper(), KaExpressionNodeBinaryOperator::boEQ);
        // QCOMPARE leaves the test on a mismatch, so the cast in the next line is reached with a
        // column reference.
        QCOMPARE(left->leftOperand()->nodeType(), KaExpressionNode::ntColumnRef);
        QCOMPARE(static_cast<const KaExpressionNodeColumnRef*>(left->leftOperand())->name(), QStringLiteral("a"));
        QCOMPARE(static_cast<const KaExpressionNodeLiteral*>(left->rightOperand())->value(), QVariant(qint64(1)));
        const auto* right = dynamic_cast<const KaExpressionNodeBinaryOperator*>(root->rightOperand());
        QCOMPARE(right->oper(), KaExpressionNodeBinaryOperator::boLike);
        QCOMPARE(e.referencedColumns(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("name")}));
    }

    void quotingHelpersReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "abc";
        QTest::newRow("quotes") << "a'b\"c";
        // Inside quotes these marks are plain text and must not cut the expression short.
        QTest::newRow("comment markers") << "x -- y /* z */";
        QTest::newRow("Chinese") << "中文'名";
    }

    void quotingHelpersReadBack()
    {
        QFETCH(QString, text);
        KaExpression s(KaExpression::quotedString(text));
        // A literal needs neither prepare() nor a context, hence the null pointer.
        QCOMPARE(s.evaluate(nullptr), QVariant(text));
        KaFeatureDefn defn;
        // The same text now serves as a field name. The field holds "v", so a reference misread as
        // a text literal would return the name and fail.
        defn.addFieldDefn(KaFieldDefn(text, KaFieldString));
        KaFeature f(defn, 1);
        f.setField(0, QStringLiteral("v"));
        KaExpressionContext context;
        context.setFeature(f);
        KaExpression c(KaExpression::quotedColumnRef(text));
        QVERIFY(c.prepare(&context));
        QCOMPARE(c.evaluate(&context), QVariant(QStringLiteral("v")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExpressionEval)
#include "tst_expression_eval.moc"
