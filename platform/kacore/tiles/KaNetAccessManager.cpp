/*
 * Hands out one shared network manager and passes work to the thread it lives on. instance()
 * creates it on the application's thread and publishes it through an atomic pointer; get() and
 * setCacheIsDisabled() compare the calling thread with the manager's own and post themselves
 * across when they differ. The connection type fixed at creation decides whether such a caller
 * waits for the result.
 */
#include "KaNetAccessManager.h"

#include "KaCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace
{
std::atomic<KaNetAccessManager*> g_instance{nullptr};
std::mutex g_creation;
constexpr qint64 kDiskCacheBytes = 256LL * 1024 * 1024;
}

KaNetAccessManager::KaNetAccessManager(Qt::ConnectionType type)
    : m_connectionType(type)
{
}

KaNetAccessManager::~KaNetAccessManager() = default;

KaNetAccessManager* KaNetAccessManager::instance(Qt::ConnectionType type)
{
    // The first load spares the lock once the manager exists; the second, under the lock, catches
    // one made while this thread waited. The type counts only for the call that creates the
    // manager.
    if (KaNetAccessManager* existing = g_instance.load())
        return existing;
    std::lock_guard<std::mutex> lock(g_creation);
    if (KaNetAccessManager* existing = g_instance.load())
        return existing;
    QCoreApplication* app = QCoreApplication::instance();
    KaNetAccessManager* created = nullptr;
    auto make = [&created, type]() {
        created = new KaNetAccessManager(type);
        // Gone with the application, before the event loop machinery it uses.
        created->setParent(QCoreApplication::instance());
    };
    if (!app || QThread::currentThread() == app->thread())
        make();
    else
        QMetaObject::invokeMethod(app, make, Qt::BlockingQueuedConnection);
    g_instance.store(created);
    // Clearing the pointer keeps later instance() calls from returning a deleted manager.
    QObject::connect(created, &QObject::destroyed, []() { g_instance.store(nullptr); });
    return created;
}

void KaNetAccessManager::setCacheIsDisabled(bool disabled)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, disabled]() { setCacheIsDisabled(disabled); }, m_connectionType);
        return;
    }
    m_cacheDisabled = disabled;
    if (disabled) {
        setCache(nullptr);
        return;
    }
    // Enabling twice keeps the cache already attached.
    if (cache())
        return;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty()) {
        KaCore::log(KaLogWarn, QStringLiteral("[KaNetAccessManager::setCacheIsDisabled]:no cache location"));
        return;
    }
    auto* diskCache = new QNetworkDiskCache(this);
    diskCache->setCacheDirectory(QDir(base).filePath(QStringLiteral("tiles")));
    diskCache->setMaximumCacheSize(kDiskCacheBytes);
    setCache(diskCache);
}

bool KaNetAccessManager::cacheIsDisabled() const
{
    return m_cacheDisabled;
}

QNetworkReply* KaNetAccessManager::get(const QNetworkRequest& request)
{
    // A blocking queued call to the caller's own thread would deadlock, so this case goes straight
    // to the base.
    if (QThread::currentThread() == thread())
        return QNetworkAccessManager::get(request);
    QNetworkReply* reply = nullptr;
    const bool blocking = m_connectionType == Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(
        this,
        [this, request, &reply, blocking]() {
            QNetworkReply* made = QNetworkAccessManager::get(request);
            // Written only while the caller is blocked: a queued call runs after get() has
            // returned, when the local variable behind this reference is gone.
            if (blocking)
                reply = made;
        },
        blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    return reply;
}

QString KaNetAccessManager::urlForLog(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}
