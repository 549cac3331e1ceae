#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class KaUpdateFileWriter;

// The requests of the update checks, each run in a local event loop of the
// calling thread with an access object of its own. Every request has an
// overall deadline that data arriving does not extend, so a server sending a
// byte now and then cannot hold a check. Bodies taken into memory are capped;
// files are streamed to disk as they arrive. A request made on a thread asked
// to stop (QThread::requestInterruption) ends within about 100 ms, failed.
namespace KaUpdateDownload
{
// Largest update description or signature taken, in bytes.
constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;

// GET with deadlineSeconds overall (<= 0: none). True with the body when the
// answer had status 200 and at most maxBytes; a redirect answer sets redirect.
// On failure error says why (URL as urlForLog gives it).
KACOREMODULE_EXPORT bool fetch(const QNetworkRequest& request, int deadlineSeconds, qint64 maxBytes, QByteArray* body,
                               QUrl* redirect = nullptr, QString* error = nullptr);

// GET writing the body into writer as it arrives. Ends after idleSeconds
// without data or deadlineSeconds overall (<= 0: no such limit). True when the
// whole body of a status 200 answer was written; the writer is neither
// committed nor cancelled.
KACOREMODULE_EXPORT bool download(const QNetworkRequest& request, KaUpdateFileWriter* writer, int idleSeconds,
                                  int deadlineSeconds, QString* error = nullptr);
}
