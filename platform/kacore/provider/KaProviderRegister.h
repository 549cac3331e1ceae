#pragma once

#include "KaCoreGlobal.h"
#include "KaDataProvider.h"

#include <QMap>
#include <mutex>
#include <QStringList>

class KaProviderMetadata;

// Process-wide list of provider kinds by key. Registration happens on the GUI
// thread; lookups and creation are locked and may come from any thread.
class KACORE_EXPORT KaProviderRegister
{
public:
    // The path is accepted for callers and ignored.
    static KaProviderRegister* instance(const QString& pluginPath = QString());

    // Takes the metadata for good; false (and the object deleted) when its
    // key is already taken.
    bool registerMetadata(KaProviderMetadata* metadata);
    // Borrowed; null for an unknown key.
    KaProviderMetadata* providerMetadata(const QString& key) const;
    QStringList providerList() const;
    // New provider, caller owns; null for an unknown key or when the kind
    // cannot make one.
    KaDataProvider* createProvider(const QString& key, const QString& uri,
                                   KaDataProvider::ReadFlags flags = KaDataProvider::NoReadFlags);

private:
    KaProviderRegister();
    ~KaProviderRegister();

    mutable std::mutex m_mutex;
    QMap<QString, KaProviderMetadata*> m_providers;
};
