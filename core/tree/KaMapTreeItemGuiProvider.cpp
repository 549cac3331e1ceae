/*
 * Gives every optional hook a neutral answer: no menu entries, precedence 0, clicks reported as
 * not handled, so a subclass must supply name() alone.
 */
#include "KaMapTreeItemGuiProvider.h"

KaMapTreeItemGuiProvider::~KaMapTreeItemGuiProvider() = default;

void KaMapTreeItemGuiProvider::populateContextMenu(KaMapTreeDataItem*, QMenu*, const KaMapDataItemGuiContext&)
{
}

int KaMapTreeItemGuiProvider::precedenceWhenPopulatingMenus() const
{
    return 0;
}

bool KaMapTreeItemGuiProvider::handleClick(KaMapTreeDataItem*, const KaMapDataItemGuiContext&)
{
    return false;
}

bool KaMapTreeItemGuiProvider::handleDoubleClick(KaMapTreeDataItem*, const KaMapDataItemGuiContext&)
{
    return false;
}
