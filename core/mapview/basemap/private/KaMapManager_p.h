#pragma once

#include "KaCustomMapInfo.h"
#include "KaMapInfo.h"
#include "KaMapViewStatus.h"
#include "KaVersion.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

class KaMapInfoUpdate;
class KaMapManager;

// State of the basemap catalogue; owned by KaMapManager.
class KaMapManagerPrivate : public QObject
{
    Q_OBJECT
public:
    // The most maps a built-in list may hold.
    static const int kMaxBuiltInMaps = 100;

    explicit KaMapManagerPrivate(KaMapManager* owner);
    ~KaMapManagerPrivate() override;

    static QString baseMapPath();
    static QString customMapPath();
    static QString viewStatusPath();

    // Qt's binary JSON form; an empty object when the bytes are no such document.
    static QJsonObject fromBinaryJson(const QByteArray& bytes, bool* ok);
    static QByteArray toBinaryJson(const QJsonObject& object);
    // Writes the whole file through a save file, so a failure leaves the old
    // file as it was; false and one log line on failure.
    static bool writeFile(const QString& path, const QJsonObject& object);

    // Outside data (a downloaded list, a file) is checked whole before any of
    // it is used. False with the reason when the list may not be applied.
    static bool checkBuiltInList(const QJsonObject& list, QString* reason);
    static bool checkViewStatusList(const QJsonObject& list);

    void load();
    bool loadBuiltInFile();
    void loadEmbeddedList();
    void loadCustomFile();
    void loadViewStatusFile();
    // Replaces the built-in state with a checked list.
    void applyBuiltInList(const QJsonObject& list);

    QJsonObject builtInListObject() const;
    QJsonObject customListObject(const QMap<int, KaCustomMapInfo>& maps) const;
    QJsonObject viewStatusListObject(const QMap<int, KaMapViewStatus>& states) const;

    void startRefresh();
    // Asks the running refresh to stop and waits for it a short while.
    void stopRefresh();
    // Writes the given states; on success they become the states and nothing
    // is pending any more.
    bool writeViewStates(const QMap<int, KaMapViewStatus>& states);

public slots:
    void slotUpdateMapConfig();

public:
    KaMapManager* q;
    KaVersion version;
    int defaultSatellite = -1;
    int defaultMap = -1;
    int defaultTerrain = -1;
    int lastStatusId = -1;
    QMap<int, KaMapInfo> builtInMaps;
    QMap<int, KaCustomMapInfo> customMaps;
    QMap<int, KaMapViewStatus> viewStates;
    QPointer<KaMapInfoUpdate> refresh;
    // viewStates hold changes not yet on disk; saveTimer writes them.
    bool statesPending = false;
    QTimer saveTimer;
};
