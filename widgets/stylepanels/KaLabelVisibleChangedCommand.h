#pragma once

#include "KaCommand.h"
#include "KaWidgetModuleGlobal.h"

#include <QIcon>
#include <QPointer>

class KaVectorLayer;

// Shows or hides a layer's labels; a mixed layer's file that refuses keeps them as they
// were. Pushed on the application's undo stack; the layer is watched, not owned.
class KAWIDGETMODULE_EXPORT KaLabelVisibleChangedCommand : public KaCommand
{
public:
    KaLabelVisibleChangedCommand(KaVectorLayer* layer, bool visible, QUndoCommand* parent = nullptr);
    void undoStep() override;
    void redoStep() override;
    QIcon icon() const override;

private:
    void step(bool visible, bool undoing);

    QIcon m_icon;
    bool m_visible;
    QPointer<KaVectorLayer> m_layer;
};
