#pragma once

#include "KaCoreModuleGlobal.h"

#include <QByteArray>
#include <QString>

// Receives the progress and outcome of a request made through
// KaNetworkManager. Every callback does nothing unless overridden.
class KACOREMODULE_EXPORT KaNetworkObserver
{
public:
    KaNetworkObserver() = default;
    KaNetworkObserver(const KaNetworkObserver&) = default;
    virtual ~KaNetworkObserver();

    virtual void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    virtual void OnDownloadError(int httpStatus, const QString& errorString);
    virtual void OnDownloadFinished(const QByteArray& data);
    virtual void OnSaveFile(const QString& path, bool saved);
};
