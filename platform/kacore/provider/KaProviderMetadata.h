#pragma once

#include "KaCoreGlobal.h"
#include "KaDataProvider.h"

#include <QString>

// Describes a provider kind and makes providers of it. Owned by the
// KaProviderRegister once registered.
class KACORE_EXPORT KaProviderMetadata
{
public:
    KaProviderMetadata(const QString& key, const QString& description, const QString& library = QString());
    virtual ~KaProviderMetadata();

    QString key() const { return m_key; }
    QString description() const { return m_description; }
    QString library() const { return m_library; }

    // New provider, caller owns; null when it cannot make one.
    virtual KaDataProvider* createProvider(const QString& uri, KaDataProvider::ReadFlags flags);

private:
    QString m_key;
    QString m_description;
    QString m_library;
};
