#pragma once

#include "KaGeometry.h"
#include "KaPoint.h"

#include <QVector>

// A sequence of vertices joined by straight segments.
class KACORE_EXPORT KaLineString : public KaGeometry
{
public:
    KaLineString() = default;
    explicit KaLineString(const QVector<KaPointXY>& points);
    explicit KaLineString(const QVector<KaPoint>& points);

    KaGeometry* clone() const override;
    KaWkbTypes::Type wkbType() const override;
    bool isEmpty() const override;
    KaRectangle envelope() const override;

    // The first vertex of an empty line decides whether it has z and m.
    void addVertex(const KaPoint& point);
    void addVertex(double x, double y);
    void insertVertexAt(int index, const KaPoint& point);
    void setVertexAt(int index, const KaPoint& point);
    void removeVertexAt(int index);
    int numPoints() const { return m_x.size(); }
    // An empty point when n is out of range.
    KaPoint pointN(int n) const;
    double xAt(int n) const { return m_x.at(n); }
    double yAt(int n) const { return m_y.at(n); }
    // The numPoints() x and y values, for reading many at once.
    const double* xData() const { return m_x.constData(); }
    const double* yData() const { return m_y.constData(); }
    // The same values for changing in place.
    double* writableXData() { return m_x.data(); }
    double* writableYData() { return m_y.data(); }
    void setPoints(const QVector<KaPoint>& points);
    void setPoints(const QVector<KaPointXY>& points);
    QVector<KaPoint> points() const;
    QVector<KaPointXY> pointsXY() const;
    void clear();
    // First and last vertex equal (x and y), at least two vertices.
    bool isClosed() const;
    double length() const;

protected:
    void vertexSequences(QVector<VertexSequence>& out, int firstPart) const override;
    OGRGeometry* createOGR() const override;
    void writeWktBody(QString& out, int precision, bool withZ, bool withM) const override;
    bool assignContent(const KaGeometry& other) override;
    void setDimensions(bool is3D, bool isMeasure) override;
    void writeCoordinates(QString& out, int precision, bool withZ, bool withM) const;
    void fillOGR(class OGRSimpleCurve* curve) const;

    friend class KaAbsGeometry;
    friend class KaPolygon;
    friend class KaGeometryFactory;
    friend class KaWkbCodec;

    QVector<double> m_x;
    QVector<double> m_y;
    QVector<double> m_z; // empty unless is3D
    QVector<double> m_m; // empty unless isMeasure
};
