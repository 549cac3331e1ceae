/*
 * Keeps the catalogue of built-in maps, the user's own map sources and the saved view states, and
 * mirrors each of them in a binary JSON file. Construction loads the three files, then starts a
 * background refresh of the built-in list. Changes to custom maps and most changes to view states
 * are made on a copy, written to disk and adopted only if the write succeeded; updateStatusSoon()
 * instead changes memory at once and writes later. Ids decide where a map is looked up: below 1000
 * in the built-in list, from 1000 up among the user's sources.
 */
#include "KaMapManager.h"

#include "KaBaseMapServices.h"
#include "KaCoreModule.h"
#include "KaLogObject.h"
#include "KaMapInfoUpdate.h"
#include "KaMapManager_p.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace
{
const char* const kMapList = "map_list";
// How long a quit waits for a list refresh that was asked to stop.
constexpr unsigned long kRefreshStopWaitMs = 1000;

// Only the scheme prefix is compared, so placeholders later in the template are no obstacle. A
// missing "label_url" arrives as an undefined value and passes as non-text.
bool isWebTemplate(const QJsonValue& value)
{
    // Only text can become a request; an empty template sends nothing.
    if (!value.isString())
        return true;
    const QString text = value.toString();
    return text.isEmpty() || text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
}

// --- KaMapManager -------------------------------------------------------------

namespace
{
// The names of the embedded list's maps, as stored: the list and the files keep
// them in Chinese whatever the user's language.
const char* const kBuiltInMapNames[] = {
    QT_TRANSLATE_NOOP("KaMapManager", "卫星影像\n全国一张图"),
    QT_TRANSLATE_NOOP("KaMapManager", "卫星影像\n全球一张图"),
    QT_TRANSLATE_NOOP("KaMapManager", "天地图"),
    QT_TRANSLATE_NOOP("KaMapManager", "星图地球"),
};
}

// The stored name must equal an entry of kBuiltInMapNames byte for byte, line break included, to
// be translated. A built-in name that is not in the table is shown as stored.
QString KaMapManager::displayName(const KaMapInfo& info)
{
    // A user's map source keeps its own name, even one that reads like a built-in one.
    if (info.id() >= 1000)
        return info.name();
    const QByteArray stored = info.name().toUtf8();
    for (const char* name : kBuiltInMapNames) {
        if (stored == name)
            return QCoreApplication::translate("KaMapManager", name);
    }
    return info.name();
}

// A break between two Latin letters or digits becomes a space, so "Satellite\nChina" gives
// "Satellite China". Other breaks simply vanish, which suits Chinese text written without spaces.
// The lookarounds leave the neighbouring characters in place, and the space has to be put in
// before the remaining breaks are removed.
QString KaMapManager::oneLineName(const KaMapInfo& info)
{
    static const QRegularExpression latinBreak(QStringLiteral("(?<=[A-Za-z0-9])\\r?\\n(?=[A-Za-z0-9])"));
    return displayName(info)
        .replace(latinBreak, QStringLiteral(" "))
        .remove(QLatin1Char('\n'))
        .remove(QLatin1Char('\r'));
}

KaMapManager* KaMapManager::instance()
{
    static KaMapManager* manager = new KaMapManager();
    return manager;
}

KaMapManager::KaMapManager()
    : d(new KaMapManagerPrivate(this))
{
    // Loading comes first because the refresh compares the server's version with the one just
    // loaded.
    d->load();
    d->startRefresh();
    // Short enough that a quick series of switches is one write, long enough
    // to keep the write off the redraw that follows a switch.
    d->saveTimer.setSingleShot(true);
    d->saveTimer.setInterval(300);
    connect(&d->saveTimer, &QTimer::timeout, this, [this]() { flushStatus(); });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Writes the view states still waiting for the timer, which would no longer fire once the
        // event loop has ended.
        connect(app, &QCoreApplication::aboutToQuit, this, [this]() {
            flushStatus();
            d->stopRefresh();
        });
    }
    // A program that ends without a quit (or before the list answered) must
    // not leave the refresh running while its libraries are unloaded.
    qAddPostRoutine([]() { KaMapManager::instance()->d->stopRefresh(); });
}

KaMapManager::~KaMapManager()
{
    flushStatus();
}

// In ascending id order. Maps that are switched off are left out here but can still be reached
// through mapInfo().
QList<KaMapInfo> KaMapManager::maps() const
{
    QList<KaMapInfo> result;
    for (const KaMapInfo& info : d->builtInMaps) {
        if (info.isEnable())
            result << info;
    }
    return result;
}

QList<KaCustomMapInfo> KaMapManager::customMaps() const
{
    return d->customMaps.values();
}

// An unknown id gives an empty object, whose id() is -1 and isValid() false. Returning a custom
// map as KaMapInfo loses nothing, since KaCustomMapInfo adds no fields.
KaMapInfo KaMapManager::mapInfo(int id) const
{
    if (id < 1000)
        return d->builtInMaps.value(id);
    return d->customMaps.value(id);
}

KaCustomMapInfo KaMapManager::customMapInfo(int id) const
{
    return d->customMaps.value(id);
}

KaMapInfo KaMapManager::defaultMap(int type) const
{
    if (type == KaMapInfo::Road)
        return mapInfo(d->defaultMap);
    if (type == KaMapInfo::Terrain)
        return mapInfo(d->defaultTerrain);
    // Any other type code, NoKind included, gets the satellite default.
    return mapInfo(d->defaultSatellite);
}

// Nothing is reserved: two calls without an append between them return the same id. With 1000 and
// 1003 in use the result is 1004; gaps are not filled, but once 1003 is removed the next id is
// 1001.
int KaMapManager::newCustomMapInfoId()
{
    return d->customMaps.isEmpty() ? 1000 : d->customMaps.lastKey() + 1;
}

// The id must already be set in info, normally from newCustomMapInfoId(); an entry with the same
// id is replaced. If the file cannot be written, the catalogue stays as it was and -1 is returned.
// No signal is sent.
int KaMapManager::appendCustomMapInfo(const KaCustomMapInfo& info)
{
    QMap<int, KaCustomMapInfo> maps = d->customMaps;
    maps.insert(info.id(), info);
    if (!KaMapManagerPrivate::writeFile(KaMapManagerPrivate::customMapPath(), d->customListObject(maps)))
        return -1;
    d->customMaps = maps;
    return info.id();
}

bool KaMapManager::updateCustomMapInfo(const KaCustomMapInfo& info)
{
    const int id = info.id();
    if (!d->customMaps.contains(id))
        return false;
    QMap<int, KaCustomMapInfo> maps = d->customMaps;
    maps.insert(id, info);
    if (!KaMapManagerPrivate::writeFile(KaMapManagerPrivate::customMapPath(), d->customListObject(maps)))
        return false;
    d->customMaps = maps;
    // Sent after the new map has been adopted, so a slot that calls customMapInfo(id) gets the new
    // content.
    emit sigUpdateCustomMapInfo(id);
    return true;
}

bool KaMapManager::removeCustomMapInfo(int id)
{
    if (!d->customMaps.contains(id))
        return false;
    QMap<int, KaCustomMapInfo> maps = d->customMaps;
    maps.remove(id);
    if (!KaMapManagerPrivate::writeFile(KaMapManagerPrivate::customMapPath(), d->customListObject(maps)))
        return false;
    d->customMaps = maps;
    emit sigRemoveCustomMapInfo(id);
    return true;
}

QMap<int, KaMapViewStatus> KaMapManager::mapViewStatus()
{
    return d->viewStates;
}

KaMapViewStatus KaMapManager::mapViewStatus(int id)
{
    return d->viewStates.value(id);
}

// The caller's status receives its new id even when the write fails. That number is then used up,
// so a later append gets a higher one.
int KaMapManager::appendStatus(KaMapViewStatus& status)
{
    const int id = ++d->lastStatusId;
    status.setId(id);
    QMap<int, KaMapViewStatus> states = d->viewStates;
    states.insert(id, status);
    if (!d->writeViewStates(states))
        return -1;
    return id;
}

bool KaMapManager::updateStatus(KaMapViewStatus status)
{
    if (!d->viewStates.contains(status.id()))
        return false;
    QMap<int, KaMapViewStatus> states = d->viewStates;
    states.insert(status.id(), status);
    return d->writeViewStates(states);
}

// Readers see the change at once; only the file lags behind. Each call restarts the 300 ms timer,
// so changes at 0, 100 and 250 ms lead to one write at about 550 ms. A true result therefore means
// accepted, not saved.
bool KaMapManager::updateStatusSoon(const KaMapViewStatus& status)
{
    if (!d->viewStates.contains(status.id()))
        return false;
    d->viewStates.insert(status.id(), status);
    d->statesPending = true;
    d->saveTimer.start();
    return true;
}

bool KaMapManager::flushStatus()
{
    // With nothing pending this counts as success and leaves the file alone.
    if (!d->statesPending)
        return true;
    return d->writeViewStates(d->viewStates);
}

void KaMapManager::removeStatus(int id)
{
    if (!d->viewStates.contains(id))
        return;
    QMap<int, KaMapViewStatus> states = d->viewStates;
    states.remove(id);
    // If the write fails, the state stays in memory as well as in the file.
    d->writeViewStates(states);
}

// --- KaMapManagerPrivate ------------------------------------------------------

KaMapManagerPrivate::KaMapManagerPrivate(KaMapManager* owner)
    : q(owner)
{
}

KaMapManagerPrivate::~KaMapManagerPrivate() = default;

// Adopts the states only after the file holds them. Callers pass a copy of viewStates with their
// change in it, so delayed changes are saved along with it and the timer can be stopped. After a
// failure statesPending keeps its value, and the quit handler gets another try too.
bool KaMapManagerPrivate::writeViewStates(const QMap<int, KaMapViewStatus>& states)
{
    if (!writeFile(viewStatusPath(), viewStatusListObject(states))) {
        // A failed delayed save is tried again with the next change.
        return false;
    }
    viewStates = states;
    statesPending = false;
    saveTimer.stop();
    return true;
}

QString KaMapManagerPrivate::baseMapPath()
{
    return KaCoreModule::GetConfigDir() + QStringLiteral("/baseMap.bin");
}

QString KaMapManagerPrivate::customMapPath()
{
    return KaCoreModule::GetDataDir() + QStringLiteral("/CustomMap.bin");
}

QString KaMapManagerPrivate::viewStatusPath()
{
    return KaCoreModule::GetConfigDir() + QStringLiteral("/mapViewStatus.bin");
}

// Damaged data and a document whose root is an array both give ok = false and an empty object.
QJsonObject KaMapManagerPrivate::fromBinaryJson(const QByteArray& bytes, bool* ok)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QJsonDocument document = QJsonDocument::fromBinaryData(bytes, QJsonDocument::Validate);
    QT_WARNING_POP
    *ok = document.isObject();
    return document.object();
}

QByteArray KaMapManagerPrivate::toBinaryJson(const QJsonObject& object)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QJsonDocument(object).toBinaryData();
    QT_WARNING_POP
}

// QSaveFile writes to a temporary file and puts it in place of the old one only in commit(), so a
// failed or interrupted write leaves the previous file intact.
bool KaMapManagerPrivate::writeFile(const QString& path, const QJsonObject& object)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        KaLogWarn()
            << QStringLiteral("[KaMapManager::writeFile]:%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = toBinaryJson(object);
    // The order of the conditions matters: after a short write, commit() is not reached.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        KaLogWarn()
            << QStringLiteral("[KaMapManager::writeFile]:%1 cannot be written: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

// The gate for a list from any source: saved file, embedded resource or download. It changes no
// state, so a refused list leaves the catalogue untouched. reason may be null and is set only on
// refusal.
bool KaMapManagerPrivate::checkBuiltInList(const QJsonObject& list, QString* reason)
{
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (KaVersion::fromString(list.value(QLatin1String("version")).toString()).major() != 1)
        return fail(QStringLiteral("the version is not 1.x.y"));
    const QJsonValue listValue = list.value(QLatin1String(kMapList));
    if (!listValue.isArray())
        return fail(QStringLiteral("no map list"));
    const QJsonArray maps = listValue.toArray();
    if (maps.isEmpty())
        return fail(QStringLiteral("the map list is empty"));
    if (maps.size() > kMaxBuiltInMaps)
        return fail(QStringLiteral("more than %1 maps").arg(kMaxBuiltInMaps));
    QSet<int> ids;
    for (const QJsonValue& element : maps) {
        if (!element.isObject())
            return fail(QStringLiteral("a map is not an object"));
        const KaMapInfo info(element.toObject());
        if (!info.isValid())
            return fail(QStringLiteral("a map has no resource of type 1, 2 or 4"));
        // Ids from 1000 up are the user's own sources: a list may never
        // replace, shadow or remove one.
        if (info.id() < 0 || info.id() >= 1000)
            return fail(QStringLiteral("map id %1 is outside 0..999").arg(info.id()));
        for (const QJsonValue& entry : info.value(QLatin1String("resource")).toArray()) {
            const QJsonObject resource = entry.toObject();
            if (!isWebTemplate(resource.value(QLatin1String("url")))
                || !isWebTemplate(resource.value(QLatin1String("label_url"))))
                return fail(QStringLiteral("map %1 has a template that is not http or https").arg(info.id()));
        }
        ids.insert(info.id());
    }
    // The defaults must name maps of this same list: with ids 1, 2 and 3, a default_terrain of 7
    // refuses the whole list. This keeps defaultMap() from returning an empty map after a list was
    // applied.
    for (const char* key : {"default_satellite", "default_map", "default_terrain"}) {
        const int id = list.value(QLatin1String(key)).toInt(-1);
        if (id == -1)
            return fail(QStringLiteral("%1 is missing").arg(QLatin1String(key)));
        if (!ids.contains(id))
            return fail(QStringLiteral("%1 names no map of the list").arg(QLatin1String(key)));
    }
    return true;
}

// One invalid status rejects the whole file, unlike the custom maps, where only the bad entry is
// dropped.
bool KaMapManagerPrivate::checkViewStatusList(const QJsonObject& list)
{
    if (KaVersion::fromString(list.value(QLatin1String("version")).toString()).major() != 1)
        return false;
    const QJsonValue listValue = list.value(QLatin1String("status_list"));
    if (!listValue.isArray())
        return false;
    for (const QJsonValue& element : listValue.toArray()) {
        if (!element.isObject() || !KaMapViewStatus(element.toObject()).isValid())
            return false;
    }
    return true;
}

void KaMapManagerPrivate::load()
{
    // The order matters: view states look their maps up in both map lists.
    if (!loadBuiltInFile())
        loadEmbeddedList();
    loadCustomFile();
    loadViewStatusFile();
}

bool KaMapManagerPrivate::loadBuiltInFile()
{
    QFile file(baseMapPath());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        KaLogWarn() << QStringLiteral("[KaMapManager::load]:baseMap.bin cannot be read: %1").arg(file.errorString());
        return false;
    }
    bool ok = false;
    const QJsonObject list = fromBinaryJson(file.readAll(), &ok);
    // This text is logged when the bytes could not be decoded; checkBuiltInList() then does not
    // run, and otherwise it replaces the text with its own reason.
    QString reason = QStringLiteral("not a binary JSON object");
    if (!ok || !checkBuiltInList(list, &reason)) {
        // Better the embedded list than no basemap at all.
        KaLogWarn()
            << QStringLiteral("[KaMapManager::load]:baseMap.bin rejected, using the built-in list: %1").arg(reason);
        return false;
    }
    applyBuiltInList(list);
    return true;
}

void KaMapManagerPrivate::loadEmbeddedList()
{
    QFile file(QStringLiteral(":/map/basemap.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The service values are filled in before the check and are saved with the list below. Later
    // starts read baseMap.bin first, so a changed service setting does not alter templates already
    // stored there.
    const QJsonObject list = KaBaseMapServices::fillEmbeddedList(QJsonDocument::fromJson(file.readAll()).object());
    QString reason;
    if (!checkBuiltInList(list, &reason)) {
        KaLogWarn() << QStringLiteral("[KaMapManager::load]:built-in list rejected: %1").arg(reason);
        return;
    }
    applyBuiltInList(list);
    // The list is in use even if this write fails; the next start then comes through here again.
    writeFile(baseMapPath(), builtInListObject());
}

void KaMapManagerPrivate::loadCustomFile()
{
    const QString path = customMapPath();
    QFile file(path);
    if (!file.exists())
        return;
    bool ok = false;
    QJsonObject list;
    if (file.open(QIODevice::ReadOnly))
        list = fromBinaryJson(file.readAll(), &ok);
    file.close();
    const QJsonValue listValue = list.value(QLatin1String(kMapList));
    // A file without a map list counts as one without sources, while a list of another type makes
    // the file unusable.
    ok = ok && (listValue.isUndefined() || listValue.isArray());
    // A source that is no valid map (a code without any resource) costs only
    // itself, never the user's other sources.
    QMap<int, KaCustomMapInfo> maps;
    int skipped = 0;
    for (const QJsonValue& element : listValue.toArray()) {
        const KaCustomMapInfo info(element.toObject());
        // Entries with the same id overwrite each other, and the last one stays.
        if (element.isObject() && info.isValid())
            maps.insert(info.id(), info);
        else
            ++skipped;
    }
    if (!ok || skipped > 0) {
        // The next change rewrites the file: keep it aside first.
        const QString copy = KaCoreModule::generateUniqueFileName(path + QStringLiteral(".bak"));
        // Copied, not moved, so the original remains in place until the next successful change
        // replaces it.
        QFile::copy(path, copy);
        KaLogWarn() << QStringLiteral("[KaMapManager::load]:CustomMap.bin %1; kept as %2")
                           .arg(ok ? QStringLiteral("holds %1 unusable sources").arg(skipped)
                                   : QStringLiteral("rejected"),
                                copy);
    }
    if (ok && !maps.isEmpty())
        customMaps = maps;
}

void KaMapManagerPrivate::loadViewStatusFile()
{
    QFile file(viewStatusPath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    const QJsonObject list = fromBinaryJson(file.readAll(), &ok);
    if (!ok || !checkViewStatusList(list)) {
        KaLogWarn() << QStringLiteral("[KaMapManager::load]:mapViewStatus.bin rejected");
        return;
    }
    QMap<int, KaMapViewStatus> states;
    int highest = lastStatusId;
    for (const QJsonValue& element : list.value(QLatin1String("status_list")).toArray()) {
        KaMapViewStatus status(element.toObject());
        // Numbering continues above the highest id found: with states 3 and 8 the next
        // appendStatus() gives 9.
        highest = qMax(highest, status.id());
        const int map = status.currentMap();
        // A state whose map has gone, such as a removed source, is moved to the default road map.
        // The correction is made in memory and reaches the file with the next write.
        if (!customMaps.contains(map) && !builtInMaps.contains(map))
            status.setCurrentMap(defaultMap);
        states.insert(status.id(), status);
    }
    if (!states.isEmpty()) {
        lastStatusId = highest;
        viewStates = states;
    }
}

// Expects a list that passed checkBuiltInList(). It replaces the version, the three defaults and
// the maps together, so that the defaults keep naming maps that exist.
void KaMapManagerPrivate::applyBuiltInList(const QJsonObject& list)
{
    QMap<int, KaMapInfo> maps;
    for (const QJsonValue& element : list.value(QLatin1String(kMapList)).toArray()) {
        const KaMapInfo info(element.toObject());
        maps.insert(info.id(), info);
    }
    version = KaVersion::fromString(list.value(QLatin1String("version")).toString());
    defaultSatellite = list.value(QLatin1String("default_satellite")).toInt(-1);
    defaultMap = list.value(QLatin1String("default_map")).toInt(-1);
    defaultTerrain = list.value(QLatin1String("default_terrain")).toInt(-1);
    builtInMaps = maps;
}

// Builds the file content from the members, so a list has to be applied before it can be saved
// this way.
QJsonObject KaMapManagerPrivate::builtInListObject() const
{
    QJsonArray maps;
    for (const KaMapInfo& info : builtInMaps)
        maps.append(static_cast<const QJsonObject&>(info));
    QJsonObject list;
    list.insert(QLatin1String("version"), version.toString());
    list.insert(QLatin1String("default_satellite"), defaultSatellite);
    list.insert(QLatin1String("default_map"), defaultMap);
    list.insert(QLatin1String("default_terrain"), defaultTerrain);
    list.insert(QLatin1String(kMapList), maps);
    return list;
}

// Takes the maps as an argument because callers write a changed copy before it becomes customMaps.
QJsonObject KaMapManagerPrivate::customListObject(const QMap<int, KaCustomMapInfo>& maps) const
{
    QJsonArray array;
    for (const KaCustomMapInfo& info : maps)
        array.append(static_cast<const QJsonObject&>(info));
    QJsonObject list;
    list.insert(QLatin1String(kMapList), array);
    return list;
}

QJsonObject KaMapManagerPrivate::viewStatusListObject(const QMap<int, KaMapViewStatus>& states) const
{
    QJsonArray array;
    for (const KaMapViewStatus& status : states)
        array.append(static_cast<const QJsonObject&>(status));
    QJsonObject list;
    // checkViewStatusList() accepts major version 1 only, so another major number here would make
    // the saved file unreadable at the next start.
    list.insert(QLatin1String("version"), QStringLiteral("1.0.0"));
    list.insert(QLatin1String("status_list"), array);
    return list;
}

void KaMapManagerPrivate::startRefresh()
{
    auto* update = new KaMapInfoUpdate(version);
    refresh = update;
    // The signal comes from the worker thread, so the queued connection moves the work to the
    // thread that owns the catalogue. It is posted before finished() is, so the slot still finds
    // its sender alive.
    connect(update, &KaMapInfoUpdate::sigNeedUpdate, this, &KaMapManagerPrivate::slotUpdateMapConfig,
            Qt::QueuedConnection);
    connect(update, &QThread::finished, update, &QObject::deleteLater);
    update->start();
}

// Can run twice in one shutdown, from the quit signal and from the post routine. For a thread that
// has already finished, wait() returns at once.
void KaMapManagerPrivate::stopRefresh()
{
    if (!refresh)
        return;
    refresh->requestInterruption();
    refresh->wait(kRefreshStopWaitMs);
}

void KaMapManagerPrivate::slotUpdateMapConfig()
{
    // The downloaded list is read from the sender, so a direct call without a signal does nothing.
    auto* update = qobject_cast<KaMapInfoUpdate*>(sender());
    if (!update)
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(update->mapConfigData(), &error);
    QString reason = error.errorString();
    if (!document.isObject() || !checkBuiltInList(document.object(), &reason)) {
        KaLogWarn() << QStringLiteral("[KaMapManager::slotUpdateMapConfig]:downloaded list rejected: %1").arg(reason);
        return;
    }
    // Written first, applied after: a list that cannot be saved is fetched again next run.
    const KaVersion oldVersion = version;
    const int oldDefaults[] = {defaultSatellite, defaultMap, defaultTerrain};
    const QMap<int, KaMapInfo> oldMaps = builtInMaps;
    // The list goes into memory first because builtInListObject() reads the members. If the file
    // cannot be written, the saved version, defaults and maps are put back together, so the old
    // version number makes the next start ask for the list again.
    applyBuiltInList(document.object());
    if (!writeFile(baseMapPath(), builtInListObject())) {
        version = oldVersion;
        defaultSatellite = oldDefaults[0];
        defaultMap = oldDefaults[1];
        defaultTerrain = oldDefaults[2];
        builtInMaps = oldMaps;
        return;
    }
    // Reached only when memory and file both hold the new list.
    emit q->sigMapConfigDownloadComplete();
}
