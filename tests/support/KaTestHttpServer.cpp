/*
 * Runs a small HTTP server for tests: the worker object accepts, parses and answers in a thread of
 * its own, while the test's thread sets routes and reads what arrived. On each connection one
 * request is gathered until complete, recorded, matched to a route and answered, at once, delayed,
 * byte by byte or as a generated stream. The route map and the request list are shared by both
 * threads under one mutex. Construction blocks until the port is known, and destruction blocks
 * until the sockets are gone.
 */
#include "KaTestHttpServer.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

// Lives in the server thread; owns the listening socket and the connections.
class KaTestHttpWorker : public QObject
{
public:
    explicit KaTestHttpWorker(KaTest::HttpServer* owner)
        : m_owner(owner)
    {
    }

    // Must run in the server thread, since a socket's events are delivered in the thread it lives
    // in. Returns 0 when it cannot listen.
    quint16 start()
    {
        m_server = new QTcpServer(this);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        return m_server->serverPort();
    }

    void stop()
    {
        // The listener goes first, so no connection arrives during the clean-up. Connections it
        // still had pending are its children and go with it.
        delete m_server;
        m_server = nullptr;
        const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>();
        for (QTcpSocket* socket : sockets)
            socket->abort();
        qDeleteAll(findChildren<QTcpSocket*>());
    }

private:
    void serve(QTcpSocket* socket)
    {
        // The listener is the socket's parent until here; as a child of the worker it is found by
        // stop().
        socket->setParent(this);
        // Holds the bytes across readyRead calls, as a request may arrive in pieces; freed with
        // the socket.
        auto* buffer = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [buffer]() { delete buffer; });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            // For "GET /a HTTP/1.1" with no headers this is 15, and the body would start at 19.
            // Until the blank line is there, nothing is parsed.
            const int headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            KaTest::HttpRequest request;
            // Splitting at the newline leaves a carriage return on each line, which trimmed()
            // takes off below.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            int contentLength = 0;
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                    contentLength = value.toInt();
            }
            // With headerEnd 60 and a Content-Length of 5, this waits for 69 bytes. Without that
            // header the length is 0 and the request is complete here.
            if (buffer->size() < headerEnd + 4 + contentLength)
                return;
            request.body = buffer->mid(headerEnd + 4, contentLength);
            buffer->clear();
            // One request per connection: bytes that come later must not be parsed as another one.
            QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            // Recorded before the answer goes out, so a client that has its answer already finds
            // its request in requests() and hits().
            m_owner->record(request);
            answer(socket, request);
        });
    }

    void answer(QTcpSocket* socket, const KaTest::HttpRequest& request)
    {
        KaTest::HttpRoute route;
        if (!m_owner->route(request.target, &route)) {
            route.status = 404;
            route.body = "not found";
        }
        // The socket is left open and stays a child of the worker until stop() deletes it.
        if (route.stall)
            return;
        // HEAD gets this length too, though no body follows.
        const qint64 length = route.generatedSize > 0 ? route.generatedSize : route.body.size();
        QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
        response += "Content-Length: " + QByteArray::number(length) + "\r\n";
        response += "Connection: close\r\n";
        for (const auto& header : qAsConst(route.headers))
            response += header.first + ": " + header.second + "\r\n";
        response += "\r\n";
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A generated body wins over a trickled one, and both leave before delayMs is looked at.
        // HEAD falls through to the plain answer.
        if (request.method != "HEAD" && route.generatedSize > 0) {
            streamGenerated(socket, response, route.generatedSize);
            return;
        }
        if (request.method != "HEAD" && route.trickleMs > 0) {
            trickle(socket, response, route.body, route.trickleMs);
            return;
        }
        if (request.method != "HEAD")
            response += route.body;
        // The client may hang up during the delay, which deletes the socket; the pointer is then
        // null.
        QPointer<QTcpSocket> guarded(socket);
        auto send = [guarded, response]() {
            if (!guarded)
                return;
            guarded->write(response);
            guarded->disconnectFromHost();
        };
        if (route.delayMs > 0)
            QTimer::singleShot(route.delayMs, socket, send);
        else
            send();
    }

    // Writes the next piece whenever little is left to write.
    static void streamGenerated(QTcpSocket* socket, const QByteArray& head, qint64 size)
    {
        socket->write(head);
        auto* sent = new qint64(0);
        QObject::connect(socket, &QObject::destroyed, [sent]() { delete sent; });
        auto more = [socket, sent, size]() {
            // Less than 1 MiB must be waiting before a piece of at most 256 KiB is added, so under
            // 1.25 MiB is ever queued. A size of 300 KiB goes out as 256 and then 44 KiB.
            while (*sent < size && socket->bytesToWrite() < 1024 * 1024) {
                const int piece = int(qMin<qint64>(256 * 1024, size - *sent));
                socket->write(KaTest::HttpServer::generated(*sent, piece));
                *sent += piece;
            }
            // Closes only once the queue has drained as well; bytesWritten calls this again until
            // then.
            if (*sent >= size && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    static void trickle(QTcpSocket* socket, const QByteArray& head, const QByteArray& body, int intervalMs)
    {
        socket->write(head);
        // A child of the socket, so the ticks end when the client leaves.
        auto* timer = new QTimer(socket);
        auto* next = new int(0);
        QObject::connect(timer, &QObject::destroyed, [next]() { delete next; });
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, next]() {
            // The tick after the last byte closes: 3 bytes at 100 ms go out at about 100, 200 and
            // 300 ms, and the close follows at 400.
            if (*next >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*next)++, 1));
        });
        timer->start(intervalMs);
    }

    KaTest::HttpServer* m_owner;
    QTcpServer* m_server = nullptr;
};

namespace KaTest
{
// Names match in any case; the first match wins, and a missing header gives a null array.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

HttpServer::HttpServer()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("KaTestHttpServer"));
    m_worker = new KaTestHttpWorker(this);
    // Moved before start() runs, so the listener is created in the server thread.
    m_worker->moveToThread(m_thread);
    m_thread->start();
    quint16 port = 0;
    // Blocking makes the reference to the local port valid and lets the first url() call see the
    // real number.
    QMetaObject::invokeMethod(
        m_worker, [this, &port]() { port = m_worker->start(); }, Qt::BlockingQueuedConnection);
    m_port = port;
}

HttpServer::~HttpServer()
{
    // The worker and its sockets are deleted in their own thread while its event loop still runs.
    // After quit() this blocking call would have nobody to carry it out.
    QMetaObject::invokeMethod(
        m_worker,
        [this]() {
            m_worker->stop();
            delete m_worker;
            m_worker = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

quint16 HttpServer::port() const
{
    return m_port;
}

QString HttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString HttpServer::url(const QString& path) const
{
    return baseUrl() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

void HttpServer::setRoute(const QString& path, const HttpRoute& route)
{
    QMutexLocker lock(&m_mutex);
    m_routes.insert(path, route);
}

void HttpServer::setRoute(const QString& path, int status, const QByteArray& body)
{
    HttpRoute route;
    route.status = status;
    route.body = body;
    // No lock is held here, because the other overload takes the mutex, which is not recursive.
    setRoute(path, route);
}

void HttpServer::removeRoute(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_routes.remove(path);
}

void HttpServer::clearRoutes()
{
    QMutexLocker lock(&m_mutex);
    m_routes.clear();
}

// Each byte depends only on its position, so pieces join without a seam: offset 262144 starts with
// 100, as 262144 % 251 is 100.
QByteArray HttpServer::generated(qint64 offset, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((offset + i) % 251);
    return bytes;
}

QList<HttpRequest> HttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int HttpServer::hits(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    int count = 0;
    for (const HttpRequest& request : m_requests) {
        // "/a?x=1" and "/a" both count for "/a".
        if (QUrl(QString::fromUtf8(request.target)).path() == path)
            ++count;
    }
    return count;
}

void HttpServer::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// For "/a?x=1" that key is tried first, then "/a". The route is copied out under the lock, so the
// test may change routes while the answer is sent; on false it is left untouched.
bool HttpServer::route(const QByteArray& target, HttpRoute* route) const
{
    QMutexLocker lock(&m_mutex);
    const QString full = QString::fromUtf8(target);
    auto it = m_routes.constFind(full);
    if (it == m_routes.constEnd())
        it = m_routes.constFind(QUrl(full).path());
    if (it == m_routes.constEnd())
        return false;
    *route = it.value();
    return true;
}

void HttpServer::record(const HttpRequest& request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
}
}
