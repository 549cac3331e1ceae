#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QString>
#include <QVariant>

class KaExpressionNode;
class QGridLayout;
class QWidget;

// Pieces shared by the dialogs that turn rows of fields, operators and values into
// expression texts and back. Names and values are always written so that the parser
// reads them back as the same name or value (a quote or "%2" inside stays data).
namespace KaExpressionText
{
// The name as a bare identifier when it reads back as itself, else double-quoted.
KAWIDGETMODULE_EXPORT QString name(const QString& fieldName);

// A typed number value as written when it reads back as a number literal (a leading
// minus allowed), else as a quoted text, so no typed text ever becomes operators.
KAWIDGETMODULE_EXPORT QString number(const QString& value);

// The value of a literal, or of a minus in front of a number literal, as row text:
// numbers in the form that reads back as the same literal. False for other nodes and
// for NULL.
KAWIDGETMODULE_EXPORT bool literalText(const KaExpressionNode* node, QString* text, bool* isNumber = nullptr);

// True for a literal, or a minus in front of a number literal.
KAWIDGETMODULE_EXPORT bool isLiteral(const KaExpressionNode* node);

// Both trees mean the same: the same node kinds, operators and literals (type and
// value), column names equal ignoring case (the parser resolves them that way).
KAWIDGETMODULE_EXPORT bool sameTree(const KaExpressionNode* a, const KaExpressionNode* b);
}

// The row grids of those dialogs: rows of widgets above a spacer in the last row.
namespace KaConditionGrid
{
// The index of the first row without a widget in column 0, or the row count less
// the spacer row.
KAWIDGETMODULE_EXPORT int rowCount(const QGridLayout* grid);
KAWIDGETMODULE_EXPORT QWidget* cell(const QGridLayout* grid, int row, int column);
// The row a widget starts in; -1 when it is not in the grid.
KAWIDGETMODULE_EXPORT int rowOf(QGridLayout* grid, QWidget* widget);
// Moves every item starting in a row of [first, last] by delta rows; a moved widget
// with a "row" property (a delete button) gets its new row.
KAWIDGETMODULE_EXPORT void moveRows(QGridLayout* grid, int first, int last, int delta);
// Takes out and deletes (later) every widget starting in row.
KAWIDGETMODULE_EXPORT void removeRow(QGridLayout* grid, int row);
}
