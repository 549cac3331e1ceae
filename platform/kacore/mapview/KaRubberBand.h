#pragma once

#include "KaMapViewItem.h"
#include "KaPointXY.h"
#include "KaWkbTypes.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPen>
#include <QPointF>
#include <QRect>
#include <QVector>

class KaGeometry;
class KaLayer;
class QSvgRenderer;

// A point, line or polygon drawn over the map while the user works (capture,
// measuring, selection boxes). Points are in the view's map coordinates and
// stored per geometry index and ring; operations naming an index or ring
// that does not exist (negative ones included) do nothing.
class KACORE_EXPORT KaRubberBand : public KaMapViewItem
{
    Q_OBJECT
public:
    enum IconType
    {
        ICON_NONE = 0,
        ICON_CROSS = 1,
        ICON_X = 2,
        ICON_BOX = 3,
        ICON_CIRCLE = 4,
        ICON_FULL_BOX = 5,
        ICON_DIAMOND = 6,
        ICON_FULL_DIAMOND = 7,
        ICON_SVG = 8
    };

    explicit KaRubberBand(KaMapGraphicsView* view, KaWkbTypes::GeometryType geometryType = KaWkbTypes::LineGeometry);
    ~KaRubberBand() override;

    // Empties the band and sets its kind.
    void reset(KaWkbTypes::GeometryType geometryType = KaWkbTypes::LineGeometry);
    KaWkbTypes::GeometryType geometryType() const { return m_geometryType; }

    void addPoint(const KaPointXY& point, bool doUpdate = true, int geometryIndex = 0, int ringIndex = 0);
    void movePoint(int index, const KaPointXY& point, int geometryIndex = 0, int ringIndex = 0);
    void moveLastPoint(const KaPointXY& point, int geometryIndex = 0, int ringIndex = 0);
    void removePoint(int index, bool doUpdate = true, int geometryIndex = 0, int ringIndex = 0);
    void removeLastPoint(int geometryIndex = 0, bool doUpdate = true, int ringIndex = 0);

    // An empty point when out of range.
    KaPointXY pointAt(int geometryIndex, int index, int ringIndex = 0) const;
    // Points of one geometry, all its rings together.
    int geomVertexCount(int geometryIndex = 0) const;
    int numOfVertices() const;
    int partCount() const { return m_parts.size(); }

    // New geometry (the caller owns it) in the view's reference system:
    // point band a multi-point, line band a line string (one part) or a
    // multi-line string, polygon band a multi-polygon with closed rings.
    // Null when the band is empty.
    KaGeometry* asGeometry() const;
    // Replaces the points with the geometry's, transformed from the layer's
    // reference system (or the geometry's own when layer is null) to the view's.
    void setGeometry(const KaGeometry* geometry, KaLayer* layer);
    // Leaves the points of ring 0 of geometry 0 at the indices undrawn (a
    // vertex being dragged) until the points are replaced; only the pixels
    // around the points hidden or shown again are drawn anew.
    void setHiddenPoints(const QVector<int>& indices);

    void setColor(const QColor& color);
    void setStrokeColor(const QColor& color);
    void setBrushColor(const QColor& color);
    void setBrushStyle(Qt::BrushStyle style);
    void setStrokeWidth(int width);
    void setIcon(IconType icon);
    void setIcon(int icon) { setIcon(IconType(icon)); }
    void setIconSize(int size);
    // offset: from the point to the picture's top-left corner, in pixels.
    void setSvgIcon(const QString& path, const QPoint& offset);
    void setPenStyle(Qt::PenStyle style);
    void setDashPattern(const QVector<qreal>& pattern);
    void setDashOffset(qreal offset);
    void setCapStyle(Qt::PenCapStyle style);
    void setCosmetic(bool cosmetic);
    // Drawn first, wider by the offset (a halo); invalid clears it.
    void setSecondaryStrokeColor(const QColor& color);
    void setSecondaryStrokeWidthOffset(int offset);
    void setSecondaryStrokeStyle(Qt::PenStyle style);

    IconType iconType() const { return m_iconType; }
    QColor strokeColor() const { return m_pen.color(); }
    QColor brushColor() const { return m_brush.color(); }
    Qt::BrushStyle brushStyle() const { return m_brush.style(); }
    int strokeWidth() const { return m_strokeWidth; }
    int iconSize() const { return m_iconSize; }
    QColor secondaryStrokeColor() const { return m_secondaryColor; }
    int secondaryStrokeWidthOffset() const { return m_secondaryWidthOffset; }

    void updatePosition() override;
    void paint(QPainter* painter) override;
    QRectF boundingRect() const override;
    // Recomputes the position and repaints.
    void update();

private:
    typedef QVector<KaPointXY> Ring;
    typedef QVector<Ring> Part;
    Ring* ring(int geometryIndex, int ringIndex);
    const Ring* ring(int geometryIndex, int ringIndex) const;
    // Draws the band; exposed (null: all) limits the work to what is shown.
    void paintBand(QPainter* painter, const QRectF& exposed) const;
    void drawIcon(QPainter* painter, const QPointF& at) const;
    // Draws the icons of the points in exposed (null: all), at most one per
    // pixel. On a plain pixel grid each icon is stamped from an image drawn
    // once per quarter-pixel offset, exactly as drawIcon draws it there.
    void drawIcons(QPainter* painter, int pass, const QPen& pen, const QRectF& exposed) const;
    struct Chunks;
    // The polyline, or only its segments that reach into exposed.
    void drawPolylineIn(QPainter* painter, const QPen& pen, const QVector<QPointF>& points, const Chunks& chunks,
                        const QRectF& exposed) const;

    KaWkbTypes::GeometryType m_geometryType;
    QVector<Part> m_parts;
    // Indices in ring 0 of geometry 0 not drawn.
    QVector<int> m_hidden;
    // Pixel positions of m_parts, item-local (the item sits at the origin).
    QVector<QVector<QVector<QPointF>>> m_pixels;
    // Per ring, the pixel box of each chunk of kChunk points (and the point
    // after it, so segments are covered) and the line length before each
    // chunk: a repaint of a small part skips the chunks outside it.
    struct Chunks
    {
        QVector<QRectF> boxes;
        QVector<double> lengthBefore;
    };
    QVector<QVector<Chunks>> m_chunks;
    QRectF m_bounds;

    // Icon stamps of the last look, per pen pass and quarter-pixel offset.
    struct Stamps
    {
        QPen pen;
        QBrush brush;
        IconType icon = ICON_NONE;
        int size = 0;
        QVector<QImage> images;
    };
    mutable Stamps m_stamps[2];
    // A band of many points drawn once into an image of its visible part
    // (item pixels m_cacheRect), so repaints of a small part blit instead of
    // stroking; dropped by every change of points, position or look.
    int m_pointCount = 0;
    QImage m_cache;
    QRect m_cacheRect;

    QPen m_pen;
    QBrush m_brush;
    int m_strokeWidth = 1;
    IconType m_iconType = ICON_CIRCLE;
    int m_iconSize = 5;
    QSvgRenderer* m_svg = nullptr;
    QPoint m_svgOffset;
    QColor m_secondaryColor;
    int m_secondaryWidthOffset = 2;
    Qt::PenStyle m_secondaryStyle = Qt::SolidLine;
};
