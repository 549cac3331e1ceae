#pragma once

#include "KaCoreModuleGlobal.h"

#include <QJsonObject>

class KaMapManager;
class KaMapManagerPrivate;

// The basemap state of one map view (which map, which type, labels on or
// off) as a JSON object. Its id is handed out by the catalogue only.
class KACOREMODULE_EXPORT KaMapViewStatus : public QJsonObject
{
public:
    KaMapViewStatus() = default;
    KaMapViewStatus(const QJsonObject& object);
    KaMapViewStatus(const KaMapViewStatus& other) = default;
    KaMapViewStatus& operator=(const KaMapViewStatus& other) = default;

    int id() const;           // -1 when missing
    int currentMap() const;   // -1 when missing
    int currentType() const;  // -1 when missing
    bool labelEnable() const; // false when missing
    // "id", "map" and "type" are all set.
    bool isValid() const;

    void setCurrentMap(int mapId);
    void setCurrentType(int type);
    void setLabelEnable(bool enable);

private:
    friend class KaMapManager;
    friend class KaMapManagerPrivate;
    void setId(int id);
};
