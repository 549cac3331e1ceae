#pragma once

#include "KaCommand.h"
#include "KaWidgetModuleGlobal.h"

#include <QPointer>

#include <memory>

class KaFeatureRenderer;
class KaVectorLayer;
class QWidget;

// Replaces the renderer of a whole layer as one undo step and stores the new
// style in a native layer's file. Between steps it holds exactly one renderer:
// the one to install (given, and again after undo) or the one to restore
// (after redo); undo gives back the stored style text of before, byte for
// byte. A change the layer file refuses is taken back from the layer: a
// first one leaves no step, a later undo or redo leaves the step where it
// stood, to be tried again. Never merged. Owned by the undo stack; GUI thread only. The layer is
// borrowed and watched: once it is gone every step only logs.
class KAWIDGETMODULE_EXPORT KaLayerRendererChangedCommand : public KaCommand
{
    Q_DECLARE_TR_FUNCTIONS(KaLayerRendererChangedCommand)
public:
    // Takes the renderer.
    KaLayerRendererChangedCommand(KaVectorLayer* layer, KaFeatureRenderer* newRenderer, QWidget* pannel,
                                  QUndoCommand* parent = nullptr);
    ~KaLayerRendererChangedCommand() override;

    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    // False (one log line) when the layer given at construction is gone.
    bool isLayerAlive(const char* operation) const;
    void install(std::unique_ptr<KaFeatureRenderer>& incoming, std::unique_ptr<KaFeatureRenderer>& outgoing);
    void refreshPannel() const;

    QIcon m_icon;
    QPointer<KaVectorLayer> m_layer;
    bool m_hasLayer;
    std::unique_ptr<KaFeatureRenderer> m_restore;
    std::unique_ptr<KaFeatureRenderer> m_install;
    // The native file's stored layer style before the last redo; empty when
    // there was none or the layer is not native.
    QString m_storedBefore;
    QPointer<QWidget> m_pannel;
};
