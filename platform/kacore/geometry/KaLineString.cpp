/*
 * Stores the vertices as parallel arrays of x, y, z and m, computes measures from them and writes
 * them out as OGR curves or WKT. The rule to keep is that x and y have equal length, and that z
 * and m have that length when their flag is set and are empty otherwise. Single vertices are added
 * through insertVertexAt, where the first one into an empty line decides the dimensions;
 * setDimensions resizes z and m to match the flags. Edits with an index out of range do nothing.
 */
#include "KaLineString.h"

#include "KaLinearRing.h"
#include "KaNumberText.h"

#include <ogr_geometry.h>

#include <cmath>

KaLineString::KaLineString(const QVector<KaPointXY>& points)
{
    setPoints(points);
}

KaLineString::KaLineString(const QVector<KaPoint>& points)
{
    setPoints(points);
}

KaGeometry* KaLineString::clone() const
{
    return new KaLineString(*this);
}

KaWkbTypes::Type KaLineString::wkbType() const
{
    return KaWkbTypes::zmType(KaWkbTypes::LineString, m_is3D, m_isMeasure);
}

bool KaLineString::isEmpty() const
{
    return m_x.isEmpty();
}

// Starts from the first vertex and widens from there; z and m play no part. Vertices (1, 5) and
// (4, 2) give the corners (1, 2) and (4, 5).
KaRectangle KaLineString::envelope() const
{
    if (m_x.isEmpty())
        return KaRectangle();
    double xmin = m_x[0], xmax = m_x[0], ymin = m_y[0], ymax = m_y[0];
    for (int i = 1; i < m_x.size(); ++i) {
        xmin = std::min(xmin, m_x[i]);
        xmax = std::max(xmax, m_x[i]);
        ymin = std::min(ymin, m_y[i]);
        ymax = std::max(ymax, m_y[i]);
    }
    return KaRectangle(xmin, ymin, xmax, ymax);
}

// Resizing keeps z or m values that are already there and fills new places with 0. Switching a
// dimension off discards its values, so switching it on again gives zeros.
void KaLineString::setDimensions(bool is3D, bool isMeasure)
{
    KaGeometry::setDimensions(is3D, isMeasure);
    m_z.resize(is3D ? m_x.size() : 0);
    m_m.resize(isMeasure ? m_x.size() : 0);
}

void KaLineString::addVertex(const KaPoint& point)
{
    insertVertexAt(m_x.size(), point);
}

void KaLineString::addVertex(double x, double y)
{
    addVertex(KaPoint(x, y));
}

// An index equal to the vertex count appends. Later vertices are fitted to the line: into a line
// with z, a point without z goes in with 0, and into a flat line the point (1, 2, 3) goes in as
// (1, 2).
void KaLineString::insertVertexAt(int index, const KaPoint& point)
{
    if (index < 0 || index > m_x.size())
        return;
    // Must run before x grows: setDimensions sizes z and m by the vertex count, so called later it
    // would make a place for this vertex and the inserts below would add a second.
    if (m_x.isEmpty())
        setDimensions(point.is3D(), point.isMeasure());
    m_x.insert(index, point.x());
    m_y.insert(index, point.y());
    if (m_is3D)
        m_z.insert(index, point.is3D() ? point.z() : 0.0);
    if (m_isMeasure)
        m_m.insert(index, point.isMeasure() ? point.m() : 0.0);
}

void KaLineString::setVertexAt(int index, const KaPoint& point)
{
    if (index < 0 || index >= m_x.size())
        return;
    m_x[index] = point.x();
    m_y[index] = point.y();
    // A point without z leaves the stored z alone, unlike insertVertexAt, which writes 0. The same
    // goes for m.
    if (m_is3D && point.is3D())
        m_z[index] = point.z();
    if (m_isMeasure && point.isMeasure())
        m_m[index] = point.m();
}

// Removing the last remaining vertex leaves an empty line, so the next one inserted decides the
// dimensions afresh.
void KaLineString::removeVertexAt(int index)
{
    if (index < 0 || index >= m_x.size())
        return;
    m_x.remove(index);
    m_y.remove(index);
    if (m_is3D)
        m_z.remove(index);
    if (m_isMeasure)
        m_m.remove(index);
}

KaPoint KaLineString::pointN(int n) const
{
    if (n < 0 || n >= m_x.size())
        return KaPoint();
    return KaPoint::create(m_x[n], m_y[n], m_is3D ? m_z[n] : 0.0, m_isMeasure ? m_m[n] : 0.0, m_is3D, m_isMeasure);
}

// The first point sets the dimensions for all. With an empty list the flags stay as they were,
// since clear does not reset them.
void KaLineString::setPoints(const QVector<KaPoint>& points)
{
    clear();
    for (const KaPoint& p : points)
        addVertex(p);
}

void KaLineString::setPoints(const QVector<KaPointXY>& points)
{
    clear();
    // Needed because the loop appends to x and y directly; with an old Z or M flag still set, the
    // z or m array would be too short.
    setDimensions(false, false);
    m_x.reserve(points.size());
    m_y.reserve(points.size());
    for (const KaPointXY& p : points) {
        m_x.append(p.x());
        m_y.append(p.y());
    }
}

QVector<KaPoint> KaLineString::points() const
{
    QVector<KaPoint> result;
    result.reserve(m_x.size());
    for (int i = 0; i < m_x.size(); ++i)
        result.append(pointN(i));
    return result;
}

QVector<KaPointXY> KaLineString::pointsXY() const
{
    QVector<KaPointXY> result;
    result.reserve(m_x.size());
    for (int i = 0; i < m_x.size(); ++i)
        result.append(KaPointXY(m_x[i], m_y[i]));
    return result;
}

void KaLineString::clear()
{
    m_x.clear();
    m_y.clear();
    m_z.clear();
    m_m.clear();
}

// Compares exactly, without a tolerance, and ignores z and m. A single vertex is not closed.
bool KaLineString::isClosed() const
{
    const int n = m_x.size();
    return n >= 2 && m_x[0] == m_x[n - 1] && m_y[0] == m_y[n - 1];
}

// Planar length, without z: (0, 0), (3, 4), (3, 10) gives 5 + 6 = 11. Fewer than two vertices give
// 0.
double KaLineString::length() const
{
    double total = 0.0;
    for (int i = 1; i < m_x.size(); ++i)
        total += std::hypot(m_x[i] - m_x[i - 1], m_y[i] - m_y[i - 1]);
    return total;
}

void KaLineString::vertexSequences(QVector<VertexSequence>& out, int firstPart) const
{
    if (m_x.isEmpty())
        return;
    VertexSequence s;
    s.part = firstPart;
    // The sequence holds a pointer that can change the line although this method is const, so a
    // caller that started from a const geometry must only read through it.
    s.line = const_cast<KaLineString*>(this);
    // The ring is told by its class, as its type code is that of a line string.
    s.isRing = dynamic_cast<const KaLinearRing*>(this) != nullptr;
    out.append(s);
}

void KaLineString::fillOGR(OGRSimpleCurve* curve) const
{
    const int n = m_x.size();
    // FALSE tells GDAL not to zero the new points, as the loop writes each of them.
    curve->setNumPoints(n, FALSE);
    for (int i = 0; i < n; ++i) {
        if (m_is3D && m_isMeasure)
            curve->setPoint(i, m_x[i], m_y[i], m_z[i], m_m[i]);
        else if (m_is3D)
            curve->setPoint(i, m_x[i], m_y[i], m_z[i]);
        else if (m_isMeasure)
            curve->setPointM(i, m_x[i], m_y[i], m_m[i]);
        else
            curve->setPoint(i, m_x[i], m_y[i]);
    }
    // Sets the flags even for a line without vertices, where the loop never ran.
    curve->set3D(m_is3D);
    curve->setMeasured(m_isMeasure);
}

OGRGeometry* KaLineString::createOGR() const
{
    auto* line = new OGRLineString;
    fillOGR(line);
    return line;
}

// withZ and withM describe the text being written, not this line: a flat vertex in text with Z
// gets 0 as its third number, so that all vertices there have equally many.
void KaLineString::writeCoordinates(QString& out, int precision, bool withZ, bool withM) const
{
    if (m_x.isEmpty()) {
        out += QLatin1String("EMPTY");
        return;
    }
    out += QLatin1Char('(');
    for (int i = 0; i < m_x.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += KaNumberText::format(m_x[i], precision);
        out += QLatin1Char(' ');
        out += KaNumberText::format(m_y[i], precision);
        if (withZ) {
            out += QLatin1Char(' ');
            out += KaNumberText::format(m_is3D ? m_z[i] : 0.0, precision);
        }
        if (withM) {
            out += QLatin1Char(' ');
            out += KaNumberText::format(m_isMeasure ? m_m[i] : 0.0, precision);
        }
    }
    out += QLatin1Char(')');
}

void KaLineString::writeWktBody(QString& out, int precision, bool withZ, bool withM) const
{
    writeCoordinates(out, precision, withZ, withM);
}

// Accepts a ring as well as a line. Arrays and flags are copied together to keep their lengths in
// step; another kind gives false and changes nothing.
bool KaLineString::assignContent(const KaGeometry& other)
{
    const auto* line = dynamic_cast<const KaLineString*>(&other);
    if (!line)
        return false;
    m_x = line->m_x;
    m_y = line->m_y;
    m_z = line->m_z;
    m_m = line->m_m;
    m_is3D = line->m_is3D;
    m_isMeasure = line->m_isMeasure;
    return true;
}
