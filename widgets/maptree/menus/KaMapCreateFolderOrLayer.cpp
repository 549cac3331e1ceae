/*
 * Collects a name, and for a layer also a kind and fields, into one private struct that the
 * getters read afterwards. The constructor builds the whole form, then strips it down for folders
 * or wires it up for layers. A change of kind goes through SlotCurrentLayerTypeChange, which drops
 * the fields chosen for the old kind and renames the proposal, while OK stores the name only after
 * checkName passes. The last accepted kind sits in a variable shared by all these dialogs, so the
 * next layer dialog opens on it.
 */
#include "KaMapCreateFolderOrLayer.h"

#include "KaComboBoxItemDelegate.h"
#include "KaCoreModule.h"
#include "KaFieldDefnEditDialog.h"
#include "KaMessageBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace
{
// The layer-type choice of the last accepted layer dialog, for the life of the process.
int lastLayerTypeIndex = 0;

// Combo box index to layer kind: mixed, point, line, polygon.
const KaMapCore::E_KA_LAYERS_TYPE kLayerKindOfIndex[] = {KaMapCore::E_KA_LAYERS_MIXED, KaMapCore::E_KA_LAYERS_POINT,
                                                         KaMapCore::E_KA_LAYERS_LINE, KaMapCore::E_KA_LAYERS_POLYGON};
// Must equal the array's length, as it bounds the lookups; a new kind also needs a combo box entry
// and a default name at the same position.
const int kLayerKindCount = 4;
} // namespace

struct KaMapCreateFolderOrLayerPrivate
{
    // Once set it stays set, even if the user types the proposed name back.
    bool nameEdited = false;
    // The last kind that took effect, to which a declined switch returns.
    int previousTypeIndex = -1;
    int layerType = -1;
    int createType = 0;
    QString name;
    KaFeatureDefn featureDefn{QString()};

    // The widgets belong to their Qt parent; these pointers only borrow them.
    QLabel* label = nullptr;
    QLineEdit* lineEditName = nullptr;
    QLabel* label2 = nullptr;
    QComboBox* comboBoxLayerType = nullptr;
    QPushButton* pushButtonAttribute = nullptr;
    QPushButton* pushButtonOk = nullptr;
    QPushButton* pushButtonCancel = nullptr;
};

KaMapCreateFolderOrLayer::KaMapCreateFolderOrLayer(E_KA_CREATE_TYPE type, QWidget* parent)
    : KaDialog(parent)
    , d(new KaMapCreateFolderOrLayerPrivate)
{
    d->createType = type;
    setupForm();
    connect(d->pushButtonOk, &QPushButton::clicked, this, &KaMapCreateFolderOrLayer::SlotPushButtonOkClicked);
    connect(d->pushButtonCancel, &QPushButton::clicked, this, &KaMapCreateFolderOrLayer::SlotPushButtonCancelClicked);

    // Folder dialogs leave the combo box empty, so its index is -1 and OK keeps layerType at -1.
    if (type != E_KA_CREATE_LAYER) {
        d->label->setText(QString());
        d->label->setPixmap(QPixmap(type == E_KA_CREATE_LAYER_FOLDER
                                        ? QStringLiteral(":/Resource/layer_folder_close.png")
                                        : QStringLiteral(":/Resource/feature_folder_close.png")));
        d->lineEditName->setText(tr("New Folder"));
        d->lineEditName->setFocus();
        d->comboBoxLayerType->hide();
        d->label2->hide();
        d->pushButtonAttribute->hide();
        return;
    }

    d->label->setText(tr("Layer Name:"));
    d->layerType = KaMapCore::E_KA_LAYERS_MIXED;
    d->previousTypeIndex = 0;
    // Set before textChanged is connected, otherwise this proposal would count as the user's edit.
    d->lineEditName->setText(tr("New Mixed Layer"));
    d->lineEditName->setFocus();
    // Filling an empty combo box selects entry 0 and signals it, so the slot is connected only
    // afterwards.
    d->comboBoxLayerType->addItems({tr("Mixed Layer"), tr("Point Layer"), tr("Line Layer"), tr("Polygon Layer")});
    d->comboBoxLayerType->setItemDelegate(new KaComboBoxItemDelegate(d->comboBoxLayerType));
    d->comboBoxLayerType->show();
    d->label2->show();
    connect(d->comboBoxLayerType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaMapCreateFolderOrLayer::SlotCurrentLayerTypeChange);
    connect(
        d->lineEditName, &QLineEdit::textChanged, this, [this]() { d->nameEdited = true; }, Qt::DirectConnection);
    connect(
        d->pushButtonAttribute, &QPushButton::clicked, this, [this]() { editFields(); }, Qt::DirectConnection);
    // Index 0 changes nothing and fires no signal, which is why the mixed defaults are set above.
    // A remembered 2 runs the slot, giving the line kind and "New Line Layer".
    d->comboBoxLayerType->setCurrentIndex(lastLayerTypeIndex);
}

KaMapCreateFolderOrLayer::~KaMapCreateFolderOrLayer() = default;

// Creates the widgets for every create type; the constructor relies on them right after this call.
void KaMapCreateFolderOrLayer::setupForm()
{
    QWidget* central = centralWidget();
    if (central->objectName().isEmpty())
        central->setObjectName(QStringLiteral("CCreateFolderOrLayer"));
    central->resize(317, 153);
    central->setWindowTitle(QStringLiteral("CCreateFolderOrLayer"));

    auto* verticalLayout = new QVBoxLayout(central);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(11, 11, 11, 11);

    auto* gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    d->label = new QLabel(tr("Enter Name:"), central);
    d->label->setObjectName(QStringLiteral("label"));
    gridLayout->addWidget(d->label, 0, 0);
    d->lineEditName = new QLineEdit(central);
    d->lineEditName->setObjectName(QStringLiteral("lineEdit_name"));
    gridLayout->addWidget(d->lineEditName, 0, 1, 1, 2);
    d->label2 = new QLabel(tr("Layer Type:"), central);
    d->label2->setObjectName(QStringLiteral("label_2"));
    gridLayout->addWidget(d->label2, 1, 0);
    d->comboBoxLayerType = new QComboBox(central);
    d->comboBoxLayerType->setObjectName(QStringLiteral("comboBox_layerType"));
    gridLayout->addWidget(d->comboBoxLayerType, 1, 1);
    d->pushButtonAttribute = new QPushButton(tr("Attribute"), central);
    d->pushButtonAttribute->setObjectName(QStringLiteral("pushButton_Attribute"));
    gridLayout->addWidget(d->pushButtonAttribute, 1, 2);
    gridLayout->setColumnStretch(1, 1);
    verticalLayout->addLayout(gridLayout);

    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    d->pushButtonOk = new QPushButton(tr("ok"), central);
    d->pushButtonOk->setObjectName(QStringLiteral("pushButton_ok"));
    // Return anywhere in the form accepts it, as in any dialog; without this the
    // first button after the name field (Attribute) would be the default.
    d->pushButtonOk->setDefault(true);
    horizontalLayout->addWidget(d->pushButtonOk);
    d->pushButtonCancel = new QPushButton(tr("cancel"), central);
    d->pushButtonCancel->setObjectName(QStringLiteral("pushButton_cancel"));
    horizontalLayout->addWidget(d->pushButtonCancel);
    verticalLayout->addLayout(horizontalLayout);

    resize(361, 178);
}

QString KaMapCreateFolderOrLayer::GetCreateName()
{
    return d->name;
}

// Follows the combo box at once, not just on OK, so a cancelled layer dialog still reports a kind.
int KaMapCreateFolderOrLayer::GetSelectLayer()
{
    return d->layerType;
}

KaFeatureDefn KaMapCreateFolderOrLayer::createLayerFeatureDefn() const
{
    return d->featureDefn;
}

bool KaMapCreateFolderOrLayer::checkName(const QString& name)
{
    QString message;
    // Only the test trims: "  a " passes, while 300 spaces are reported as empty, not as too long.
    if (name.trimmed().isEmpty())
        message = tr("The name cannot be empty.");
    else if (name.toUcs4().size() > kMaxNameLength)
        message = tr("The name cannot be longer than %1 characters.").arg(kMaxNameLength);
    if (message.isEmpty())
        return true;
    KaMessageBox::information(this, message, KaMessageBox::Ok);
    d->lineEditName->setFocus();
    d->lineEditName->selectAll();
    return false;
}

void KaMapCreateFolderOrLayer::SlotPushButtonOkClicked()
{
    // A blank name would make an item nobody can tell apart or find again.
    const QString name = d->lineEditName->text();
    if (!checkName(name))
        return;
    d->name = name;
    const int index = d->comboBoxLayerType->currentIndex();
    if (index >= 0 && index < kLayerKindCount)
        d->layerType = kLayerKindOfIndex[index];
    // A folder dialog's -1 must not replace the remembered index, or the next layer dialog would
    // open with no kind selected.
    if (!d->comboBoxLayerType->isHidden())
        lastLayerTypeIndex = index;
    accept();
    close();
}

// Leaves the remembered layer type alone, so a cancelled choice does not carry over to the next
// dialog.
void KaMapCreateFolderOrLayer::SlotPushButtonCancelClicked()
{
    reject();
}

void KaMapCreateFolderOrLayer::SlotCurrentLayerTypeChange(int index)
{
    if (index < 0 || index >= kLayerKindCount)
        return;
    // Asked before any state changes, and only if the field dialog was accepted earlier; otherwise
    // there is nothing to lose.
    if (!d->featureDefn.isEmpty()) {
        if (KaMessageBox::question(this, tr("切换图层类型，将丢失当前图层新添加的字段，确认要切换吗？"),
                                   KaMessageBox::StandardButtons(KaMessageBox::Yes | KaMessageBox::No))
            != 1) {
            // With signals on, moving the index back would run this slot again and repeat the
            // question.
            const bool blocked = d->comboBoxLayerType->blockSignals(true);
            d->comboBoxLayerType->setCurrentIndex(d->previousTypeIndex);
            d->comboBoxLayerType->blockSignals(blocked);
            return;
        }
        // Emptied so that editFields starts from the new kind's default fields.
        d->featureDefn.clear();
    }
    d->layerType = kLayerKindOfIndex[index];
    if (!d->nameEdited) {
        // Same order as kLayerKindOfIndex; QT_TR_NOOP only marks the texts, and tr() translates
        // them when used.
        static const char* const defaultNames[] = {QT_TR_NOOP("New Mixed Layer"), QT_TR_NOOP("New Point Layer"),
                                                   QT_TR_NOOP("New Line Layer"), QT_TR_NOOP("New Polygon Layer")};
        // Not the user's edit: the name keeps following the kind until the user types.
        const bool blocked = d->lineEditName->blockSignals(true);
        d->lineEditName->setText(tr(defaultNames[index]));
        d->lineEditName->blockSignals(blocked);
    }
    d->previousTypeIndex = index;
    // Selected so that typing replaces the whole name.
    d->lineEditName->selectAll();
    d->lineEditName->setFocus();
}

// Reopening continues from the fields accepted before; the first time it starts from the system
// defaults for the current kind. Those defaults are kept only if the dialog is accepted, so after
// a cancel switching the kind still asks nothing.
void KaMapCreateFolderOrLayer::editFields()
{
    KaFeatureDefn start = d->featureDefn;
    if (start.isEmpty())
        start = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_TYPE(d->layerType));
    KaFieldDefnEditDialog dialog(start, d->lineEditName->text(), d->layerType, this, false);
    dialog.setNameField(KaCoreModule::defaultFeatureNameField());
    if (dialog.exec() == 1)
        d->featureDefn = dialog.featureDefn();
}
