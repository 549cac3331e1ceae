/*
 * Has a separate process draw the layer into a PNG in a temporary folder and loads that file, so
 * the picture owes nothing to state built up in the test process.
 */
#include "KaTestSupport.h"
#include "KaFreshDraw.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtDebug>

namespace KaTest
{
QImage freshDraw(const QString& path, const QRectF& extent, bool layerFile, const QString& labelField)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return QImage();
    const QString out = QDir(dir.path()).filePath(QStringLiteral("fresh.png"));
    // Seventeen significant digits carry a double through text without loss, so the child draws
    // exactly the same extent.
    QStringList args{path,
                     out,
                     QString::number(extent.left(), 'g', 17),
                     QString::number(extent.top(), 'g', 17),
                     QString::number(extent.right(), 'g', 17),
                     QString::number(extent.bottom(), 'g', 17)};
    if (layerFile)
        args << QStringLiteral("--layer-file");
    if (!labelField.isEmpty())
        args << QStringLiteral("--labels") << labelField;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ka_fresh_draw")), args);
    if (!child.waitForFinished(KaTest::patienceMs()) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        qWarning() << "ka_fresh_draw failed:" << child.readAll();
        // After a timeout the child may still be running; it has to be gone before the temporary
        // folder is removed.
        child.kill();
        child.waitForFinished();
        return QImage();
    }
    // The image is loaded into memory here, before dir deletes the file on return.
    return QImage(out);
}
}
