#pragma once

#include "KaCoreModuleGlobal.h"

#include <QString>

class QMenu;
class KaMapTreeDataItem;
class KaMapDataItemGuiContext;

// Adds context-menu entries for tree items and may handle clicks on them.
// Owned by the GUI provider registry or by a view, which delete it through
// this interface, hence the virtual destructor.
class KACOREMODULE_EXPORT KaMapTreeItemGuiProvider
{
public:
    KaMapTreeItemGuiProvider() = default;
    virtual ~KaMapTreeItemGuiProvider();

    virtual QString name() = 0;
    virtual void populateContextMenu(KaMapTreeDataItem* item, QMenu* menu, const KaMapDataItemGuiContext& context);
    virtual int precedenceWhenPopulatingMenus() const;
    virtual bool handleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext& context);
    virtual bool handleDoubleClick(KaMapTreeDataItem* item, const KaMapDataItemGuiContext& context);
};
