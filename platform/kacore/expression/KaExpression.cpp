/*
 * Turns formula text into a tree of nodes and runs that tree against a context. The KaExpression
 * constructor parses at once: Tokenizer cuts the text into a list closed by a tkEnd token, and
 * Parser climbs down one method per precedence level, building nodes from the leaves up. A parse
 * method hands its caller an owned node, or null once an error message has been recorded, and a
 * null ends the whole parse. prepare() and evaluate() then pass through to the root node and keep
 * its message in m_evalError. The static quoting helpers write names and values in the syntax the
 * tokenizer reads.
 */
#include "KaExpression.h"

#include "KaExpressionContext.h"
#include "KaExpressionNodeBinaryOperator.h"
#include "KaExpressionNodeColumnRef.h"
#include "KaExpressionNodeFunction.h"
#include "KaExpressionNodeInOperator.h"
#include "KaExpressionNodeLiteral.h"
#include "KaExpressionNodeUnaryOperator.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QVector>

#include <cmath>

namespace
{
enum TokenKind
{
    tkEnd,
    tkNumber,
    tkString,
    tkIdentifier, // bare name or keyword
    tkQuotedIdentifier,
    tkOperator,
    tkLParen,
    tkRParen,
    tkComma,
    tkFeatureId
};

// Only numbers and texts fill value, and parentheses and commas leave text empty. The position is
// a zero-based index into the source, so messages add 1 to it.
struct Token
{
    TokenKind kind = tkEnd;
    QString text;
    QVariant value;
    int position = 0;
};

bool isIdentifierStart(QChar c)
{
    // Surrogates count as letters because a character beyond 16 bits arrives as two QChars, and
    // each half must pass this test for the name to stay in one piece.
    if (c.unicode() < 128)
        return c == QLatin1Char('_') || c.isLetter();
    return c.isLetter() || c.isMark() || c.isSurrogate();
}

bool isIdentifierPart(QChar c)
{
    // Digits may continue a name but not start it: "a1" is one identifier, while "1a" goes to
    // readNumber() and fails there.
    return isIdentifierStart(c) || (c.unicode() < 128 && c.isDigit()) || (c.unicode() >= 128 && c.isLetterOrNumber());
}

class Tokenizer
{
public:
    explicit Tokenizer(const QString& text)
        : m_text(text)
    {
    }

    // Appends to tokens until the text ends or a token fails. On success the last entry is a tkEnd
    // token positioned just past the text; Parser::peek() depends on it, because it makes the list
    // non-empty and stops lookahead.
    bool tokenize(QVector<Token>& tokens, QString* error)
    {
        while (true) {
            skipBlanks();
            Token t;
            t.position = m_pos;
            if (m_pos >= m_text.size()) {
                tokens << t;
                return true;
            }
            if (!readToken(t, error))
                return false;
            tokens << t;
        }
    }

private:
    // The token at m_pos, by its first character.
    bool readToken(Token& t, QString* error)
    {
        const QChar c = m_text.at(m_pos);
        // A dot starts a number only when a digit follows, so ".5" is read as a number while a
        // lone "." falls through to readOperator() and is reported as unexpected.
        if (c.unicode() < 128 && (c.isDigit() || (c == QLatin1Char('.') && peekDigit(1))))
            return readNumber(t, error);
        if (c == QLatin1Char('\''))
            return readString(t, error);
        if (c == QLatin1Char('"')) {
            t.kind = tkQuotedIdentifier;
            return readQuoted(QLatin1Char('"'), &t.text, error);
        }
        if (c == QLatin1Char('$'))
            return readFeatureId(t, error);
        if (isIdentifierStart(c)) {
            t.kind = tkIdentifier;
            const int start = m_pos;
            while (m_pos < m_text.size() && isIdentifierPart(m_text.at(m_pos)))
                ++m_pos;
            t.text = m_text.mid(start, m_pos - start);
            return true;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')) {
            t.kind = c == QLatin1Char('(') ? tkLParen : (c == QLatin1Char(')') ? tkRParen : tkComma);
            ++m_pos;
            return true;
        }
        return readOperator(t, error);
    }

    bool readString(Token& t, QString* error)
    {
        t.kind = tkString;
        if (!readQuoted(QLatin1Char('\''), &t.text, error))
            return false;
        // '' is an empty text, not NULL.
        if (t.text.isNull())
            t.text = QLatin1String("");
        t.value = t.text;
        return true;
    }

    bool readFeatureId(Token& t, QString* error)
    {
        // mid() shortens the piece near the end of the text, so "$i" simply fails to match. The
        // check on the following character keeps "$id2" from being read as "$id" plus a stray "2".
        const QString rest = m_text.mid(m_pos, 3);
        if (rest.compare(QLatin1String("$id"), Qt::CaseInsensitive) == 0
            && !(m_pos + 3 < m_text.size() && isIdentifierPart(m_text.at(m_pos + 3)))) {
            t.kind = tkFeatureId;
            t.text = QStringLiteral("$id");
            m_pos += 3;
            return true;
        }
        *error = QCoreApplication::translate("KaExpression", "Unexpected '$' at position %1").arg(m_pos + 1);
        return false;
    }

    bool readOperator(Token& t, QString* error)
    {
        // Longer operators first, so "<=" is not read as "<".
        static const char* const ops[] = {"<>", "!=", "<=", ">=", "==", "||", "//", "=",
                                          "<",  ">",  "+",  "-",  "*",  "/",  "%",  "^"};
        for (const char* op : ops) {
            const QLatin1String l(op);
            // midRef() also stops at the end of the text, so a final "<" cannot match "<=" and
            // goes on to match "<".
            if (m_text.midRef(m_pos, l.size()) == l) {
                t.kind = tkOperator;
                t.text = l;
                m_pos += l.size();
                return true;
            }
        }
        *error = QCoreApplication::translate("KaExpression", "Unexpected character '%1' at position %2")
                     .arg(m_text.at(m_pos))
                     .arg(m_pos + 1);
        return false;
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    bool peekDigit(int offset) const
    {
        const int p = m_pos + offset;
        return p < m_text.size() && m_text.at(p).unicode() < 128 && m_text.at(p).isDigit();
    }

    // Reads an unsigned literal; a leading sign is a separate operator token handled by
    // parseUnary(). A dot or a complete exponent makes it a real, so "2" gives a qint64 while "2."
    // and "2e3" give doubles.
    bool readNumber(Token& t, QString* error)
    {
        const int start = m_pos;
        bool isReal = false;
        while (peekDigit(0))
            ++m_pos;
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('.')) {
            isReal = true;
            ++m_pos;
            while (peekDigit(0))
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text.at(m_pos) == QLatin1Char('e') || m_text.at(m_pos) == QLatin1Char('E'))) {
            // Looks ahead with p and moves m_pos only once a digit is found after the optional
            // sign. In "2e+" nothing is consumed, so the "e" is still there for the next check,
            // which rejects the number as malformed.
            int p = m_pos + 1;
            if (p < m_text.size() && (m_text.at(p) == QLatin1Char('+') || m_text.at(p) == QLatin1Char('-')))
                ++p;
            if (p < m_text.size() && m_text.at(p).unicode() < 128 && m_text.at(p).isDigit()) {
                isReal = true;
                m_pos = p;
                while (peekDigit(0))
                    ++m_pos;
            }
        }
        // A letter or underscore directly after the digits is an error, not the start of a new
        // token, so "12abc" is not split into 12 and abc.
        if (m_pos < m_text.size() && isIdentifierStart(m_text.at(m_pos))) {
            *error = QCoreApplication::translate("KaExpression", "Malformed number at position %1").arg(start + 1);
            return false;
        }
        t.kind = tkNumber;
        t.text = m_text.mid(start, m_pos - start);
        bool ok = false;
        if (!isReal) {
            // Whole numbers too large for 64 bits fail here and fall through to the double
            // conversion: 9223372036854775807 stays an integer, 9223372036854775808 becomes a
            // double. The minus sign is not seen here, so -9223372036854775808 is a negated double
            // as well.
            const qint64 i = t.text.toLongLong(&ok);
            if (ok) {
                t.value = QVariant(i);
                return true;
            }
        }
        const double d = QLocale::c().toDouble(t.text, &ok);
        // Rejects literals such as 1e999 that no finite double can hold, so an infinity cannot
        // enter the tree as a literal.
        if (!ok || !std::isfinite(d)) {
            *error = QCoreApplication::translate("KaExpression", "Number out of range at position %1").arg(start + 1);
            return false;
        }
        t.value = QVariant(d);
        return true;
    }

    // Reads from the opening quote to its closing partner and leaves m_pos after it. The same code
    // serves texts and names; only the quote character and the error message differ. *out is
    // written on success only, and is a null QString when nothing stood between the quotes.
    bool readQuoted(QChar quote, QString* out, QString* error)
    {
        const int start = m_pos;
        ++m_pos;
        QString text;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c == quote) {
                // Two quotes in a row stand for one and do not close the text. In 'it''s' the pair
                // after "it" adds a single quote and skips both characters, giving it's.
                if (m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == quote) {
                    text += quote;
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                *out = text;
                return true;
            }
            text += c;
            ++m_pos;
        }
        *error = (quote == QLatin1Char('\'')
                      ? QCoreApplication::translate("KaExpression", "Unterminated text starting at position %1")
                      : QCoreApplication::translate("KaExpression", "Unterminated name starting at position %1"))
                     .arg(start + 1);
        return false;
    }

    QString m_text;
    int m_pos = 0;
};

// Recursive descent, lowest precedence first:
// OR < AND < NOT < comparison < || < + - < * / // % < unary minus < ^.
//
// Expressions come from stored files, so their shape is bounded: the parser
// recurses once per nesting level (parentheses, NOT, signs, powers, calls)
// and every later walk over the tree (evaluation, copying, deleting, SQL)
// recurses once per tree level. Deeper input is a parse error, not a crash.
class Parser
{
public:
    // Limits recursion of the parser itself: 256 open levels pass, the 257th fails. Parentheses,
    // NOT, signs, powers and calls share one counter.
    static constexpr int kMaxNesting = 256;
    // Limits the finished tree separately, because chains such as a + b + c are parsed in a loop
    // without nesting yet add one tree level per operator. Starting from a leaf of depth 1, 1023
    // chained operators reach 1024 and pass; one more fails.
    static constexpr int kMaxTreeDepth = 1024;

    Parser(const QVector<Token>& tokens)
        : m_tokens(tokens)
    {
    }

    // The caller owns the returned tree. The string behind error must be empty on entry, since
    // fail() writes only into an empty one.
    KaExpressionNode* parse(QString* error)
    {
        m_error = error;
        std::unique_ptr<KaExpressionNode> node(parseOr());
        if (!node)
            return nullptr;
        // A complete expression must use up all tokens. For "a b" the tree for a is already built
        // when b is found, so it is freed and b is reported at position 3.
        if (peek().kind != tkEnd) {
            fail(QCoreApplication::translate("KaExpression", "Unexpected '%1'").arg(describe(peek())));
            return nullptr;
        }
        return node.release();
    }

private:
    const Token& peek(int offset = 0) const
    {
        // Lookahead past the end yields the tkEnd token again, so peek(1) needs no bounds check by
        // its callers.
        const int i = qMin(m_pos + offset, m_tokens.size() - 1);
        return m_tokens.at(i);
    }

    bool isKeyword(const Token& t, const char* keyword) const
    {
        // Quoted identifiers have another token kind and so never match a keyword: "or" in double
        // quotes is a column name.
        return t.kind == tkIdentifier && t.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }

    bool isOperator(const Token& t, const char* op) const
    {
        return t.kind == tkOperator && t.text == QLatin1String(op);
    }

    // Gives the token as the user would type it. Texts and names get their quotes back, and the
    // tokens without stored text are spelled out here.
    static QString describe(const Token& t)
    {
        if (t.kind == tkEnd)
            return QCoreApplication::translate("KaExpression", "end of expression");
        if (t.kind == tkString)
            return KaExpression::quotedString(t.text);
        if (t.kind == tkQuotedIdentifier)
            return KaExpression::quotedColumnRef(t.text);
        if (t.kind == tkLParen)
            return QStringLiteral("(");
        if (t.kind == tkRParen)
            return QStringLiteral(")");
        if (t.kind == tkComma)
            return QStringLiteral(",");
        return t.text;
    }

    // Keeps the first message only, so outer levels cannot overwrite the more exact inner one. The
    // position comes from the current token, so call this before moving past the offending one.
    void fail(const QString& message)
    {
        if (m_error && m_error->isEmpty())
            *m_error =
                QCoreApplication::translate("KaExpression", "%1 at position %2").arg(message).arg(peek().position + 1);
    }

    using Op = KaExpressionNodeBinaryOperator;

    // Counts one nesting level for as long as it lives.
    class NestingLevel
    {
    public:
        explicit NestingLevel(Parser* parser)
            : m_parser(parser)
        {
            ++m_parser->m_nesting;
        }
        ~NestingLevel() { --m_parser->m_nesting; }
        // False (with the error set) when the input nests too deep.
        bool isAllowed() const
        {
            if (m_parser->m_nesting <= kMaxNesting)
                return true;
            m_parser->fail(QCoreApplication::translate("KaExpression", "Expression nested deeper than %1 levels")
                               .arg(kMaxNesting));
            return false;
        }

    private:
        Parser* m_parser;
    };

    int depthOf(const KaExpressionNode* node) const { return m_depths.value(node, 1); }

    // Records the depth of a new node above children of the given depth;
    // deletes it and answers null when the tree grows too deep.
    KaExpressionNode* built(KaExpressionNode* node, int childDepth)
    {
        if (childDepth + 1 > kMaxTreeDepth) {
            fail(
                QCoreApplication::translate("KaExpression", "Expression deeper than %1 operations").arg(kMaxTreeDepth));
            delete node;
            return nullptr;
        }
        // Entries are not removed when a node is deleted. That works because each deletion of a
        // node also makes the parse fail, so an old address is not looked up again for a new node.
        m_depths.insert(node, childDepth + 1);
        return node;
    }
    // Takes ownership of both operands. Callers put the result straight into left; a null from the
    // depth check then ends their loop and is returned as the failure.
    KaExpressionNode* binary(Op::BinaryOperator op, KaExpressionNode* left, KaExpressionNode* right)
    {
        const int childDepth = qMax(depthOf(left), depthOf(right));
        return built(new Op(op, left, right), childDepth);
    }
    int maxDepthOf(const QList<KaExpressionNode*>& nodes) const
    {
        int depth = 0;
        for (const KaExpressionNode* n : nodes)
            depth = qMax(depth, depthOf(n));
        return depth;
    }

    // The binary levels loop rather than recurse, which makes them left-associative: a OR b OR c
    // becomes (a OR b) OR c. Each operand is parsed by the next tighter level, so a OR b AND c
    // keeps b AND c together.
    KaExpressionNode* parseOr()
    {
        std::unique_ptr<KaExpressionNode> left(parseAnd());
        while (left && isKeyword(peek(), "OR")) {
            ++m_pos;
            KaExpressionNode* right = parseAnd();
            if (!right)
                return nullptr;
            left.reset(binary(Op::boOr, left.release(), right));
        }
        return left.release();
    }

    KaExpressionNode* parseAnd()
    {
        std::unique_ptr<KaExpressionNode> left(parseNot());
        while (left && isKeyword(peek(), "AND")) {
            ++m_pos;
            KaExpressionNode* right = parseNot();
            if (!right)
                return nullptr;
            left.reset(binary(Op::boAnd, left.release(), right));
        }
        return left.release();
    }

    KaExpressionNode* parseNot()
    {
        // Recursing here allows NOT NOT a. As the operand goes through parseComparison(), NOT a =
        // b means NOT (a = b).
        if (isKeyword(peek(), "NOT")) {
            NestingLevel level(this);
            if (!level.isAllowed())
                return nullptr;
            ++m_pos;
            KaExpressionNode* operand = parseNot();
            if (!operand)
                return nullptr;
            return built(new KaExpressionNodeUnaryOperator(KaExpressionNodeUnaryOperator::uoNot, operand),
                         depthOf(operand));
        }
        return parseComparison();
    }

    // Comparisons chain to the left like the other binary levels, so a = b = c compares the result
    // of a = b with c. Operands come from parseConcat(), so a prefix NOT or an AND inside an
    // operand needs parentheses.
    KaExpressionNode* parseComparison()
    {
        std::unique_ptr<KaExpressionNode> left(parseConcat());
        while (left) {
            const Token& t = peek();
            Op::BinaryOperator op;
            int consumed = 1;
            if (isOperator(t, "=") || isOperator(t, "=="))
                op = Op::boEQ;
            else if (isOperator(t, "!=") || isOperator(t, "<>"))
                op = Op::boNE;
            else if (isOperator(t, "<="))
                op = Op::boLE;
            else if (isOperator(t, ">="))
                op = Op::boGE;
            else if (isOperator(t, "<"))
                op = Op::boLT;
            else if (isOperator(t, ">"))
                op = Op::boGT;
            else if (isKeyword(t, "LIKE"))
                op = Op::boLike;
            else if (isKeyword(t, "ILIKE"))
                op = Op::boILike;
            else if (isKeyword(t, "IS")) {
                op = Op::boIs;
                // IS NOT is taken as one operator of two tokens. Without this lookahead NOT would
                // be left as the start of the right operand, where parsePrimary() refuses it.
                if (isKeyword(peek(1), "NOT")) {
                    op = Op::boIsNot;
                    consumed = 2;
                }
            } else if (isKeyword(t, "IN") || (isKeyword(t, "NOT") && isKeyword(peek(1), "IN"))) {
                const bool notIn = isKeyword(t, "NOT");
                m_pos += notIn ? 2 : 1;
                // Ownership of left moves into the call, which also frees it on failure. This
                // branch builds its own node and has already advanced m_pos, so it must skip the
                // shared code below.
                KaExpressionNode* in = parseInList(left.release(), notIn);
                if (!in)
                    return nullptr;
                left.reset(in);
                continue;
            } else if (isKeyword(t, "NOT") && isKeyword(peek(1), "LIKE")) {
                op = Op::boNotLike;
                consumed = 2;
            } else if (isKeyword(t, "NOT") && isKeyword(peek(1), "ILIKE")) {
                op = Op::boNotILike;
                consumed = 2;
            } else
                break;
            m_pos += consumed;
            KaExpressionNode* right = parseConcat();
            if (!right)
                return nullptr;
            left.reset(binary(op, left.release(), right));
        }
        return left.release();
    }

    KaExpressionNode* parseInList(KaExpressionNode* operandRaw, bool notIn)
    {
        std::unique_ptr<KaExpressionNode> operand(operandRaw);
        if (peek().kind != tkLParen) {
            fail(QCoreApplication::translate("KaExpression", "Expected '(' after IN"));
            return nullptr;
        }
        ++m_pos;
        QList<KaExpressionNode*> items;
        // Items are parsed at the concatenation level, so a comparison inside the list needs its
        // own parentheses. This also means a nested IN can only be reached through a parenthesis
        // or a call, both of which count as nesting levels. An empty list fails, as the first item
        // is required.
        if (!parseListRest(&Parser::parseConcat, QCoreApplication::translate("KaExpression", "IN list"), &items))
            return nullptr;
        // The depth must be taken before operand.release() empties the pointer.
        const int childDepth = qMax(depthOf(operand.get()), maxDepthOf(items));
        return built(new KaExpressionNodeInOperator(operand.release(), items, notIn), childDepth);
    }

    // Parses "item, item, ... )" after the opening parenthesis; on failure
    // deletes what it parsed and leaves *items empty.
    bool parseListRest(KaExpressionNode* (Parser::*parseItem)(), const QString& where, QList<KaExpressionNode*>* items)
    {
        while (true) {
            KaExpressionNode* item = (this->*parseItem)();
            if (!item)
                break;
            *items << item;
            if (peek().kind == tkComma) {
                ++m_pos;
                continue;
            }
            if (peek().kind == tkRParen) {
                ++m_pos;
                return true;
            }
            fail(QCoreApplication::translate("KaExpression", "Expected ',' or ')' in %1, found '%2'")
                     .arg(where, describe(peek())));
            break;
        }
        qDeleteAll(*items);
        items->clear();
        return false;
    }

    // Binds looser than plus and minus, so 'n' || 1 + 2 joins 'n' with the sum 3.
    KaExpressionNode* parseConcat()
    {
        std::unique_ptr<KaExpressionNode> left(parseAdditive());
        while (left && isOperator(peek(), "||")) {
            ++m_pos;
            KaExpressionNode* right = parseAdditive();
            if (!right)
                return nullptr;
            left.reset(binary(Op::boConcat, left.release(), right));
        }
        return left.release();
    }

    KaExpressionNode* parseAdditive()
    {
        std::unique_ptr<KaExpressionNode> left(parseMultiplicative());
        while (left && (isOperator(peek(), "+") || isOperator(peek(), "-"))) {
            const Op::BinaryOperator op = isOperator(peek(), "+") ? Op::boPlus : Op::boMinus;
            ++m_pos;
            KaExpressionNode* right = parseMultiplicative();
            if (!right)
                return nullptr;
            left.reset(binary(op, left.release(), right));
        }
        return left.release();
    }

    KaExpressionNode* parseMultiplicative()
    {
        std::unique_ptr<KaExpressionNode> left(parseUnary());
        while (left) {
            Op::BinaryOperator op;
            if (isOperator(peek(), "*"))
                op = Op::boMul;
            else if (isOperator(peek(), "/"))
                op = Op::boDiv;
            else if (isOperator(peek(), "//"))
                op = Op::boIntDiv;
            else if (isOperator(peek(), "%"))
                op = Op::boMod;
            else
                break;
            ++m_pos;
            KaExpressionNode* right = parseUnary();
            if (!right)
                return nullptr;
            left.reset(binary(op, left.release(), right));
        }
        return left.release();
    }

    // Signs bind looser than powers and tighter than products: -2 ^ 2 is -(2 ^ 2), and -a * b is
    // (-a) * b. A plus sign returns its operand without a node, yet still counts as nesting
    // because the method recurses.
    KaExpressionNode* parseUnary()
    {
        if (isOperator(peek(), "-") || isOperator(peek(), "+")) {
            NestingLevel level(this);
            if (!level.isAllowed())
                return nullptr;
            // Must be read before m_pos advances, since peek() would then show the operand.
            const bool minus = isOperator(peek(), "-");
            ++m_pos;
            KaExpressionNode* operand = parseUnary();
            if (!operand || !minus)
                return operand;
            return built(new KaExpressionNodeUnaryOperator(KaExpressionNodeUnaryOperator::uoMinus, operand),
                         depthOf(operand));
        }
        return parsePower();
    }

    KaExpressionNode* parsePower()
    {
        std::unique_ptr<KaExpressionNode> left(parsePrimary());
        if (left && isOperator(peek(), "^")) {
            NestingLevel level(this);
            if (!level.isAllowed())
                return nullptr;
            ++m_pos;
            // Going back to parseUnary() permits a signed exponent as in 2 ^ -1, and groups 2 ^ 3
            // ^ 2 as 2 ^ (3 ^ 2), which is 512 and not 64.
            KaExpressionNode* right = parseUnary(); // right-associative
            if (!right)
                return nullptr;
            return binary(Op::boPow, left.release(), right);
        }
        return left.release();
    }

    KaExpressionNode* parsePrimary()
    {
        const Token t = peek();
        switch (t.kind) {
        case tkNumber:
        case tkString:
            ++m_pos;
            return new KaExpressionNodeLiteral(t.value);
        case tkQuotedIdentifier:
            ++m_pos;
            return new KaExpressionNodeColumnRef(t.text);
        case tkFeatureId:
            ++m_pos;
            // The feature id has no node type of its own; it becomes a call without arguments and
            // skips checkCall().
            return new KaExpressionNodeFunction(QStringLiteral("$id"), {});
        case tkLParen: {
            NestingLevel level(this);
            if (!level.isAllowed())
                return nullptr;
            ++m_pos;
            // Parentheses restart at the lowest precedence level and leave no node behind, only
            // the grouping in the tree shape.
            std::unique_ptr<KaExpressionNode> inner(parseOr());
            if (!inner)
                return nullptr;
            if (peek().kind != tkRParen) {
                fail(QCoreApplication::translate("KaExpression", "Expected ')', found '%1'").arg(describe(peek())));
                return nullptr;
            }
            ++m_pos;
            return inner.release();
        }
        case tkIdentifier: {
            if (isKeyword(t, "NULL")) {
                ++m_pos;
                return new KaExpressionNodeLiteral(QVariant());
            }
            if (isKeyword(t, "TRUE") || isKeyword(t, "FALSE")) {
                ++m_pos;
                return new KaExpressionNodeLiteral(QVariant(isKeyword(t, "TRUE")));
            }
            // These words would otherwise be taken as column names, and "a + AND" would parse. A
            // column with such a name has to be written in double quotes.
            static const char* const reserved[] = {"AND", "OR", "NOT", "LIKE", "ILIKE", "IS", "IN"};
            for (const char* r : reserved) {
                if (isKeyword(t, r)) {
                    fail(QCoreApplication::translate("KaExpression", "Unexpected '%1'").arg(t.text));
                    return nullptr;
                }
            }
            ++m_pos;
            // Only a bare name followed by an opening parenthesis is a call, with blanks allowed
            // between them. A quoted name is always a column.
            if (peek().kind == tkLParen)
                return parseFunction(t);
            return new KaExpressionNodeColumnRef(t.text);
        }
        default:
            fail(QCoreApplication::translate("KaExpression", "Unexpected '%1'").arg(describe(t)));
            return nullptr;
        }
    }

    // Expects m_pos on the opening parenthesis, with the name already consumed.
    KaExpressionNode* parseFunction(const Token& name)
    {
        NestingLevel level(this);
        if (!level.isAllowed())
            return nullptr;
        ++m_pos; // '('
        QList<KaExpressionNode*> args;
        // An empty argument list is handled here because parseListRest() insists on at least one
        // item.
        if (peek().kind == tkRParen)
            ++m_pos;
        else if (!parseListRest(&Parser::parseOr,
                                QCoreApplication::translate("KaExpression", "call of '%1'").arg(name.text), &args))
            return nullptr;
        QString error;
        // Name and argument count are checked while parsing, so a bad call is a parser error. The
        // message is composed here rather than by fail(), which would point past the closing
        // parenthesis instead of at the name. No node owns the arguments yet, so they are deleted
        // by hand.
        if (!KaExpressionNodeFunction::checkCall(name.text, args.size(), &error)) {
            if (m_error && m_error->isEmpty())
                *m_error =
                    QCoreApplication::translate("KaExpression", "%1 at position %2").arg(error).arg(name.position + 1);
            qDeleteAll(args);
            return nullptr;
        }
        const int childDepth = maxDepthOf(args);
        return built(new KaExpressionNodeFunction(name.text, args), childDepth);
    }

    QVector<Token> m_tokens;
    int m_pos = 0;
    QString* m_error = nullptr;
    int m_nesting = 0;
    // Depth of each node built so far; leaves are absent (depth 1).
    QHash<const KaExpressionNode*, int> m_depths;
};
}

KaExpression::KaExpression(const QString& expression)
    : m_expression(expression)
{
    parse();
}

// Clones the tree so that the copy does not share the state cached in the nodes. The stored errors
// and the prepare result come along, so a copy reports the same validity.
KaExpression::KaExpression(const KaExpression& other)
    : m_expression(other.m_expression)
    , m_root(other.m_root ? other.m_root->clone() : nullptr)
    , m_parserError(other.m_parserError)
    , m_evalError(other.m_evalError)
    , m_prepareFailed(other.m_prepareFailed)
{
}

KaExpression& KaExpression::operator=(const KaExpression& other)
{
    if (this != &other) {
        m_expression = other.m_expression;
        m_root.reset(other.m_root ? other.m_root->clone() : nullptr);
        m_parserError = other.m_parserError;
        m_evalError = other.m_evalError;
        m_prepareFailed = other.m_prepareFailed;
    }
    return *this;
}

// Defined here because the header only forward-declares KaExpressionNode, and destroying the
// unique_ptr needs the complete type.
KaExpression::~KaExpression() = default;

// Leaves either a tree or a parser error, never both. Blank text, including the default
// constructor argument, counts as an error.
void KaExpression::parse()
{
    m_root.reset();
    m_parserError.clear();
    if (m_expression.trimmed().isEmpty()) {
        m_parserError = QCoreApplication::translate("KaExpression", "Empty expression");
        return;
    }
    QVector<Token> tokens;
    QString error;
    if (!Tokenizer(m_expression).tokenize(tokens, &error)) {
        m_parserError = error;
        return;
    }
    m_root.reset(Parser(tokens).parse(&error));
    if (!m_root)
        m_parserError = error.isEmpty() ? QCoreApplication::translate("KaExpression", "Syntax error") : error;
}

// Clears the earlier outcome first, so an expression that failed against one context can succeed
// against another. Without a tree, the parser error is repeated as the evaluation error.
bool KaExpression::prepare(const KaExpressionContext* context)
{
    m_evalError.clear();
    m_prepareFailed = false;
    if (!m_root) {
        m_evalError = m_parserError;
        return false;
    }
    QString error;
    if (!m_root->prepare(context, &error)) {
        m_evalError = error;
        m_prepareFailed = true;
        return false;
    }
    return true;
}

// True as soon as the text has parsed, even before prepare() is called; only a failed prepare()
// turns it false.
bool KaExpression::isValid() const
{
    return m_root && !m_prepareFailed;
}

QVariant KaExpression::evaluate(const KaExpressionContext* context)
{
    m_evalError.clear();
    if (!m_root) {
        m_evalError = m_parserError;
        return QVariant();
    }
    QString error;
    const QVariant v = m_root->evaluate(context, &error);
    // Failure is recognised by the message, not by the value, because a null result is also a
    // legitimate NULL. Callers tell the two apart with hasEvalError().
    if (!error.isEmpty()) {
        m_evalError = error;
        return QVariant();
    }
    return v;
}

QSet<QString> KaExpression::referencedColumns() const
{
    QSet<QString> columns;
    if (m_root)
        m_root->collectColumns(columns);
    return columns;
}

// Inverse of readQuoted(): the name a"b is written as "a""b" and read back unchanged. Works on a
// copy because replace() edits in place.
QString KaExpression::quotedColumnRef(const QString& name)
{
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString KaExpression::quotedString(const QString& text)
{
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

QString KaExpression::quotedValue(const QVariant& value)
{
    if (KaExpressionNode::isNullValue(value))
        return QStringLiteral("NULL");
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        // Uses the shortest digits that still give back the same double, which may come out
        // without a dot: 2.0 prints as "2" and would be read as an integer, so ".0" is added. An
        // exponent already marks a real, and the "n" test leaves "inf" and "nan" alone.
        QString text = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        // Keep a real a real when read back.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
            text += QStringLiteral(".0");
        return text;
    }
    default:
        // Other types are written as quoted text, so reading them back yields a text and not the
        // original type.
        return quotedString(KaExpressionNode::valueToText(value));
    }
}
