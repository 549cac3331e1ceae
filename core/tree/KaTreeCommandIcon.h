#pragma once

#include <QIcon>

// The picture every tree command shows in the undo history.
class KaTreeCommandIcon
{
public:
    static QIcon icon();
};
