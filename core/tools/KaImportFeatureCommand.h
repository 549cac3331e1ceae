#pragma once

#include "KaCommand.h"
#include "KaFeature.h"

#include <QPointer>

class KaProVectorLayer;

// Features imported into a pro layer: undo deletes them, redo restores them
// (pro layers) or adds them again, keeping the ids they get. Always a
// top-level command without text. The layer is borrowed and held weakly.
class KACOREMODULE_EXPORT KaImportFeatureCommand : public KaCommand
{
public:
    // The parent is not used.
    KaImportFeatureCommand(KaProVectorLayer* layer, const QList<KaFeature>& features, QUndoCommand* parent = nullptr);
    ~KaImportFeatureCommand() override;

    void undoStep() override;
    void redoStep() override;

    QList<KaFeature> features() const { return m_features; }

private:
    QPointer<KaProVectorLayer> m_layer;
    QList<KaFeature> m_features;
};
