/*
 * Shows a layer's general properties and turns the user's edits into undo commands. The
 * constructor builds the rows, sets them to all levels and connects the controls last; setLayer()
 * then fills in the layer's values with signals blocked, so that filling does not count as an
 * edit. The first edit sets the modified flag and emits sigPropertiesChange(true); further ones
 * stay silent until applyProperties() clears the flag. The two level boxes limit each other: a
 * choice in one refills the other, so the lowest level cannot pass the highest.
 */
#include "KaLayerPropertiesWidget.h"

#include "KaComboBoxItemDelegate.h"
#include "KaCoreModule.h"
#include "KaFieldDefnEditDialog.h"
#include "KaLayerPropertiesUndoCommand.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaPointXY.h"
#include "KaVectorLayer.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace
{
// Both ends are included, so a full box lists 23 levels, 0 to 22.
constexpr int kFirstLevel = 0;
constexpr int kLastLevel = 22;

QString scaleText(int level)
{
    // The cast gives a plain whole number, with no fraction or exponent in the label.
    return QStringLiteral("(1:%1)").arg(qint64(KaCoreModule::Instance()->convertKaMapScale(level)));
}

// The locale's long date and a 24-hour time: the locale's long time may be
// a 12-hour one, and its zone name makes the line too long for the dialog.
QString createdText(const QDateTime& time)
{
    return QLocale::system().toString(time.date(), QLocale::LongFormat) + QLatin1Char(' ')
           + time.time().toString(QStringLiteral("HH:mm:ss"));
}

// A corner as its coordinates with six decimals, a space after the comma as
// in written text (the point's own text has none).
QString cornerText(const KaPointXY& corner)
{
    // For example x = 12.5 and y = -3 give "12.500000, -3.000000".
    return QStringLiteral("%1, %2").arg(corner.x(), 0, 'f', 6).arg(corner.y(), 0, 'f', 6);
}

QLabel* caption(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}
} // namespace

struct KaLayerPropertiesWidgetPrivate
{
    // Set by the first edit and cleared by applyProperties(); while it is set, propertiesChange()
    // emits nothing.
    bool modified = false;
    // Not owned, and not reset when the layer is deleted: the dialog checks its own guarded
    // pointer before it calls applyProperties().
    KaVectorLayer* layer = nullptr;
    QLineEdit* name = nullptr;
    QPushButton* fields = nullptr;
    QLabel* nameFieldLabel = nullptr;
    QComboBox* nameField = nullptr;
    QLabel* minBound = nullptr;
    QLabel* maxBound = nullptr;
    QRadioButton* always = nullptr;
    QRadioButton* between = nullptr;
    QComboBox* minLevel = nullptr;
    QComboBox* maxLevel = nullptr;
    QLabel* minScale = nullptr;
    QLabel* maxScale = nullptr;
    QLabel* contains = nullptr;
    QLabel* created = nullptr;

    // Lists the levels first to last and selects current, which must lie in that range because its
    // index is current - first. A box from 5 to 22 with level 12 selects index 7. The level is
    // kept as item data, since an index equals its level only in a box that starts at 0. Clearing
    // and filling emit index changes, so callers block the box's signals once it is connected.
    void fillLevels(QComboBox* box, int first, int last, int current)
    {
        box->clear();
        for (int level = first; level <= last; ++level)
            box->addItem(KaLayerPropertiesWidget::tr("%1 Level").arg(level), level);
        box->setCurrentIndex(current - first);
    }
    // Null without a layer or for another kind of provider; callers then fall back to what a plain
    // provider offers.
    KaMultiGeometryDataProvider* multi() const
    {
        return layer ? dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider()) : nullptr;
    }
};

KaLayerPropertiesWidget::KaLayerPropertiesWidget(QWidget* parent)
    : QWidget(parent)
    , d(new KaLayerPropertiesWidgetPrivate)
{
    setObjectName(QStringLiteral("KaLayerPropertiesWidgetClass"));
    auto* grid = new QGridLayout(this);
    buildNameRows(grid);
    buildBoundRows(grid);
    buildLevelRows(grid);
    buildFactRows(grid);
    // Needs the rows built above, and comes before connectControls() so that the starting values
    // do not set the modified flag.
    showAllLevels();
    connectControls();
}

void KaLayerPropertiesWidget::buildNameRows(QGridLayout* grid)
{
    d->name = new QLineEdit(this);
    d->name->setObjectName(QStringLiteral("lineEdit_Name"));
    d->fields = new QPushButton(tr("Fields"), this);
    d->fields->setObjectName(QStringLiteral("pushButton_Attribute"));
    grid->addWidget(caption(tr("Name:"), this, "label"), 0, 0);
    grid->addWidget(d->name, 0, 1);
    grid->addWidget(d->fields, 0, 2);
    d->nameFieldLabel = caption(tr("Name Field:"), this, "label_2");
    d->nameField = new QComboBox(this);
    d->nameField->setObjectName(QStringLiteral("comboBox_NameField"));
    grid->addWidget(d->nameFieldLabel, 1, 0);
    grid->addWidget(d->nameField, 1, 1);
}

void KaLayerPropertiesWidget::buildBoundRows(QGridLayout* grid)
{
    d->minBound = new QLabel(this);
    d->minBound->setObjectName(QStringLiteral("label_MinBound"));
    // Selectable, so that the user can copy the coordinates.
    d->minBound->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d->maxBound = new QLabel(this);
    d->maxBound->setObjectName(QStringLiteral("label_MaxBound"));
    d->maxBound->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption(tr("Min Bound:"), this, "label_4"), 2, 0);
    grid->addWidget(d->minBound, 2, 1, 1, 2);
    grid->addWidget(caption(tr("Max Bound:"), this, "label_5"), 3, 0);
    grid->addWidget(d->maxBound, 3, 1, 1, 2);
}

void KaLayerPropertiesWidget::buildLevelRows(QGridLayout* grid)
{
    // Radio buttons with the same parent exclude each other, so checking one clears the other
    // without a button group.
    d->always = new QRadioButton(tr("Show layer at all levels"), this);
    d->always->setObjectName(QStringLiteral("radioButton_AlwasDisplay"));
    d->between = new QRadioButton(tr("Show layer between these levels only"), this);
    d->between->setObjectName(QStringLiteral("radioButton_DisplayLevel"));
    grid->addWidget(caption(tr("Visible Level:"), this, "label_6"), 4, 0);
    // The rows below the name take the Fields button's column too: in the
    // dialog's fixed width the field column alone cuts their texts.
    grid->addWidget(d->always, 4, 1, 1, 2);
    grid->addWidget(d->between, 5, 1, 1, 2);
    auto* levels = new QGridLayout;
    levels->setObjectName(QStringLiteral("gridLayout_3"));
    // The left margin indents the two level rows below the radio button they belong to.
    levels->setContentsMargins(20, 0, 0, 0);
    d->minLevel = new QComboBox(this);
    d->minLevel->setObjectName(QStringLiteral("comboBox_MinLevel"));
    d->maxLevel = new QComboBox(this);
    d->maxLevel->setObjectName(QStringLiteral("comboBox_MaxLevel"));
    d->minScale = new QLabel(this);
    d->minScale->setObjectName(QStringLiteral("label_MinLevelScale"));
    d->maxScale = new QLabel(this);
    d->maxScale->setObjectName(QStringLiteral("label_MaxLevelScale"));
    levels->addWidget(caption(tr("Min Level:"), this, "label_9"), 0, 0);
    levels->addWidget(d->minLevel, 0, 1);
    levels->addWidget(d->minScale, 0, 2);
    levels->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding), 0, 3);
    levels->addWidget(caption(tr("Max Level:"), this, "label_11"), 1, 0);
    levels->addWidget(d->maxLevel, 1, 1);
    levels->addWidget(d->maxScale, 1, 2);
    grid->addLayout(levels, 6, 1, 1, 2);
}

void KaLayerPropertiesWidget::buildFactRows(QGridLayout* grid)
{
    d->contains = new QLabel(this);
    d->contains->setObjectName(QStringLiteral("label_Contain"));
    d->created = new QLabel(this);
    d->created->setObjectName(QStringLiteral("label_CreateTime"));
    grid->addWidget(caption(tr("Contains:"), this, "label_7"), 8, 0);
    grid->addWidget(d->contains, 8, 1, 1, 2);
    grid->addWidget(caption(tr("Created:"), this, "label_8"), 9, 0);
    grid->addWidget(d->created, 9, 1, 1, 2);
    // The last row takes the spare height, which keeps the rows above together at the top.
    grid->addItem(new QSpacerItem(10, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 10, 0);
}

void KaLayerPropertiesWidget::showAllLevels()
{
    d->always->setChecked(true);
    d->fillLevels(d->minLevel, kFirstLevel, kLastLevel, kFirstLevel);
    d->fillLevels(d->maxLevel, kFirstLevel, kLastLevel, kLastLevel);
    d->minScale->setText(scaleText(kFirstLevel));
    d->maxScale->setText(scaleText(kLastLevel));
    // The casts give the list one element type; a braced list of different pointer types cannot be
    // deduced in a range for.
    for (QWidget* w : {static_cast<QWidget*>(d->minLevel), static_cast<QWidget*>(d->maxLevel),
                       static_cast<QWidget*>(d->minScale), static_cast<QWidget*>(d->maxScale)})
        w->setEnabled(false);
}

void KaLayerPropertiesWidget::connectControls()
{
    connect(d->name, &QLineEdit::textChanged, this, &KaLayerPropertiesWidget::propertiesChange);
    connect(d->nameField, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaLayerPropertiesWidget::propertiesChange);
    // Listening to one of the two radio buttons is enough: its toggled signal comes both when it
    // is checked and when the other one clears it.
    connect(d->between, &QRadioButton::toggled, this, [this](bool on) {
        d->minLevel->setEnabled(on);
        d->maxLevel->setEnabled(on);
        propertiesChange();
    });
    connect(d->minLevel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaLayerPropertiesWidget::onMinLevelChanged);
    connect(d->maxLevel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KaLayerPropertiesWidget::onMaxLevelChanged);
    connect(d->fields, &QPushButton::clicked, this, &KaLayerPropertiesWidget::openFields);
}

KaLayerPropertiesWidget::~KaLayerPropertiesWidget() = default;

void KaLayerPropertiesWidget::propertiesChange()
{
    if (d->modified)
        return;
    d->modified = true;
    emit sigPropertiesChange(true);
}

// Refills the highest-level box so that it starts at the new lowest level and keeps its choice
// where possible. With 12 chosen there and a new lowest level of 5, it lists 5 to 22 and stays at
// 12. qMax covers a lowest level above the old choice, which can happen while the lowest-level box
// still lists all levels.
void KaLayerPropertiesWidget::onMinLevelChanged()
{
    const int level = d->minLevel->currentData().toInt();
    d->minScale->setText(scaleText(level));
    const int previous = d->maxLevel->currentData().toInt();
    {
        // Without the blocker the refill would run onMaxLevelChanged(), which would in turn refill
        // the box the user has just changed.
        const QSignalBlocker blocker(d->maxLevel);
        d->fillLevels(d->maxLevel, level, kLastLevel, qMax(previous, level));
    }
    propertiesChange();
}

// The mirror of onMinLevelChanged(): the lowest-level box is cut to end at the new highest level.
// With 8 chosen there and a new highest level of 6, it lists 0 to 6 and qMin moves its choice to
// 6.
void KaLayerPropertiesWidget::onMaxLevelChanged()
{
    const int level = d->maxLevel->currentData().toInt();
    d->maxScale->setText(scaleText(level));
    const int previous = d->minLevel->currentData().toInt();
    {
        const QSignalBlocker blocker(d->minLevel);
        d->fillLevels(d->minLevel, kFirstLevel, level, qMin(previous, level));
    }
    propertiesChange();
}

// Fills the page from the layer; a null or invalid one leaves it as the constructor set it. The
// field names are added to what the box already holds, so this is meant for one call per widget,
// as the dialog does.
void KaLayerPropertiesWidget::setLayer(KaVectorLayer* layer)
{
    if (!layer || !layer->isValid())
        return;
    d->layer = layer;
    // multi() reads d->layer, so the pointer has to be stored first.
    KaMultiGeometryDataProvider* multi = d->multi();
    {
        const QSignalBlocker blocker(d->name);
        d->name->setText(layer->name());
    }
    const KaFeatureDefn fields = multi ? multi->attributeDefn() : layer->dataProvider()->featureDefn();
    const QString nameField = multi ? multi->featureNameField() : QString();
    const bool mixed = KaWkbTypes::isMixed(layer->wkbType());
    d->nameFieldLabel->setVisible(mixed);
    d->nameField->setVisible(mixed);
    {
        const QSignalBlocker blocker(d->nameField);
        d->nameField->addItems(fields.names());
        // A box that gets its first items selects index 0 by itself. Setting the index here
        // corrects that, and -1, for a name not among the fields, leaves nothing selected.
        d->nameField->setCurrentIndex(fields.names().indexOf(nameField));
        d->nameField->setItemDelegate(new KaComboBoxItemDelegate(d->nameField));
    }
    // A single point, or points on one meridian or parallel, have bounds
    // of no width or no height: still bounds to show.
    const KaRectangle extent = layer->extent();
    if (!extent.isNull()) {
        d->minBound->setText(cornerText(extent.bottomLeft()));
        d->maxBound->setText(cornerText(extent.topRight()));
    }
    if (layer->isVisibilityOfScaleRange()) {
        const QSignalBlocker blocker(d->between);
        d->between->setChecked(true);
        // The blocked toggled signal would have enabled the level boxes, so it is done by hand.
        d->minLevel->setEnabled(true);
        d->maxLevel->setEnabled(true);
    } else {
        d->always->setChecked(true);
    }
    KaCoreModule* core = KaCoreModule::Instance();
    // The names cross over: the layer's maxScale converts to the lowest level and its minScale to
    // the highest. applyProperties() reads them the same way round, and both places must agree.
    const int minLevel = core->convertKaMapLevel(layer->maxScale());
    const int maxLevel = core->convertKaMapLevel(layer->minScale());
    // The boxes already stand at 0 and 22, so only an end that differs is refilled. For levels 5
    // to 12 the first box lists 0 to 12 with 5 chosen, the second 5 to 22 with 12 chosen. The
    // scale texts are set here because the blocked signals do not update them.
    if (minLevel != kFirstLevel) {
        const QSignalBlocker blocker(d->minLevel);
        d->fillLevels(d->minLevel, kFirstLevel, maxLevel, minLevel);
        d->minScale->setText(scaleText(minLevel));
    }
    if (maxLevel != kLastLevel) {
        const QSignalBlocker blocker(d->maxLevel);
        d->fillLevels(d->maxLevel, minLevel, kLastLevel, maxLevel);
        d->maxScale->setText(scaleText(maxLevel));
    }
    QString contains = tr("%1 Features").arg(layer->featureCount());
    if (multi && multi->wkbType() == KaWkbTypes::GeometryCollection)
        contains += tr(", %1 Folders").arg(multi->folderCount());
    d->contains->setText(contains);
    const QDateTime created =
        multi ? multi->createTime() : QFileInfo(layer->dataProvider()->dataSourceUri()).birthTime();
    // A file system that records no birth time gives an invalid date, and the label then stays
    // empty.
    if (created.isValid())
        d->created->setText(createdText(created.toLocalTime()));
    // Only the name and the name field are locked; the level controls stay usable, as does the
    // Fields button.
    if (!layer->isSupportsEditing()) {
        d->name->setReadOnly(true);
        d->nameField->setEnabled(false);
    }
}

void KaLayerPropertiesWidget::openFields()
{
    // The fields dialog pushes its own undo entry when accepted, so its change is not part of
    // Apply here and Cancel does not take it back.
    openFieldDefnEditDialog(d->layer, this);
}

// Adds a command to macro for what differs from the layer and runs none of them: the caller pushes
// the macro. The layer therefore still has its old values throughout this method.
void KaLayerPropertiesWidget::applyProperties(QUndoCommand* macro)
{
    if (!d->modified)
        return;
    // Cleared before the values are compared, so that the next edit emits
    // sigPropertiesChange(true) again and switches Apply back on.
    d->modified = false;
    KaVectorLayer* layer = d->layer;
    if (!layer || !layer->isValid())
        return;
    // An empty or blank name would leave a layer nobody can find in the
    // tree: the old name stays.
    if (d->name->text() != layer->name() && !d->name->text().trimmed().isEmpty())
        new KaLayerNameChangeCommand(layer, d->name->text(), macro);
    if (KaMultiGeometryDataProvider* multi = d->multi()) {
        if (d->nameField->currentText() != multi->featureNameField())
            new KaFeatureNameFieldChangeCommand(multi, d->nameField->currentText(), macro);
    }
    KaCoreModule* core = KaCoreModule::Instance();
    // The state as the layer has it now, handed to the command together with the new one.
    KaVisibleScaleState before;
    before.alwaysVisible = !layer->isVisibilityOfScaleRange();
    before.maxLevel = core->convertKaMapLevel(layer->minScale());
    before.minLevel = core->convertKaMapLevel(layer->maxScale());
    if (d->always->isChecked()) {
        if (layer->isVisibilityOfScaleRange())
            new KaLayerVisibleScaleChangeCommand(layer, KaVisibleScaleState{true, -1, -1}, before, macro);
        // With all levels shown the boxes do not matter, so their values are not compared.
        return;
    }
    const int maxLevel = d->maxLevel->currentData().toInt();
    const int minLevel = d->minLevel->currentData().toInt();
    KaVisibleScaleState after;
    after.alwaysVisible = false;
    // An end that did not change is given as -1. Going from levels 3 to 15 to levels 5 to 15 gives
    // minLevel 5 and maxLevel -1.
    after.maxLevel = maxLevel != before.maxLevel ? maxLevel : -1;
    after.minLevel = minLevel != before.minLevel ? minLevel : -1;
    new KaLayerVisibleScaleChangeCommand(layer, after, before, macro);
}
