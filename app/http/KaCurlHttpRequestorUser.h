#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QString>

class KaCrulHttpFileDownloader;

// Receives what one request produces: the body in pieces, the progress and,
// for a failed request, the outcome. Not owned by the request.
class KALMORAAPPLICATION_EXPORT KaCurlHttpRequestorUser
{
public:
    virtual ~KaCurlHttpRequestorUser() = default;

    // A failed request: -1 for a transfer failure, else the HTTP status.
    virtual void report(KaCrulHttpFileDownloader* requestor, int code, const QString& message) = 0;
    // Bytes received so far and expected (0 while unknown); requestor is null.
    virtual void progress(KaCrulHttpFileDownloader* requestor, double received, double expected) = 0;
    // Never called by the request; kept for sinks that share the interface.
    virtual void complete(KaCrulHttpFileDownloader* requestor) = 0;
    // One piece of the body; requestor is null.
    virtual void write(KaCrulHttpFileDownloader* requestor, const char* bytes, size_t length) = 0;
    // Forget everything received: a further attempt follows.
    virtual void reset(KaCrulHttpFileDownloader* requestor) = 0;
};
