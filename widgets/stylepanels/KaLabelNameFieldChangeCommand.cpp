/*
 * Switches the field a layer is labelled by, and back, as one undo step. Redo and undo share apply
 * and differ only in the field name they pass; each then reports the outcome with the layer's name
 * and refusal reason. The layer is held weakly, so a step whose layer was deleted only logs and
 * reports no outcome.
 */
#include "KaLabelNameFieldChangeCommand.h"

#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMapViewManager.h"
#include "KaMultiGeometryDataProvider.h"
#include "KaStyleConfig.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QDebug>

KaLabelNameFieldChangeCommand::KaLabelNameFieldChangeCommand(KaVectorLayer* layer, const QString& newField,
                                                             const QString& oldField, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_newField(newField)
    , m_oldField(oldField)
    , m_layer(layer)
{
    setText(KaCommand::tr("Layer Label Field changed"));
}

QIcon KaLabelNameFieldChangeCommand::icon() const
{
    return m_icon;
}

void KaLabelNameFieldChangeCommand::redoStep()
{
    if (!redoDue())
        return;
    if (KaVectorLayer* layer = m_layer.data()) {
        const bool taken = apply(layer, m_newField);
        stepRedone(taken, layer->name(), KaLayerDataProvider::refusalReason(layer));
    } else
        qDebug() << "[KaLabelNameFieldChangeCommand] the layer is closed";
}

void KaLabelNameFieldChangeCommand::undoStep()
{
    if (!undoDue())
        return;
    if (KaVectorLayer* layer = m_layer.data()) {
        const bool taken = apply(layer, m_oldField);
        stepUndone(taken, layer->name(), KaLayerDataProvider::refusalReason(layer));
    } else
        qDebug() << "[KaLabelNameFieldChangeCommand] the layer is closed";
}

// Only the first branch can fail: the others set a new labeling on the layer and always return
// true.
bool KaLabelNameFieldChangeCommand::apply(KaVectorLayer* layer, const QString& field)
{
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(layer)) {
        // A field the layer does not have (none, say) is not stored.
        auto* provider = dynamic_cast<KaMultiGeometryDataProvider*>(layer->dataProvider());
        // Stored before the layer is told, so a refusal leaves its label field untouched. An empty
        // or unknown name skips the store but still reaches setLabelField, so an undo can go back
        // to an empty field.
        if (provider && !field.isEmpty() && provider->fieldIndex(field) >= 0 && !provider->setLabelNameField(field))
            return false;
        native->setLabelField(field);
    } else if (KaAbsVectorLayerLabeling* labeling = layer->labeling()) {
        // A changed copy set on the layer, which tells those showing its field.
        auto* settings = new KaLabelSettings(labeling->settings(QString()));
        settings->setFieldNameOrExpr(field);
        KaAbsVectorLayerLabeling* changed = labeling->clone();
        changed->setSettings(settings, QString());
        layer->setLabeling(changed);
    } else {
        KaLabelSettings settings;
        // Without a default content for this type the settings keep their constructed values and
        // only the field is set.
        if (KaLabelSettingsContent* content = KaStyleConfig::instance()->defaultFeatureLabelContent(layer->wkbType()))
            content->toKaLabelSettings(&settings);
        settings.setFieldNameOrExpr(field);
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
    }
    layer->triggerRepaint(false);
    if (KaMapViewManager* manager = KaMapViewManager::instance())
        manager->refresh();
    return true;
}
