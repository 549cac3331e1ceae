#pragma once

// Fixtures of the drawing tests: shapes given in metres of Web Mercator (one
// to a pixel of their views) turned into degrees as layer files keep them,
// written into files by GDAL's own ogr2ogr, and pictures compared pixel for
// pixel.

#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace KaTest
{
// Degrees of a point given in metres of Web Mercator (EPSG:3857).
QPointF degreesOfMercator(const QPointF& metres);
// The WKT with every vertex in degrees, to 17 significant digits.
QString wktInDegrees(const QString& wkt);
// Writes the shapes into out (a shapefile or a GeoPackage) with ogr2ogr,
// from a CSV beside it named as out: a WKT column and a column field whose
// values are valuePrefix and the shape's index. arguments come before the
// two file names (-f and the driver at least). False when ogr2ogr failed;
// its output is logged.
bool writeWithOgr2ogr(const QString& out, const QStringList& wkts, const QStringList& arguments,
                      const QString& field = QStringLiteral("id"), const QString& valuePrefix = QString());
// How many pixels of a and b differ (premultiplied ARGB); -1 when their
// sizes do.
int differingPixels(const QImage& a, const QImage& b);
}
