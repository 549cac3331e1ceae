#pragma once

#include "KaCommand.h"
#include "KaFeature.h"

#include <QPointer>

class KaProVectorLayer;

// Features added to a pro layer and already committed when the command is
// pushed (its first redo does nothing). Undo deletes them, ending an edit of
// the one feature first; redo restores them (pro layers) or adds them again
// under new ids, which the command keeps. The layer is borrowed and held
// weakly.
class KACOREMODULE_EXPORT KaLayerAddedFeaturesCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaLayerAddedFeaturesCommand)
public:
    KaLayerAddedFeaturesCommand(KaProVectorLayer* layer, const QList<KaFeature>& features,
                                QUndoCommand* parent = nullptr);
    ~KaLayerAddedFeaturesCommand() override;

    void undoStep() override;
    void redoStep() override;

    QList<KaFeature> features() const { return m_features; }

private:
    bool m_skipFirstRedo = true;
    QPointer<KaProVectorLayer> m_layer;
    QList<KaFeature> m_features;
};
