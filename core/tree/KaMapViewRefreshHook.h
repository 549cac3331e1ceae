#pragma once

#include "KaCoreModuleGlobal.h"

#include <functional>

// The tree's delete commands repaint every map view after they change the
// tree. The map view manager installs the repaint here; until it does, the
// call does nothing, so the tree needs no map.
class KACOREMODULE_EXPORT KaMapViewRefreshHook
{
public:
    static void setRefreshFunction(std::function<void()> refresh);
    static void refreshMapViews();
};
