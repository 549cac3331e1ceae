/*
 * Shows a layer's fields in a table and collects additions, renames and deletions without changing
 * the layer. Table rows are the initial fields that remain, followed by the added ones in list
 * order; addedIndexOfRow depends on this to tie a row to addedFields. User edits arrive through
 * itemChanged in onItemChanged, so code that writes cells itself blocks the table's signals first.
 * validate accepts the dialog when no added name is empty, and openFieldDefnEditDialog then turns
 * the collected changes into one undo command.
 */
#include "KaFieldDefnEditDialog.h"

#include "KaAbsVectorLayerLabeling.h"
#include "KaCheckBoxHeaderView.h"
#include "KaCoreModule.h"
#include "KaFeatureDefnChangedCommand.h"
#include "KaFieldTableDelegate.h"
#include "KaLabelSettings.h"
#include "KaMessageBox.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaTitleBar.h"
#include "KaVectorLayer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTableWidget>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace
{
// Keys of fieldRoles. deleteCheckedFields refuses to delete the name field and asks before
// deleting the label field.
enum FieldRole
{
    NameFieldRole = 0,
    LabelFieldRole = 1
};

enum Column
{
    CheckColumn = 0,
    IdColumn = 1,
    NameColumn = 2,
    TypeColumn = 3
};
} // namespace

// The pending edit is initialDefn together with removedNames and addedFields; the table mirrors it
// and must change in step with it.
struct KaFieldDefnEditDialogPrivate
{
    bool readOnly = false;
    KaCheckBoxHeaderView* header = nullptr;
    QTableWidget* table = nullptr;
    KaFieldTableDelegate* delegate = nullptr;
    QToolButton* addButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    int geometryKind = -1;
    // Stays as passed in; removals and additions are kept beside it and combined in featureDefn().
    KaFeatureDefn initialDefn;
    QMap<int, QString> fieldRoles;
    // Names of initial fields the user deleted. Deleting an added row shortens addedFields instead
    // and leaves no trace here.
    QStringList removedNames;
    // In the order of the table's last rows. Renames and type changes are written straight into
    // these entries.
    QList<KaFieldDefn> addedFields;
    // The fields offered in the Add menu. A name found here also fixes the type of an added field.
    KaFeatureDefn systemFields;
};

namespace
{

// Both integer types read "Int", so the text cannot be turned back into a type; the type cell
// keeps the real value in Qt::UserRole. An unlisted type gives an empty text.
QString typeText(int type)
{
    switch (type) {
    case KaFieldInteger:
    case KaFieldInteger64:
        return KaFieldDefnEditDialog::tr("Int");
    case KaFieldReal:
        return KaFieldDefnEditDialog::tr("Double");
    case KaFieldString:
        return KaFieldDefnEditDialog::tr("Text");
    case KaFieldDateTime:
        return KaFieldDefnEditDialog::tr("Date");
    default:
        return QString();
    }
}

QTableWidgetItem* centredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// For an item already in the table, setFlags emits itemChanged, so callers block signals around
// it.
void setEditable(QTableWidgetItem* item, bool editable)
{
    item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
}

} // namespace

KaFieldDefnEditDialog::KaFieldDefnEditDialog(const KaFeatureDefn& fields, const QString& layerName, int geometryKind,
                                             QWidget* parent, bool readOnly)
    : KaDialog(parent)
    , d(new KaFieldDefnEditDialogPrivate)
{
    d->readOnly = readOnly;
    d->geometryKind = geometryKind;
    d->initialDefn = fields;

    setObjectName(QStringLiteral("KaFieldDefnEditDialogClass"));
    setFixedSize(460, 300);
    QWidget* central = centralWidget();
    auto* layout = new QVBoxLayout(central);
    d->table = new QTableWidget(central);
    d->table->setObjectName(QStringLiteral("tableWidget"));
    layout->addWidget(d->table);
    auto* row = new QHBoxLayout;
    d->addButton = new QToolButton(central);
    d->addButton->setObjectName(QStringLiteral("toolButton_Add"));
    d->addButton->setText(tr("Add"));
    d->addButton->setMinimumSize(75, 23);
    d->deleteButton = new QPushButton(tr("Delete"), central);
    d->deleteButton->setObjectName(QStringLiteral("pushButton_Delete"));
    d->okButton = new QPushButton(tr("Ok"), central);
    d->okButton->setObjectName(QStringLiteral("pushButton_Ok"));
    d->okButton->setDefault(true);
    d->cancelButton = new QPushButton(tr("Cancle"), central);
    d->cancelButton->setObjectName(QStringLiteral("pushButton_Cancle"));
    row->addWidget(d->addButton);
    row->addWidget(d->deleteButton);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(d->okButton);
    row->addWidget(d->cancelButton);
    layout->addLayout(row);

    QLabel* titleLabel = titleBar() ? titleBar()->titleLabel() : nullptr;
    // The layer name is measured in the title bar's own font and cut at 240 pixels, since the
    // dialog has a fixed width of 460. Without a title label the dialog's font stands in.
    const QFontMetrics metrics(titleLabel ? titleLabel->font() : font());
    setWindowTitle(tr("[%1] Fields").arg(metrics.elidedText(layerName, Qt::ElideRight, 240)));

    // Creates the header and delegate that the rows and the connections below need. The rows are
    // filled before itemChanged is connected.
    prepareTable();
    for (const KaFieldDefn& field : fields.fields())
        addExistingRow(field);

    // The range check comes before the cast to the enum and relies on the point, line and polygon
    // kinds being consecutive. Another kind, such as -1, leaves systemFields and the menu empty.
    if (geometryKind >= KaMapCore::E_KA_LAYERS_POINT && geometryKind <= KaMapCore::E_KA_LAYERS_POLYGON)
        d->systemFields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_TYPE(geometryKind));
    else if (geometryKind == KaMapCore::E_KA_LAYERS_MIXED)
        d->systemFields = KaCoreModule::systemFeatureDefn();
    auto* menu = new QMenu(d->addButton);
    for (const QString& name : d->systemFields.names())
        menu->addAction(name);
    d->addButton->setMenu(menu);
    // Splits the button: its main part adds a new text field, and its arrow opens the menu of
    // system fields.
    d->addButton->setPopupMode(QToolButton::MenuButtonPopup);

    d->addButton->setEnabled(!readOnly);
    // No row is checked yet. updateCheckState and the header's handler enable it later, unless the
    // dialog is read-only.
    d->deleteButton->setEnabled(false);

    connect(d->addButton, &QToolButton::clicked, this, &KaFieldDefnEditDialog::addNewField);
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { addSystemField(action->text()); });
    connect(d->deleteButton, &QPushButton::clicked, this, &KaFieldDefnEditDialog::deleteCheckedFields);
    connect(d->okButton, &QPushButton::clicked, this, &KaFieldDefnEditDialog::validate);
    connect(d->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(d->table, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { onItemChanged(item->row(), item->column()); });
    // setAllChecked blocks the table's signals, so updateCheckState does not run and the button
    // has to be updated here.
    connect(d->header, &KaCheckBoxHeaderView::sigCheckStateChanged, this, [this](Qt::CheckState state) {
        setAllChecked(state);
        d->deleteButton->setEnabled(state != Qt::Unchecked && !d->readOnly && d->table->rowCount() > 0);
    });
    connect(d->table, &QTableWidget::cellEntered, this, [this](int row, int) {
        d->delegate->setHoveredRow(row);
        d->table->viewport()->update();
    });
}

KaFieldDefnEditDialog::~KaFieldDefnEditDialog() = default;

void KaFieldDefnEditDialog::prepareTable()
{
    QTableWidget* table = d->table;
    d->header = new KaCheckBoxHeaderView(Qt::Horizontal, table);
    table->setHorizontalHeader(d->header);
    d->delegate = new KaFieldTableDelegate(table);
    table->setItemDelegate(d->delegate);
    // The columns must exist before their labels, resize modes and widths are set, and the header
    // must already be in place, because those settings belong to the header.
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({QString(), tr("Id"), tr("Name"), tr("Type")});
    // Without mouse tracking, cellEntered would come only while a mouse button is held, and the
    // row highlight would not follow the pointer.
    table->setMouseTracking(true);
    // All triggers are on, so the item flags alone decide whether a cell can be edited.
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    d->header->setSectionResizeMode(CheckColumn, QHeaderView::Fixed);
    d->header->setSectionResizeMode(IdColumn, QHeaderView::Fixed);
    d->header->setSectionResizeMode(NameColumn, QHeaderView::Fixed);
    // The fixed columns take 36 + 58 + 180 = 274 pixels; the type column gets the rest.
    d->header->setSectionResizeMode(TypeColumn, QHeaderView::Stretch);
    table->setColumnWidth(CheckColumn, 36);
    table->setColumnWidth(IdColumn, 58);
    table->setColumnWidth(NameColumn, 180);
}

// Set before the dialog is shown. While the name is empty, deleteCheckedFields skips the check for
// this role.
void KaFieldDefnEditDialog::setNameField(const QString& name)
{
    d->fieldRoles[NameFieldRole] = name;
}

void KaFieldDefnEditDialog::setLabelField(const QString& name)
{
    d->fieldRoles[LabelFieldRole] = name;
}

QStringList KaFieldDefnEditDialog::removedFieldNames() const
{
    return d->removedNames;
}

QList<KaFieldDefn> KaFieldDefnEditDialog::addedFieldDefns() const
{
    return d->addedFields;
}

KaFeatureDefn KaFieldDefnEditDialog::featureDefn() const
{
    if (d->removedNames.isEmpty() && d->addedFields.isEmpty())
        return d->initialDefn;
    KaFeatureDefn defn = d->initialDefn;
    // Removals go first so that a deleted name can be used again: with "a" deleted and a new "a"
    // added, the other order would take out the new field too.
    for (const QString& name : qAsConst(d->removedNames))
        defn.removeFieldDefn(name);
    for (const KaFieldDefn& field : qAsConst(d->addedFields))
        defn.addFieldDefn(field);
    return defn;
}

QTableWidget* KaFieldDefnEditDialog::tableWidget() const
{
    return d->table;
}
QToolButton* KaFieldDefnEditDialog::addButton() const
{
    return d->addButton;
}
QPushButton* KaFieldDefnEditDialog::deleteButton() const
{
    return d->deleteButton;
}
QPushButton* KaFieldDefnEditDialog::okButton() const
{
    return d->okButton;
}
QPushButton* KaFieldDefnEditDialog::cancelButton() const
{
    return d->cancelButton;
}

int KaFieldDefnEditDialog::addedIndexOfRow(int row) const
{
    // The rows before the added ones number initialDefn.count() less the removed names. With 5
    // initial fields and 1 removed they are rows 0 to 3, so row 4 gives 4 + 1 - 5 = 0, the first
    // added field, and row 3 gives -1.
    const int index = row + d->removedNames.size() - d->initialDefn.count();
    return index >= 0 && index < d->addedFields.size() ? index : -1;
}

// Each write here can emit itemChanged, so signals must be blocked by the caller. It changes the
// cell alone; the caller updates addedFields.
void KaFieldDefnEditDialog::setTypeCell(int row, int type, bool editable)
{
    QTableWidgetItem* item = d->table->item(row, TypeColumn);
    item->setText(typeText(type));
    item->setData(Qt::UserRole, type);
    setEditable(item, editable);
}

// Appends a locked row without recording an addition, which is why addFieldRow can build on it.
// Adding at the end keeps the order addedIndexOfRow needs.
void KaFieldDefnEditDialog::addExistingRow(const KaFieldDefn& field)
{
    const QSignalBlocker blocker(d->table);
    const int row = d->table->rowCount();
    d->table->insertRow(row);
    auto* check = new QTableWidgetItem;
    check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    check->setCheckState(Qt::Unchecked);
    d->table->setItem(row, CheckColumn, check);
    auto* id = centredItem(QString::number(row + 1));
    setEditable(id, false);
    d->table->setItem(row, IdColumn, id);
    auto* name = centredItem(field.name());
    // Holds the last accepted name. onItemChanged compares an edit with it and puts it back when
    // the edit is refused.
    name->setData(Qt::UserRole, field.name());
    setEditable(name, false);
    d->table->setItem(row, NameColumn, name);
    auto* type = centredItem(typeText(field.type()));
    type->setData(Qt::UserRole, int(field.type()));
    setEditable(type, false);
    d->table->setItem(row, TypeColumn, type);
}

// The row and the addedFields entry are both appended, so the last table row matches the last list
// entry.
void KaFieldDefnEditDialog::addFieldRow(const KaFieldDefn& field)
{
    addExistingRow(field);
    d->addedFields.append(field);
    const int row = d->table->rowCount() - 1;
    const bool added = field.origin() == KaFieldOriginEdit;
    {
        const QSignalBlocker blocker(d->table);
        setEditable(d->table->item(row, NameColumn), added);
        // A system field's type stays locked while it has its system name; onItemChanged unlocks
        // it after a rename.
        setEditable(d->table->item(row, TypeColumn), added && !d->systemFields.contains(field.name()));
    }
    d->table->selectRow(row);
    // With the edit triggers set in prepareTable, making an editable name cell current also opens
    // its editor, so the user can type the name at once.
    d->table->setCurrentCell(row, NameColumn);
}

QString KaFieldDefnEditDialog::newFieldName(const std::function<bool(const QString&)>& taken)
{
    QString name = tr("New Field");
    // Counts up until taken returns false: with "New Field" and "New Field 1" in use, the result
    // is "New Field 2". The function passed in must let some name through, or the loop does not
    // end.
    for (int n = 1; taken(name); ++n)
        name = tr("New Field %1").arg(n);
    return name;
}

void KaFieldDefnEditDialog::addNewField()
{
    // findItems looks at the cells now in the table, so a name freed by a rename or a deletion can
    // be offered again.
    KaFieldDefn field(
        newFieldName([this](const QString& text) { return !d->table->findItems(text, Qt::MatchExactly).isEmpty(); }),
        KaFieldString);
    field.setOrigin(KaFieldOriginEdit);
    addFieldRow(field);
}

void KaFieldDefnEditDialog::addSystemField(const QString& name)
{
    if (!d->systemFields.contains(name))
        return;
    // An initial field that was deleted in this dialog no longer blocks its name, but one already
    // added does.
    bool inUse = d->initialDefn.contains(name) && !d->removedNames.contains(name);
    for (const KaFieldDefn& field : qAsConst(d->addedFields))
        inUse = inUse || field.name() == name;
    if (inUse) {
        KaMessageBox::information(this, tr("操作无法完成，已存在 %1 属性字段").arg(name), KaMessageBox::Ok);
        return;
    }
    KaFieldDefn field = d->systemFields.at(name);
    // The copy keeps the system field's type; the changed origin makes addFieldRow treat it as an
    // added field and open its name for editing.
    field.setOrigin(KaFieldOriginEdit);
    addFieldRow(field);
}

// Runs after a change to a cell, except where the code blocks the table's signals. Edits to the
// number column need no action.
void KaFieldDefnEditDialog::onItemChanged(int row, int column)
{
    QTableWidgetItem* item = d->table->item(row, column);
    if (!item)
        return;
    if (column == CheckColumn) {
        updateCheckState();
        return;
    }
    if (column == NameColumn) {
        const QString text = item->text();
        const QString stored = item->data(Qt::UserRole).toString();
        // A change that leaves the name as stored, such as one to flags or alignment, ends here.
        if (text == stored)
            return;
        // The writes below would otherwise emit itemChanged again and re-enter this method.
        const QSignalBlocker blocker(d->table);
        if (featureDefn().contains(text)) {
            // A name already in use is silently put back.
            item->setText(stored);
            return;
        }
        const int added = addedIndexOfRow(row);
        // Initial fields cannot be renamed. Their cells are locked, and a change that still
        // arrives is undone.
        if (added < 0) {
            item->setText(stored);
            return;
        }
        // An empty name can be stored here; validate stops it when the user presses Ok.
        KaFieldDefn& field = d->addedFields[added];
        field.setName(text);
        item->setData(Qt::UserRole, text);
        // Typing a system field's name takes over its type and locks the cell. The type is written
        // to the list directly, because blocked signals keep the type branch below from running.
        if (d->systemFields.contains(text)) {
            field.setType(d->systemFields.at(text).type());
            setTypeCell(row, field.type(), false);
        } else {
            // After a rename away from a system name the type keeps its value but can be chosen
            // again.
            setEditable(d->table->item(row, TypeColumn), true);
        }
        return;
    }
    if (column == TypeColumn) {
        const int added = addedIndexOfRow(row);
        // The type is read from Qt::UserRole, since the shown text does not tell the two integer
        // types apart.
        if (added >= 0)
            d->addedFields[added].setType(KaFieldType(item->data(Qt::UserRole).toInt()));
    }
}

void KaFieldDefnEditDialog::updateCheckState()
{
    int checked = 0;
    for (int row = 0; row < d->table->rowCount(); ++row) {
        if (d->table->item(row, CheckColumn)->checkState() == Qt::Checked)
            ++checked;
    }
    d->deleteButton->setEnabled(checked > 0 && !d->readOnly);
    // Zero is tested first, so an empty table counts as unchecked although 0 also equals its row
    // count. With 5 rows, 2 checked give the partial state and 5 the full one.
    const Qt::CheckState state = checked == 0                      ? Qt::Unchecked
                                 : checked == d->table->rowCount() ? Qt::Checked
                                                                   : Qt::PartiallyChecked;
    d->header->setCheckState(state);
    d->header->viewport()->update();
}

void KaFieldDefnEditDialog::setAllChecked(Qt::CheckState state)
{
    // Without the block, the first of several rows would run updateCheckState and set the header
    // to partially checked in the middle of the loop.
    const QSignalBlocker blocker(d->table);
    for (int row = 0; row < d->table->rowCount(); ++row)
        d->table->item(row, CheckColumn)->setCheckState(state);
    d->table->viewport()->update();
}

// Every question is asked before anything changes, so a refusal leaves table and lists as they
// were. The lists are updated before the rows go, because the row numbers collected here refer to
// the full table.
void KaFieldDefnEditDialog::deleteCheckedFields()
{
    QList<QPair<int, QString>> checked;
    for (int row = 0; row < d->table->rowCount(); ++row) {
        if (d->table->item(row, CheckColumn)->checkState() == Qt::Checked)
            checked.append({row, d->table->item(row, NameColumn)->text()});
    }
    if (checked.isEmpty()) {
        d->deleteButton->setEnabled(false);
        return;
    }
    auto isChecked = [&checked](const QString& name) {
        for (const auto& entry : checked) {
            if (entry.second == name)
                return true;
        }
        return false;
    };
    const QString nameField = d->fieldRoles.value(NameFieldRole);
    // The field that supplies feature names cannot be deleted at all; the label field below can,
    // once the user confirms.
    if (!nameField.isEmpty() && isChecked(nameField)) {
        KaMessageBox::information(this, tr("操作无法完成，因为\"%1\"字段已用于要素名称显示").arg(nameField),
                                  KaMessageBox::Ok);
        return;
    }
    const QString labelField = d->fieldRoles.value(LabelFieldRole);
    if (!labelField.isEmpty() && isChecked(labelField)) {
        const QString text = tr("字段\"%1\"已用于地图标注显示，确定要删除吗？").arg(labelField);
        if (KaMessageBox::question(this, text, KaMessageBox::Yes | KaMessageBox::No) != 1)
            return;
    }
    bool losesData = false;
    for (const auto& entry : qAsConst(checked)) {
        const int index = d->initialDefn.indexOf(entry.second);
        // The row test is needed besides the name: an added field may reuse the name of a deleted
        // initial field, and deleting it loses no stored data. Initial fields that do not come
        // from the provider raise no question either.
        const bool existing = entry.first < d->initialDefn.count() - d->removedNames.size();
        if (existing && index >= 0 && d->initialDefn.at(index).origin() == KaFieldOriginProvider
            && !d->removedNames.contains(entry.second))
            losesData = true;
    }
    if (losesData) {
        const QString text =
            checked.size() == 1
                ? tr("删除\"%1\"字段，将导致该字段的数据丢失，确认要删除吗？").arg(checked.first().second)
                : tr("删除字段将导致数据丢失，确认要删除这 %1 项吗？").arg(checked.size());
        if (KaMessageBox::question(this, text, KaMessageBox::Yes | KaMessageBox::No) != 1)
            return;
    }

    // Highest row first: added rows sit above existing ones, so each added row's index
    // is computed before any removal of this batch changes the count.
    for (int i = checked.size() - 1; i >= 0; --i) {
        const int row = checked.at(i).first;
        // With 3 initial and 2 added fields and rows 1 and 4 checked, row 4 gives index 1 and is
        // dropped, then row 1 goes to removedNames. In the other order row 4 would give 4 + 1 - 3
        // = 2, outside the list, and be taken for an initial field.
        const int added = addedIndexOfRow(row);
        if (added >= 0) {
            d->addedFields.removeAt(added);
        } else if (!d->removedNames.contains(checked.at(i).second)) {
            d->removedNames.append(checked.at(i).second);
        }
    }
    {
        const QSignalBlocker blocker(d->table);
        // Again from the highest row, as each removal shifts the rows below it up.
        for (int i = checked.size() - 1; i >= 0; --i)
            d->table->removeRow(checked.at(i).first);
        // The numbers shown are row positions plus one, so they are written again to close the
        // gaps.
        for (int row = 0; row < d->table->rowCount(); ++row)
            d->table->item(row, IdColumn)->setText(QString::number(row + 1));
    }
    // The checked rows are gone, so this clears the header's check mark and disables Delete.
    updateCheckState();
}

void KaFieldDefnEditDialog::validate()
{
    // Checking for empty names is enough here, since onItemChanged has already put back names that
    // were in use.
    for (const KaFieldDefn& field : qAsConst(d->addedFields)) {
        if (field.name().isEmpty()) {
            KaMessageBox::information(this, tr("操作无法完成，属性字段名不能为空"), KaMessageBox::Ok);
            return;
        }
    }
    accept();
}

// Single and multi types share a kind. The result goes to the constructor, where -1 means an empty
// Add menu; the user can still add fields of their own.
int KaFieldDefnEditDialog::geometryKindOf(KaWkbTypes::Type type)
{
    // Plain and Z types only: M, 2.5D and curved layers are offered no system fields.
    switch (type) {
    case KaWkbTypes::Point:
    case KaWkbTypes::MultiPoint:
    case KaWkbTypes::PointZ:
    case KaWkbTypes::MultiPointZ:
        return KaMapCore::E_KA_LAYERS_POINT;
    case KaWkbTypes::LineString:
    case KaWkbTypes::MultiLineString:
    case KaWkbTypes::LineStringZ:
    case KaWkbTypes::MultiLineStringZ:
        return KaMapCore::E_KA_LAYERS_LINE;
    case KaWkbTypes::Polygon:
    case KaWkbTypes::MultiPolygon:
    case KaWkbTypes::PolygonZ:
    case KaWkbTypes::MultiPolygonZ:
        return KaMapCore::E_KA_LAYERS_POLYGON;
    case KaWkbTypes::GeometryCollection:
        return KaMapCore::E_KA_LAYERS_MIXED;
    default:
        return -1;
    }
}

// The layer is first changed through the undo command at the end; cancelling the dialog, or
// accepting it without changes, leaves the layer and the undo stack alone.
void openFieldDefnEditDialog(KaVectorLayer* layer, QWidget* parent)
{
    if (!layer)
        return;
    auto* multi = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider());
    // A mixed layer shows its attribute definition instead of the provider's full one. A layer
    // without a provider opens with an empty table.
    const KaFeatureDefn fields = multi                   ? multi->attributeDefn()
                                 : layer->dataProvider() ? layer->dataProvider()->featureDefn()
                                                         : KaFeatureDefn();
    KaFieldDefnEditDialog dialog(fields, layer->name(), KaFieldDefnEditDialog::geometryKindOf(layer->wkbType()), parent,
                                 !layer->isSupportsEditing());
    // The roles protect fields in use: a mixed layer names its own name and label fields, while
    // another layer has at most a label field, taken from its labeling settings.
    if (multi) {
        dialog.setNameField(multi->featureNameField());
        dialog.setLabelField(multi->labelNameField());
    } else if (layer->labeling()) {
        dialog.setLabelField(layer->labeling()->settings(QString()).fieldNameOrExpr());
    }
    // The layer may go while the dialog waits (its layer list read anew).
    const QPointer<KaVectorLayer> held(layer);
    // held is tested before layer is used again, as it becomes null when the layer is destroyed.
    // Editing support is asked for once more because it may have changed while the dialog was
    // open.
    if (dialog.exec() != QDialog::Accepted || !held || !layer->isSupportsEditing())
        return;
    const QStringList removed = dialog.removedFieldNames();
    const QList<KaFieldDefn> added = dialog.addedFieldDefns();
    if (removed.isEmpty() && added.isEmpty())
        return;
    // push runs the command's redo at once, which applies the change, and the stack takes
    // ownership of the command.
    KaCoreModule::undoStackInstance()->push(new KaFeatureDefnChangedCommand(layer, removed, added, nullptr));
}
