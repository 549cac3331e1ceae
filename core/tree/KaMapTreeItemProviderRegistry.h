/*
 * Declares the registry through which tree item providers are found by name or walked in order.
 * providerAdded comes once the provider is listed, providerWillBeRemoved while it still is, so a
 * listener finds it in providers() both times.
 */
#pragma once

#include "KaCoreModuleGlobal.h"

#include <QList>
#include <QMap>
#include <QObject>

class KaMapTreeItemProvider;

// Ordered list of tree item providers (owned) and the data provider key each
// provider name declared.
class KACOREMODULE_EXPORT KaMapTreeItemProviderRegistry : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KaMapTreeItemProviderRegistry)

public:
    KaMapTreeItemProviderRegistry();
    ~KaMapTreeItemProviderRegistry() override;

    void addProvider(KaMapTreeItemProvider* provider);
    void removeProvider(KaMapTreeItemProvider* provider);
    KaMapTreeItemProvider* provider(const QString& name) const;
    QList<KaMapTreeItemProvider*> providers() const;
    QString dataProviderKey(const QString& name) const;

signals:
    void providerAdded(KaMapTreeItemProvider* provider);
    void providerWillBeRemoved(KaMapTreeItemProvider* provider);

private:
    QList<KaMapTreeItemProvider*> m_providers;
    // Provider name to declared key, with entries for non-empty keys only.
    QMap<QString, QString> m_dataProviderKeys;
};
