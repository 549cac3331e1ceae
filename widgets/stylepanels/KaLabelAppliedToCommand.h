#pragma once

#include "KaAppliedToCommand.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"

// Gives a group of features of one mixed layer the label style of another feature
// in one undo step (see KaAppliedToCommand).
class KAWIDGETMODULE_EXPORT KaLabelAppliedToCommand : public KaAppliedToCommand<KaLabelSettingsContent>
{
    Q_DECLARE_TR_FUNCTIONS(KaLabelAppliedToCommand)
public:
    // The source is copied; the caller keeps its own.
    KaLabelAppliedToCommand(const KaLabelContentIds& previous, const KaLabelSettingsContent* source,
                            KaVectorLayer* layer);
    ~KaLabelAppliedToCommand() override;
};
