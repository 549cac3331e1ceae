#pragma once

#include "KaCommand.h"
#include "KaStyleCommandSupport.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"

#include <QPointer>

class KaLabelPlacementPannel;

// One label placement change of one layer as an undo step: a snapshot of the
// layer's label styles with their feature ids and the placement changes
// (KaLabelChangeFlags bit to value); redo writes the changes into fresh
// copies, undo hands the snapshot back; the mixed-layer label default
// follows them. A change the layer file refuses is taken back: a first one
// leaves no step, a later undo or redo leaves the step where it stood; the
// pannel shows what the file holds. Never merged. Owned by the undo stack;
// GUI thread only.
class KAWIDGETMODULE_EXPORT KaLabelPlacementChangedCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaLabelPlacementChangedCommand)
public:
    KaLabelPlacementChangedCommand(const KaLabelContentIds& contents, KaVectorLayer* layer,
                                   const QMap<quint64, QVariant>& changes, KaLabelPlacementPannel* pannel,
                                   QUndoCommand* parent = nullptr);
    ~KaLabelPlacementChangedCommand() override;

    // The mixed-layer default the change makes, stored with it at each redo
    // and set back at each undo; set before the push.
    void setMixedDefaults(const KaStyleCommandSupport::MixedDefaultsChange& defaults) { m_defaults = defaults; }

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    // Writes the changed copies (or the snapshot) into the layer; false when
    // its file refused a label (the user is told).
    bool write(bool changed);
    void apply(bool changed);

    QIcon m_icon;
    bool m_undoneOnce = false;
    QPointer<KaLabelPlacementPannel> m_pannel;
    KaVectorLayer* m_layer;
    QPointer<KaVectorLayer> m_layerGuard;
    QMap<quint64, QVariant> m_changes;
    KaLabelContentIds m_contents;
    KaStyleCommandSupport::MixedDefaultsChange m_defaults;
};
