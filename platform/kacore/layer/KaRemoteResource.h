#pragma once

#include "KaCoreGlobal.h"
#include "KaCredential.h"

#include <mutex>

// Mix-in of layers whose data comes over the network: holds the credential
// added to every request. Readable from any thread.
class KACORE_EXPORT KaRemoteResource
{
public:
    explicit KaRemoteResource(const KaCredential& credential = KaCredential());
    virtual ~KaRemoteResource();

    KaCredential credential() const;
    void setCredential(const KaCredential& credential);

private:
    mutable std::mutex m_mutex;
    KaCredential m_credential;
};
