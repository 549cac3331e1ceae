/*
 * Maps provider keys to their metadata and creates providers through them. One mutex guards the
 * map; the first registration of a key wins and later ones are refused. Creation looks the key up,
 * then hands the work to the metadata found.
 */
#include "KaProviderRegister.h"

#include "KaCore.h"
#include "KaProviderMetadata.h"

KaProviderRegister* KaProviderRegister::instance(const QString&)
{
    // Never destroyed: metadata objects of plug-ins may outlive static teardown order.
    static KaProviderRegister* registry = new KaProviderRegister();
    return registry;
}

KaProviderRegister::KaProviderRegister() = default;

KaProviderRegister::~KaProviderRegister()
{
    qDeleteAll(m_providers);
}

bool KaProviderRegister::registerMetadata(KaProviderMetadata* metadata)
{
    if (!metadata)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_providers.contains(metadata->key())) {
        // Unlocked before logging, so a log handler that queries the register does not meet a held
        // mutex.
        lock.unlock();
        KaCore::log(KaLogDebug, QStringLiteral("[Register provider]:key taken: %1").arg(metadata->key()));
        delete metadata;
        return false;
    }
    m_providers.insert(metadata->key(), metadata);
    return true;
}

KaProviderMetadata* KaProviderRegister::providerMetadata(const QString& key) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_providers.value(key, nullptr);
}

QStringList KaProviderRegister::providerList() const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // QMap iterates in key order, so the list is sorted by key, not by registration.
    return m_providers.keys();
}

KaDataProvider* KaProviderRegister::createProvider(const QString& key, const QString& uri,
                                                   KaDataProvider::ReadFlags flags)
{
    KaProviderMetadata* metadata = providerMetadata(key);
    if (!metadata) {
        KaCore::log(KaLogWarn, QStringLiteral("[Create provider]:unknown provider key: %1").arg(key));
        return nullptr;
    }
    // The lock was held only for the lookup, so opening a slow source does not block other
    // threads.
    return metadata->createProvider(uri, flags);
}
