/*
 * Reads and writes one map view's basemap choice directly in its JSON keys, so no separate fields
 * have to be kept in step with the object.
 */
#include "KaMapViewStatus.h"

KaMapViewStatus::KaMapViewStatus(const QJsonObject& object)
    : QJsonObject(object)
{
}

int KaMapViewStatus::id() const
{
    return value(QLatin1String("id")).toInt(-1);
}

int KaMapViewStatus::currentMap() const
{
    return value(QLatin1String("map")).toInt(-1);
}

int KaMapViewStatus::currentType() const
{
    return value(QLatin1String("type")).toInt(-1);
}

bool KaMapViewStatus::labelEnable() const
{
    return value(QLatin1String("label")).toBool(false);
}

// The getters give -1 for a missing key and for a value that is no number, so either makes the
// status invalid.
bool KaMapViewStatus::isValid() const
{
    return id() != -1 && currentMap() != -1 && currentType() != -1;
}

void KaMapViewStatus::setCurrentMap(int mapId)
{
    insert(QLatin1String("map"), mapId);
}

void KaMapViewStatus::setCurrentType(int type)
{
    insert(QLatin1String("type"), type);
}

void KaMapViewStatus::setLabelEnable(bool enable)
{
    insert(QLatin1String("label"), enable);
}

void KaMapViewStatus::setId(int id)
{
    insert(QLatin1String("id"), id);
}
