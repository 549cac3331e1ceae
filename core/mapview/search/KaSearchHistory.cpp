/*
 * Converts the search history between a record list and one binary JSON value in the settings, and
 * applies the rules for adding a record. withRecord works only on the list it is given, so a
 * caller loads, adds and then saves.
 */
#include "KaSearchHistory.h"

#include "KaConfigIni.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace KaSearchHistory
{
namespace
{
const QString kGroup = QStringLiteral("Search");
const QString kKey = QStringLiteral("History");
}

QList<KaSearchRecord> load()
{
    QList<KaSearchRecord> history;
    const QByteArray bytes = KaConfigIni::config(kGroup, kKey, QString()).toByteArray();
    if (bytes.isEmpty())
        return history;
    // The binary JSON calls are deprecated in Qt 5.15 but must match the stored format. Data that
    // fails validation gives a null document, whose array is empty.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QJsonDocument document = QJsonDocument::fromBinaryData(bytes, QJsonDocument::Validate);
    QT_WARNING_POP
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        // A missing field reads as 0 or an empty text.
        KaSearchRecord record;
        record.lat = object.value(QLatin1String("lat")).toDouble();
        record.lng = object.value(QLatin1String("lng")).toDouble();
        record.name = object.value(QLatin1String("name")).toString();
        record.subText = object.value(QLatin1String("subText")).toString();
        history << record;
    }
    return history;
}

void save(const QList<KaSearchRecord>& history)
{
    QJsonArray array;
    for (const KaSearchRecord& record : history) {
        QJsonObject object;
        object.insert(QLatin1String("lat"), record.lat);
        object.insert(QLatin1String("lng"), record.lng);
        object.insert(QLatin1String("name"), record.name);
        object.insert(QLatin1String("subText"), record.subText);
        array.append(object);
    }
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QByteArray bytes = QJsonDocument(array).toBinaryData();
    QT_WARNING_POP
    KaConfigIni::setConfig(kGroup, kKey, bytes);
}

QList<KaSearchRecord> withRecord(QList<KaSearchRecord> history, const KaSearchRecord& record)
{
    if (record.name.isEmpty())
        return history;
    // Equality covers position and subText too, so places sharing a name are kept apart.
    if (!history.contains(record))
        history.prepend(record);
    // An eleventh record pushes out the last; the loop also shortens a longer stored list.
    while (history.size() > kMaxRecords)
        history.removeLast();
    return history;
}
}
