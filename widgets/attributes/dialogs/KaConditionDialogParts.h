#pragma once

#include "KaFeatureDefn.h"

#include <QString>
#include <QStringList>

class KaExpression;
class KaFieldInputFilter;
class KaSlipButton;
class KaVectorLayer;
class QComboBox;
class QGridLayout;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

// What the select-by-attributes and field-calculator dialogs share: a grid of rows
// above a spacer, a second page for a typed expression, the switch between them and
// the Add/Ok/Cancel row. Each dialog's private class derives from it.
class KaConditionDialogParts
{
public:
    virtual ~KaConditionDialogParts() = default;

    KaSlipButton* sqlButton = nullptr;
    QStackedWidget* stack = nullptr;
    QGridLayout* grid = nullptr;
    QPlainTextEdit* editor = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    KaFieldInputFilter* filter = nullptr;
    // The dialog: parent of new value editors and receiver of the delete buttons.
    QWidget* owner = nullptr;
    // The fields the rows may name.
    KaFeatureDefn fields;

    QWidget* cell(int row, int column) const;
    int rowCount() const;

    // Enables Add by the dialog's own rule for this many rows.
    virtual void applyAddRule(int rows) = 0;
    // Writes the rows into the text page.
    virtual void rowsToText() = 0;
    // Rebuilds the rows from the text page; false when they would mean something else.
    virtual bool textToRows() = 0;
    // Tells the user the rows or text are incomplete.
    virtual void refuse() = 0;

    // Switches between rows and text; a text the rows cannot hold keeps the text page.
    void modeChanged(bool checked);

    // Puts a new value editor in place of old, in the value column of row.
    void replaceCell(int row, QWidget* old, QWidget* replacement);
    // Removes the row of a delete button and closes the gap.
    void deleteRow(QPushButton* remove);
    // A value editor: a list of fields that also takes a typed value, or a date and time.
    void prepareValueEditor(QWidget* editor);
    // An icon button that deletes its row.
    void prepareRemoveButton(QPushButton* remove);
    // The fields a value of type may name: number fields for a number, any field for a text.
    QStringList offeredFields(int type) const;
    // Lists the fields offered for type, none chosen.
    void refillValues(QComboBox* combo, int type);
    // Makes the value cell of row fit type (a date editor for a date, else a list); returns
    // the editor now in the cell.
    QWidget* setUpValueEditor(int row, int type);

    // The definition's name for a column reference (exact, then ignoring case);
    // empty when the layer has no such field.
    QString resolvedName(const QString& name) const;
    // Why a text that does not prepare against the fields is refused: the fields
    // it names that the layer lacks, else the parser's reason with its place.
    QString refusalReason(const KaExpression& expression) const;

    // Where the field list starts: ka_name, else a field named name in any case, else
    // the first that is no id, else the first; -1 without fields.
    int preferredField() const;

    // Removes every row from first on; the first row always stays.
    void deleteRowsFrom(int first);
    void showPage(bool text);

    // The switch between rows and text, off.
    KaSlipButton* makeSqlButton(QWidget* central);
    // Stacks the rows page (holding grid, made by the dialog) and the text page in row 1 of outer.
    void addPages(QWidget* central, QGridLayout* outer, const QString& textLayoutName);
    // The Add, Ok and Cancel buttons in row 2 of outer.
    void addButtons(QWidget* central, QGridLayout* outer, const QString& layoutName);

    static bool isNumberType(int type);
    // The fields of the layer's attributes (of a mixed layer: its own fields only).
    static KaFeatureDefn layerFields(KaVectorLayer* layer);

protected:
    KaConditionDialogParts(int valueColumn, int removeColumn);

private:
    int m_valueColumn;
    int m_removeColumn;
};
