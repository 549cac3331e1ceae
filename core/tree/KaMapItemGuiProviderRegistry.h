#pragma once

#include "KaCoreModuleGlobal.h"

#include <QList>

class KaMapTreeItemGuiProvider;

// Ordered list of GUI providers, owned by the registry. Not copyable: two
// copies would free the same providers.
class KACOREMODULE_EXPORT KaMapItemGuiProviderRegistry
{
public:
    KaMapItemGuiProviderRegistry();
    ~KaMapItemGuiProviderRegistry();
    KaMapItemGuiProviderRegistry(const KaMapItemGuiProviderRegistry&) = delete;
    KaMapItemGuiProviderRegistry& operator=(const KaMapItemGuiProviderRegistry&) = delete;

    void addProvider(KaMapTreeItemGuiProvider* provider);
    void removeProvider(KaMapTreeItemGuiProvider* provider);
    QList<KaMapTreeItemGuiProvider*> providers() const;

private:
    QList<KaMapTreeItemGuiProvider*> m_providers;
};
