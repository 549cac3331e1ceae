/*
 * Reads and replaces the credential as a whole under one mutex, so a reader on another thread gets
 * the old or the new one, not a mixture.
 */
#include "KaRemoteResource.h"

KaRemoteResource::KaRemoteResource(const KaCredential& credential)
    : m_credential(credential)
{
}

KaRemoteResource::~KaRemoteResource() = default;

KaCredential KaRemoteResource::credential() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_credential;
}

void KaRemoteResource::setCredential(const KaCredential& credential)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credential = credential;
}
