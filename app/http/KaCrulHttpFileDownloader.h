#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class KaCurlHttpRequestorUser;
struct curl_slist;

// One blocking HTTP(S) GET on a libcurl easy handle, with optional retries,
// for the short documents read before the event loop runs. Only http and
// https are spoken; server certificates are verified (the system's CA store,
// or SSL_CERT_FILE / SSL_CERT_DIR as OpenSSL programs read them); a redirect
// never leaves https; a request gives up after at most 30 s in all and
// refuses a body above 1 MiB. Neither URL nor body is ever logged.
// Owns its easy handle; the sink is borrowed. Not thread-safe: one thread.
class KALMORAAPPLICATION_EXPORT KaCrulHttpFileDownloader
{
public:
    // Upper bounds that hold whatever the fields say.
    static constexpr int kMaxTotalSeconds = 30;
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    KaCrulHttpFileDownloader();
    ~KaCrulHttpFileDownloader();
    KaCrulHttpFileDownloader(const KaCrulHttpFileDownloader&) = delete;
    KaCrulHttpFileDownloader& operator=(const KaCrulHttpFileDownloader&) = delete;

    // Creates the easy handle when there is none; false when libcurl cannot.
    bool createHandle();

    void setUser(KaCurlHttpRequestorUser* user) { m_user = user; }
    void setUrl(const QString& url) { m_url = url; }
    void setNoSignal(bool noSignal) { m_noSignal = noSignal; }
    // Further attempts after a failed one (0 or less: none), each after intervalMs.
    void setRetry(int count, int intervalMs)
    {
        m_retryCount = count;
        m_retryIntervalMs = intervalMs;
    }
    // Seconds; 0 or less: 30.
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    // Seconds, at most 30; 0 or less: 30.
    void setTotalTimeout(int seconds) { m_totalTimeout = seconds; }
    // Give up when slower than limit bytes per second for seconds; negative: 10 B/s and 5 s.
    void setLowSpeed(int limit, int seconds)
    {
        m_lowSpeedLimit = limit;
        m_lowSpeedTime = seconds;
    }
    void setCookieList(const QString& cookies) { m_cookieList = cookies; }
    void setCookieFile(const QString& path) { m_cookieFile = path; }
    void setHeader(const QString& name, const QString& value) { m_headers.insert(name, value); }

    // True exactly when the transfer succeeded with status 200.
    bool Perform();

    // Status of the last attempt; 0 when no answer arrived.
    int httpStatus() const { return m_httpStatus; }
    // libcurl's result of the last attempt (0: success).
    int transferResult() const { return m_transferResult; }

private:
    // The phases of Perform, in this order.
    void setTransferOptions();
    curl_slist* setHeaderOptions();
    void setSecurityOptions();
    void setCookieOptions();
    void setLimitOptions();
    void performWithRetries();
    bool reportResult();
    bool performOnce();

    bool m_noSignal = true;
    int m_retryCount = -1;
    int m_retryIntervalMs = 1000;
    int m_connectTimeout = -1;
    int m_totalTimeout = -1;
    int m_lowSpeedLimit = -1;
    int m_lowSpeedTime = -1;
    int m_httpStatus = 0;
    int m_transferResult = 0;
    QString m_cookieList;
    QString m_cookieFile;
    QString m_url;
    void* m_handle = nullptr;
    KaCurlHttpRequestorUser* m_user = nullptr;
    QMap<QString, QString> m_headers;
    qint64 m_received = 0;

    friend struct KaCrulHttpCallbacks;
};

// The body of a GET of url, or an empty text; *status (when given) gets the
// HTTP status, 0 when no answer arrived. Blanks in url are sent as "%20".
KALMORAAPPLICATION_EXPORT QByteArray HttpGetText(const QString& url, int* status = nullptr);
