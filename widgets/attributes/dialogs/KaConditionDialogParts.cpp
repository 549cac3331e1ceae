/*
 * Lets a condition be built as grid rows or typed as an expression, and moves it between the two.
 * modeChanged fills the text through rowsToText or rebuilds the rows through textToRows, both
 * supplied by the derived dialog, and showPage picks the page. A delete button finds its row in
 * its "row" property; deleteRow empties that row, shifts the later ones up and passes the new
 * count to applyAddRule. The derived class must set owner, filter and grid before calling the
 * builders that use them, and fields before value lists are filled.
 */
#include "KaConditionDialogParts.h"

#include "KaComboBoxItemDelegate.h"
#include "KaExpression.h"
#include "KaExpressionTextHelper.h"
#include "KaFieldInputFilter.h"
#include "KaFieldType.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"
#include "KaSlipButton.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVariant>

#include <functional>

KaConditionDialogParts::KaConditionDialogParts(int valueColumn, int removeColumn)
    : m_valueColumn(valueColumn)
    , m_removeColumn(removeColumn)
{
}

QWidget* KaConditionDialogParts::cell(int row, int column) const
{
    return KaConditionGrid::cell(grid, row, column);
}

int KaConditionDialogParts::rowCount() const
{
    return KaConditionGrid::rowCount(grid);
}

void KaConditionDialogParts::replaceCell(int row, QWidget* old, QWidget* replacement)
{
    grid->removeWidget(old);
    // The old editor is hidden at once because deleteLater waits for the event loop; until then it
    // would still be drawn, though the layout no longer places it.
    old->hide();
    old->deleteLater();
    grid->addWidget(replacement, row, m_valueColumn);
    replacement->show();
}

bool KaConditionDialogParts::isNumberType(int type)
{
    return type == KaFieldInteger || type == KaFieldInteger64 || type == KaFieldReal;
}

KaFeatureDefn KaConditionDialogParts::layerFields(KaVectorLayer* layer)
{
    // A null layer or one without a provider gives an empty definition; with that as fields, no
    // name resolves and preferredField returns -1.
    if (!layer || !layer->dataProvider())
        return KaFeatureDefn();
    auto* multi = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider());
    return multi ? multi->attributeDefn() : layer->dataProvider()->featureDefn();
}

QString KaConditionDialogParts::resolvedName(const QString& name) const
{
    // The exact match goes first so that a layer with both "Name" and "name" resolves each to
    // itself; the loop ignoring case would return whichever comes first.
    if (fields.contains(name))
        return name;
    for (const QString& n : fields.names()) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    }
    return QString();
}

QString KaConditionDialogParts::refusalReason(const KaExpression& expression) const
{
    QStringList unknown;
    for (const QString& name : expression.referencedColumns()) {
        if (resolvedName(name).isEmpty())
            unknown << name;
    }
    // Unknown columns take precedence over the expression's own error. Sorting gives the message a
    // fixed order: with b and a missing, it lists "a", "b".
    if (!unknown.isEmpty()) {
        unknown.sort();
        const QString names = QLatin1Char('"') + unknown.join(QStringLiteral("\", \"")) + QLatin1Char('"');
        return unknown.size() == 1
                   ? QCoreApplication::translate("KaConditionDialogParts", "The layer has no field named %1.")
                         .arg(names)
                   : QCoreApplication::translate("KaConditionDialogParts", "The layer has no fields named %1.")
                         .arg(names);
    }
    // Reached when the columns all resolve. A text that failed to parse has a parser error;
    // otherwise the reason must come from the evaluation.
    const QString reason = expression.hasParserError() ? expression.parserError() : expression.evaluateError();
    return QCoreApplication::translate("KaConditionDialogParts", "The expression cannot be read: %1.").arg(reason);
}

int KaConditionDialogParts::preferredField() const
{
    const QStringList names = fields.names();
    const int exact = names.indexOf(QStringLiteral("ka_name"));
    if (exact >= 0)
        return exact;
    auto firstWhere = [&names](const std::function<bool(const QString&)>& test) {
        for (int i = 0; i < names.size(); ++i) {
            if (test(names.at(i)))
                return i;
        }
        return -1;
    };
    // Each further test runs only while chosen is still -1. With the fields fid, road, Name the
    // result is 2 by the second test; with fid, road it is 1 by the third; with id, fid nothing
    // passes and the last step falls back to 0.
    int chosen =
        firstWhere([](const QString& n) { return n.compare(QLatin1String("ka_name"), Qt::CaseInsensitive) == 0; });
    if (chosen < 0)
        chosen =
            firstWhere([](const QString& n) { return n.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0; });
    if (chosen < 0)
        chosen = firstWhere([](const QString& n) {
            return n.compare(QLatin1String("id"), Qt::CaseInsensitive) != 0
                   && n.compare(QLatin1String("fid"), Qt::CaseInsensitive) != 0;
        });
    if (chosen < 0 && !names.isEmpty())
        chosen = 0;
    return chosen;
}

void KaConditionDialogParts::prepareValueEditor(QWidget* editor)
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The combo box is the delegate's parent and so deletes it; setItemDelegate does not take
        // ownership.
        combo->setItemDelegate(new KaComboBoxItemDelegate(combo));
        // This must come before the lineEdit() check below, since a combo box has no line edit
        // until it is editable.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // Removing the filter first makes a repeated call harmless. It goes on the line edit as
        // well because that child receives its own key events, which a filter on the combo box
        // alone would not see.
        combo->removeEventFilter(filter);
        combo->installEventFilter(filter);
        if (combo->lineEdit()) {
            combo->lineEdit()->removeEventFilter(filter);
            combo->lineEdit()->installEventFilter(filter);
        }
    } else if (auto* date = qobject_cast<QDateTimeEdit*>(editor)) {
        date->setCalendarPopup(true);
        date->clear();
        date->setDateTime(QDateTime::currentDateTime());
    }
}

void KaConditionDialogParts::prepareRemoveButton(QPushButton* remove)
{
    remove->setIcon(QIcon(QStringLiteral(":/Resource/delete_row.svg")));
    remove->setIconSize(QSize(16, 16));
    remove->setText(QString());
    remove->setFixedSize(16, 16);
    // The row is not captured here: deleteRow reads it at the click, by which time moveRows may
    // have changed it. With owner as the context object, the connection ends when the dialog is
    // destroyed.
    QObject::connect(remove, &QPushButton::clicked, owner, [this, remove]() { deleteRow(remove); });
}

QStringList KaConditionDialogParts::offeredFields(int type) const
{
    QStringList offered;
    for (const KaFieldDefn& f : fields.fields()) {
        // A date matches neither half of the test, so it gets an empty list; a date row holds a
        // QDateTimeEdit and needs no field names.
        if ((isNumberType(type) && isNumberType(f.type())) || type == KaFieldString)
            offered << f.name();
    }
    return offered;
}

void KaConditionDialogParts::refillValues(QComboBox* combo, int type)
{
    combo->clear();
    combo->clearEditText();
    combo->setProperty("field_type", type);
    const QStringList offered = offeredFields(type);
    // Adding items to an empty combo box selects the first one, so the index is reset to -1 at the
    // end; without that an untouched row would already name a field.
    combo->addItems(offered);
    combo->setProperty("fields", offered);
    combo->setCurrentIndex(-1);
}

// The "field_type" property records what the editor was last set up for. An equal type returns
// early and keeps what the user entered; a change between numbers and text refills the same combo
// box, and a change to or from a date swaps the widget. Callers must go on with the returned
// pointer, as the old editor may be due for deletion.
QWidget* KaConditionDialogParts::setUpValueEditor(int row, int type)
{
    QWidget* editor = cell(row, m_valueColumn);
    if (!editor || editor->property("field_type").toInt() == type)
        return editor;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (type != KaFieldDateTime) {
            refillValues(combo, type);
            return combo;
        }
        auto* date = new QDateTimeEdit(owner);
        date->setProperty("field_type", int(KaFieldDateTime));
        prepareValueEditor(date);
        replaceCell(row, editor, date);
        return date;
    }
    if (auto* date = qobject_cast<QDateTimeEdit*>(editor)) {
        if (type == KaFieldDateTime) {
            date->clear();
            date->setDateTime(QDateTime::currentDateTime());
            return date;
        }
        auto* combo = new QComboBox(owner);
        // The combo box must be made editable before refillValues clears its edit text, and both
        // are done before it is placed in the grid.
        prepareValueEditor(combo);
        refillValues(combo, type);
        replaceCell(row, editor, combo);
        return combo;
    }
    return editor;
}

// QGridLayout never lowers its row count, so the emptied row stays between the rows and the
// spacer. With three rows and the spacer in row 3, deleting row 1 moves row 2 to 1 and leaves row
// 2 empty; the grid still has 4 rows, but rowCount() stops at the gap and gives 2.
void KaConditionDialogParts::deleteRow(QPushButton* remove)
{
    const int r = remove->property("row").toInt();
    const int rows = grid->rowCount();
    // The last grid row holds the spacer and must not be removed.
    if (r < 0 || r >= rows - 1)
        return;
    KaConditionGrid::removeRow(grid, r);
    KaConditionGrid::moveRows(grid, r + 1, rows - 2, -1);
    applyAddRule(rowCount());
}

void KaConditionDialogParts::deleteRowsFrom(int first)
{
    // Working upwards from the last row means no remaining row has to move, so the row numbers
    // still to be visited stay valid.
    for (int row = rowCount() - 1; row >= first && row > 0; --row) {
        if (auto* remove = qobject_cast<QPushButton*>(cell(row, m_removeColumn)))
            deleteRow(remove);
    }
    // Needed even though deleteRow does the same, because the loop may have deleted nothing.
    applyAddRule(rowCount());
}

void KaConditionDialogParts::showPage(bool text)
{
    stack->setCurrentIndex(text ? 1 : 0);
    addButton->setVisible(!text);
}

void KaConditionDialogParts::modeChanged(bool checked)
{
    // When switching back, the text is turned into rows before the page changes, so a refusal
    // leaves the text page in view with the switch on again.
    if (checked) {
        showPage(true);
        rowsToText();
        return;
    }
    if (!textToRows()) {
        sqlButton->setChecked(true);
        refuse();
        showPage(true);
        return;
    }
    showPage(false);
}

KaSlipButton* KaConditionDialogParts::makeSqlButton(QWidget* central)
{
    sqlButton = new KaSlipButton(central);
    sqlButton->setObjectName(QStringLiteral("pushButton_SQL"));
    sqlButton->setText(QCoreApplication::translate("KaConditionDialogParts", "Expression"));
    sqlButton->setPillSize(QSizeF(28, 14));
    sqlButton->setFixedWidth(110);
    sqlButton->setChecked(false);
    return sqlButton;
}

// The page order is fixed: showPage uses index 0 for the rows and 1 for the text.
void KaConditionDialogParts::addPages(QWidget* central, QGridLayout* outer, const QString& textLayoutName)
{
    stack = new QStackedWidget(central);
    stack->setObjectName(QStringLiteral("stackedWidget"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto* pageLayout = new QGridLayout(page);
    pageLayout->setObjectName(QStringLiteral("gridLayout_3"));
    pageLayout->setSpacing(6);
    pageLayout->setContentsMargins(11, 11, 11, 11);
    // The expanding spacer pushes the rows to the top. It starts in row 1, leaving row 0 for the
    // first condition; with row 0 filled, the grid has 2 rows and rowCount() gives 1.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    pageLayout->addLayout(grid, 0, 0);
    stack->addWidget(page);

    auto* page2 = new QWidget;
    page2->setObjectName(QStringLiteral("page_2"));
    auto* page2Layout = new QGridLayout(page2);
    page2Layout->setObjectName(textLayoutName);
    page2Layout->setSpacing(6);
    page2Layout->setContentsMargins(0, 0, 0, 0);
    editor = new QPlainTextEdit(page2);
    editor->setObjectName(QStringLiteral("plainTextEdit"));
    editor->setPlaceholderText(QCoreApplication::translate("KaConditionDialogParts", "Please enter your expression"));
    page2Layout->addWidget(editor, 0, 0);
    stack->addWidget(page2);
    stack->setCurrentIndex(0);
    outer->addWidget(stack, 1, 0);
}

void KaConditionDialogParts::addButtons(QWidget* central, QGridLayout* outer, const QString& layoutName)
{
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(layoutName);
    bottom->setSpacing(6);
    // showPage hides and shows this button, so addButtons has to run before the first page switch.
    addButton = new QPushButton(QCoreApplication::translate("KaConditionDialogParts", "Add"), central);
    addButton->setObjectName(QStringLiteral("pushButton_Add"));
    okButton = new QPushButton(QCoreApplication::translate("KaConditionDialogParts", "Ok"), central);
    okButton->setObjectName(QStringLiteral("pushButton_Ok"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QCoreApplication::translate("KaConditionDialogParts", "Cancel"), central);
    cancelButton->setObjectName(QStringLiteral("pushButton_Cancel"));
    bottom->addWidget(addButton);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    outer->addLayout(bottom, 2, 0);
}
