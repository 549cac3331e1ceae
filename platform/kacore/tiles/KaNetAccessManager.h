#pragma once

#include "KaCoreGlobal.h"

#include <QNetworkAccessManager>
#include <QString>

class QUrl;

// The library's one network access manager, living on the GUI thread. Made
// by the first instance() call (on the GUI thread even when that call comes
// from another thread). Its disk cache is off until setCacheIsDisabled(false)
// attaches a bounded cache under the user's cache location (XDG_CACHE_HOME).
class KACORE_EXPORT KaNetAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // type: how get() calls from other threads are handed to the GUI thread.
    static KaNetAccessManager* instance(Qt::ConnectionType type = Qt::BlockingQueuedConnection);

    // false attaches a disk cache of 256 MB in <cache location>/tiles.
    void setCacheIsDisabled(bool disabled);
    bool cacheIsDisabled() const;

    // Callable from any thread; the reply lives on the GUI thread. From another
    // thread with a queued (non-blocking) connection type, null is returned and
    // the request is still sent.
    QNetworkReply* get(const QNetworkRequest& request);

    // The URL without user info, query and fragment, for log lines.
    static QString urlForLog(const QUrl& url);

private:
    explicit KaNetAccessManager(Qt::ConnectionType type);
    ~KaNetAccessManager() override;

    Qt::ConnectionType m_connectionType;
    bool m_cacheDisabled = true;
};
