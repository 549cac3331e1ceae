/*
 * Stores what identifies a provider kind; the base createProvider makes nothing, so a kind that
 * can open data overrides it.
 */
#include "KaProviderMetadata.h"

KaProviderMetadata::KaProviderMetadata(const QString& key, const QString& description, const QString& library)
    : m_key(key)
    , m_description(description)
    , m_library(library)
{
}

KaProviderMetadata::~KaProviderMetadata() = default;

KaDataProvider* KaProviderMetadata::createProvider(const QString&, KaDataProvider::ReadFlags)
{
    return nullptr;
}
