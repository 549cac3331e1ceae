#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaCustomMapInfo.h"
#include "KaMapInfo.h"
#include "KaMapViewStatus.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <memory>

class KaMapManagerPrivate;

// Process-wide catalogue of basemaps: the built-in maps (ids below 1000, from
// "baseMap.bin" or the embedded default list, replaced by a newer list from
// the list server), the user's map sources (ids from 1000, "CustomMap.bin")
// and the basemap state of every map view ("mapViewStatus.bin"). Every change
// is written at once; the collections change only after their file was
// written. The one exception is updateStatusSoon(), for the basemap switch:
// it keeps the state at once and writes it shortly after, off the path of
// the redraw. GUI thread only. Created on the first instance(), never destroyed.
class KACOREMODULE_EXPORT KaMapManager : public QObject
{
    Q_OBJECT
public:
    static KaMapManager* instance();

    // Built-in maps that are offered, in ascending id order.
    QList<KaMapInfo> maps() const;
    // All user map sources, in ascending id order.
    QList<KaCustomMapInfo> customMaps() const;
    // Built-in (also withdrawn) for ids below 1000, else the user's; empty when none.
    KaMapInfo mapInfo(int id) const;
    KaCustomMapInfo customMapInfo(int id) const;
    // The default map of the type: 2 map, 4 terrain, anything else satellite.
    KaMapInfo defaultMap(int type) const;
    // The map's name in the user's language: a built-in map of the embedded list
    // has one in each; any other name is shown as stored.
    static QString displayName(const KaMapInfo& info);
    // The same on one line: Latin words that the break kept apart get a blank,
    // Chinese lines run on.
    static QString oneLineName(const KaMapInfo& info);

    // 1000 without user maps, else the highest user id plus 1; reserves nothing.
    int newCustomMapInfoId();
    // Stores the map under its id (replacing one of that id); the id, or -1
    // when "CustomMap.bin" could not be written (nothing changed then).
    int appendCustomMapInfo(const KaCustomMapInfo& info);
    // Replaces the map of that id and signals; false when there is none or the
    // file could not be written.
    bool updateCustomMapInfo(const KaCustomMapInfo& info);
    // Removes the map and signals; false (and no signal) for an unknown id or
    // when the file could not be written.
    bool removeCustomMapInfo(int id);

    QMap<int, KaMapViewStatus> mapViewStatus();
    KaMapViewStatus mapViewStatus(int id);
    // Gives the status the next id, stores it and returns the id; -1 when the
    // file could not be written (the id is used up all the same).
    int appendStatus(KaMapViewStatus& status);
    bool updateStatus(KaMapViewStatus status);
    // Keeps the status at once and writes "mapViewStatus.bin" shortly after,
    // one safe save for any number of changes in between; false for an
    // unknown id. What is pending is written by flushStatus(), by any other
    // status change, and when the application quits.
    bool updateStatusSoon(const KaMapViewStatus& status);
    // Writes pending status changes now; false when they could not be written
    // (they stay pending and are tried again).
    bool flushStatus();
    void removeStatus(int id);

signals:
    void sigMapConfigDownloadComplete();
    void sigUpdateCustomMapInfo(int id);
    void sigRemoveCustomMapInfo(int id);

private:
    friend class KaMapManagerPrivate;
    friend class KaMapViewTestSeam;
    KaMapManager();
    ~KaMapManager() override;

    std::unique_ptr<KaMapManagerPrivate> d;
};
