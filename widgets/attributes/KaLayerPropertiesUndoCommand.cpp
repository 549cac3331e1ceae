/*
 * Undoable edits of a layer's properties: its name, the field that names its features, its visible
 * scale range and its label switch. The commands that write hold their target in a QPointer, so
 * once the layer or provider is destroyed they log a message and change nothing. The old name and
 * the old name field are read during construction, so those commands must be built before the
 * value changes. Scale and label changes send both directions through one apply(), which finishes
 * by refreshing the map views; the two name commands do not refresh them.
 */
#include "KaLayerPropertiesUndoCommand.h"

#include "KaCoreModule.h"
#include "KaMapViewManager.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaVectorLayer.h"

#include <QDebug>

namespace
{
// When instance() gives null, the layer still keeps its change and only the refresh is left out.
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

// The old name is read through the layer argument, as m_layer is initialised last. A null layer
// gives an empty old name and a command that only logs.
KaLayerNameChangeCommand::KaLayerNameChangeCommand(KaLayer* layer, const QString& newName, QUndoCommand* parent)
    : KaCommand(parent)
    , m_newName(newName)
    , m_oldName(layer ? layer->name() : QString())
    , m_layer(layer)
{
}

void KaLayerNameChangeCommand::redo()
{
    if (m_layer)
        m_layer->setName(m_newName);
    else
        qDebug() << "[KaLayerNameChangeCommand] the layer is closed";
}

void KaLayerNameChangeCommand::undo()
{
    if (m_layer)
        m_layer->setName(m_oldName);
    else
        qDebug() << "[KaLayerNameChangeCommand] the layer is closed";
}

KaFeatureNameFieldChangeCommand::KaFeatureNameFieldChangeCommand(KaMultiGeometryDataProvider* provider,
                                                                 const QString& newField, QUndoCommand* parent)
    : KaCommand(parent)
    , m_newField(newField)
    , m_oldField(provider ? provider->featureNameField() : QString())
    , m_provider(provider)
{
}

void KaFeatureNameFieldChangeCommand::redo()
{
    if (m_provider)
        m_provider->setFeatureNameField(m_newField);
    else
        qDebug() << "[KaFeatureNameFieldChangeCommand] the layer is closed";
}

void KaFeatureNameFieldChangeCommand::undo()
{
    if (m_provider)
        m_provider->setFeatureNameField(m_oldField);
    else
        qDebug() << "[KaFeatureNameFieldChangeCommand] the layer is closed";
}

// Nothing is read from the layer here, so the caller must pass in before the state the layer had
// ahead of the change.
KaLayerVisibleScaleChangeCommand::KaLayerVisibleScaleChangeCommand(KaLayer* layer, const KaVisibleScaleState& after,
                                                                   const KaVisibleScaleState& before,
                                                                   QUndoCommand* parent)
    : KaCommand(parent)
    , m_after(after)
    , m_before(before)
    , m_layer(layer)
{
}

void KaLayerVisibleScaleChangeCommand::redo()
{
    apply(m_after);
}

void KaLayerVisibleScaleChangeCommand::undo()
{
    apply(m_before);
}

void KaLayerVisibleScaleChangeCommand::apply(const KaVisibleScaleState& state)
{
    KaLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaLayerVisibleScaleChangeCommand] the layer is closed";
        return;
    }
    // Stays null for a layer that is not a KaVectorLayer or has another kind of provider; then the
    // layer alone is set.
    KaMultiGeometryDataProvider* provider = nullptr;
    if (auto* vector = qobject_cast<KaVectorLayer*>(layer))
        provider = dynamic_cast<KaMultiGeometryDataProvider*>(vector->dataProvider());
    // The layer's flag is the opposite of alwaysVisible: true there means its scale range is
    // switched off.
    if (layer->isVisibilityOfScaleRange() != !state.alwaysVisible) {
        layer->setVisibilityOfScaleRange(!state.alwaysVisible);
        if (provider)
            provider->setIsAlwaysVisible(state.alwaysVisible);
    }
    // The bounds cross over on the layer but not on the provider. With minLevel 5 and maxLevel 18,
    // setMaxScale() gets the converted 5 and setMinScale() the converted 18.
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
}

KaLabelVisibleChangedCommand::KaLabelVisibleChangedCommand(KaVectorLayer* layer, bool visible, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_visible(visible)
    , m_layer(layer)
{
    setText(KaCommand::tr("Layer Label Visible changed"));
}

QIcon KaLabelVisibleChangedCommand::icon() const
{
    return m_icon;
}

void KaLabelVisibleChangedCommand::redo()
{
    apply(m_visible);
}

// Sets the opposite of m_visible, not a remembered state, so the command must be created only when
// the label switch really changes.
void KaLabelVisibleChangedCommand::undo()
{
    apply(!m_visible);
}

void KaLabelVisibleChangedCommand::apply(bool visible)
{
    if (!m_layer) {
        qDebug() << "[KaLabelVisibleChangedCommand] the layer is closed";
        return;
    }
    m_layer->setLabelsEnabled(visible);
    refreshViews();
}
