/*
 * Converts field names, values and literals between dialog rows and expression text, and manages
 * the grid that holds those rows. The text half decides by parsing: a name or number is written
 * bare when its own parse gives back the expected node, and is quoted otherwise. literalText and
 * sameTree work the other way, reading a parsed tree to fill a row or to check that two
 * expressions agree. The grid half works on layout positions; deleting a row takes removeRow
 * followed by moveRows, since removeRow leaves a gap.
 */
#include "KaExpressionTextHelper.h"

#include "KaExpression.h"
#include "KaExpressionNode.h"
#include "KaExpressionNodeBinaryOperator.h"
#include "KaExpressionNodeColumnRef.h"
#include "KaExpressionNodeLiteral.h"
#include "KaExpressionNodeUnaryOperator.h"

#include <QGridLayout>
#include <QList>
#include <QRect>
#include <QWidget>

namespace
{
// A negative number is parsed as a minus over a positive literal, so -5 arrives here as a unary
// node holding 5. The result belongs to the tree and is valid as long as the tree is.
const KaExpressionNodeLiteral* numberUnderMinus(const KaExpressionNode* node)
{
    if (!node || node->nodeType() != KaExpressionNode::ntUnaryOperator)
        return nullptr;
    auto* unary = static_cast<const KaExpressionNodeUnaryOperator*>(node);
    if (unary->op() != KaExpressionNodeUnaryOperator::uoMinus || !unary->operand()
        || unary->operand()->nodeType() != KaExpressionNode::ntLiteral)
        return nullptr;
    auto* literal = static_cast<const KaExpressionNodeLiteral*>(unary->operand());
    return KaExpressionNode::isNumericValue(literal->value()) ? literal : nullptr;
}
}

QString KaExpressionText::name(const QString& fieldName)
{
    const KaExpression bare(fieldName);
    const KaExpressionNode* root = bare.rootNode();
    // The name comparison matters as well as the node kind: a field name that itself contains
    // double quotes can parse as a reference to the name inside them, which is another field.
    if (!fieldName.isEmpty() && root && root->nodeType() == KaExpressionNode::ntColumnRef
        && static_cast<const KaExpressionNodeColumnRef*>(root)->name() == fieldName)
        return fieldName;
    return KaExpression::quotedColumnRef(fieldName);
}

QString KaExpressionText::number(const QString& value)
{
    const QString trimmed = value.trimmed();
    const KaExpression bare(trimmed);
    const KaExpressionNode* root = bare.rootNode();
    bool isNumber = false;
    QString text;
    // " -5 " gives -5, while "5 + 1" has an operator at its root and is quoted whole. The quoted
    // form uses the untrimmed value, so spaces in a text are kept.
    if (literalText(root, &text, &isNumber) && isNumber)
        return trimmed;
    return KaExpression::quotedString(value);
}

// On false, neither text nor isNumber is written, so callers must not read them then.
bool KaExpressionText::literalText(const KaExpressionNode* node, QString* text, bool* isNumber)
{
    if (!node)
        return false;
    // This has to come before the literal check, which would turn down the unary node.
    if (const KaExpressionNodeLiteral* literal = numberUnderMinus(node)) {
        *text = QLatin1Char('-') + KaExpression::quotedValue(literal->value());
        if (isNumber)
            *isNumber = true;
        return true;
    }
    if (node->nodeType() != KaExpressionNode::ntLiteral)
        return false;
    const QVariant& value = static_cast<const KaExpressionNodeLiteral*>(node)->value();
    // A NULL literal has no row text, so this returns false although isLiteral is true for the
    // same node.
    if (KaExpressionNode::isNullValue(value))
        return false;
    const bool numeric = KaExpressionNode::isNumericValue(value);
    if (isNumber)
        *isNumber = numeric;
    *text = numeric ? KaExpression::quotedValue(value) : KaExpressionNode::valueToText(value);
    return true;
}

bool KaExpressionText::isLiteral(const KaExpressionNode* node)
{
    return node && (node->nodeType() == KaExpressionNode::ntLiteral || numberUnderMinus(node));
}

bool KaExpressionText::sameTree(const KaExpressionNode* a, const KaExpressionNode* b)
{
    // Two missing operands count as equal, one missing operand as different.
    if (!a || !b)
        return a == b;
    // The casts below rely on this check, which makes a and b the same node kind.
    if (a->nodeType() != b->nodeType())
        return false;
    switch (a->nodeType()) {
    case KaExpressionNode::ntBinaryOperator: {
        auto* x = static_cast<const KaExpressionNodeBinaryOperator*>(a);
        auto* y = static_cast<const KaExpressionNodeBinaryOperator*>(b);
        // Operands are compared in place: a = 1 and 1 = a differ, while A = 1 and a = 1 are the
        // same.
        return x->oper() == y->oper() && sameTree(x->leftOperand(), y->leftOperand())
               && sameTree(x->rightOperand(), y->rightOperand());
    }
    case KaExpressionNode::ntUnaryOperator: {
        auto* x = static_cast<const KaExpressionNodeUnaryOperator*>(a);
        auto* y = static_cast<const KaExpressionNodeUnaryOperator*>(b);
        return x->op() == y->op() && sameTree(x->operand(), y->operand());
    }
    case KaExpressionNode::ntColumnRef:
        return static_cast<const KaExpressionNodeColumnRef*>(a)->name().compare(
                   static_cast<const KaExpressionNodeColumnRef*>(b)->name(), Qt::CaseInsensitive)
               == 0;
    case KaExpressionNode::ntLiteral: {
        // The dump keeps the type: 5, 5.0 and '5' differ, as they can in arithmetic.
        return a->dump() == b->dump();
    }
    default:
        // Other node kinds are compared as exact text, so the case-insensitive column rule does
        // not reach inside them.
        return a->dump() == b->dump();
    }
}

int KaConditionGrid::rowCount(const QGridLayout* grid)
{
    // Deleting rows can leave empty grid rows above the spacer, so the first gap marks the end.
    // Without a gap, the loop runs past the spacer too and the last row is subtracted.
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (!grid->itemAtPosition(row, 0))
            return row;
    }
    return grid->rowCount() - 1;
}

QWidget* KaConditionGrid::cell(const QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

int KaConditionGrid::rowOf(QGridLayout* grid, QWidget* widget)
{
    const int index = grid->indexOf(widget);
    if (index < 0)
        return -1;
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return row;
}

// An empty range moves nothing: deleting the last condition of a grid with 4 rows asks for rows 3
// to 2.
void KaConditionGrid::moveRows(QGridLayout* grid, int first, int last, int delta)
{
    QList<QPair<QLayoutItem*, QRect>> moved;
    // Counting down keeps the indexes still to be visited valid, since takeAt shifts the later
    // ones. All items are taken out before the first goes back; the list holds them meanwhile, and
    // addItem returns ownership to the grid.
    for (int i = grid->count() - 1; i >= 0; --i) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (row >= first && row <= last)
            moved.append({grid->takeAt(i), QRect(column, row, columnSpan, rowSpan)});
    }
    // From the far end, so no item lands on a cell still taken.
    for (const auto& m : moved) {
        grid->addItem(m.first, m.second.y() + delta, m.second.x(), m.second.height(), m.second.width());
        QWidget* widget = m.first->widget();
        if (widget && widget->property("row").isValid())
            widget->setProperty("row", m.second.y() + delta);
    }
}

void KaConditionGrid::removeRow(QGridLayout* grid, int row)
{
    for (int i = grid->count() - 1; i >= 0; --i) {
        int r, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &r, &column, &rowSpan, &columnSpan);
        if (r != row)
            continue;
        QLayoutItem* item = grid->takeAt(i);
        if (QWidget* w = item->widget()) {
            w->hide();
            // The widget may be the button whose click is being handled, so its deletion waits for
            // the event loop. The layout item is no longer owned by the grid after takeAt and is
            // deleted directly.
            w->deleteLater();
        }
        delete item;
    }
}
