#pragma once

#include "KaCommand.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"

#include <QPointer>

class KaVectorLayer;

// Gives a group of features of one mixed layer the label style of another
// feature in one undo step. The previous styles map each style the targets
// use now to those targets; undo hands every group its own style back. The
// layer is watched: once it is gone both directions only log. Never merged.
// Owned by the undo stack; GUI thread only.
class KAWIDGETMODULE_EXPORT KaLabelAppliedToCommand : public KaCommand
{
public:
    // The source is copied; the caller keeps its own.
    KaLabelAppliedToCommand(const KaLabelContentIds& previous, const KaLabelSettingsContent* source, KaVectorLayer* layer);
    ~KaLabelAppliedToCommand() override;

    void undo() override;
    void redo() override;
    QIcon icon() const override;

private:
    QIcon m_icon;
    QPointer<KaVectorLayer> m_layer;
    bool m_hadLayer = false;
    QSharedPointer<KaLabelSettingsContent> m_source;
    KaLabelContentIds m_previous;
};
