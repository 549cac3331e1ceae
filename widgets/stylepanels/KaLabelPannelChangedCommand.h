#pragma once

#include "KaCommand.h"
#include "KaStyleCommandSupport.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"

#include <QPointer>

class KaLabelingPannel;

// One label change of the labeling pannel as an undo step: a snapshot of the
// label styles it changes; redo writes the change into fresh copies, undo
// hands the snapshot back. Never merged. Owned by the undo stack; GUI thread only.
class KAWIDGETMODULE_EXPORT KaLabelPannelChangedCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaLabelPannelChangedCommand)
public:
    KaLabelPannelChangedCommand(const KaLabelSelection& contents, quint64 flag, const QVariant& value,
                                KaLabelingPannel* pannel, QUndoCommand* parent = nullptr);
    ~KaLabelPannelChangedCommand() override;

    void undo() override;
    void redo() override;
    QIcon icon() const override;

private:
    void writeContents(const KaLabelSelection& contents);
    bool pannelShowsSelection() const;

    QIcon m_icon;
    bool m_undoneOnce = false;
    quint64 m_flag;
    QVariant m_value;
    QPointer<KaLabelingPannel> m_pannel;
    KaLabelSelection m_contents;
    KaStyleCommandSupport::LayerGuard m_layers;
};
