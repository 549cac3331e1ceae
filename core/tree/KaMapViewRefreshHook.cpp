/*
 * Keeps one callback for the whole program in a function-local static, built on first use by
 * whichever call comes first.
 */
#include "KaMapViewRefreshHook.h"

namespace
{
std::function<void()>& refreshFunction()
{
    static std::function<void()> refresh;
    return refresh;
}
}

void KaMapViewRefreshHook::setRefreshFunction(std::function<void()> refresh)
{
    refreshFunction() = std::move(refresh);
}

void KaMapViewRefreshHook::refreshMapViews()
{
    if (refreshFunction())
        refreshFunction()();
}
