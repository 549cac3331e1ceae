#pragma once

#include "KaConfigIni.h"
#include "KaCoreModule.h"
#include "KaMapInfoUpdate.h"
#include "KaMapManager.h"
#include "KaMapViewTestSeam.h"
#include "KaBaseMapServices.h"
#include "KaTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

namespace KaBaseMapTest
{
// A catalogue built afresh for the case (the process-wide one is loaded once).
inline std::unique_ptr<KaMapManager, void (*)(KaMapManager*)> makeManager()
{
    return {KaMapViewTestSeam::createMapManager(), &KaMapViewTestSeam::destroyMapManager};
}

// Waits until the catalogue's list refresh has ended and its queued result ran.
inline bool waitForRefresh(KaMapManager* manager, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (KaMapViewTestSeam::mapListRefresh(manager) && timer.elapsed() < ms)
        QTest::qWait(10);
    QCoreApplication::processEvents();
    return !KaMapViewTestSeam::mapListRefresh(manager);
}

inline void useSettingsFile()
{
    KaConfigIni::setConfigPath(KaCoreModule::GetConfigDir() + QStringLiteral("/config.ini"));
}

inline void setService(const char* key, const QString& value)
{
    KaConfigIni::setConfig(QStringLiteral("BaseMapService"), QString::fromLatin1(key), value);
}

// The basemap file as JSON text, through the dump tool.
inline QString dump(const QString& path)
{
    return KaTest::runTool(QStringLiteral(KA_BASEMAP_DUMP), {path});
}

// jq run on the dump of a basemap file; compact output, trimmed.
inline QString jq(const QString& path, const QString& filter)
{
    QProcess process;
    process.start(QStringLiteral("jq"), {QStringLiteral("-c"), filter});
    process.waitForStarted();
    process.write(dump(path).toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(KaTest::patienceMs());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
}
