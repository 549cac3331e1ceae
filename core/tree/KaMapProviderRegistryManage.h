#pragma once

#include "KaCoreModuleGlobal.h"

#include <QObject>

#include <memory>

class KaMapTreeItemProviderRegistry;
class KaMapItemGuiProviderRegistry;

// Process-wide holder of the item provider registry and the GUI provider
// registry, each created on first use.
class KACOREMODULE_EXPORT KaMapProviderRegistryManage : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KaMapProviderRegistryManage)

public:
    ~KaMapProviderRegistryManage() override;

    static KaMapProviderRegistryManage* Instance();
    static KaMapTreeItemProviderRegistry* dataItemProviderRegistry();
    static KaMapItemGuiProviderRegistry* dataItemGuiProviderRegistry();
    static void Release();

private:
    KaMapProviderRegistryManage();

    std::unique_ptr<KaMapTreeItemProviderRegistry> m_itemRegistry;
    std::unique_ptr<KaMapItemGuiProviderRegistry> m_guiRegistry;
};
