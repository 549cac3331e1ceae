/*
 * Gives each observer callback an empty body, so that a subclass overrides just the events it
 * needs.
 */
#include "KaNetworkObserver.h"

KaNetworkObserver::~KaNetworkObserver() = default;

void KaNetworkObserver::OnDownloadProgress(qint64, qint64)
{
}

void KaNetworkObserver::OnDownloadError(int, const QString&)
{
}

void KaNetworkObserver::OnDownloadFinished(const QByteArray&)
{
}

void KaNetworkObserver::OnSaveFile(const QString&, bool)
{
}
