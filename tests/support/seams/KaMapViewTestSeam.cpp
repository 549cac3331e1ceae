/*
 * Gives tests a way into the basemap catalogue, the map-source dialog and the map widget by
 * forwarding to their private members and functions. Calls that take a manager, dialog or widget
 * act on that live object, while the path, binary JSON and QR code functions need no instance
 * because they are static in the private classes. A test may create a separate catalogue here and
 * has to hand it back for deletion.
 */
#include "KaMapViewTestSeam.h"

#include "KaLayersManagerDialog.h"
#include "KaLayersManagerDialog_p.h"
#include "KaMapInfoUpdate.h"
#include "KaMapManager.h"
#include "KaMapManager_p.h"
#include "KaMapWidget.h"

#include <QMutexLocker>

KaMapManager* KaMapViewTestSeam::createMapManager()
{
    // The caller owns this instance; nothing here keeps a pointer to it.
    return new KaMapManager();
}

void KaMapViewTestSeam::destroyMapManager(KaMapManager* manager)
{
    delete manager;
}

KaMapInfoUpdate* KaMapViewTestSeam::mapListRefresh(const KaMapManager* manager)
{
    return manager->d->refresh;
}

QString KaMapViewTestSeam::mapListVersion(const KaMapManager* manager)
{
    return manager->d->version.toString();
}

QString KaMapViewTestSeam::baseMapPath()
{
    return KaMapManagerPrivate::baseMapPath();
}

QString KaMapViewTestSeam::customMapPath()
{
    return KaMapManagerPrivate::customMapPath();
}

QString KaMapViewTestSeam::viewStatusPath()
{
    return KaMapManagerPrivate::viewStatusPath();
}

QByteArray KaMapViewTestSeam::toBinaryJson(const QJsonObject& object)
{
    return KaMapManagerPrivate::toBinaryJson(object);
}

int KaMapViewTestSeam::nextMapSourceId(const KaLayersManagerDialog& dialog)
{
    return dialog.d->nextMapId;
}

void KaMapViewTestSeam::appendMapSourceRow(KaLayersManagerDialog& dialog, const KaCustomMapInfo& info, int id)
{
    dialog.d->appendMapRow(info, id);
}

bool KaMapViewTestSeam::addMapSourcesFromQrImages(KaLayersManagerDialog& dialog, const QStringList& files)
{
    return dialog.d->addFromQrImages(files);
}

QList<QJsonObject> KaMapViewTestSeam::pendingAddedMapSources(const KaLayersManagerDialog& dialog)
{
    // Returns the stored objects without the keys they are filed under, so a test can compare
    // contents but not ids.
    return dialog.d->addedMaps.values();
}

bool KaMapViewTestSeam::parseOvobjQrCode(const QString& text, KaCustomMapInfo& info)
{
    return KaLayersManagerDialogPrivate::parseOvobjQrCode(text, info);
}

bool KaMapViewTestSeam::parseArchiveQrCode(const QString& archiveText, KaCustomMapInfo& info)
{
    return KaLayersManagerDialogPrivate::parseArchiveQrCode(archiveText, info);
}

QString KaMapViewTestSeam::serverPartText(const QString& value)
{
    return KaLayersManagerDialogPrivate::serverPartText(value);
}

KaLayer* KaMapViewTestSeam::basemapLayer(KaMapWidget* widget)
{
    // This and the next four accessors return the widget's own pointer, not a copy, so the caller
    // must not delete what it gets.
    return widget->m_basemapLayer;
}

KaLayer* KaMapViewTestSeam::labelLayer(KaMapWidget* widget)
{
    return widget->m_labelLayer;
}

KaMapStatusBar* KaMapViewTestSeam::statusBar(KaMapWidget* widget)
{
    return widget->m_statusBar;
}

QToolButton* KaMapViewTestSeam::switchButton(KaMapWidget* widget)
{
    return widget->m_switchButton;
}

KaFeatureFlash* KaMapViewTestSeam::flasher(KaMapWidget* widget)
{
    return widget->m_flasher;
}

QList<KaLevelOfDetail> KaMapViewTestSeam::levels(KaMapWidget* widget)
{
    return widget->imageLayerLevelsOfDetail();
}

int KaMapViewTestSeam::mapLevel(KaMapWidget* widget, double resolution)
{
    return widget->mapLevel(resolution);
}

double KaMapViewTestSeam::mapLevelScale(KaMapWidget* widget, int level)
{
    return widget->mapLevelScale(level);
}

double KaMapViewTestSeam::levelOfScale(KaMapWidget* widget, double scale)
{
    return widget->levelOfScale(scale);
}

int KaMapViewTestSeam::pendingReleases(KaMapWidget* widget)
{
    // The list is read under the lock that guards it. The number describes that moment and may be
    // out of date once the lock is released.
    QMutexLocker lock(&widget->m_releaseLock);
    return widget->m_pendingRelease.size();
}
