#pragma once

#include "KaCoreGlobal.h"
#include "KaPointXY.h"

#include <QPointF>
#include <QTransform>

// Conversion between map coordinates and output pixels of one view: scale,
// centre, output size and rotation (degrees, clockwise). A value.
class KACORE_EXPORT KaMapToPixel
{
public:
    KaMapToPixel();
    KaMapToPixel(double mapUnitsPerPixel, const KaPointXY& center, int widthPx, int heightPx, double rotation = 0);

    QPointF locationToScreen(const KaPointXY& point) const;
    QPointF locationToScreen(double x, double y) const;
    KaPointXY screenToLocation(const QPointF& point) const;

    double mapUnitsPerPixel() const { return m_mapUnitsPerPixel; }
    double mapRotation() const { return m_rotation; }
    KaPointXY center() const { return m_center; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isValid() const { return m_mapUnitsPerPixel > 0; }
    // Map coordinates to pixels.
    QTransform transform() const { return m_transform; }

private:
    void update();

    double m_mapUnitsPerPixel = 0;
    KaPointXY m_center;
    int m_width = 0;
    int m_height = 0;
    double m_rotation = 0;
    QTransform m_transform;
    QTransform m_inverse;
};
