/*
 * Makes an import of features undoable by sending the recorded feature list, or just its ids, to
 * the shared helpers and reporting each outcome to the base command.
 */
#include "KaImportFeatureCommand.h"

#include "KaLayerFeatureCommand_p.h"
#include "KaProVectorLayer.h"

KaImportFeatureCommand::KaImportFeatureCommand(KaProVectorLayer* layer, const QList<KaFeature>& features, QUndoCommand*)
    : KaCommand(nullptr)
    , m_layer(layer)
    , m_features(features)
{
}

KaImportFeatureCommand::~KaImportFeatureCommand() = default;

void KaImportFeatureCommand::redoStep()
{
    KaProVectorLayer* layer = m_layer.data();
    if (!layer)
        return;
    // Restoring needs only the ids, adding needs the whole features; dropRefused is called only if
    // the chosen way fails.
    const bool taken = layer->canRestore() ? layer->restoreFeatures(kafeaturecmd::idsOf(m_features))
                                           : kafeaturecmd::addAndCommit(layer, m_features);
    stepRedone(taken, layer->name(), taken ? QString() : kafeaturecmd::dropRefused(layer));
}

void KaImportFeatureCommand::undoStep()
{
    KaProVectorLayer* layer = m_layer.data();
    if (!layer)
        return;
    const bool taken = kafeaturecmd::deleteAndCommit(layer, kafeaturecmd::idsOf(m_features));
    stepUndone(taken, layer->name(), taken ? QString() : kafeaturecmd::dropRefused(layer));
}
