/*
 * Keeps GUI providers in the order they were added and deletes those still listed when the
 * registry goes.
 */
#include "KaMapItemGuiProviderRegistry.h"

#include "KaMapTreeItemGuiProvider.h"

KaMapItemGuiProviderRegistry::KaMapItemGuiProviderRegistry() = default;

KaMapItemGuiProviderRegistry::~KaMapItemGuiProviderRegistry()
{
    qDeleteAll(m_providers);
}

void KaMapItemGuiProviderRegistry::addProvider(KaMapTreeItemGuiProvider* provider)
{
    if (provider)
        m_providers.append(provider);
}

void KaMapItemGuiProviderRegistry::removeProvider(KaMapTreeItemGuiProvider* provider)
{
    // Deletes only a provider found in the list; a pointer never added stays with its caller.
    if (provider && m_providers.removeOne(provider))
        delete provider;
}

QList<KaMapTreeItemGuiProvider*> KaMapItemGuiProviderRegistry::providers() const
{
    return m_providers;
}
