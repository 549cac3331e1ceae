#pragma once

#include "KaCoreGlobal.h"
#include "KaPointXY.h"
#include "KaUnitTypes.h"

#include <QString>
#include <QVector>

#include <memory>

class KaGeometry;
class KaSpatialReference;

// Lengths and areas of geometries on an ellipsoid (geodesics after Karney,
// through PROJ's geodesic routines), or planar in source units when no
// ellipsoid is set. Lengths in metres, areas in square metres. One object
// per thread.
class KACORE_EXPORT KaGeometryCalculator
{
public:
    KaGeometryCalculator();
    ~KaGeometryCalculator();
    KaGeometryCalculator(const KaGeometryCalculator&) = delete;
    KaGeometryCalculator& operator=(const KaGeometryCalculator&) = delete;

    // Copies; points are brought from it to its geographic system before measuring.
    void setSourceSRS(const KaSpatialReference* srs);
    // "EPSG:<code>" of an ellipsoid, "PARAM:<a>:<rf>", "WGS84", or "NONE"
    // (planar). False keeps the previous setting.
    bool setEllipsoid(const QString& acronym);
    QString ellipsoid() const { return m_ellipsoid; }
    bool isEllipsoidal() const { return m_a > 0; }

    double measureLength(const KaGeometry* geometry) const;
    double measureLength(const QVector<KaPointXY>& points) const;
    double measurePerimeter(const KaGeometry* geometry) const;
    double measureArea(const KaGeometry* geometry) const;
    // The points as one ring (closed or not); fewer than 3 give 0.
    double measureArea(const QVector<KaPointXY>& points) const;

    // Metres: "12.34 m", or "1.23 km" from 1000 m on unless keepBaseUnit.
    // Always exactly `decimals` decimals, C-locale digits, no separators.
    static QString formatDistance(double distance, int decimals, KaUnitTypes::DistanceUnit unit, bool keepBaseUnit);
    // Square metres: "12.34 m²" with keepBaseUnit, otherwise "0.01 km²".
    static QString formatArea(double area, int decimals, KaUnitTypes::AreaUnit unit, bool keepBaseUnit);

private:
    struct Private;
    QVector<KaPointXY> toGeographic(const QVector<KaPointXY>& points) const;
    double lineLength(const QVector<KaPointXY>& points) const;
    double ringArea(const QVector<KaPointXY>& points) const;

    std::unique_ptr<Private> d;
    QString m_ellipsoid = QStringLiteral("NONE");
    double m_a = 0; // semi-major axis; 0 = planar
    double m_f = 0; // flattening
};
