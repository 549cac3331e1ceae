#pragma once

#include "KaCommand.h"
#include "KaStyleCommandSupport.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"

#include <QPointer>
#include <QSet>

class KaLabelingPannel;

// One label change of the labeling pannel as an undo step: a snapshot of the
// label styles it changes; redo writes the change into fresh copies, undo
// hands the snapshot back; the mixed-layer defaults follow them. A change a
// layer file refuses is taken back from the files that took it: a first one
// leaves no step, a later undo or redo leaves the step where it stood; the
// pannel shows what the files hold. Never merged. Owned by the undo stack;
// GUI thread only.
class KAWIDGETMODULE_EXPORT KaLabelPannelChangedCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaLabelPannelChangedCommand)
public:
    KaLabelPannelChangedCommand(const KaLabelSelection& contents, quint64 flag, const QVariant& value,
                                KaLabelingPannel* pannel, QUndoCommand* parent = nullptr);
    ~KaLabelPannelChangedCommand() override;

    // The mixed-layer defaults the change makes, stored with it at each redo
    // and set back at each undo; set before the push.
    void setMixedDefaults(const KaStyleCommandSupport::MixedDefaultsChange& defaults) { m_defaults = defaults; }

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    // False when a layer file refused a content (the user is told).
    bool writeContents(const KaLabelSelection& contents);
    // contents without the layers whose files refused the last write.
    KaLabelSelection tookIt(const KaLabelSelection& contents) const;
    bool pannelShowsSelection() const;
    // The pannel shows copies of the snapshot, when it still shows its
    // features (false when not).
    bool showSnapshot();

    QIcon m_icon;
    bool m_undoneOnce = false;
    quint64 m_flag;
    QVariant m_value;
    QPointer<KaLabelingPannel> m_pannel;
    KaLabelSelection m_contents;
    // What the last redo wrote, to be written again when an undo is refused.
    KaLabelSelection m_changed;
    KaStyleCommandSupport::LayerGuard m_layers;
    KaStyleCommandSupport::MixedDefaultsChange m_defaults;
    // The layers whose files refused the last write.
    QSet<KaVectorLayer*> m_refusedLayers;
};
