/*
 * Deletes features from a layer as an undoable step, either by flag or with copies, depending on
 * canRestore. redoStep and undoStep both commit at once and report through stepRedone or
 * stepUndone whether the layer accepted the change, with a reason if not.
 */
#include "KaDeleteFeatureCommand.h"

#include "KaLayerFeatureCommand_p.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"

KaDeleteFeatureCommand::KaDeleteFeatureCommand(KaProVectorLayer* layer, const QSet<qint64>& fids, QUndoCommand* parent)
    : KaCommand(parent)
    , m_layer(layer)
    , m_fids(fids)
{
    setText(fids.size() == 1 ? tr("delete feature") : tr("delete features"));
}

KaDeleteFeatureCommand::~KaDeleteFeatureCommand() = default;

void KaDeleteFeatureCommand::redoStep()
{
    KaProVectorLayer* layer = m_layer.data();
    if (!layer)
        return;
    // The copies are taken afresh on each redo because an undo may have stored the features under
    // other ids. They have to be read before deleteAndCommit, after which the layer no longer has
    // them.
    if (!layer->canRestore()) {
        // Copies made before the deletion, to be added again by undo.
        m_kept.clear();
        for (qint64 fid : qAsConst(m_fids)) {
            const KaFeature f = layer->feature(fid);
            // Ids the layer does not know yield no valid feature and are left out of the copies.
            if (f.isValid())
                m_kept.append(f);
        }
    }
    const bool taken = kafeaturecmd::deleteAndCommit(layer, m_fids);
    const QString reason = taken ? QString() : kafeaturecmd::dropRefused(layer);
    kafeaturecmd::repaint(layer);
    stepRedone(taken, layer->name(), reason);
}

void KaDeleteFeatureCommand::undoStep()
{
    KaProVectorLayer* layer = m_layer.data();
    if (!layer)
        return;
    bool taken = false;
    if (layer->canRestore()) {
        taken = layer->restoreFeatures(m_fids);
    } else {
        // Added again under new ids: a later redo deletes those.
        taken = kafeaturecmd::addAndCommit(layer, m_kept);
        m_fids = kafeaturecmd::idsOf(m_kept);
    }
    const QString reason = taken ? QString() : kafeaturecmd::dropRefused(layer);
    kafeaturecmd::repaint(layer);
    stepUndone(taken, layer->name(), reason);
}
