/*
 * Joins the pieces of a body in arrival order and ignores outcome and progress.
 */
#pragma once

#include "KaCurlHttpRequestorUser.h"

#include <QByteArray>

// Collects the body of a request in memory.
class KALMORAAPPLICATION_EXPORT KaCurlDataCacheUser : public KaCurlHttpRequestorUser
{
public:
    void report(KaCrulHttpFileDownloader*, int, const QString&) override {}
    void progress(KaCrulHttpFileDownloader*, double, double) override {}
    void complete(KaCrulHttpFileDownloader*) override {}
    void write(KaCrulHttpFileDownloader*, const char* bytes, size_t length) override
    {
        // Copies the bytes, as libcurl's buffer is only valid during the callback.
        m_data.append(bytes, int(length));
    }
    // Keeps a failed attempt's partial body from preceding the next one's.
    void reset(KaCrulHttpFileDownloader*) override { m_data.clear(); }

    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
};
