/*
 * Asks a web place-search service for suggestions near a map centre and turns its JSON answer into
 * records with WGS84 coordinates. searchTips leads: it finds the centre's city code in m_cityCodes
 * or through requestCityCode, sends it along with the keyword, then converts each usable location.
 * Both requests go through fetch, which blocks until the reply ends or times out and disposes of
 * the reply itself. Failures come back as empty results, and m_lastOutcome tells a failed search
 * from one that found nothing.
 */
#include "KaPlaceSearchClient.h"

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaNetworkManager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <cmath>

const char* const KaPlaceSearchClient::kGroup = "PlaceSearchService";

namespace
{
QString setting(const char* key, const char* builtIn)
{
    return KaConfigIni::config(QString::fromLatin1(KaPlaceSearchClient::kGroup), QString::fromLatin1(key),
                               QString::fromLatin1(builtIn))
        .toString();
}

// Each value is percent-encoded whole, so "&", "=", "#" or "+" in it cannot
// end it or add a parameter.
void addValue(QUrlQuery* query, const char* key, const QString& value)
{
    // For example "a&b" goes in as "a%26b", which QUrlQuery leaves encoded. The encoded bytes are
    // plain ASCII, so fromLatin1 loses nothing.
    query->addQueryItem(QString::fromLatin1(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

QUrl serviceUrl(const char* path, const QUrlQuery& query)
{
    QUrl url(KaPlaceSearchClient::serviceOrigin() + QLatin1String(path));
    url.setQuery(query);
    return url;
}

// The answer object when its "status" is the text "1"; null otherwise.
bool successfulAnswer(const QByteArray& body, QJsonObject* answer)
{
    if (body.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    *answer = document.object();
    bool ok = false;
    // toString() gives an empty string for a JSON number, so a numeric 1 fails the conversion and
    // counts as no success.
    const int status = answer->value(QLatin1String("status")).toString().toInt(&ok, 10);
    return ok && status == 1;
}

bool readCoordinate(const QString& text, double* value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}
}

QString KaPlaceSearchClient::serviceOrigin()
{
    QString origin = setting("Origin", "https://place-search.kalmora.example");
    // The request paths start with a slash, so a configured origin ending in "host//" is cut to
    // "host" to avoid doubled slashes.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

QString KaPlaceSearchClient::serviceKey()
{
    return setting("Key", "6f1c0e52a8d94b7e3c25d0a9b4e8f713");
}

KaPlaceSearchClient::KaPlaceSearchClient(QObject* parent)
    : QObject(parent)
{
}

QUrl KaPlaceSearchClient::inputTipsUrl(const QString& keyword, const KaPointXY& centreGcj02, const QString& cityCode)
{
    QUrlQuery query;
    addValue(&query, "output", QStringLiteral("json"));
    addValue(&query, "key", serviceKey());
    addValue(&query, "keywords", keyword);
    addValue(&query, "type", QString());
    addValue(&query, "location", centreGcj02.toString(-1));
    addValue(&query, "city", cityCode);
    addValue(&query, "datatype", QStringLiteral("all"));
    return serviceUrl("/v3/assistant/inputtips", query);
}

QUrl KaPlaceSearchClient::reverseGeocodingUrl(const KaPointXY& pointGcj02)
{
    QUrlQuery query;
    addValue(&query, "key", serviceKey());
    addValue(&query, "location", pointGcj02.toString(6));
    addValue(&query, "poitype", QString());
    addValue(&query, "radius", QString());
    addValue(&query, "extensions", QStringLiteral("base"));
    addValue(&query, "roadlevel", QStringLiteral("1"));
    return serviceUrl("/v3/geocode/regeo", query);
}

QByteArray KaPlaceSearchClient::fetch(const QUrl& url, const char* operation, Outcome* outcome)
{
    // Set before the request, so the early return on a null reply and a timeout both report
    // Unreachable without further code.
    if (outcome)
        *outcome = Outcome::Unreachable;
    QNetworkReply* reply = KaNetworkManager::Instance()->GetBlockingRequest(QNetworkRequest(url), kTimeoutSeconds);
    if (!reply)
        return QByteArray();
    QByteArray body;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // isFinished() comes first because a reply that timed out can still show NoError. Only status
    // 200 counts as an answer; a 204, though no network error, ends as ServiceError with an empty
    // body.
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError && status == 200) {
        body = reply->readAll();
        if (outcome)
            *outcome = Outcome::Answered;
    } else {
        // An HTTP status means the service was reached and refused.
        if (outcome && reply->isFinished() && status > 0)
            *outcome = Outcome::ServiceError;
        // Neither the address nor Qt's error text (which can quote it) is
        // logged: both carry the service's host and key.
        qDebug().noquote() << QStringLiteral("[%1] place-search request failed: %2, HTTP status %3")
                                  .arg(QLatin1String(operation), reply->isFinished() ? QString::number(reply->error())
                                                                                     : QStringLiteral("timed out"))
                                  .arg(status);
    }
    if (reply->isFinished()) {
        reply->deleteLater();
    } else {
        // Deleted at once, with any answer already posted to it (which would
        // otherwise report a second error after abort()).
        reply->abort();
        delete reply;
    }
    return body;
}

// Every failure gives an empty code, and fetch gets no outcome pointer, so trouble here never
// shows in m_lastOutcome. The caller then searches with an empty city.
QString KaPlaceSearchClient::requestCityCode(const KaPointXY& pointGcj02)
{
    if (pointGcj02.isEmpty())
        return QString();
    QJsonObject answer;
    if (!successfulAnswer(fetch(reverseGeocodingUrl(pointGcj02), "requestCityCode"), &answer))
        return QString();
    const QJsonValue regeocode = answer.value(QLatin1String("regeocode"));
    if (regeocode.isUndefined())
        return QString();
    // toObject() on a value of another kind gives an empty object, so an unexpected shape ends in
    // an empty code.
    const QJsonValue component = regeocode.toObject().value(QLatin1String("addressComponent"));
    if (component.isUndefined())
        return QString();
    return component.toObject().value(QLatin1String("adcode")).toString();
}

QList<KaSearchRecord> KaPlaceSearchClient::searchTips(const QString& keyword, const KaPointXY& centreGcj02)
{
    QList<KaSearchRecord> records;
    // Reset first, so an empty keyword or centre, which sends no request, does not report the
    // failure of an earlier search.
    m_lastOutcome = Outcome::Answered;
    if (keyword.isEmpty() || centreGcj02.isEmpty())
        return records;

    // The client may be destroyed while a request blocks. After each one alive is checked before a
    // member is touched; the records list is local and can still be returned.
    const QPointer<KaPlaceSearchClient> alive(this);
    // Centres that give the same text share one cached code, which saves the extra request while
    // the centre stays put.
    const QString cacheKey = centreGcj02.toString(4);
    QString cityCode = m_cityCodes.value(cacheKey);
    if (cityCode.isEmpty()) {
        cityCode = requestCityCode(centreGcj02);
        if (!alive)
            return records;
        // An empty code is not stored, so the next search from this centre asks for it again.
        if (!cityCode.isEmpty())
            m_cityCodes.insert(cacheKey, cityCode);
    }

    QJsonObject answer;
    Outcome outcome = Outcome::Unreachable;
    const QByteArray body = fetch(inputTipsUrl(keyword, centreGcj02, cityCode), "searchTips", &outcome);
    if (!alive)
        return records;
    if (!successfulAnswer(body, &answer)) {
        // A reply that arrived with status 200 but has a malformed body or a "status" other than
        // "1" becomes ServiceError; otherwise the outcome set by fetch stands.
        m_lastOutcome = outcome == Outcome::Answered ? Outcome::ServiceError : outcome;
        return records;
    }
    const QJsonValue tips = answer.value(QLatin1String("tips"));
    // The outcome stays Answered here: the service replied and simply had no tips.
    if (tips.isUndefined())
        return records;
    for (const QJsonValue& value : tips.toArray()) {
        const QJsonObject tip = value.toObject();
        const QString location = tip.value(QLatin1String("location")).toString();
        if (location.isEmpty())
            continue;
        // Keeping empty parts makes "1,,2" three parts, which is refused below; dropping them
        // would let it pass as 1 and 2.
        const QStringList parts = location.split(QLatin1Char(','), Qt::KeepEmptyParts);
        double longitude = 0.0;
        double latitude = 0.0;
        // A location that is not two numbers would pin the place at 0, 0.
        if (parts.size() != 2 || !readCoordinate(parts.at(0), &longitude) || !readCoordinate(parts.at(1), &latitude))
            continue;
        // The service gives longitude first, and the converted point keeps that order: x is the
        // longitude, y the latitude.
        const QPointF wgs84 = KaCoreModule::Instance()->ConvertGCJ02ToWGS84(longitude, latitude);
        KaSearchRecord record;
        record.lat = wgs84.y();
        record.lng = wgs84.x();
        record.name = tip.value(QLatin1String("name")).toString();
        record.subText = tip.value(QLatin1String("district")).toString();
        records << record;
    }
    return records;
}
