#pragma once

#include "KaCoreGlobal.h"
#include "KaPointXY.h"

#include <QMetaType>
#include <QRectF>
#include <QString>

// An axis-aligned box. The default rectangle is null (never set): requests
// read it as "no spatial filter". An empty rectangle is null or has no area;
// a point's envelope is empty but not null.
class KACORE_EXPORT KaRectangle
{
public:
    KaRectangle() = default;
    // normalize swaps reversed bounds.
    KaRectangle(double xmin, double ymin, double xmax, double ymax, bool normalize = true);
    KaRectangle(const KaPointXY& p1, const KaPointXY& p2, bool normalize = true);
    // left, top, right, bottom of the QRectF become xMin, yMin, xMax, yMax.
    explicit KaRectangle(const QRectF& rect);
    QRectF toRectF() const;

    double xMin() const { return m_xmin; }
    double yMin() const { return m_ymin; }
    double xMax() const { return m_xmax; }
    double yMax() const { return m_ymax; }
    void setXMin(double value);
    void setYMin(double value);
    void setXMax(double value);
    void setYMax(double value);
    double width() const { return isNull() ? 0.0 : m_xmax - m_xmin; }
    double height() const { return isNull() ? 0.0 : m_ymax - m_ymin; }
    KaPointXY center() const;
    KaPointXY bottomLeft() const;
    KaPointXY topRight() const;

    bool isNull() const { return m_isNull; }
    bool isEmpty() const;

    // Grows to hold both; a null rectangle on either side gives the other.
    void combine(const KaRectangle& other);
    void combine(const KaPointXY& point);
    void normalize();
    bool intersects(const KaRectangle& other) const;
    KaRectangle intersect(const KaRectangle& other) const;
    bool contains(const KaPointXY& point) const;
    bool contains(const KaRectangle& other) const;
    KaRectangle buffered(double distance) const;
    // Scaled about the centre.
    KaRectangle scaled(double factor) const;

    // "POLYGON((xmin ymin, xmax ymin, xmax ymax, xmin ymax, xmin ymin))" with
    // the shortest exact numbers; empty for a null rectangle.
    QString asWKTPolygon() const;
    QString toString(int precision = -1) const;

    bool operator==(const KaRectangle& other) const;
    bool operator!=(const KaRectangle& other) const { return !(*this == other); }

private:
    double m_xmin = 0.0;
    double m_ymin = 0.0;
    double m_xmax = 0.0;
    double m_ymax = 0.0;
    bool m_isNull = true;
};

Q_DECLARE_METATYPE(KaRectangle)
