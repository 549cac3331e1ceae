/*
 * Prepares input for drawing tests and measures their results. wktInDegrees sends each vertex
 * through degreesOfMercator, writeWithOgr2ogr passes WKT through a CSV to the external converter,
 * and differingPixels compares two finished images. The functions share no state.
 */
#include "KaTestSupport.h"
#include "KaDrawingFixtures.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>

namespace KaTest
{
QPointF degreesOfMercator(const QPointF& metres)
{
    // Radius of the projection's sphere. Longitude is linear in x, so x = r * pi (about
    // 20037508.34) gives 180 degrees; latitude inverts the exponential, so y = 0 gives 2 * atan(1)
    // - pi / 2 = 0.
    const double r = 6378137.0;
    return QPointF(metres.x() / r * 180 / M_PI, (2 * std::atan(std::exp(metres.y() / r)) - M_PI / 2) * 180 / M_PI);
}

QString wktInDegrees(const QString& wkt)
{
    // Text without a parenthesis, such as "POINT EMPTY", is all head and comes back unchanged.
    const QString head = wkt.section(QLatin1Char('('), 0, 0);
    const QString text = wkt.mid(head.size());
    // Expects plain decimals, x and y parted by one space; commas and parentheses between pairs
    // are copied through.
    const QRegularExpression pair(QStringLiteral("(-?[0-9.]+) (-?[0-9.]+)"));
    QString result;
    int at = 0;
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result += text.mid(at, m.capturedStart() - at);
        const QPointF d = degreesOfMercator(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()));
        result += QStringLiteral("%1 %2").arg(d.x(), 0, 'g', 17).arg(d.y(), 0, 'g', 17);
        at = m.capturedEnd();
    }
    return head + result + text.mid(at);
}

bool writeWithOgr2ogr(const QString& out, const QStringList& wkts, const QStringList& arguments, const QString& field,
                      const QString& valuePrefix)
{
    const QFileInfo target(out);
    // For a target "a.gpkg" this is "a.csv" in the same folder; an existing file of that name is
    // overwritten.
    QFile csv(target.dir().filePath(target.completeBaseName() + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::WriteOnly))
        return false;
    csv.write("WKT," + field.toUtf8() + '\n');
    // The WKT is quoted because its own commas would otherwise split the column.
    for (int i = 0; i < wkts.size(); ++i)
        csv.write(QStringLiteral("\"%1\",%2%3\n").arg(wkts.at(i), valuePrefix).arg(i).toUtf8());
    csv.close();
    QProcess ogr2ogr;
    ogr2ogr.setProcessChannelMode(QProcess::MergedChannels);
    ogr2ogr.start(QStringLiteral("ogr2ogr"), arguments + QStringList{out, csv.fileName()});
    if (!ogr2ogr.waitForFinished(KaTest::patienceMs()) || ogr2ogr.exitStatus() != QProcess::NormalExit
        || ogr2ogr.exitCode() != 0) {
        qWarning() << ogr2ogr.readAll();
        return false;
    }
    return true;
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    // One 32-bit format lets the rows be read as QRgb, and premultiplying makes fully transparent
    // pixels equal whatever colour they had with straight alpha.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differing += p[col] != q[col] ? 1 : 0;
    }
    return differing;
}
}
