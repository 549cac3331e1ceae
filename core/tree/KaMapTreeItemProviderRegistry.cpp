/*
 * Keeps the tree item providers in the order they were added and owns them from addProvider until
 * removeProvider or the destructor deletes them.
 */
#include "KaMapTreeItemProviderRegistry.h"

#include "KaMapTreeItemProvider.h"

KaMapTreeItemProviderRegistry::KaMapTreeItemProviderRegistry()
{
    qRegisterMetaType<KaMapTreeItemProvider*>("KaMapTreeItemProvider*");
}

KaMapTreeItemProviderRegistry::~KaMapTreeItemProviderRegistry()
{
    qDeleteAll(m_providers);
}

void KaMapTreeItemProviderRegistry::addProvider(KaMapTreeItemProvider* provider)
{
    if (!provider)
        return;
    const QString key = provider->dataProviderKey();
    // An empty key leaves no entry, so dataProviderKey answers an empty string for that name.
    if (!key.isEmpty())
        m_dataProviderKeys.insert(provider->name(), key);
    m_providers.append(provider);
    emit providerAdded(provider);
}

void KaMapTreeItemProviderRegistry::removeProvider(KaMapTreeItemProvider* provider)
{
    if (!provider || !m_providers.contains(provider))
        return;
    // Sent while the provider is still listed and alive, so listeners can drop what they hold of
    // it before the delete below.
    emit providerWillBeRemoved(provider);
    m_providers.removeOne(provider);
    delete provider;
}

KaMapTreeItemProvider* KaMapTreeItemProviderRegistry::provider(const QString& name) const
{
    for (KaMapTreeItemProvider* provider : m_providers) {
        // Names are not checked for duplicates on adding; the provider added first answers.
        if (provider->name() == name)
            return provider;
    }
    return nullptr;
}

QList<KaMapTreeItemProvider*> KaMapTreeItemProviderRegistry::providers() const
{
    return m_providers;
}

QString KaMapTreeItemProviderRegistry::dataProviderKey(const QString& name) const
{
    return m_dataProviderKeys.value(name);
}
