/*
 * Applies and reverts the changes of a layer properties dialog as one undo step. The parent
 * command runs its children; each child puts a new or old value on the layer or its data provider,
 * reads back or asks whether it was taken, and passes the answer to the base class. After the
 * first redo the parent looks at those answers to decide whether the step stays. The old name and
 * the old field are read when a child is built, so children have to be built before the change is
 * made.
 */
#include "KaLayerPropertiesUndoCommand.h"

#include "KaCoreModule.h"
#include "KaMapViewManager.h"
#include "KaLayerPropertyRefusal.h"
#include "KaVectorLayer.h"

#include <QDebug>

namespace
{
void refreshViews()
{
    if (KaMapViewManager* manager = KaMapViewManager::instance())
        manager->refresh();
}
}

KaLayerPropertiesUndoCommand::KaLayerPropertiesUndoCommand(QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
{
    setText(KaCommand::tr("Layer Properties changed"));
}

QIcon KaLayerPropertiesUndoCommand::icon() const
{
    return m_icon;
}

void KaLayerPropertiesUndoCommand::redoStep()
{
    // The children run here, before the loop below looks at how each of them fared.
    KaCommand::redoStep();
    // Only the first redo may drop the step; later ones end here, so a refusal then leaves it on
    // the stack.
    if (m_pushed)
        return;
    m_pushed = true;
    for (int i = 0; i < childCount(); ++i) {
        const auto* step = dynamic_cast<const KaCommand*>(child(i));
        // One refused child is enough: with three children and the second refused, the first and
        // third are taken back.
        if (step && !step->isStepApplied()) {
            // A dialog's changes are kept together or not at all: the steps
            // the files took give them back and the stack keeps nothing.
            KaCommand::undoStep();
            setObsolete(true);
            return;
        }
    }
}

KaLayerNameChangeCommand::KaLayerNameChangeCommand(KaLayer* layer, const QString& newName, QUndoCommand* parent)
    : KaCommand(parent)
    , m_newName(newName)
    , m_oldName(layer ? layer->name() : QString())
    , m_layer(layer)
{
}

void KaLayerNameChangeCommand::redoStep()
{
    if (redoDue())
        stepRedone(apply(m_newName));
}

void KaLayerNameChangeCommand::undoStep()
{
    if (undoDue())
        stepUndone(apply(m_oldName));
}

bool KaLayerNameChangeCommand::apply(const QString& name)
{
    // A closed layer counts as a name not taken, and the answer still goes to stepRedone() or
    // stepUndone().
    if (!m_layer) {
        qDebug() << "[KaLayerNameChangeCommand] the layer is closed";
        return false;
    }
    // The layer's tree item stores the name and gives the layer its old one
    // back when a file refuses it (it tells the user).
    m_layer->setName(name);
    // Reading the name back is how a refusal shows: going from "a" to "b", a layer still called
    // "a" gives false.
    return m_layer->name() == name;
}

KaFeatureNameFieldChangeCommand::KaFeatureNameFieldChangeCommand(KaMultiGeometryDataProvider* provider,
                                                                 const QString& newField, QUndoCommand* parent)
    : KaCommand(parent)
    , m_newField(newField)
    , m_oldField(provider ? provider->featureNameField() : QString())
    , m_provider(provider)
{
}

void KaFeatureNameFieldChangeCommand::redoStep()
{
    if (!redoDue())
        return;
    // Tested before write(), which uses the provider unchecked, as do the calls for the layer name
    // and the reason.
    if (!m_provider) {
        qDebug() << "[KaFeatureNameFieldChangeCommand] the layer is closed";
        return;
    }
    const bool taken = write(m_newField);
    stepRedone(taken, m_provider->layerName(), kaRefusalOf(m_provider));
}

void KaFeatureNameFieldChangeCommand::undoStep()
{
    if (!undoDue())
        return;
    if (!m_provider) {
        qDebug() << "[KaFeatureNameFieldChangeCommand] the layer is closed";
        return;
    }
    const bool taken = write(m_oldField);
    stepUndone(taken, m_provider->layerName(), kaRefusalOf(m_provider));
}

// The tests run left to right, so the provider is written only for a non-empty name with a field
// index of 0 or more; other names count as taken.
bool KaFeatureNameFieldChangeCommand::write(const QString& field)
{
    // A field the layer does not have (none, say) is not stored.
    return field.isEmpty() || m_provider->fieldIndex(field) < 0 || m_provider->setFeatureNameField(field);
}

KaLayerVisibleScaleChangeCommand::KaLayerVisibleScaleChangeCommand(KaLayer* layer, const KaVisibleScaleState& after,
                                                                   const KaVisibleScaleState& before,
                                                                   QUndoCommand* parent)
    : KaCommand(parent)
    , m_after(after)
    , m_before(before)
    , m_layer(layer)
{
}

void KaLayerVisibleScaleChangeCommand::redoStep()
{
    if (redoDue())
        step(m_after, m_before, false);
}

void KaLayerVisibleScaleChangeCommand::undoStep()
{
    if (undoDue())
        step(m_before, m_after, true);
}

void KaLayerVisibleScaleChangeCommand::step(const KaVisibleScaleState& to, const KaVisibleScaleState& from,
                                            bool undoing)
{
    KaLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaLayerVisibleScaleChangeCommand] the layer is closed";
        return;
    }
    const bool taken = apply(to);
    QString reason;
    if (!taken) {
        // Read before apply(from) writes again, so that the reason belongs to the refused write.
        reason = kaRefusalOf(kaMultiProviderOf(layer));
        // The layer shows what its file holds.
        apply(from);
    }
    if (undoing)
        stepUndone(taken, layer->name(), reason);
    else
        stepRedone(taken, layer->name(), reason);
}

bool KaLayerVisibleScaleChangeCommand::apply(const KaVisibleScaleState& state)
{
    // Not tested for null here: step() has already returned if the layer is closed.
    KaLayer* layer = m_layer.data();
    KaMultiGeometryDataProvider* provider = kaMultiProviderOf(layer);
    // The layer's flag is the inverse of alwaysVisible.
    if (layer->isVisibilityOfScaleRange() != !state.alwaysVisible) {
        layer->setVisibilityOfScaleRange(!state.alwaysVisible);
        if (provider)
            provider->setIsAlwaysVisible(state.alwaysVisible);
    }
    // The bounds cross over: minLevel sets the layer's maximum scale and maxLevel its minimum.
    // With minLevel 3 and maxLevel -1 only the maximum scale changes, to that of level 3.
    if (state.minLevel != -1) {
        layer->setMaxScale(KaCoreModule::Instance()->convertKaMapScale(state.minLevel));
        if (provider)
            provider->setMinLevel(state.minLevel);
    }
    if (state.maxLevel != -1) {
        layer->setMinScale(KaCoreModule::Instance()->convertKaMapScale(state.maxLevel));
        if (provider)
            provider->setMaxLevel(state.maxLevel);
    }
    layer->triggerRepaint(false);
    refreshViews();
    // The provider keeps what its file took.
    return !provider
           || (provider->isAlwaysVisible() == state.alwaysVisible
               && (state.minLevel == -1 || provider->minLevel() == state.minLevel)
               && (state.maxLevel == -1 || provider->maxLevel() == state.maxLevel));
}
