/*
 * Shows and changes the label switch and label field of one bound layer. A click or pick runs from
 * the control to a handler of the private object, which pushes an undo command. Changes of the
 * layer come back through its signals and are written into the controls with the controls' own
 * signals blocked, so showing a state pushes no command. A layer deleted while bound reads as
 * null, and hadLayer tells this case from a pannel with no layer bound.
 */
#include "KaLayerLabelPannel.h"
#include "KaLayerLabelPannel_p.h"

#include "KaAbsVectorLayerLabeling.h"
#include "KaComboBoxItemDelegate.h"
#include "KaCoreModule.h"
#include "KaLabelNameFieldChangeCommand.h"
#include "KaLabelSettings.h"
#include "KaLabelVisibleChangedCommand.h"
#include "KaLogObject.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaVectorLayer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QUndoStack>

namespace
{
// A multi-geometry provider keeps the field name itself, so it is asked before the layer's
// labeling. With neither, the name is empty and showLabelState() leaves no field selected.
QString labelField(KaVectorLayer* layer)
{
    if (auto* multi = qobject_cast<KaMultiGeometryDataProvider*>(layer->dataProvider()))
        return multi->labelNameField();
    if (const KaAbsVectorLayerLabeling* labeling = layer->labeling())
        return labeling->settings(QString()).fieldNameOrExpr();
    return QString();
}

// The attribute fields of a native layer; otherwise the fields of the
// provider's source (when binding) or of the layer's (after a deletion,
// which the layer's buffer already knows).
QStringList fieldNames(KaVectorLayer* layer, bool fromLayer)
{
    KaVectorDataProvider* provider = layer->dataProvider();
    if (auto* multi = qobject_cast<KaMultiGeometryDataProvider*>(provider))
        return multi->attributeDefn().names();
    // A layer without a provider falls back to its own definition; the cast above gives null for a
    // null provider.
    if (fromLayer || !provider)
        return layer->featureDefn().names();
    return provider->featureDefn().names();
}
}

KaLayerLabelPannelPrivate::KaLayerLabelPannelPrivate(KaLayerLabelPannel* pannel)
    : q(pannel)
{
}

KaVectorLayer* KaLayerLabelPannelPrivate::liveLayer(const char* operation) const
{
    // Silent when no layer is bound, as setLayer(nullptr) clears hadLayer; only a layer deleted
    // while bound is logged.
    if (!layer && hadLayer)
        KaLogWarn()
            << QStringLiteral("[KaLayerLabelPannel::%1]:layer removed: nothing done").arg(QLatin1String(operation));
    return layer.data();
}

void KaLayerLabelPannelPrivate::toggled(bool checked)
{
    // The row and the signal follow the box even without a layer; only the undo entry needs one.
    fieldRow->setEnabled(checked);
    emit q->sigLabelVisibleChanged(checked);
    if (KaVectorLayer* bound = liveLayer("toggled"))
        KaCoreModule::undoStackInstance()->push(new KaLabelVisibleChangedCommand(bound, checked));
}

void KaLayerLabelPannelPrivate::fieldPicked(const QString& text)
{
    if (text.isEmpty())
        return;
    KaVectorLayer* bound = liveLayer("fieldPicked");
    if (!bound)
        return;
    // The pick is compared with the field the layer uses now, so picking that field again makes no
    // undo entry.
    const QString old = labelField(bound);
    if (old == text)
        return;
    // push() runs the command's redo at once, so the state shown below is already the result of
    // the pick.
    KaCoreModule::undoStackInstance()->push(new KaLabelNameFieldChangeCommand(bound, text, old));
    // A field the file refused leaves the layer, and so the box, as they were.
    showLabelState();
}

void KaLayerLabelPannelPrivate::openProperties()
{
    KaVectorLayer* bound = liveLayer("openProperties");
    if (!bound) {
        KaLogWarn() << QStringLiteral("Unable to open the properties dialog: no layer selected.");
        return;
    }
    emit q->sigOpenLayerProperties(bound);
}

void KaLayerLabelPannelPrivate::slotFieldAdded(QString strLayerID, KaFieldDefnList addedFeatureDefn)
{
    if (!layer || strLayerID != layer->id())
        return;
    // Adding the first item to an empty box selects it; unblocked, that would reach fieldPicked()
    // and change the label field.
    const QSignalBlocker blocker(fieldBox);
    for (const KaFieldDefn& field : addedFeatureDefn)
        fieldBox->addItem(field.name());
}

void KaLayerLabelPannelPrivate::slotFieldDeleted(QString strLayerID, KaFieldIndexes deletedFields)
{
    Q_UNUSED(deletedFields);
    if (!layer || strLayerID != layer->id())
        return;
    const QStringList names = fieldNames(layer.data(), true);
    const QSignalBlocker blocker(fieldBox);
    // Kept by name and read before clear(), since indexes shift: with fields A, B, C and C shown,
    // deleting A moves C from index 2 to 1.
    const QString current = fieldBox->currentText();
    fieldBox->clear();
    fieldBox->addItems(names);
    fieldBox->setCurrentText(current);
}

void KaLayerLabelPannelPrivate::slotLabelingChanged()
{
    // The old state is read first because showLabelState() sets the box with its signals blocked,
    // so a change has to be announced here. After a click the box already agrees with the layer,
    // and toggled() has sent the signal.
    const bool was = visibleCheckBox->isChecked();
    showLabelState();
    if (visibleCheckBox->isChecked() != was)
        emit q->sigLabelVisibleChanged(!was);
}

void KaLayerLabelPannelPrivate::showLabelState()
{
    KaVectorLayer* bound = layer.data();
    if (!bound)
        return;
    const bool enabled = bound->labelsIsEnabled();
    {
        const QSignalBlocker blocker(fieldBox);
        // findText() gives -1 for a name not in the list, which clears the selection.
        fieldBox->setCurrentIndex(fieldBox->findText(labelField(bound)));
    }
    {
        const QSignalBlocker blocker(visibleCheckBox);
        visibleCheckBox->setChecked(enabled);
    }
    fieldRow->setEnabled(enabled);
}

KaLayerLabelPannel::KaLayerLabelPannel(QWidget* parent)
    : SARibbonPannel(parent)
    , d(new KaLayerLabelPannelPrivate(this))
{
    d->visibleCheckBox = new QCheckBox(tr("Visible Feature Label"), this);
    d->fieldLabel = new QLabel(tr("Filed"), this);
    d->fieldBox = new QComboBox(this);
    d->fieldBox->setItemDelegate(new KaComboBoxItemDelegate(d->fieldBox));
    // One box serves every layer: it takes the width of each layer's names, not
    // of the first layer shown, whose names may be shorter.
    d->fieldBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    d->fieldRow = new QWidget(this);
    auto* rowLayout = new QHBoxLayout(d->fieldRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(d->fieldLabel);
    rowLayout->addWidget(d->fieldBox);

    d->propertiesAction = new QAction(QIcon(QStringLiteral(":/Resource/properties.svg")), tr("Layer Properties"), this);
    d->propertiesAction->setObjectName(d->propertiesAction->text());
    d->propertiesAction->setToolTip(d->propertiesAction->text());
    addLargeAction(d->propertiesAction);
    addSmallWidget(d->visibleCheckBox);
    addSmallWidget(d->fieldRow);
    d->fieldRow->setEnabled(false);
    pannelLayout()->setContentsMargins(6, 8, 8, 8);

    connect(d->propertiesAction, &QAction::triggered, d.get(), &KaLayerLabelPannelPrivate::openProperties);
    connect(d->visibleCheckBox, &QCheckBox::toggled, d.get(), &KaLayerLabelPannelPrivate::toggled);
    connect(d->fieldBox, &QComboBox::currentTextChanged, d.get(), &KaLayerLabelPannelPrivate::fieldPicked);
}

// Defaulted here, where the private class is complete, as the unique_ptr in the header needs it to
// delete the object.
KaLayerLabelPannel::~KaLayerLabelPannel() = default;

KaVectorLayer* KaLayerLabelPannel::layer() const
{
    return d->layer.data();
}

void KaLayerLabelPannel::setLayer(KaVectorLayer* pLayer)
{
    // A freed layer reads as null here, so a new layer at its address binds.
    if (pLayer == d->layer.data() && (pLayer || !d->hadLayer))
        return;
    // Cuts all signals from the old layer to the private object, which would otherwise go on
    // reacting to a layer no longer shown.
    if (d->layer)
        disconnect(d->layer.data(), nullptr, d.get(), nullptr);
    d->layer = pLayer;
    d->hadLayer = pLayer != nullptr;
    if (!pLayer)
        return;

    {
        // The new layer is already bound here, so an unblocked change of text would push a field
        // change on it.
        const QSignalBlocker blocker(d->fieldBox);
        d->fieldBox->clear();
        d->fieldBox->addItems(fieldNames(pLayer, false));
    }
    d->showLabelState();
    emit sigLabelVisibleChanged(pLayer->labelsIsEnabled());
    connect(pLayer, &KaVectorLayer::committedFieldAdded, d.get(), &KaLayerLabelPannelPrivate::slotFieldAdded);
    connect(pLayer, &KaVectorLayer::committedFieldDeleted, d.get(), &KaLayerLabelPannelPrivate::slotFieldDeleted);
    connect(pLayer, &KaVectorLayer::labelingChanged, d.get(), &KaLayerLabelPannelPrivate::slotLabelingChanged);
}
