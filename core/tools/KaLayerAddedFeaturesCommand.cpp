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
    if (m_skipFirstRedo) {
        m_skipFirstRedo = false;
        return;
    }
    KaProVectorLayer* layer = m_layer.data();
    if (!layer)
        return;
    if (layer->canRestore())
        layer->restoreFeatures(kafeaturecmd::idsOf(m_features));
    else
        kafeaturecmd::addAndCommit(layer, m_features);
    kafeaturecmd::repaint(layer);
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
    kafeaturecmd::deleteAndCommit(layer, kafeaturecmd::idsOf(m_features));
    kafeaturecmd::repaint(layer);
}
