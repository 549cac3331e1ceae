#pragma once

#include "KaLevelOfDetail.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class KaCustomMapInfo;
class KaFeatureFlash;
class KaLayer;
class KaLayersManagerDialog;
class KaMapInfoUpdate;
class KaMapManager;
class KaMapStatusBar;
class KaMapWidget;
class QToolButton;

// What the tests of the map views (basemap catalogue, map-source dialog, map
// widget) reach inside their classes; nothing in the program calls it.
class KaMapViewTestSeam
{
public:
    // A catalogue of its own, loaded afresh (the process-wide one is loaded
    // once); the caller destroys it with destroyMapManager.
    static KaMapManager* createMapManager();
    static void destroyMapManager(KaMapManager* manager);
    // The refresh of the built-in list that runs or whose result has not been
    // applied yet; null when there is none.
    static KaMapInfoUpdate* mapListRefresh(const KaMapManager* manager);
    // The version of the built-in list in use.
    static QString mapListVersion(const KaMapManager* manager);
    // The catalogue's files and their binary JSON form.
    static QString baseMapPath();
    static QString customMapPath();
    static QString viewStatusPath();
    static QByteArray toBinaryJson(const QJsonObject& object);

    // The map-source dialog's pending state and its QR code readers.
    static int nextMapSourceId(const KaLayersManagerDialog& dialog);
    static void appendMapSourceRow(KaLayersManagerDialog& dialog, const KaCustomMapInfo& info, int id);
    // The scan flow over image files; false when a message ended it.
    static bool addMapSourcesFromQrImages(KaLayersManagerDialog& dialog, const QStringList& files);
    static QList<QJsonObject> pendingAddedMapSources(const KaLayersManagerDialog& dialog);
    static bool parseOvobjQrCode(const QString& text, KaCustomMapInfo& info);
    static bool parseArchiveQrCode(const QString& archiveText, KaCustomMapInfo& info);
    static QString serverPartText(const QString& value);

    // The map widget's parts and tiling.
    static KaLayer* basemapLayer(KaMapWidget* widget);
    static KaLayer* labelLayer(KaMapWidget* widget);
    static KaMapStatusBar* statusBar(KaMapWidget* widget);
    static QToolButton* switchButton(KaMapWidget* widget);
    static KaFeatureFlash* flasher(KaMapWidget* widget);
    static QList<KaLevelOfDetail> levels(KaMapWidget* widget);
    static int mapLevel(KaMapWidget* widget, double resolution);
    static double mapLevelScale(KaMapWidget* widget, int level);
    static double levelOfScale(KaMapWidget* widget, double scale);
    // Tile layers waiting for the next finished render to be released.
    static int pendingReleases(KaMapWidget* widget);
};
