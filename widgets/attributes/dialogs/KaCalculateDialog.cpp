/*
 * Lets the user choose or create a target field and compose its value, either as operand rows in a
 * grid or as text beginning with "=" in an editor. rowsText writes the rows as text and
 * parseCalculation reads text back into rows, so both pages describe one calculation. The target's
 * type is the state they share: it decides which operators and value editors the rows offer and
 * whether rows can be added, and a change of target or type ends in applyTargetType. OK builds the
 * expression from the page shown, prepares it against the layer's fields and accepts the dialog
 * only if it is valid; otherwise refuse shows the reason kept in refusal.
 */
#include "KaCalculateDialog.h"

#include "KaApplication.h"
#include "KaComboBoxItemDelegate.h"
#include "KaConditionDialogParts.h"
#include "KaCoreModule.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaExpressionNode.h"
#include "KaExpressionNodeBinaryOperator.h"
#include "KaExpressionNodeColumnRef.h"
#include "KaExpressionTextHelper.h"
#include "KaFeatureDefn.h"
#include "KaFieldDefnEditDialog.h"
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
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStackedWidget>

namespace
{
// Counts the first operand's row too, so at most four operators fit; row indexes and operator
// counts are therefore tested against kMaxRows - 1.
constexpr int kMaxRows = 5;
// The form in which a date row's value enters the expression, before valueText quotes it.
const char* const kDateFormat = "yyyy-MM-dd HH:mm:ss";

using Op = KaExpressionNodeBinaryOperator;

bool isArithmetic(int op)
{
    return op == Op::boPlus || op == Op::boMinus || op == Op::boMul || op == Op::boDiv;
}

// Walks the tree in order, so operands and operators alternate as they do in the text: A + B * 2
// gives A, +, B, *, 2. Grouping leaves no trace in the list, which is why parseCalculation
// compares trees at the end. A node that is no operator, literal or column is left out.
void flatten(const KaExpressionNode* node, QList<const KaExpressionNode*>* out)
{
    if (!node)
        return;
    if (node->nodeType() == KaExpressionNode::ntBinaryOperator) {
        auto* binary = static_cast<const Op*>(node);
        if (isArithmetic(binary->oper())) {
            flatten(binary->leftOperand(), out);
            out->append(node);
            flatten(binary->rightOperand(), out);
        } else {
            // Any other operator goes in whole and takes an operand's place; its own operands are
            // not visited.
            out->append(node);
        }
        return;
    }
    // A negative number is one operand, as a row writes it.
    if (node->nodeType() == KaExpressionNode::ntLiteral || node->nodeType() == KaExpressionNode::ntColumnRef
        || KaExpressionText::isLiteral(node))
        out->append(node);
}
}

// Keeps the dialog's widgets and state and supplies the steps its base leaves open: applyAddRule,
// refuse, rowsToText and textToRows. In the grid, column 0 holds the operator (a label in row 0),
// column 1 the value and column 2 the remove button.
class KaCalculateDialogPrivate : public KaConditionDialogParts
{
public:
    KaCalculateDialogPrivate()
        : KaConditionDialogParts(1, 2)
    {
    }

    KaCalculateDialog* q = nullptr;
    KaVectorLayer* layer = nullptr;
    // The default system fields for the layer's geometry type. A new field that is given one of
    // their names also takes that field's type.
    KaFeatureDefn systemFields;
    // What fieldDefn() returns: a layer field's definition, or a new one marked KaFieldOriginEdit.
    // Its type steers the rows, so applyTargetType has to follow a change of it.
    KaFieldDefn target;
    // Why the last text was refused, shown under the request to complete it;
    // empty for an empty text, which the request alone answers.
    QString refusal;
    QComboBox* targetBox = nullptr;
    QLineEdit* nameEdit = nullptr;
    QComboBox* typeBox = nullptr;

    KaFieldType targetType() const { return target.type(); }

    // A date target takes a single value, so it never gets a second row; for other types the
    // button goes off once kMaxRows rows exist.
    void applyAddRule(int rows) override { addButton->setEnabled(targetType() != KaFieldDateTime && rows < kMaxRows); }

    // Operator names and codes, built once on their first use.
    static const QList<QPair<QString, int>>& numberOperators()
    {
        // The data is the parser's operator code, by which fillCalculateRow finds the entry for a
        // parsed node. Add must stay first, because fillOperators takes the first entry as the one
        // operator of a text target.
        static const QList<QPair<QString, int>> list{
            {KaCalculateDialog::tr("Add(+)"), Op::boPlus},
            {KaCalculateDialog::tr("Sub(-)"), Op::boMinus},
            {KaCalculateDialog::tr("multiply(%1)").arg(QChar(0x00D7)), Op::boMul},
            {KaCalculateDialog::tr("divide(%1)").arg(QChar(0x00F7)), Op::boDiv}};
        return list;
    }

    // Numbers get all four operators, text only Add, and other types leave the box empty. The type
    // last used is kept in the box's "field_type" property, so a repeated call for the same type
    // returns early and preserves the operator the user chose.
    void fillOperators(QComboBox* oper, int type)
    {
        if (!oper || oper->property("field_type").toInt() == type)
            return;
        const QSignalBlocker blocker(oper);
        oper->clear();
        oper->setProperty("field_type", type);
        if (isNumberType(type)) {
            for (const auto& entry : numberOperators())
                oper->addItem(entry.first, entry.second);
        } else if (type == KaFieldString) {
            oper->addItem(numberOperators().first().first, numberOperators().first().second);
        }
        if (oper->count() > 0)
            oper->setCurrentIndex(0);
    }

    // The operator and the remove button may be null, as for row 0, which has neither.
    void prepareRow(QComboBox* oper, QWidget* value, QPushButton* remove)
    {
        if (oper) {
            oper->setItemDelegate(new KaComboBoxItemDelegate(oper));
            oper->setFixedWidth(95);
        }
        prepareValueEditor(value);
        if (remove)
            prepareRemoveButton(remove);
    }

    // Refits the rows to the target's type without removing any. For a date target the rows after
    // the first are only disabled: rowsText skips them, they keep their operators and editors, and
    // they are enabled and refitted once another type is chosen.
    void applyTargetType()
    {
        const int type = targetType();
        const int rows = rowCount();
        applyAddRule(rows);
        setUpValueEditor(0, type);
        for (int row = 1; row < rows; ++row) {
            const bool enabled = type != KaFieldDateTime;
            if (QWidget* oper = cell(row, 0))
                oper->setEnabled(enabled);
            if (QWidget* value = cell(row, 1))
                value->setEnabled(enabled);
            if (enabled) {
                fillOperators(qobject_cast<QComboBox*>(cell(row, 0)), type);
                setUpValueEditor(row, type);
            }
        }
    }

    QString newFieldName() const
    {
        return KaFieldDefnEditDialog::newFieldName([this](const QString& name) { return fields.contains(name); });
    }

    void targetChanged()
    {
        // Only the entry that makes a new field carries true as its data; a layer field's entry
        // has no data, which reads as false.
        const bool newField = targetBox->currentData().toBool();
        nameEdit->setVisible(newField);
        typeBox->setVisible(newField);
        if (newField) {
            const QString name = newFieldName();
            {
                const QSignalBlocker blocker(nameEdit);
                nameEdit->setText(name);
            }
            {
                // Without the blocker the reset could reach typeChanged, which would change the
                // type of the previous target. Index 0 is the Text entry and has to agree with the
                // KaFieldString given to the new target below.
                const QSignalBlocker blocker(typeBox);
                typeBox->setCurrentIndex(0);
            }
            typeBox->setEnabled(true);
            target = KaFieldDefn(name, KaFieldString);
            target.setOrigin(KaFieldOriginEdit);
            nameEdit->selectAll();
            nameEdit->setFocus();
        } else {
            target = fields.at(targetBox->currentText());
        }
        applyTargetType();
    }

    // Takes over the typed name when editing ends. An empty name, or one a layer field already
    // has, is replaced by the last accepted name, so target keeps a usable one.
    void nameEdited()
    {
        const QString s = nameEdit->text();
        if (s == target.name())
            return;
        if (s.isEmpty() || fields.contains(s)) {
            nameEdit->setText(target.name());
            return;
        }
        // A system field's name settles the type. Selecting that type in the box reaches
        // typeChanged, which updates target and the rows; the box then stays locked until another
        // name is entered.
        if (systemFields.contains(s)) {
            const int index = typeBox->findData(int(systemFields.at(s).type()));
            if (index >= 0)
                typeBox->setCurrentIndex(index);
            typeBox->setEnabled(false);
        } else {
            typeBox->setEnabled(true);
        }
        target.setName(s);
    }

    // Also runs when nameEdited selects a system field's type, not just on the user's choice.
    void typeChanged()
    {
        target.setType(KaFieldType(typeBox->currentData().toInt()));
        applyTargetType();
    }

    void addRow()
    {
        const int n = rowCount();
        auto* oper = new QComboBox(q);
        QWidget* value = targetType() == KaFieldDateTime ? static_cast<QWidget*>(new QDateTimeEdit(q))
                                                         : static_cast<QWidget*>(new QComboBox(q));
        if (targetType() == KaFieldDateTime)
            value->setProperty("field_type", int(KaFieldDateTime));
        auto* remove = new QPushButton(q);
        remove->setProperty("row", n);
        // Whatever the grid holds from row n on moves down by one first, leaving row n free. n is
        // the row count before the addition and therefore the new row's index.
        KaConditionGrid::moveRows(grid, n, grid->rowCount() - 1, 1);
        grid->addWidget(oper, n, 0);
        grid->addWidget(value, n, 1);
        grid->addWidget(remove, n, 2);
        prepareRow(oper, value, remove);
        fillOperators(oper, targetType());
        setUpValueEditor(n, targetType());
        // The new row counts as well: on adding the fifth, n is 4, so 5 is passed and the button
        // goes off.
        applyAddRule(n + 1);
    }

    // Turns one cell's content into expression text. Content equal to a layer field's name becomes
    // a reference to that field, even for a text target; anything else is quoted for text and date
    // targets and written as a number for the others.
    QString valueText(const QString& value) const
    {
        if (fields.contains(value))
            return KaExpressionText::name(value);
        const int type = targetType();
        if (type == KaFieldString || type == KaFieldDateTime)
            return KaExpression::quotedString(value);
        // An empty operand is left out, so the text is refused.
        if (value.trimmed().isEmpty())
            return value;
        return KaExpressionText::number(value);
    }

    // Joins the rows from top to bottom: a first value 3 and a row "multiply" 4 read "= 3 * 4". No
    // parentheses are written, so the parser's precedence, not the order of the rows, decides what
    // is calculated first.
    QString rowsText() const
    {
        QString text;
        for (int row = 0; row < grid->rowCount(); ++row) {
            QWidget* first = cell(row, 0);
            QWidget* value = cell(row, 1);
            // Passes over grid rows without an operand and the rows that applyTargetType disabled
            // for a date target.
            if (!first || !value || !value->isEnabled())
                continue;
            // Row 0 has the "Equal" label here, so the cast gives null and no operator is written
            // before the first value.
            if (auto* oper = qobject_cast<QComboBox*>(first)) {
                switch (oper->currentData().toInt()) {
                case Op::boPlus:
                    text += QStringLiteral(" + ");
                    break;
                case Op::boMinus:
                    text += QStringLiteral(" - ");
                    break;
                case Op::boMul:
                    text += QStringLiteral(" * ");
                    break;
                case Op::boDiv:
                    text += QStringLiteral(" / ");
                    break;
                default:
                    break;
                }
            }
            if (auto* combo = qobject_cast<QComboBox*>(value))
                text += valueText(combo->currentText());
            else if (auto* date = qobject_cast<QDateTimeEdit*>(value))
                text += valueText(date->dateTime().toString(QLatin1String(kDateFormat)));
        }
        return QStringLiteral("= ") + text;
    }

    void buildCalculation() { editor->setPlainText(rowsText()); }

    // Removes the leading "=" alone, so a later "=" stays as part of the expression. Text without
    // a leading "=" gives an empty result, which okClicked refuses.
    static QString afterEquals(const QString& text)
    {
        const QString trimmed = text.trimmed();
        return trimmed.startsWith(QLatin1Char('=')) ? trimmed.mid(1) : QString();
    }

    // Prepares the caller's object in place with the layer's fields as context, so that its error
    // texts can be read afterwards, as parseCalculation does.
    bool prepared(KaExpression& expression) const
    {
        KaExpressionContext context;
        context.setFeatureDefn(fields);
        expression.prepare(&context);
        return expression.isValid();
    }

    // Why text, as the editor holds it, does not calculate: positions count
    // from the text's start, its "=" included.
    QString reasonOf(const QString& text) const
    {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed == QLatin1String("="))
            return QString();
        if (!trimmed.startsWith(QLatin1Char('=')))
            return KaCalculateDialog::tr("The expression must start with \"=\".");
        // Blanking the "=" instead of cutting it off keeps every character at its place: in "= A
        // +" the A stays at index 2, as in the editor. The trimmed text starts with "=", so
        // indexOf finds that leading sign.
        QString padded = text;
        padded[text.indexOf(QLatin1Char('='))] = QLatin1Char(' ');
        KaExpression expression(padded);
        prepared(expression);
        return refusalReason(expression);
    }

    void refuse() override
    {
        QString text = QCoreApplication::translate("KaCalculateDialog", "请完善算式");
        if (!refusal.isEmpty())
            text += QLatin1Char('\n') + refusal;
        // Cleared once it is part of the message, so that a later refusal without a reason of its
        // own does not repeat this one.
        refusal.clear();
        KaMessageBox::information(KaApplication::mainWindowWidget(), text, KaMessageBox::Ok);
    }

    // Shows one operand and, from row 1 on, the operator before it in the given row, adding rows
    // until it exists. False means the row cannot show them for the target's type; the grid may
    // then be partly filled, and parseCalculation gives up as a whole.
    bool fillCalculateRow(int row, const KaExpressionNode* operNode, const KaExpressionNode* operand)
    {
        const KaFieldType type = targetType();
        if (row > kMaxRows - 1 || !operand || type == KaFieldInvalid)
            return false;
        if (row > 0) {
            if (!operNode || operNode->nodeType() != KaExpressionNode::ntBinaryOperator)
                return false;
            while (rowCount() <= row)
                addRow();
            auto* oper = qobject_cast<QComboBox*>(cell(row, 0));
            const int index = oper ? oper->findData(int(static_cast<const Op*>(operNode)->oper())) : -1;
            // The box lists only what the type allows: for a text target a "*" is not found, and
            // the text is refused.
            if (index < 0)
                return false;
            const QSignalBlocker blocker(oper);
            oper->setCurrentIndex(index);
        }
        QString value;
        if (operand->nodeType() == KaExpressionNode::ntColumnRef) {
            const QString name = static_cast<const KaExpressionNodeColumnRef*>(operand)->name();
            value = name;
            if (!offeredFields(type).contains(name)) {
                // The parser also takes a name in another case.
                value.clear();
                for (const QString& offered : offeredFields(type)) {
                    if (offered.compare(name, Qt::CaseInsensitive) == 0)
                        value = offered;
                }
                if (value.isEmpty())
                    return false;
            }
        } else if (!KaExpressionText::literalText(operand, &value) || fields.contains(value)) {
            // Not a literal, or one a row would write back as the field of that name.
            return false;
        } else {
            // The literal must read as a value of the target's type: for an integer target "12"
            // passes and "1.5" does not. A type not named here leaves ok false and is refused.
            bool ok = false;
            if (type == KaFieldInteger || type == KaFieldInteger64)
                value.toLongLong(&ok);
            else if (type == KaFieldReal)
                value.toDouble(&ok);
            else if (type == KaFieldDateTime)
                ok = KaExpressionNode::textToDateTime(value).isValid();
            else if (type == KaFieldString)
                ok = true;
            if (!ok)
                return false;
        }
        // The kind of widget depends on the type, so the returned one is filled. This local editor
        // hides the member of the same name, which is the text page's editor.
        QWidget* editor = setUpValueEditor(row, type);
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const QSignalBlocker blocker(combo);
            combo->setCurrentText(value);
        } else if (auto* date = qobject_cast<QDateTimeEdit*>(editor)) {
            date->setDateTime(KaExpressionNode::textToDateTime(value));
        } else {
            return false;
        }
        return true;
    }

    // Reads the editor's text into the rows and returns whether they now stand for the same
    // calculation. The text has to be valid, form a flat sequence of operands and operators, fit
    // the row limit and the target's type, and come back as the same tree when the rows are
    // written out again. On false, refusal holds the reason.
    bool parseCalculation()
    {
        const QString text = editor->toPlainText().trimmed();
        if (text.isEmpty() || text == QLatin1String("=")) {
            // An empty text is no error here: the rows page simply goes back to the first row.
            deleteRowsFrom(1);
            prepareRow(nullptr, cell(0, 1), nullptr);
            return true;
        }
        if (!text.startsWith(QLatin1Char('='))) {
            refusal = reasonOf(text);
            return false;
        }
        KaExpression expression(text.mid(1));
        if (!prepared(expression)) {
            qDebug() << "evaluateError:" << expression.evaluateError();
            qDebug() << "parserError:" << expression.parserError();
            // Passes the editor's text untrimmed and with its "=", so that the positions in the
            // reason fit what the user sees.
            refusal = reasonOf(editor->toPlainText());
            return false;
        }
        // The text calculates, but the rows cannot show it as it stands.
        refusal = KaCalculateDialog::tr("The rows show at most %1 values of the target's type joined by + - * /, "
                                        "without parentheses; this expression can only be edited as text.")
                      .arg(kMaxRows);
        QList<const KaExpressionNode*> sequence;
        flatten(expression.rootNode(), &sequence);
        // Operands outnumber operators by one, so a complete sequence has an odd size: A + B * 2
        // gives 5 nodes, 5 / 2 = 2 operators and 3 operands. An even size, 0 included, means
        // flatten left a node out.
        const int operators = sequence.size() / 2;
        if (sequence.size() % 2 == 0 || operators > kMaxRows - 1 || (targetType() == KaFieldDateTime && operators > 0))
            return false;
        const int operands = operators + 1;
        // Surplus rows go first; missing ones are added by fillCalculateRow.
        deleteRowsFrom(operands);
        if (!fillCalculateRow(0, nullptr, sequence.at(0)))
            return false;
        // Operator k is at 2k - 1 and its operand at 2k; for k = 2 these are items 3 and 4.
        for (int k = 1; k < operands; ++k) {
            if (!fillCalculateRow(k, sequence.at(2 * k - 1), sequence.at(2 * k)))
                return false;
        }
        // Rows keep no parentheses: refuse a text whose rows would compute something else.
        const KaExpression rebuilt(afterEquals(rowsText()));
        // For example, (A + B) * 2 flattens to the same list as A + B * 2, but the rows write the
        // second, whose tree has the addition on top instead of the multiplication.
        if (!KaExpressionText::sameTree(expression.rootNode(), rebuilt.rootNode()))
            return false;
        // The reason set before the checks serves each failed return in between, so only success
        // removes it.
        refusal.clear();
        return true;
    }

    void rowsToText() override { buildCalculation(); }
    bool textToRows() override { return parseCalculation(); }

    // A value row left empty: its text would read as "''" and empty the
    // field in every row.
    bool rowLeftEmpty() const
    {
        for (int row = 0; row < grid->rowCount(); ++row) {
            // A date editor is no combo box and always holds a value, so only combo boxes can be
            // empty. Disabled rows do not count, as rowsText leaves them out too.
            auto* value = qobject_cast<QComboBox*>(cell(row, 1));
            if (value && value->isEnabled() && value->currentText().isEmpty())
                return true;
        }
        return false;
    }

    void okClicked()
    {
        if (stack->currentIndex() == 0 && rowLeftEmpty()) {
            // Asked to complete, as the text page does for nothing after "=".
            refusal.clear();
            refuse();
            return;
        }
        // This call comes first because on the rows page it rewrites the editor from the rows, and
        // reasonOf below reads the editor.
        KaExpression expression(q->expression());
        // The blank test also catches text without a leading "=", for which expression() returns
        // an empty string.
        if (!expression.expression().trimmed().isEmpty() && prepared(expression)) {
            q->accept();
            return;
        }
        refusal = reasonOf(editor->toPlainText());
        refuse();
    }

    void chooseFirstTarget()
    {
        // Has to run after connectControls, since target is set only when the new index reaches
        // targetChanged. A negative result leaves no target chosen.
        const int chosen = preferredField();
        if (chosen >= 0)
            targetBox->setCurrentIndex(chosen);
    }
};

KaCalculateDialog::KaCalculateDialog(KaVectorLayer* layer, QWidget* parent)
    : KaDialog(parent)
    , d(new KaCalculateDialogPrivate)
{
    d->q = this;
    d->owner = this;
    d->layer = layer;
    d->fields = KaConditionDialogParts::layerFields(layer);
    if (layer)
        d->systemFields = KaCoreModule::defaultSystemFeatureDefn(layer->wkbType());
    d->filter = new KaFieldInputFilter(this);

    setObjectName(QStringLiteral("KaCalculateDialogClass"));
    QWidget* central = centralWidget();
    auto* gridLayout = new QGridLayout(central);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    buildTargetRow(central, gridLayout);
    QComboBox* value = buildFirstOperandRow();
    d->addPages(central, gridLayout, QStringLiteral("gridLayout_2"));
    d->addButtons(central, gridLayout, QStringLiteral("horizontalLayout_2"));

    setFixedSize(500, 300);
    setWindowTitle(tr("Calculate Field"));

    // The boxes are filled before the signals are connected, so that filling them does not run
    // targetChanged or typeChanged on a dialog that is still being built.
    fillTargetChoices();
    d->prepareRow(nullptr, value, nullptr);
    connectControls();
    // Sets the add button for the single starting row; if no first target gets chosen, nothing
    // later in the constructor does it.
    d->applyAddRule(1);
    d->chooseFirstTarget();
}

void KaCalculateDialog::buildTargetRow(QWidget* central, QGridLayout* gridLayout)
{
    auto* top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout"));
    top->setSpacing(6);
    auto* setLabel = new QLabel(tr("Set"), central);
    setLabel->setObjectName(QStringLiteral("label_Set"));
    d->targetBox = new QComboBox(central);
    d->targetBox->setObjectName(QStringLiteral("comboBox_Field"));
    d->nameEdit = new QLineEdit(central);
    d->nameEdit->setObjectName(QStringLiteral("lineEdit"));
    d->nameEdit->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    d->typeBox = new QComboBox(central);
    d->typeBox->setObjectName(QStringLiteral("comboBox_FieldType"));
    d->makeSqlButton(central);
    top->addWidget(setLabel);
    top->addWidget(d->targetBox);
    top->addWidget(d->nameEdit, 1);
    top->addWidget(d->typeBox);
    top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    top->addWidget(d->sqlButton);
    gridLayout->addLayout(top, 0, 0);
}

// Row 0 has neither operator nor remove button. The "Equal" label, as wide as the operator boxes,
// and an empty label hold their columns, while column 1 takes the spare width.
QComboBox* KaCalculateDialog::buildFirstOperandRow()
{
    d->grid = new QGridLayout;
    d->grid->setObjectName(QStringLiteral("gridLayout_Calculate"));
    d->grid->setSpacing(6);
    d->grid->setColumnStretch(1, 1);
    auto* equal = new QLabel(tr("Equal"), this);
    equal->setObjectName(QStringLiteral("label_2"));
    equal->setFixedWidth(95);
    auto* value = new QComboBox(this);
    value->setObjectName(QStringLiteral("comboBox_Value"));
    auto* label3 = new QLabel(this);
    label3->setObjectName(QStringLiteral("label_3"));
    label3->setFixedWidth(24);
    d->grid->addWidget(equal, 0, 0);
    d->grid->addWidget(value, 0, 1);
    d->grid->addWidget(label3, 0, 2);
    return value;
}

void KaCalculateDialog::fillTargetChoices()
{
    d->targetBox->setFixedWidth(100);
    d->targetBox->setItemDelegate(new KaComboBoxItemDelegate(d->targetBox));
    d->targetBox->addItems(d->fields.names());
    // The entry that creates a field reads as the field it makes: beside a
    // field of the plain name, two entries of one name could not be told apart.
    d->targetBox->addItem(d->newFieldName(), true);
    // Adding items to an empty box selects the first one. Without this reset, choosing index 0
    // later would change nothing and send no signal, so targetChanged would not run.
    d->targetBox->setCurrentIndex(-1);
    d->nameEdit->hide();
    d->typeBox->hide();
    d->typeBox->setItemDelegate(new KaComboBoxItemDelegate(d->typeBox));
    // Text stays first, because targetChanged pairs index 0 with KaFieldString. typeChanged reads
    // the type codes stored as data.
    d->typeBox->addItem(tr("Text"), int(KaFieldString));
    d->typeBox->addItem(tr("Double"), int(KaFieldReal));
    d->typeBox->addItem(tr("Int"), int(KaFieldInteger));
    d->typeBox->addItem(tr("Date"), int(KaFieldDateTime));
    d->typeBox->setCurrentIndex(0);
}

void KaCalculateDialog::connectControls()
{
    connect(d->targetBox, &QComboBox::currentTextChanged, this, [this]() { d->targetChanged(); });
    // Waits for the end of editing, so a half-typed name that happens to match a layer field is
    // not replaced while the user types.
    connect(d->nameEdit, &QLineEdit::editingFinished, this, [this]() { d->nameEdited(); });
    connect(d->typeBox, &QComboBox::currentTextChanged, this, [this]() { d->typeChanged(); });
    connect(d->sqlButton, &QAbstractButton::clicked, this, [this](bool checked) { d->modeChanged(checked); });
    connect(d->addButton, &QPushButton::clicked, this, [this]() { d->addRow(); });
    connect(d->okButton, &QPushButton::clicked, this, [this]() { d->okClicked(); });
    connect(d->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where the private class is complete, because the unique_ptr has to delete it.
KaCalculateDialog::~KaCalculateDialog() = default;

QString KaCalculateDialog::expression()
{
    if (d->stack->currentIndex() == 0)
        d->buildCalculation();
    return KaCalculateDialogPrivate::afterEquals(d->editor->toPlainText());
}

KaFieldDefn KaCalculateDialog::fieldDefn() const
{
    return d->target;
}
