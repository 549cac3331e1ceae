/*
 * Lets the user write a selection condition for a vector layer either as rows of joiner, field,
 * operator and value or as plain text, and converts one form into the other. Rows become text by
 * joining the condition of each row; text becomes rows by parsing it, flattening the tree into
 * conditions and joiners and filling the rows in that order. The rows are then turned back into
 * text and the two trees compared, so a text the rows would distort is refused. The layer's fields
 * steer operators, value editors and quoting. OK checks the text before the dialog is accepted.
 */
#include "KaAttributeTableSelectDialog.h"

#include "KaApplication.h"
#include "KaComboBoxItemDelegate.h"
#include "KaConditionDialogParts.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaExpressionNode.h"
#include "KaExpressionNodeBinaryOperator.h"
#include "KaExpressionNodeColumnRef.h"
#include "KaExpressionTextHelper.h"
#include "KaFeatureDefn.h"
#include "KaFieldInputFilter.h"
#include "KaFieldType.h"
#include "KaMessageBox.h"
#include "KaSlipButton.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStackedWidget>

namespace
{
// Shared by the add button's rule and by the parser, so rows clicked together and rows filled from
// text stop at the same number.
constexpr int kMaxRows = 5;
// How rowsText() writes a date. KaExpressionNode::textToDateTime() reads the literal when text
// goes back into rows, so the two have to agree.
const char* const kDateFormat = "yyyy-MM-dd HH:mm:ss";

// The numbers carry meaning: the first four index the symbols table in conditionText(), and the
// last three are tested there as a range. Reordering them changes the expressions.
enum Operator
{
    OpEqual = 0,
    OpNotEqual = 1,
    OpLess = 2,
    OpGreater = 3,
    OpContains = 4,
    OpStartsWith = 5,
    OpEndsWith = 6
};

// Operator names and codes, built once on their first use.
const QList<QPair<QString, int>>& numberOperators()
{
    // The names are translated on the first call and kept, so a language installed later does not
    // reach them.
    static const QList<QPair<QString, int>> list{{KaAttributeTableSelectDialog::tr("Equal"), OpEqual},
                                                 {KaAttributeTableSelectDialog::tr("Less"), OpLess},
                                                 {KaAttributeTableSelectDialog::tr("Greater"), OpGreater},
                                                 {KaAttributeTableSelectDialog::tr("NotEqual"), OpNotEqual}};
    return list;
}

const QList<QPair<QString, int>>& textOperators()
{
    // There is no "not equal" here, so showCondition() finds no entry for != on a text field and
    // such an expression can only be edited as text.
    static const QList<QPair<QString, int>> list{{KaAttributeTableSelectDialog::tr("Contains"), OpContains},
                                                 {KaAttributeTableSelectDialog::tr("Equal"), OpEqual},
                                                 {KaAttributeTableSelectDialog::tr("StartsWith"), OpStartsWith},
                                                 {KaAttributeTableSelectDialog::tr("EndsWith"), OpEndsWith}};
    return list;
}

// Lists conditions and joiners from left to right: a = 1 AND b = 2 OR c = 3 gives a = 1, AND, b =
// 2, OR, c = 3. Conditions then stand at even positions and joiners at odd ones. Grouping is lost,
// which is why parseExpression() compares trees at the end.
void flatten(const KaExpressionNode* node, QList<const KaExpressionNode*>* out)
{
    // Other kinds of node add nothing. NOT (a = 1) AND b = 2 leaves just AND and b = 2, an even
    // count that parseExpression() refuses.
    if (!node || node->nodeType() != KaExpressionNode::ntBinaryOperator)
        return;
    auto* binary = static_cast<const KaExpressionNodeBinaryOperator*>(node);
    if (binary->oper() == KaExpressionNodeBinaryOperator::boOr
        || binary->oper() == KaExpressionNodeBinaryOperator::boAnd) {
        flatten(binary->leftOperand(), out);
        out->append(node);
        flatten(binary->rightOperand(), out);
        return;
    }
    out->append(node);
}
}

// Works on a grid whose columns 0 to 4 hold joiner, field, operator, value and remove button. Row
// 0 has labels in columns 0 and 4 instead, so code that looks for a joiner has to expect none
// there.
class KaAttributeTableSelectDialogPrivate : public KaConditionDialogParts
{
public:
    KaAttributeTableSelectDialogPrivate()
        : KaConditionDialogParts(3, 4)
    {
    }

    // Has to be set before a row is initialised or added: it is the parent of new row widgets and
    // the context of the field combo's connection.
    KaAttributeTableSelectDialog* q = nullptr;
    QPointer<KaVectorLayer> layer;
    // Why the last text was refused, shown under the request to complete it.
    QString refusal;

    // A name the layer lacks gives 0 instead of a failed lookup.
    int fieldType(const QString& name) const { return fields.contains(name) ? int(fields.at(name).type()) : 0; }

    int rowOf(QWidget* widget) const { return KaConditionGrid::rowOf(grid, widget); }

    // With 4 rows the button stays enabled, with 5 it is disabled.
    void applyAddRule(int rows) override { addButton->setEnabled(rows < kMaxRows); }

    // Fills the widgets of one row; a null pointer skips that part, as for row 0, which has no
    // joiner and no remove button. The widgets must already be in the grid, because choosing the
    // field at the end runs fieldChanged(), which looks the row up there.
    void initConditionRow(QComboBox* joiner, QComboBox* field, QComboBox* oper, QWidget* value, QPushButton* remove)
    {
        if (joiner) {
            joiner->setItemDelegate(new KaComboBoxItemDelegate(joiner));
            joiner->setFixedWidth(60);
            joiner->addItems({KaAttributeTableSelectDialog::tr("And"), KaAttributeTableSelectDialog::tr("Or")});
            joiner->setCurrentIndex(0);
        }
        if (field) {
            // parseExpression() initialises row 0 again when the text is blank; without this each
            // such call would add one more connection and fieldChanged() would run several times
            // per change.
            QObject::disconnect(field, &QComboBox::currentTextChanged, nullptr, nullptr);
            field->setItemDelegate(new KaComboBoxItemDelegate(field));
            field->clear();
            field->addItems(fields.names());
            field->setFixedWidth(100);
            // addItems() selects the first entry of an empty combo. Going back to -1 makes the
            // choice below a real change, so the signal comes even when the chosen index is 0.
            field->setCurrentIndex(-1);
            QObject::connect(field, &QComboBox::currentTextChanged, q,
                             [this, field](const QString& name) { fieldChanged(field, name); });
        }
        if (oper) {
            oper->setItemDelegate(new KaComboBoxItemDelegate(oper));
            oper->setFixedWidth(100);
        }
        if (value)
            prepareValueEditor(value);
        // Comes last so that the signal finds the value editor prepared and can fit operators and
        // editor to the field's type.
        if (field) {
            const int chosen = preferredField();
            if (chosen >= 0)
                field->setCurrentIndex(chosen);
        }
        if (remove)
            prepareRemoveButton(remove);
    }

    void fillOperators(QComboBox* oper, int type)
    {
        // An unchanged type keeps the list and the chosen operator: going from one text field to
        // another leaves StartsWith selected.
        if (!oper || oper->property("field_type").toInt() == type)
            return;
        const QSignalBlocker blocker(oper);
        oper->clear();
        oper->setProperty("field_type", type);
        const QList<QPair<QString, int>>* list = nullptr;
        if (isNumberType(type) || type == KaFieldDateTime)
            list = &numberOperators();
        else if (type == KaFieldString)
            list = &textOperators();
        if (list) {
            for (const auto& entry : *list)
                oper->addItem(entry.first, entry.second);
        }
        if (oper->count() > 0)
            oper->setCurrentIndex(0);
    }

    void fieldChanged(QComboBox* field, const QString& name)
    {
        // Looked up at each signal and not captured when connecting, since a widget's row is only
        // known from its place in the grid.
        const int row = rowOf(field);
        if (row < 0)
            return;
        const int type = fieldType(name);
        fillOperators(qobject_cast<QComboBox*>(cell(row, 2)), type);
        setUpValueEditor(row, type);
    }

    // The condition of one row as text; empty for an unknown operator.
    QString conditionText(const QString& field, int code, const QVariant& value) const
    {
        const QString v = value.toString();
        const QString name = KaExpressionText::name(field);
        const int type = fieldType(field);
        // The operator decides where the % goes: for the value ab, contains gives %ab%, starts
        // with gives ab% and ends with gives %ab. operatorCode() takes them off again. The value
        // is quoted as text here even if a field has that name.
        if (code >= OpContains && code <= OpEndsWith) {
            const QString pattern = code == OpContains     ? QLatin1Char('%') + v + QLatin1Char('%')
                                    : code == OpStartsWith ? v + QLatin1Char('%')
                                                           : QLatin1Char('%') + v;
            return QString::fromLatin1(code == OpContains ? "%1  LIKE %2" : "%1 LIKE %2")
                .arg(name, KaExpression::quotedString(pattern));
        }
        // Indexed by the operator code, so the order must follow the Operator values 0 to 3.
        static const char* const symbols[] = {"=", "!=", "<", ">"};
        if (code < OpEqual || code > OpGreater)
            return QString();
        QString right;
        // Tested before the type, so a value that matches a field's name compares two fields, on
        // text fields too. readCondition() therefore refuses a literal that looks like a field.
        if (fields.contains(v))
            right = KaExpressionText::name(v);
        else if (type == KaFieldString || type == KaFieldDateTime)
            right = KaExpression::quotedString(v);
        else if (v.trimmed().isEmpty())
            right = v; // left incomplete, so the text is refused
        else
            right = KaExpressionText::number(v);
        // One step, so a "%2" inside the name stays part of the name.
        return QStringLiteral("%1 %2 %3").arg(name, QLatin1String(symbols[code]), right);
    }

    QString rowsText() const
    {
        QString text;
        for (int row = 0; row < grid->rowCount(); ++row) {
            auto* field = qobject_cast<QComboBox*>(cell(row, 1));
            auto* oper = qobject_cast<QComboBox*>(cell(row, 2));
            QWidget* value = cell(row, 3);
            // QGridLayout::rowCount() does not shrink when rows are emptied, so rows without
            // widgets turn up here and are passed over.
            if (!field || !oper || !value)
                continue;
            // Row 0 has a label in this column, so the cast fails and nothing is put before the
            // first condition. Two rows joined by Or give the first condition, " OR " and the
            // second.
            if (auto* joiner = qobject_cast<QComboBox*>(cell(row, 0)))
                text += joiner->currentIndex() == 1 ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
            QVariant v;
            if (auto* combo = qobject_cast<QComboBox*>(value))
                v = combo->currentText();
            else if (auto* date = qobject_cast<QDateTimeEdit*>(value))
                v = date->dateTime().toString(QLatin1String(kDateFormat));
            text += conditionText(field->currentText(), oper->currentData().toInt(), v);
        }
        return text;
    }

    void buildExpression() { editor->setPlainText(rowsText()); }

    bool isValid(const QString& text)
    {
        // Prepared with the layer's fields, so the text is checked against this layer and not just
        // for its syntax. The reason for a failure waits in refusal until refuse() shows it.
        KaExpression expression(text);
        KaExpressionContext context;
        context.setFeatureDefn(fields);
        expression.prepare(&context);
        if (expression.isValid())
            return true;
        refusal = reasonOf(expression);
        return false;
    }

    // What is wrong with a text that does not select.
    QString reasonOf(const KaExpression& expression) const
    {
        // Blank text is told apart first, so the user reads that nothing was entered and not a
        // parser's message.
        if (expression.expression().trimmed().isEmpty())
            return KaAttributeTableSelectDialog::tr("No condition has been given.");
        return refusalReason(expression);
    }

    void refuse() override
    {
        QString text = QCoreApplication::translate("KaAttributeTableSelectDialog", "请完善查询条件");
        if (!refusal.isEmpty())
            text += QLatin1Char('\n') + refusal;
        // Cleared once it has gone into the message, so a later refusal without a reason of its
        // own does not repeat this one.
        refusal.clear();
        KaMessageBox::information(KaApplication::mainWindowWidget(), text, KaMessageBox::Ok);
    }

    void addRow()
    {
        const int n = rowCount();
        auto* joiner = new QComboBox(q);
        auto* field = new QComboBox(q);
        auto* oper = new QComboBox(q);
        auto* value = new QComboBox(q);
        auto* remove = new QPushButton(q);
        // The rule gets the count including the new row, which is not in the grid yet.
        applyAddRule(n + 1);
        remove->setProperty("row", n);
        KaConditionGrid::moveRows(grid, n, grid->rowCount() - 1, 1);
        grid->addWidget(joiner, n, 0);
        grid->addWidget(field, n, 1);
        grid->addWidget(oper, n, 2);
        grid->addWidget(value, n, 3);
        grid->addWidget(remove, n, 4);
        // Only now, with the five widgets in the grid, can the field's change signal find its row.
        initConditionRow(joiner, field, oper, value, remove);
    }

    // Shows one condition of a parsed expression in a row (the joiner before it from
    // the second row on); false when the rows cannot show it as it stands.
    bool fillConditionRow(int row, const KaExpressionNode* joinerNode, const KaExpressionNode* conditionNode)
    {
        // Rows count from 0, so with a limit of 5 the last one allowed is 4.
        if (row > kMaxRows - 1)
            return false;
        // Also creates the row if it is missing, so it has to run before showCondition() looks for
        // the row's widgets.
        if (row > 0 && !showJoiner(row, joinerNode))
            return false;
        if (!conditionNode || conditionNode->nodeType() != KaExpressionNode::ntBinaryOperator)
            return false;
        auto* condition = static_cast<const KaExpressionNodeBinaryOperator*>(conditionNode);
        QString fieldName;
        QString value;
        if (!readCondition(condition, &fieldName, &value))
            return false;
        const int type = fieldType(fieldName);
        // Runs while a LIKE pattern still has its % signs: '%5%' on a number field does not
        // convert and is refused here.
        if (!valueFitsField(type, value))
            return false;
        // May shorten value, so showCondition() below gets the text without the % signs the
        // operator stands for.
        const int code = operatorCode(condition->oper(), &value);
        if (code < 0)
            return false;
        return showCondition(row, type, fieldName, code, value);
    }

    // An And or Or joiner: adds rows up to this one and shows it.
    bool showJoiner(int row, const KaExpressionNode* joinerNode)
    {
        if (!joinerNode || joinerNode->nodeType() != KaExpressionNode::ntBinaryOperator)
            return false;
        const auto op = static_cast<const KaExpressionNodeBinaryOperator*>(joinerNode)->oper();
        if (op != KaExpressionNodeBinaryOperator::boOr && op != KaExpressionNodeBinaryOperator::boAnd)
            return false;
        const int joinerIndex = op == KaExpressionNodeBinaryOperator::boOr ? 1 : 0;
        // Adds only what is missing; rows left from an earlier state are reused and overwritten.
        while (rowCount() <= row)
            addRow();
        if (auto* joiner = qobject_cast<QComboBox*>(cell(row, 0)))
            joiner->setCurrentIndex(joinerIndex);
        return true;
    }

    // A field on the left, and on the right another field or a literal that is not
    // also a field's name.
    bool readCondition(const KaExpressionNodeBinaryOperator* condition, QString* fieldName, QString* value) const
    {
        // The field has to stand on the left: 5 < a is refused although it means the same as a >
        // 5, since a row starts with its field.
        const KaExpressionNode* left = condition->leftOperand();
        if (!left || left->nodeType() != KaExpressionNode::ntColumnRef)
            return false;
        *fieldName = resolvedName(static_cast<const KaExpressionNodeColumnRef*>(left)->name());
        if (fieldName->isEmpty())
            return false;
        const KaExpressionNode* right = condition->rightOperand();
        bool isNumber = false;
        // Either kind of right side ends up as plain text: a > b gives the name b, a > 5 gives 5.
        if (right && right->nodeType() == KaExpressionNode::ntColumnRef) {
            *value = resolvedName(static_cast<const KaExpressionNodeColumnRef*>(right)->name());
            if (value->isEmpty())
                return false;
        } else if (!KaExpressionText::literalText(right, value, &isNumber)) {
            return false;
        } else if (fields.contains(*value)) {
            // A row cannot tell the text 'g' from the field g.
            return false;
        }
        return true;
    }

    // Whether the value box of a field of this type can hold the value.
    bool valueFitsField(int type, const QString& value) const
    {
        // Stays false for a type not listed below, so a condition on such a field is left as text.
        bool ok = false;
        if (type == KaFieldInteger || type == KaFieldInteger64)
            value.toLongLong(&ok);
        else if (type == KaFieldReal)
            value.toDouble(&ok);
        else if (type == KaFieldDateTime)
            ok = fields.contains(value) || KaExpressionNode::textToDateTime(value).isValid();
        else if (type == KaFieldString)
            ok = true;
        // A number field can also be compared with another field, whose name fails the conversion
        // above. The date branch makes the same exception itself.
        if (isNumberType(type) && fields.contains(value))
            ok = true;
        return ok;
    }

    // The row's operator for a comparison; LIKE patterns lose the % the operator stands
    // for. -1 when no row operator says the same.
    static int operatorCode(KaExpressionNodeBinaryOperator::BinaryOperator oper, QString* value)
    {
        switch (oper) {
        case KaExpressionNodeBinaryOperator::boEQ:
            return OpEqual;
        case KaExpressionNodeBinaryOperator::boNE:
            return OpNotEqual;
        case KaExpressionNodeBinaryOperator::boLT:
            return OpLess;
        case KaExpressionNodeBinaryOperator::boGT:
            return OpGreater;
        case KaExpressionNodeBinaryOperator::boLike:
            // The length test keeps a lone % out, as one character cannot be both the first and
            // the last sign. It falls to the next case as "ends with" and an empty value, which
            // conditionText() turns back into %.
            if (value->size() > 1 && value->startsWith(QLatin1Char('%')) && value->endsWith(QLatin1Char('%'))) {
                *value = value->mid(1, value->size() - 2);
                return OpContains;
            }
            if (value->startsWith(QLatin1Char('%'))) {
                *value = value->mid(1);
                return OpEndsWith;
            }
            if (value->endsWith(QLatin1Char('%'))) {
                value->chop(1);
                return OpStartsWith;
            }
            // A pattern without % at either end, such as 'ab', has no row operator.
            return -1;
        default:
            // Operators such as <= and >= end here, and the expression stays text.
            return -1;
        }
    }

    // Sets the row's field, operator and value editor without their change signals.
    bool showCondition(int row, int type, const QString& fieldName, int code, const QString& value)
    {
        // Comes first because the kind of editor, combo or date, depends on the type; the value is
        // put into the returned widget at the end.
        QWidget* editor = setUpValueEditor(row, type);
        auto* field = qobject_cast<QComboBox*>(cell(row, 1));
        auto* oper = qobject_cast<QComboBox*>(cell(row, 2));
        if (!field || !oper || !editor)
            return false;
        {
            // Unblocked, the change would run fieldChanged() and set up the value editor a second
            // time. fillOperators() is called directly below instead.
            const QSignalBlocker blocker(field);
            field->setCurrentText(fieldName);
        }
        fillOperators(oper, type);
        // Searched by code, since the lists have an order of their own: OpLess is 2 but stands at
        // index 1 of the number list.
        const int index = oper->findData(code);
        if (index < 0)
            return false;
        {
            const QSignalBlocker blocker(oper);
            oper->setCurrentIndex(index);
        }
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QSignalBlocker blocker(combo);
            combo->setCurrentText(value);
        } else if (auto* date = qobject_cast<QDateTimeEdit*>(editor)) {
            date->setDateTime(KaExpressionNode::textToDateTime(value));
        }
        return true;
    }

    bool parseExpression()
    {
        const QString text = editor->toPlainText();
        // Blank text is no error: the rows go back to a single one with its starting field.
        if (text.trimmed().isEmpty()) {
            deleteRowsFrom(1);
            initConditionRow(nullptr, qobject_cast<QComboBox*>(cell(0, 1)), qobject_cast<QComboBox*>(cell(0, 2)),
                             cell(0, 3), nullptr);
            return true;
        }
        KaExpression expression(text);
        KaExpressionContext context;
        context.setFeatureDefn(fields);
        expression.prepare(&context);
        if (!expression.isValid()) {
            qDebug() << "evaluateError:" << expression.evaluateError();
            qDebug() << "parserError:" << expression.parserError();
            refusal = reasonOf(expression);
            return false;
        }
        // The text selects, but the rows cannot show it as it stands.
        refusal = KaAttributeTableSelectDialog::tr(
                      "The rows show at most %1 conditions of a field and a value joined by AND or OR, without "
                      "parentheses; this expression can only be edited as text.")
                      .arg(kMaxRows);
        // The reason set above serves each return false from here on; only reaching the end clears
        // it.
        QList<const KaExpressionNode*> sequence;
        flatten(expression.rootNode(), &sequence);
        // n conditions need n - 1 joiners, so the count must be odd. Nine entries are 5 conditions
        // and pass, eleven are 6 and are refused. An empty list is even, so at(0) below has an
        // entry to read.
        if (sequence.size() % 2 == 0 || (sequence.size() + 1) / 2 > kMaxRows)
            return false;
        const int conditions = (sequence.size() + 1) / 2;
        // Drops surplus rows, which rowsText() would otherwise add to the rebuilt text; missing
        // ones are added by showJoiner().
        deleteRowsFrom(conditions);
        if (!fillConditionRow(0, nullptr, sequence.at(0)))
            return false;
        for (int k = 1; k < conditions; ++k) {
            // The joiner stands just before its condition: k = 1 takes entries 1 and 2, k = 2
            // takes entries 3 and 4.
            if (!fillConditionRow(k, sequence.at(2 * k - 1), sequence.at(2 * k)))
                return false;
        }
        // Rows keep no parentheses and no literal that looks like a field: refuse a text
        // whose rows would select something else.
        const KaExpression rebuilt(rowsText());
        // (a = 1 OR b = 2) AND c = 3 fills the same rows as the text without parentheses, but
        // there AND binds first, so the trees differ and the text is refused.
        if (!KaExpressionText::sameTree(expression.rootNode(), rebuilt.rootNode()))
            return false;
        refusal.clear();
        return true;
    }

    void rowsToText() override { buildExpression(); }
    bool textToRows() override { return parseExpression(); }

    void okClicked()
    {
        // On the row page the text may be older than the rows, so it is written anew; on the text
        // page it is taken as typed.
        if (stack->currentIndex() == 0)
            buildExpression();
        // Asks only whether the text is a valid expression, so one the rows cannot show is still
        // accepted. After a refusal the dialog stays open.
        if (isValid(editor->toPlainText())) {
            q->accept();
            return;
        }
        refuse();
    }
};

KaAttributeTableSelectDialog::KaAttributeTableSelectDialog(KaVectorLayer* layer, QWidget* parent)
    : KaDialog(parent)
    , d(new KaAttributeTableSelectDialogPrivate)
{
    // The private object is filled before any widget is built, as the first row needs the dialog
    // and the field list.
    d->q = this;
    d->owner = this;
    d->layer = layer;
    d->fields = KaConditionDialogParts::layerFields(layer);
    d->filter = new KaFieldInputFilter(this);

    setObjectName(QStringLiteral("KaAttributeTableSelectDialogClass"));
    QWidget* central = centralWidget();
    auto* gridLayout = new QGridLayout(central);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);

    auto* top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout_2"));
    top->setSpacing(6);
    top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    top->addWidget(d->makeSqlButton(central));
    gridLayout->addLayout(top, 0, 0);

    d->grid = new QGridLayout;
    d->grid->setObjectName(QStringLiteral("gridLayout_Select"));
    d->grid->setSpacing(6);
    const int stretches[] = {3, 5, 3, 10, 1};
    for (int c = 0; c < 5; ++c)
        d->grid->setColumnStretch(c, stretches[c]);
    // The first row shows this label where later rows have their And/Or combo.
    auto* label = new QLabel(tr("Select"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumWidth(60);
    label->setMaximumWidth(60);
    label->setAlignment(Qt::AlignCenter);
    auto* field = new QComboBox(this);
    field->setObjectName(QStringLiteral("comboBox_Field"));
    auto* criteria = new QComboBox(this);
    criteria->setObjectName(QStringLiteral("comboBox_Criteria"));
    auto* value = new QComboBox(this);
    value->setObjectName(QStringLiteral("comboBox_Value"));
    // An empty label takes the place of the remove button, so the first row has nothing to delete
    // it with.
    auto* label2 = new QLabel(this);
    label2->setObjectName(QStringLiteral("label_2"));
    label2->setFixedWidth(24);
    d->grid->addWidget(label, 0, 0);
    d->grid->addWidget(field, 0, 1);
    d->grid->addWidget(criteria, 0, 2);
    d->grid->addWidget(value, 0, 3);
    d->grid->addWidget(label2, 0, 4);
    d->addPages(central, gridLayout, QStringLiteral("gridLayout_4"));
    d->addButtons(central, gridLayout, QStringLiteral("horizontalLayout"));

    setFixedSize(500, 300);
    setWindowTitle(tr("Select by Attributes"));
    // Waits until the widgets are in the grid, since the choice of the starting field looks up its
    // row there.
    d->initConditionRow(nullptr, field, criteria, value, nullptr);

    // These buttons are not created in this constructor itself but by the helper calls above, so
    // the connections have to follow those.
    connect(d->sqlButton, &QAbstractButton::clicked, this, [this](bool checked) { d->modeChanged(checked); });
    connect(d->addButton, &QPushButton::clicked, this, [this]() { d->addRow(); });
    connect(d->okButton, &QPushButton::clicked, this, [this]() { d->okClicked(); });
    connect(d->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

KaAttributeTableSelectDialog::~KaAttributeTableSelectDialog() = default;

QString KaAttributeTableSelectDialog::expression()
{
    // After OK the text is already there, written from the rows or typed by the user. Rows are
    // turned into text here only while the editor is empty; text already present is returned
    // unchanged.
    if (d->editor->toPlainText().isEmpty())
        d->buildExpression();
    return d->editor->toPlainText();
}
