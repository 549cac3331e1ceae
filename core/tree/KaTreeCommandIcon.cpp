/*
 * Builds the icon through KaCommand::commandIcon from one resource, state Off.
 */
#include "KaTreeCommandIcon.h"

#include "KaCommand.h"

QIcon KaTreeCommandIcon::icon()
{
    return KaCommand::commandIcon(QStringLiteral(":/Resource/Command/empty.svg"), QIcon::Off);
}
