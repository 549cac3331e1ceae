#pragma once

#include "KaAppliedToCommand.h"
#include "KaStylePannelTypes.h"
#include "KaWidgetModuleGlobal.h"

// Gives a group of features of one mixed layer the symbol style of another feature
// in one undo step (see KaAppliedToCommand).
class KAWIDGETMODULE_EXPORT KaSymbolAppliedToCommand : public KaAppliedToCommand<KaSymbolContent>
{
    Q_DECLARE_TR_FUNCTIONS(KaSymbolAppliedToCommand)
public:
    // The source is copied; the caller keeps its own.
    KaSymbolAppliedToCommand(const KaSymbolContentIds& previous, const KaSymbolContent* source, KaVectorLayer* layer);
    ~KaSymbolAppliedToCommand() override;
};
