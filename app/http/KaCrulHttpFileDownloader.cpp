#include "KaCrulHttpFileDownloader.h"

#include "KaCurlDataCacheUser.h"

#include <QFile>
#include <QThread>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace
{
void initialiseCurlOnce()
{
    // curl_global_init is not safe to race; every handle is made after it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isHttps(const QString& url)
{
    return url.trimmed().startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}
}

struct KaCrulHttpCallbacks
{
    static size_t write(char* bytes, size_t size, size_t count, void* data)
    {
        auto* self = static_cast<KaCrulHttpFileDownloader*>(data);
        const size_t length = size * count;
        self->m_received += qint64(length);
        // Returning less than the piece ends the transfer with a write error:
        // a body above the cap is never gathered.
        if (self->m_received > KaCrulHttpFileDownloader::kMaxBodyBytes)
            return 0;
        if (self->m_user)
            self->m_user->write(nullptr, bytes, length);
        return length;
    }

    static int progress(void* data, double expected, double received, double, double)
    {
        auto* user = static_cast<KaCurlHttpRequestorUser*>(data);
        // The collecting sink does nothing with progress; skip the call.
        if (user && !dynamic_cast<KaCurlDataCacheUser*>(user))
            user->progress(nullptr, received, expected);
        return 0;
    }
};

KaCrulHttpFileDownloader::KaCrulHttpFileDownloader() = default;

KaCrulHttpFileDownloader::~KaCrulHttpFileDownloader()
{
    if (m_handle)
        curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

bool KaCrulHttpFileDownloader::createHandle()
{
    if (!m_handle) {
        initialiseCurlOnce();
        m_handle = curl_easy_init();
    }
    return m_handle != nullptr;
}

bool KaCrulHttpFileDownloader::performOnce()
{
    CURL* curl = static_cast<CURL*>(m_handle);
    m_received = 0;
    m_httpStatus = 0;
    const CURLcode result = curl_easy_perform(curl);
    m_transferResult = int(result);
    long status = 0;
    if (result == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        m_httpStatus = int(status);
    return result == CURLE_OK && m_httpStatus == 200;
}

bool KaCrulHttpFileDownloader::Perform()
{
    m_httpStatus = 0;
    createHandle();
    if (m_url.isEmpty() || !m_handle) {
        if (m_user)
            m_user->report(this, -1, QStringLiteral("URL not set or Create URL Handle Failed."));
        return false;
    }
    curl_easy_reset(static_cast<CURL*>(m_handle));
    setTransferOptions();
    // Held by the handle until the last attempt is over.
    curl_slist* headers = setHeaderOptions();
    setSecurityOptions();
    setCookieOptions();
    setLimitOptions();
    performWithRetries();
    curl_slist_free_all(headers);
    return reportResult();
}

// What to fetch and where the body and the progress go.
void KaCrulHttpFileDownloader::setTransferOptions()
{
    CURL* curl = static_cast<CURL*>(m_handle);
    const QByteArray url = m_url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KaCrulHttpCallbacks::write);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_TRANSFER_ENCODING, 1L);
    curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, &KaCrulHttpCallbacks::progress);
    curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, m_user);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "FireFox");
}

// The extra request headers; the list to free after the transfer, null
// when there are none.
curl_slist* KaCrulHttpFileDownloader::setHeaderOptions()
{
    struct curl_slist* headers = nullptr;
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        headers = curl_slist_append(headers, (it.key() + QLatin1Char(':') + it.value()).toUtf8().constData());
    if (headers)
        curl_easy_setopt(static_cast<CURL*>(m_handle), CURLOPT_HTTPHEADER, headers);
    return headers;
}

// Schemes, redirects and certificate checks.
void KaCrulHttpFileDownloader::setSecurityOptions()
{
    CURL* curl = static_cast<CURL*>(m_handle);
    // Only the web's own schemes, and a redirect never takes an https
    // request onto plain http (nor anywhere but http/https).
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(m_url) ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trust store an OpenSSL program takes from its environment, when
    // one is named; libcurl itself would only use its built-in bundle.
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");
    if (!caDir.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAPATH, caDir.constData());
}

void KaCrulHttpFileDownloader::setCookieOptions()
{
    CURL* curl = static_cast<CURL*>(m_handle);
    const QByteArray cookieFile = QFile::encodeName(m_cookieFile);
    if (!m_cookieFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, cookieFile.constData());
    const QByteArray cookieList = m_cookieList.toUtf8();
    if (!m_cookieList.isEmpty())
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, cookieList.constData());
}

// Time and size limits, within the bounds that hold whatever the fields say.
void KaCrulHttpFileDownloader::setLimitOptions()
{
    CURL* curl = static_cast<CURL*>(m_handle);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_connectTimeout > 0 ? m_connectTimeout : 30));
    // A server trickling just above the low-speed limit would otherwise hold
    // the start-up for ever.
    const int total = m_totalTimeout > 0 ? qMin(m_totalTimeout, kMaxTotalSeconds) : kMaxTotalSeconds;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(total));
    if (m_noSignal)
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(m_lowSpeedLimit >= 0 ? m_lowSpeedLimit : 10));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_lowSpeedTime >= 0 ? m_lowSpeedTime : 5));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBodyBytes));
}

void KaCrulHttpFileDownloader::performWithRetries()
{
    bool ok = performOnce();
    for (int n = m_retryCount; n > 0 && !ok; --n) {
        QThread::msleep(ulong(qMax(0, m_retryIntervalMs)));
        std::printf("curl retry %d\n", n);
        std::fflush(stdout);
        if (m_user)
            m_user->reset(this);
        ok = performOnce();
    }
}

// The last attempt's outcome, told to the sink when it failed.
bool KaCrulHttpFileDownloader::reportResult()
{
    if (m_transferResult != CURLE_OK) {
        m_httpStatus = 0;
        if (m_user)
            m_user->report(this, -1, QStringLiteral("perform failed."));
        return false;
    }
    if (m_httpStatus == 200)
        return true;
    if (m_user)
        m_user->report(this, m_httpStatus, QStringLiteral("Response Code:") + QString::number(m_httpStatus));
    return false;
}

QByteArray HttpGetText(const QString& url, int* status)
{
    QString escaped = url;
    escaped.replace(QLatin1Char(' '), QLatin1String("%20"));
    KaCurlDataCacheUser sink;
    KaCrulHttpFileDownloader request;
    request.setNoSignal(true);
    request.setRetry(-1, 1000);
    request.createHandle();
    request.setUser(&sink);
    request.setUrl(escaped);
    const bool ok = request.Perform();
    if (status)
        *status = request.httpStatus();
    return ok ? sink.data() : QByteArray();
}
