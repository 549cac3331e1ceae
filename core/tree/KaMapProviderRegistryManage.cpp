/*
 * Gives access to one shared holder of two registries, built on demand: the static getters go
 * through Instance(), which creates the holder, and then create their registry if it is still
 * unset.
 */
#include "KaMapProviderRegistryManage.h"

#include "KaMapItemGuiProviderRegistry.h"
#include "KaMapTreeItemProviderRegistry.h"

namespace
{
KaMapProviderRegistryManage* s_instance = nullptr;
}

KaMapProviderRegistryManage::KaMapProviderRegistryManage() = default;

KaMapProviderRegistryManage::~KaMapProviderRegistryManage()
{
    // Lets the next Instance() build a new holder when this one was deleted by other means than
    // Release().
    if (s_instance == this)
        s_instance = nullptr;
}

KaMapProviderRegistryManage* KaMapProviderRegistryManage::Instance()
{
    if (!s_instance)
        s_instance = new KaMapProviderRegistryManage;
    return s_instance;
}

KaMapTreeItemProviderRegistry* KaMapProviderRegistryManage::dataItemProviderRegistry()
{
    KaMapProviderRegistryManage* manage = Instance();
    if (!manage->m_itemRegistry)
        manage->m_itemRegistry.reset(new KaMapTreeItemProviderRegistry);
    return manage->m_itemRegistry.get();
}

KaMapItemGuiProviderRegistry* KaMapProviderRegistryManage::dataItemGuiProviderRegistry()
{
    KaMapProviderRegistryManage* manage = Instance();
    if (!manage->m_guiRegistry)
        manage->m_guiRegistry.reset(new KaMapItemGuiProviderRegistry);
    return manage->m_guiRegistry.get();
}

// Frees both registries with the holder, so pointers got earlier become invalid; a later getter
// starts with a new registry.
void KaMapProviderRegistryManage::Release()
{
    delete s_instance;
    s_instance = nullptr;
}
