/*
 * Undoes and redoes an addition of features through the kafeaturecmd helpers. Each step reports
 * its outcome with stepRedone() or stepUndone(); if the change was refused, dropRefused() first
 * empties the edit buffer and supplies the reason. A layer that has been deleted makes the step
 * return without a report.
 */
#include "KaLayerAddedFeaturesCommand.h"

#include "KaFeatureActionController.h"
#include "KaLayerFeatureCommand_p.h"
#include "KaProVectorLayer.h"

KaLayerAddedFeaturesCommand::KaLayerAddedFeaturesCommand(KaProVectorLayer* layer, const QList<KaFeature>& features,
                                                         QUndoCommand* parent)
    : KaCommand(parent)
    , m_layer(layer)
    , m_features(features)
{
    setText(tr("Add Features"));
}

KaLayerAddedFeaturesCommand::~KaLayerAddedFeaturesCommand() = default;

void KaLayerAddedFeaturesCommand::redoStep()
{
    // QUndoStack::push() calls redo() at once, before the user has undone anything.
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        // The features are in the file already.
        stepRedone(true);
        return;
    }
    KaProVectorLayer* layer = m_layer.data();
    if (!layer)
        return;
    // addAndCommit() takes m_features by reference and replaces it with the committed features, so
    // the next undo deletes the ids now in the file.
    const bool taken = layer->canRestore() ? layer->restoreFeatures(kafeaturecmd::idsOf(m_features))
                                           : kafeaturecmd::addAndCommit(layer, m_features);
    const QString reason = taken ? QString() : kafeaturecmd::dropRefused(layer);
    kafeaturecmd::repaint(layer);
    stepRedone(taken, layer->name(), reason);
}

void KaLayerAddedFeaturesCommand::undoStep()
{
    KaProVectorLayer* layer = m_layer.data();
    if (!layer)
        return;
    if (m_features.size() == 1) {
        KaFeatureActionController* controller = KaFeatureActionController::instance(nullptr, nullptr);
        if (controller && controller->isEditingFeature(layer, m_features.first().id()))
            controller->finishEdit(nullptr);
    }
    const bool taken = kafeaturecmd::deleteAndCommit(layer, kafeaturecmd::idsOf(m_features));
    const QString reason = taken ? QString() : kafeaturecmd::dropRefused(layer);
    kafeaturecmd::repaint(layer);
    stepUndone(taken, layer->name(), reason);
}
