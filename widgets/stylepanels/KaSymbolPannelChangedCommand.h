#pragma once

#include "KaCommand.h"
#include "KaStyleCommandSupport.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"

#include <QPointer>

class KaSymbolPannel;

// One symbol change of a KaSymbolPannel as an undo step. It keeps a snapshot
// of the styles it changes (per-feature styles of mixed layers, renderer
// symbols of single-geometry layers); every redo writes the change into fresh
// copies of the snapshot, every undo hands the snapshot back, so both can run
// any number of times; the mixed-layer defaults follow them. A change a
// layer file refuses is taken back from the files that took it: a first one
// leaves no step, a later undo or redo leaves the step where it stood; the
// pannel shows what the files hold. Never merged. Owned by the undo stack;
// GUI thread only.
class KAWIDGETMODULE_EXPORT KaSymbolPannelChangedCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaSymbolPannelChangedCommand)
public:
    KaSymbolPannelChangedCommand(const KaMixedSymbolSelection& mixedSelection,
                                 const KaSingleSymbolSelection& singleSelection, KaWkbTypes::GeometryType geometryType,
                                 quint64 flag, const QVariant& value, KaSymbolPannel* pannel,
                                 QUndoCommand* parent = nullptr);
    ~KaSymbolPannelChangedCommand() override;

    // The mixed-layer defaults the change makes, stored with it at each redo
    // and set back at each undo; set before the push.
    void setMixedDefaults(const KaStyleCommandSupport::MixedDefaultsChange& defaults) { m_defaults = defaults; }

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    void applyMixed(const KaMixedSymbolSelection& selection);
    bool applySingle(KaVectorLayer* layer, const KaSingleSymbolValues& contents);
    // Writes the snapshot (or the changed styles) into the layers again.
    void applyAll(const KaMixedSymbolSelection& mixed, const KaSingleSymbolSelection& single);
    // True when the pannel still shows the command's layers and features.
    bool pannelShowsSelection() const;
    void updatePannel(const KaMixedSymbolSelection& mixed, const KaSingleSymbolSelection& single);
    // The pannel shows copies of the snapshot, when it still shows its features.
    void showSnapshot();

    QIcon m_icon;
    KaWkbTypes::GeometryType m_geometryType;
    quint64 m_flag;
    QVariant m_value;
    QPointer<KaSymbolPannel> m_pannel;
    KaMixedSymbolSelection m_mixedSelection;
    KaSingleSymbolSelection m_singleSelection;
    KaStyleCommandSupport::LayerGuard m_layers;
    KaStyleCommandSupport::MixedDefaultsChange m_defaults;
    // What the last redo wrote, to be written again when an undo is refused.
    KaMixedSymbolSelection m_changedMixed;
    KaSingleSymbolSelection m_changedSingle;
    // A layer file refused a write of the running redo or undo.
    bool m_refused = false;
};
