#include "KaTreeCommandIcon.h"

QIcon KaTreeCommandIcon::icon()
{
    QIcon icon;
    const QString file = QStringLiteral(":/Resource/Command/empty.svg");
    icon.addFile(file, QSize(), QIcon::Normal);
    icon.addFile(file, QSize(), QIcon::Selected);
    return icon;
}
