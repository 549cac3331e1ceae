#pragma once

#include "KaCommand.h"
#include "KaFeature.h"

#include <QPointer>
#include <QSet>

class KaProVectorLayer;

// Features deleted from a pro layer. Pro layers keep deleted rows flagged,
// so undo clears the flag of the same ids; other providers get copies of the
// features back. The layer is borrowed and held weakly.
class KACOREMODULE_EXPORT KaDeleteFeatureCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaDeleteFeatureCommand)
public:
    KaDeleteFeatureCommand(KaProVectorLayer* layer, const QSet<qint64>& fids, QUndoCommand* parent = nullptr);
    ~KaDeleteFeatureCommand() override;

    void undoStep() override;
    void redoStep() override;

    QSet<qint64> featureIds() const { return m_fids; }

private:
    QPointer<KaProVectorLayer> m_layer;
    QSet<qint64> m_fids;
    QList<KaFeature> m_kept;
};
