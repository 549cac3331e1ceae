#pragma once

#include "KaCoreGlobal.h"
#include "KaVector.h"

#include <QMetaType>
#include <QPointF>
#include <QString>

// A 2D position value. The default point is empty (no position).
class KACORE_EXPORT KaPointXY
{
public:
    KaPointXY() = default;
    KaPointXY(double x, double y)
        : m_x(x)
        , m_y(y)
        , m_isEmpty(false)
    {
    }
    KaPointXY(const QPointF& point)
        : KaPointXY(point.x(), point.y())
    {
    }

    double x() const { return m_x; }
    double y() const { return m_y; }
    void setX(double x);
    void setY(double y);
    bool isEmpty() const { return m_isEmpty; }
    QPointF toPointF() const { return QPointF(m_x, m_y); }

    // "x,y" in C-locale digits: precision decimals each, or with -1 the
    // shortest text that reads back exactly.
    QString toString(int precision = -1) const;

    double sqrDist(const KaPointXY& other) const;
    double sqrDist(double x, double y) const;
    double distance(const KaPointXY& other) const;
    double distance(double x, double y) const;

    KaVector operator-(const KaPointXY& other) const { return KaVector(m_x - other.m_x, m_y - other.m_y); }
    KaPointXY operator+(const KaVector& v) const { return KaPointXY(m_x + v.x(), m_y + v.y()); }
    KaPointXY operator-(const KaVector& v) const { return KaPointXY(m_x - v.x(), m_y - v.y()); }
    KaPointXY& operator+=(const KaVector& v);
    KaPointXY& operator-=(const KaVector& v);
    // Two empty points are equal; an empty point never equals a set one.
    bool operator==(const KaPointXY& other) const;
    bool operator!=(const KaPointXY& other) const { return !(*this == other); }

private:
    double m_x = 0.0;
    double m_y = 0.0;
    bool m_isEmpty = true;
};

Q_DECLARE_METATYPE(KaPointXY)
