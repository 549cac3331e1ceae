/*
 * Passes its arguments on to the base command, adding the translated step text and a fixed name.
 */
#include "KaSymbolAppliedToCommand.h"

KaSymbolAppliedToCommand::KaSymbolAppliedToCommand(const KaSymbolContentIds& previous, const KaSymbolContent* source,
                                                   KaVectorLayer* layer)
    : KaAppliedToCommand(previous, source, layer, tr("Symbol Applied To"), "KaSymbolAppliedToCommand")
{
}

KaSymbolAppliedToCommand::~KaSymbolAppliedToCommand() = default;
