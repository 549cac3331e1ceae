/*
 * Runs HTTP GETs that block the caller while a local event loop handles timers and data. fetch()
 * and download() both go through run() and differ in the sink they pass: one collects pieces in
 * memory up to a cap, the other hands them to a file writer. Inside run() the first failure text
 * wins and ends the loop; after the loop that text, the reply's error and the status decide the
 * result together.
 */
#include "KaUpdateDownload.h"

#include "KaNetworkManager.h"
#include "KaUpdateFileWriter.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <functional>

namespace
{
// Bytes the reply may hold before we read them; keeps a fast server from
// filling memory while the sink is busy.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// How often a request looks whether its thread was asked to stop.
constexpr int kStopPollMs = 100;

bool stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Runs one GET; sink takes each piece of the body of a status 200 answer and
// returns false to stop. Returns true when the whole answer arrived with
// status 200 and the sink took all of it.
bool run(const QNetworkRequest& request, int idleSeconds, int deadlineSeconds,
         const std::function<bool(const QByteArray&)>& sink, QUrl* redirect, QString* error)
{
    // Checked before the access object exists, so a thread already asked to stop starts no
    // request.
    if (stopRequested()) {
        if (error)
            *error = QStringLiteral("%1: stopped").arg(KaNetworkManager::urlForLog(request.url()));
        return false;
    }
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    QEventLoop loop;
    QString failure;
    // Keeps the first reason: a later timer or refusal cannot overwrite what really ended the
    // request.
    auto stop = [&](const QString& why) {
        if (failure.isEmpty())
            failure = why;
        loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop,
                     [&]() { stop(QStringLiteral("no complete answer within %1 s").arg(deadlineSeconds)); });
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &loop,
                     [&]() { stop(QStringLiteral("no data for %1 s").arg(idleSeconds)); });
    // Once a failure is set the sink gets nothing more. Each arrival restarts the idle timer but
    // not the deadline.
    auto take = [&]() {
        if (!failure.isEmpty())
            return;
        if (idleSeconds > 0)
            idle.start(idleSeconds * 1000);
        // The body of an error or redirect answer is read and dropped: the read buffer is limited,
        // so unread data would stall the reply before it finished.
        if (statusOf(reply) != 200) {
            reply->readAll();
            return;
        }
        const QByteArray piece = reply->readAll();
        if (!piece.isEmpty() && !sink(piece))
            stop(QStringLiteral("the body was refused"));
    };
    // A quitting program must not wait for a name lookup or a slow server.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&]() {
        if (stopRequested())
            stop(QStringLiteral("stopped"));
    });
    stopPoll.start(kStopPollMs);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (deadlineSeconds > 0)
        deadline.start(deadlineSeconds * 1000);
    if (idleSeconds > 0)
        idle.start(idleSeconds * 1000);
    if (!reply->isFinished())
        loop.exec();
    // Data may still be buffered when finished() ends the loop; without this last call the end of
    // the body would be lost. The sink can refuse here too, so failure is tested again below.
    if (failure.isEmpty() && reply->isFinished())
        take();

    bool ok = false;
    if (!failure.isEmpty()) {
        reply->abort();
    } else if (!reply->isFinished()) {
        failure = QStringLiteral("not finished");
        reply->abort();
    } else {
        // A redirect is only reported, not followed here: its status is not 200, so the result is
        // still false and the caller decides about a new request.
        const int status = statusOf(reply);
        if (redirect && status >= 300 && status <= 399)
            *redirect = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (reply->error() != QNetworkReply::NoError)
            failure = KaNetworkManager::errorForLog(reply->errorString(), request.url());
        else if (status != 200)
            failure = QStringLiteral("status %1").arg(status);
        else
            ok = true;
    }
    if (!ok && error)
        *error = QStringLiteral("%1: %2").arg(KaNetworkManager::urlForLog(request.url()), failure);
    // The reply goes while the manager that is its parent still exists.
    delete reply;
    return ok;
}
}

namespace KaUpdateDownload
{
bool fetch(const QNetworkRequest& request, int deadlineSeconds, qint64 maxBytes, QByteArray* body, QUrl* redirect,
           QString* error)
{
    QByteArray received;
    // Idle limit 0 turns the idle timer off, so the deadline alone bounds the wait.
    const bool ok = run(
        request, 0, deadlineSeconds,
        [&](const QByteArray& piece) {
            // Tested before appending, so memory never holds more than maxBytes. With a cap of
            // 1,048,576, holding 1,000,000 bytes and getting 50,000 makes 1,050,000, which is
            // refused and ends the request.
            if (received.size() + piece.size() > maxBytes)
                return false;
            received += piece;
            return true;
        },
        redirect, error);
    // On failure body keeps what it had; a partial answer is not handed out.
    if (ok && body)
        *body = received;
    return ok;
}

bool download(const QNetworkRequest& request, KaUpdateFileWriter* writer, int idleSeconds, int deadlineSeconds,
              QString* error)
{
    if (!writer)
        return false;
    return run(
        request, idleSeconds, deadlineSeconds, [writer](const QByteArray& piece) { return writer->write(piece); },
        nullptr, error);
}
}
