#pragma once

#include "KaCommand.h"
#include "KaPointXY.h"
#include "KaVector.h"

#include <QPointer>

#include <memory>

class KaGeometry;
class KaVectorLayer;

// Moves a whole feature by a stored offset (layer units); undo moves it by
// the backward offset. The layer is borrowed and held weakly.
class KACOREMODULE_EXPORT KaMapMoveFeatureCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaMapMoveFeatureCommand)
public:
    KaMapMoveFeatureCommand(KaVectorLayer* layer, qint64 fid, const KaPointXY& target, const KaPointXY& start,
                            QUndoCommand* parent = nullptr);
    KaMapMoveFeatureCommand(KaVectorLayer* layer, qint64 fid, const KaVector& forward, const KaVector& backward,
                            QUndoCommand* parent = nullptr);
    ~KaMapMoveFeatureCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    bool translate(const KaVector& offset, const QString& macroName, bool forward);
    // The words for m_outside.
    QString outsideReason() const;

    QIcon m_icon;
    KaVector m_forward;
    KaVector m_backward;
    qint64 m_fid;
    QPointer<KaVectorLayer> m_layer;
    // The geometry before the last redo and after it. A step that finds the
    // feature as the other step left it puts these back: an offset added
    // and taken away again rounds in the last digit.
    std::unique_ptr<KaGeometry> m_before;
    std::unique_ptr<KaGeometry> m_after;
    bool m_done = false;
    bool m_first = true;
    // The layer or its file refused the last step's write.
    bool m_refused = false;
    // Why the last step would have left the layer's valid area (a
    // KaMapActionEdit::Refusal), -1 when it did not.
    int m_outside = -1;
};
