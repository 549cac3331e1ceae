/*
 * Adds nothing to its base but a translated undo text and a class name string, both handed over at
 * construction.
 */
#include "KaLabelAppliedToCommand.h"

KaLabelAppliedToCommand::KaLabelAppliedToCommand(const KaLabelContentIds& previous,
                                                 const KaLabelSettingsContent* source, KaVectorLayer* layer)
    : KaAppliedToCommand(previous, source, layer, tr("Lable Applied To"), "KaLabelAppliedToCommand")
{
}

KaLabelAppliedToCommand::~KaLabelAppliedToCommand() = default;
