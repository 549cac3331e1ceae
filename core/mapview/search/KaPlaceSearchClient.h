#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaPointXY.h"
#include "KaSearchRecord.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

// Client of the online place-search service: input tips for a keyword near a
// point and the city code of a point by reverse geocoding. The service works
// in GCJ-02; answers are converted back to WGS-84. The service's origin and
// access key are deployment settings (group "PlaceSearchService") whose
// built-in values are placeholders; neither may reach a log line.
//
// Requests block in a local event loop for up to kTimeoutSeconds, during
// which this object may be deleted; callers keep a QPointer across a call.
// Owned by its search bar; GUI thread only.
class KACOREMODULE_EXPORT KaPlaceSearchClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutSeconds = 10;
    static const char* const kGroup;

    // How the last searchTips went: the service answered (with tips or
    // none), could not be reached (no connection, no answer in time), or
    // answered with an error (an HTTP error, a refused or unreadable answer).
    enum class Outcome
    {
        Answered,
        Unreachable,
        ServiceError
    };

    // Scheme and host (with port, when one is given), without a trailing "/".
    static QString serviceOrigin();
    static QString serviceKey();

    explicit KaPlaceSearchClient(QObject* parent = nullptr);

    // The tips for the keyword near the GCJ-02 centre, in the service's order;
    // empty for an empty keyword or centre and on any failure. The centre's
    // city code comes from a cache, else from requestCityCode.
    QList<KaSearchRecord> searchTips(const QString& keyword, const KaPointXY& centreGcj02);
    Outcome lastOutcome() const { return m_lastOutcome; }
    // The "adcode" of the GCJ-02 point; empty for an empty point and on any
    // failure.
    QString requestCityCode(const KaPointXY& pointGcj02);

    // The request addresses; every value is one escaped query value.
    static QUrl inputTipsUrl(const QString& keyword, const KaPointXY& centreGcj02, const QString& cityCode);
    static QUrl reverseGeocodingUrl(const KaPointXY& pointGcj02);

private:
    // The body of a successful answer (no error, HTTP 200), else empty;
    // outcome, when given, says whether the service answered.
    static QByteArray fetch(const QUrl& url, const char* operation, Outcome* outcome = nullptr);

    // Centre text at 4 decimals -> city code; grows for the object's life.
    QMap<QString, QString> m_cityCodes;
    Outcome m_lastOutcome = Outcome::Answered;
};
