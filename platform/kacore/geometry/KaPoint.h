#pragma once

#include "KaGeometry.h"

#include <limits>

// A point with optional z and m. The default point is empty.
class KACORE_EXPORT KaPoint : public KaGeometry
{
public:
    KaPoint();
    KaPoint(double x, double y);
    KaPoint(double x, double y, double z);
    KaPoint(const KaPointXY& point);
    // Full control over the dimensions: NaN z/m are stored as 0 when the
    // dimension is present.
    static KaPoint create(double x, double y, double z, double m, bool is3D, bool isMeasure);

    KaGeometry* clone() const override;
    KaWkbTypes::Type wkbType() const override;
    bool isEmpty() const override;
    KaRectangle envelope() const override;

    double x() const { return m_x; }
    double y() const { return m_y; }
    // NaN when the point has no such dimension.
    double z() const { return m_is3D ? m_z : std::numeric_limits<double>::quiet_NaN(); }
    double m() const { return m_isMeasure ? m_m : std::numeric_limits<double>::quiet_NaN(); }
    void setX(double x) { m_x = x; }
    void setY(double y) { m_y = y; }
    // Makes the point 3-D.
    void setZ(double z);
    void setM(double m);
    void addZValue(double z = 0.0);
    void addMValue(double m = 0.0);
    void dropZValue();
    void dropMValue();
    KaPointXY toPointXY() const;

    bool operator==(const KaPoint& other) const;
    bool operator!=(const KaPoint& other) const { return !(*this == other); }

protected:
    void vertexSequences(QVector<VertexSequence>& out, int firstPart) const override;
    OGRGeometry* createOGR() const override;
    void writeWktBody(QString& out, int precision, bool withZ, bool withM) const override;
    bool assignContent(const KaGeometry& other) override;

private:
    double m_x;
    double m_y;
    double m_z = 0.0;
    double m_m = 0.0;
};
