/*
 * Fetches the server's list version on a worker thread and downloads the list itself only when
 * that version is higher than the one given at construction.
 */
#include "KaMapInfoUpdate.h"

#include "KaBaseMapServices.h"
#include "KaNetworkManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

KaMapInfoUpdate::KaMapInfoUpdate(const KaVersion& current, int timeoutSeconds)
    : m_current(current)
    , m_timeoutSeconds(timeoutSeconds)
{
}

QByteArray KaMapInfoUpdate::mapConfigData() const
{
    return m_data;
}

void KaMapInfoUpdate::run()
{
    // Cleared first, so after a run that ends early mapConfigData() is empty.
    m_data.clear();
    // Plain requests: Qt verifies the server's certificate for https, and
    // nothing here turns that off.
    const QByteArray versionBody = KaNetworkManager::Instance()->GetBlockingRequestData(
        QNetworkRequest(QUrl(KaBaseMapServices::listVersionUrl())), m_timeoutSeconds);
    const QJsonDocument versionDocument = QJsonDocument::fromJson(versionBody);
    if (versionDocument.isEmpty() || versionDocument.isNull())
        return;
    const KaVersion serverVersion =
        KaVersion::fromString(versionDocument.object().value(QLatin1String("version")).toString());
    // An equal version ends the run as well. The interruption is checked here so that a stop
    // request does not start the second, larger transfer.
    if (!(serverVersion > m_current) || isInterruptionRequested())
        return;
    m_data = KaNetworkManager::Instance()->GetBlockingRequestData(QNetworkRequest(QUrl(KaBaseMapServices::listUrl())),
                                                                  m_timeoutSeconds);
    // Emitted after m_data is complete and not touched again by this run, so a slot that reacts to
    // the signal reads the finished list.
    if (!m_data.isEmpty())
        emit sigNeedUpdate();
}
