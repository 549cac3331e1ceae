#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>

class QThread;
class KaTestHttpWorker;

namespace KaTest
{
// What the server answers for one path.
struct HttpRoute
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Answer only after this many milliseconds.
    int delayMs = 0;
    // Never answer; the connection stays open until the server stops.
    bool stall = false;
    // Send the body one byte every this many milliseconds.
    int trickleMs = 0;
    // When > 0, the body is this many bytes of HttpServer::generated(),
    // made as the connection drains, so the server holds little of it.
    qint64 generatedSize = 0;
};

// One request as the server received it.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path with query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) running in a thread of
// its own, so blocking clients on the test's thread get their answers. Routes
// match the request path exactly, first with its query, then without; any
// other path answers 404. Every connection is closed after its answer.
class HttpServer
{
public:
    HttpServer();
    ~HttpServer();

    quint16 port() const;
    // "http://127.0.0.1:<port>", without a trailing "/".
    QString baseUrl() const;
    QString url(const QString& path) const;

    void setRoute(const QString& path, const HttpRoute& route);
    void setRoute(const QString& path, int status, const QByteArray& body);
    void removeRoute(const QString& path);
    void clearRoutes();

    // size bytes of the generated body starting at offset.
    static QByteArray generated(qint64 offset, int size);

    QList<HttpRequest> requests() const;
    // Number of requests for a path (query ignored).
    int hits(const QString& path) const;
    void clearRequests();

private:
    friend class ::KaTestHttpWorker;
    bool route(const QByteArray& target, HttpRoute* route) const;
    void record(const HttpRequest& request);

    mutable QMutex m_mutex;
    QMap<QString, HttpRoute> m_routes;
    QList<HttpRequest> m_requests;
    QThread* m_thread = nullptr;
    KaTestHttpWorker* m_worker = nullptr;
    quint16 m_port = 0;
};
}
