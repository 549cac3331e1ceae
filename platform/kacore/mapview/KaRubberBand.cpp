/*
 * Holds points in map coordinates and paints them over the map as icons, lines or filled polygons.
 * The editing calls change m_parts, and updatePosition() turns that into the state painting reads:
 * m_pixels, m_chunks, m_bounds and m_pointCount. paint() never looks at m_parts, so an edit made
 * with doUpdate false stays unseen until the pixels are rebuilt. Small bands are stroked directly
 * by paintBand(), while large ones on a plain pixel grid are copied from m_cache. A setter that
 * can change the bounds must go through update(); one that changes only the look drops the cache
 * and schedules a repaint.
 */
#include "KaRubberBand.h"

#include "KaCoordinateTransformation.h"
#include "KaCore.h"
#include "KaException.h"
#include "KaLayer.h"
#include "KaLineString.h"
#include "KaLinearRing.h"
#include "KaMapGraphicsView.h"
#include "KaMultiLineString.h"
#include "KaMultiPoint.h"
#include "KaMultiPolygon.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaSpatialReference.h"
#include "KaVertexId.h"

#include <cmath>

namespace
{
// Points per chunk of the repaint culling.
constexpr int kChunk = 256;
// Bands of at least this many points repaint from an image of themselves.
constexpr int kCachedPoints = 4096;
}

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <memory>

KaRubberBand::KaRubberBand(KaMapGraphicsView* view, KaWkbTypes::GeometryType geometryType)
    : KaMapViewItem(view)
    , m_geometryType(geometryType)
{
    setZValue(1000);
    // Dragging over a band of many points repaints only a small part of it.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    // Also turns the default empty brush into a solid one, so a new band has a translucent fill
    // without further calls.
    setColor(QColor(Qt::red));
    m_pen.setCapStyle(Qt::RoundCap);
    m_pen.setJoinStyle(Qt::RoundJoin);
}

KaRubberBand::~KaRubberBand()
{
    delete m_svg;
}

// Pen, brush, icon and widths survive a reset. The hidden indices are cleared with the points, as
// they would otherwise hide vertices of the next shape.
void KaRubberBand::reset(KaWkbTypes::GeometryType geometryType)
{
    m_geometryType = geometryType;
    m_parts.clear();
    m_hidden.clear();
    update();
}

// The one range check behind the editing calls and pointAt(). The pointer leads into m_parts and
// is good only until that container is next resized or cleared.
KaRubberBand::Ring* KaRubberBand::ring(int geometryIndex, int ringIndex)
{
    if (geometryIndex < 0 || geometryIndex >= m_parts.size() || ringIndex < 0
        || ringIndex >= m_parts[geometryIndex].size())
        return nullptr;
    return &m_parts[geometryIndex][ringIndex];
}

const KaRubberBand::Ring* KaRubberBand::ring(int geometryIndex, int ringIndex) const
{
    return const_cast<KaRubberBand*>(this)->ring(geometryIndex, ringIndex);
}

// Unlike the other edits, this creates the part and ring it names. Adding to geometry 2 of an
// empty band leaves parts 0 and 1 without rings, so partCount() becomes 3; painting and
// asGeometry() pass over the empty ones.
void KaRubberBand::addPoint(const KaPointXY& point, bool doUpdate, int geometryIndex, int ringIndex)
{
    if (geometryIndex < 0 || ringIndex < 0)
        return;
    if (m_parts.size() <= geometryIndex)
        m_parts.resize(geometryIndex + 1);
    Part& part = m_parts[geometryIndex];
    if (part.size() <= ringIndex)
        part.resize(ringIndex + 1);
    part[ringIndex].append(point);
    // Each update converts every point of the band again. When adding many, pass false and call
    // update() once at the end.
    if (doUpdate)
        update();
}

void KaRubberBand::movePoint(int index, const KaPointXY& point, int geometryIndex, int ringIndex)
{
    Ring* points = ring(geometryIndex, ringIndex);
    if (!points || index < 0 || index >= points->size())
        return;
    (*points)[index] = point;
    update();
}

void KaRubberBand::moveLastPoint(const KaPointXY& point, int geometryIndex, int ringIndex)
{
    Ring* points = ring(geometryIndex, ringIndex);
    if (!points || points->isEmpty())
        return;
    points->last() = point;
    update();
}

// Later points of the ring move down by one index. A ring that loses its last point stays in
// place, so partCount() does not drop.
void KaRubberBand::removePoint(int index, bool doUpdate, int geometryIndex, int ringIndex)
{
    Ring* points = ring(geometryIndex, ringIndex);
    if (!points || index < 0 || index >= points->size())
        return;
    points->remove(index);
    if (doUpdate)
        update();
}

void KaRubberBand::removeLastPoint(int geometryIndex, bool doUpdate, int ringIndex)
{
    Ring* points = ring(geometryIndex, ringIndex);
    if (!points || points->isEmpty())
        return;
    points->removeLast();
    if (doUpdate)
        update();
}

// The geometry index comes first here, whereas movePoint() and removePoint() take the point index
// first; both are ints, so a swap compiles silently.
KaPointXY KaRubberBand::pointAt(int geometryIndex, int index, int ringIndex) const
{
    const Ring* points = ring(geometryIndex, ringIndex);
    if (!points || index < 0 || index >= points->size())
        return KaPointXY();
    return points->at(index);
}

int KaRubberBand::geomVertexCount(int geometryIndex) const
{
    if (geometryIndex < 0 || geometryIndex >= m_parts.size())
        return 0;
    int count = 0;
    for (const Ring& points : m_parts[geometryIndex])
        count += points.size();
    return count;
}

// Counts m_parts directly, so it includes points added with doUpdate false, which m_pointCount
// does not yet know.
int KaRubberBand::numOfVertices() const
{
    int count = 0;
    for (int i = 0; i < m_parts.size(); ++i)
        count += geomVertexCount(i);
    return count;
}

// The unique_ptr owns the geometry while it is built, so the early null returns free it; release()
// hands it to the caller at the end.
KaGeometry* KaRubberBand::asGeometry() const
{
    std::unique_ptr<KaGeometry> result;
    switch (m_geometryType) {
    case KaWkbTypes::PointGeometry: {
        auto* points = new KaMultiPoint;
        result.reset(points);
        for (const Part& part : m_parts) {
            for (const Ring& ring : part) {
                for (const KaPointXY& p : ring)
                    points->addGeometry(new KaPoint(p));
            }
        }
        break;
    }
    // Only ring 0 of a part makes a line, and empty parts are dropped before counting. Three parts
    // with an empty one in the middle give a multi-line of two; two parts with one empty give a
    // plain line string.
    case KaWkbTypes::LineGeometry: {
        QVector<Ring> lines;
        for (const Part& part : m_parts) {
            if (!part.isEmpty() && !part.first().isEmpty())
                lines.append(part.first());
        }
        if (lines.size() == 1) {
            result.reset(new KaLineString(lines.first()));
        } else {
            auto* multi = new KaMultiLineString;
            result.reset(multi);
            for (const Ring& line : lines)
                multi->addGeometry(new KaLineString(line));
        }
        break;
    }
    case KaWkbTypes::PolygonGeometry: {
        auto* multi = new KaMultiPolygon;
        result.reset(multi);
        for (const Part& part : m_parts) {
            // Without an exterior ring the part is dropped as a whole, its inner rings included.
            if (part.isEmpty() || part.first().isEmpty())
                continue;
            auto* polygon = new KaPolygon;
            for (int r = 0; r < part.size(); ++r) {
                if (part[r].isEmpty())
                    continue;
                auto* ring = new KaLinearRing(part[r]);
                ring->close();
                // The ring's index alone decides its role: ring 0 is the outline, later ones are
                // holes.
                if (r == 0)
                    polygon->setExteriorRing(ring);
                else
                    polygon->addInteriorRing(ring);
            }
            multi->addGeometry(polygon);
        }
        break;
    }
    default:
        return nullptr;
    }
    if (numOfVertices() == 0)
        return nullptr;
    // The points are already in the view's coordinates, so this only labels them. Once the view is
    // gone the result carries no reference system from here.
    if (KaMapGraphicsView* view = mapView())
        result->assignSpatialReference(view->spatialReference());
    return result.release();
}

// The band's kind is left as it is and decides how the vertices are stored, so call reset() first
// when the kind must change. A null or empty geometry just empties the band.
void KaRubberBand::setGeometry(const KaGeometry* geometry, KaLayer* layer)
{
    m_parts.clear();
    m_hidden.clear();
    if (!geometry || geometry->isEmpty()) {
        update();
        return;
    }
    // The transformation changes coordinates in place, and the caller's geometry is const, so it
    // works on a copy.
    std::unique_ptr<KaGeometry> copy(geometry->clone());
    const KaSpatialReference* from = layer ? layer->spatialReference() : geometry->spatialReference();
    const KaSpatialReference* to = mapView() ? mapView()->spatialReference() : nullptr;
    // With either reference system absent or null, or both the same, the coordinates are taken as
    // they are. A failed transformation is logged and the points are still loaded from the copy.
    if (from && to && !from->isNull() && !to->isNull() && !from->isSame(to)) {
        std::unique_ptr<KaCoordinateTransformation> transform(KaCoordinateTransformation::create(from, to));
        if (!transform || !copy->transform(transform.get()))
            KaCore::log(KaLogWarn, QStringLiteral("[KaRubberBand::setGeometry]:the geometry could not be "
                                                  "transformed to the view's reference system"));
    }
    const bool points = m_geometryType == KaWkbTypes::PointGeometry;
    // One pass over the vertex runs: the per-vertex interface would look
    // every run up again for each vertex.
    copy->forEachVertexRun([&](const KaAbsGeometry::VertexRun& run) {
        // The band keeps rings open; asGeometry() closes them.
        const bool closedRing = m_geometryType == KaWkbTypes::PolygonGeometry && run.count > 1
                                && run.x[0] == run.x[run.count - 1] && run.y[0] == run.y[run.count - 1];
        // A point band gathers every run in ring 0 of geometry 0, so its point indices, and those
        // given to setHiddenPoints(), count through the whole geometry. Other kinds keep the part
        // and ring of the run.
        const int geometryIndex = points ? 0 : run.part;
        const int ringIndex = points ? 0 : run.ring;
        while (m_parts.size() <= geometryIndex)
            m_parts.append(Part());
        Part& part = m_parts[geometryIndex];
        while (part.size() <= ringIndex)
            part.append(Ring());
        Ring& ring = part[ringIndex];
        // A square polygon arrives as 5 vertices with the first repeated and is stored as 4. Line
        // bands keep a repeated end point, since nothing would close the line again.
        const int n = run.count - (closedRing ? 1 : 0);
        for (int v = 0; v < n; ++v)
            ring.append(KaPointXY(run.x[v], run.y[v]));
    });
    update();
}

// Avoids update() on purpose: the pixel positions stay valid, so only the affected squares of the
// cache and the screen are redrawn, which keeps dragging one vertex of a large band cheap.
void KaRubberBand::setHiddenPoints(const QVector<int>& indices)
{
    if (indices == m_hidden)
        return;
    // The icons of the points hidden now or shown again, in item pixels.
    const double reach = m_strokeWidth + m_secondaryWidthOffset + m_iconSize + 2;
    // With the default sizes reach is 1 + 2 + 5 + 2 = 10, so each listed point adds a square of 20
    // by 20 pixels.
    QRectF changed;
    const QVector<QPointF> ring =
        m_pixels.isEmpty() || m_pixels.first().isEmpty() ? QVector<QPointF>() : m_pixels.first().first();
    // The old list covers icons that must reappear, the new one icons that must vanish. Indices
    // beyond the ring are ignored.
    for (const QVector<int>* list : {const_cast<const QVector<int>*>(&m_hidden), &indices}) {
        for (int index : *list) {
            if (index >= 0 && index < ring.size())
                changed |= QRectF(ring[index] - QPointF(reach, reach), ring[index] + QPointF(reach, reach));
        }
    }
    // Must be set before the cache is patched below, because drawIcons() reads m_hidden.
    m_hidden = indices;
    if (changed.isNull())
        return;
    if (!m_cache.isNull()) {
        // Only the cached pixels there are drawn again: every icon that
        // reaches into them, clipped to them.
        QPainter painter(&m_cache);
        // The image starts at m_cacheRect's corner, so this lets the code below draw in item
        // pixels. With the corner at (100, 50), item pixel (110, 60) lands on image pixel (10,
        // 10).
        painter.translate(-m_cacheRect.topLeft());
        // Icons just outside the changed area are drawn again too; without the clip their
        // antialiased edges would be blended twice and grow darker.
        painter.setClipRect(changed);
        // Source mode replaces pixels. Blending transparent over them would leave the old icon in
        // place.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(changed, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintBand(&painter, changed.adjusted(-reach, -reach, reach, reach));
    }
    // The base call only schedules a repaint; the band's own update() would rebuild all pixels and
    // discard the cache just patched.
    QGraphicsItem::update(changed);
}

void KaRubberBand::setColor(const QColor& color)
{
    m_pen.setColor(color);
    QColor fill = color;
    // The fill is always about a quarter opaque (63 of 255), whatever alpha the given colour has;
    // the stroke keeps that alpha. Use setBrushColor() afterwards for another fill.
    fill.setAlpha(63);
    m_brush.setColor(fill);
    m_brush.setStyle(Qt::SolidPattern);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setStrokeColor(const QColor& color)
{
    m_pen.setColor(color);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setBrushColor(const QColor& color)
{
    m_brush.setColor(color);
    // A colour on an empty brush would not show, so it becomes solid; other patterns are kept. To
    // have no fill, set the style to NoBrush after the colour.
    if (m_brush.style() == Qt::NoBrush)
        m_brush.setStyle(Qt::SolidPattern);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setBrushStyle(Qt::BrushStyle style)
{
    m_brush.setStyle(style);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setStrokeWidth(int width)
{
    // The width is part of the margin in m_bounds, hence the full update(). Negative widths become
    // 0, which Qt strokes as a one-pixel line.
    m_strokeWidth = qMax(0, width);
    update();
}

void KaRubberBand::setIcon(IconType icon)
{
    m_iconType = icon;
    update();
}

void KaRubberBand::setIconSize(int size)
{
    m_iconSize = qMax(0, size);
    update();
}

// Loads the picture but does not select it: it shows only once setIcon(ICON_SVG) is in effect. An
// unreadable file is logged and its renderer kept, and drawIcon() then draws nothing for it.
void KaRubberBand::setSvgIcon(const QString& path, const QPoint& offset)
{
    delete m_svg;
    m_svg = new QSvgRenderer(path);
    if (!m_svg->isValid())
        KaCore::log(KaLogWarn, QStringLiteral("[KaRubberBand::setSvgIcon]:cannot read %1").arg(path));
    m_svgOffset = offset;
    update();
}

void KaRubberBand::setPenStyle(Qt::PenStyle style)
{
    m_pen.setStyle(style);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setDashPattern(const QVector<qreal>& pattern)
{
    // Qt also switches the pen to a custom dash style here, so a later setPenStyle() replaces the
    // pattern. The halo has its own style and is not dashed by this.
    m_pen.setDashPattern(pattern);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setDashOffset(qreal offset)
{
    m_pen.setDashOffset(offset);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setCapStyle(Qt::PenCapStyle style)
{
    m_pen.setCapStyle(style);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setCosmetic(bool cosmetic)
{
    m_pen.setCosmetic(cosmetic);
    m_cache = QImage();
    QGraphicsItem::update();
}

void KaRubberBand::setSecondaryStrokeColor(const QColor& color)
{
    // A valid colour widens m_bounds by the offset and an invalid one takes that away, so the
    // bounds must be computed again.
    m_secondaryColor = color;
    update();
}

void KaRubberBand::setSecondaryStrokeWidthOffset(int offset)
{
    m_secondaryWidthOffset = offset;
    update();
}

void KaRubberBand::setSecondaryStrokeStyle(Qt::PenStyle style)
{
    m_secondaryStyle = style;
    m_cache = QImage();
    QGraphicsItem::update();
}

// Rebuilds all state derived from m_parts. Everything is cleared first, so a band without a view
// or points ends with no bounds and nothing to paint.
void KaRubberBand::updatePosition()
{
    KaMapGraphicsView* view = mapView();
    // The scene must hear of the change while boundingRect() still returns the old rectangle;
    // otherwise it could leave the band's old area unpainted or look it up in the wrong place.
    prepareGeometryChange();
    m_cache = QImage();
    m_pointCount = 0;
    m_pixels.clear();
    m_chunks.clear();
    m_bounds = QRectF();
    if (!view)
        return;
    // Keeping the item at the origin makes its local pixels the same as those from
    // locationToScreen(). The map rectangle of the base class plays no part.
    setPos(0, 0);
    const KaMapToPixel& m2p = view->mapToPixel();
    // QRectF::united() skips empty rectangles, so the extremes are kept by hand.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The extremes start from the first point; starting from zero would stretch the bounds to the
    // origin.
    bool first = true;
    for (const Part& part : qAsConst(m_parts)) {
        QVector<QVector<QPointF>> pixelPart;
        for (const Ring& points : part) {
            QVector<QPointF> pixelRing;
            pixelRing.reserve(points.size());
            m_pointCount += points.size();
            for (const KaPointXY& p : points) {
                const QPointF px = m2p.locationToScreen(p);
                pixelRing.append(px);
                if (first) {
                    minX = maxX = px.x();
                    minY = maxY = px.y();
                    first = false;
                } else {
                    minX = qMin(minX, px.x());
                    maxX = qMax(maxX, px.x());
                    minY = qMin(minY, px.y());
                    maxY = qMax(maxY, px.y());
                }
            }
            pixelPart.append(pixelRing);
        }
        // Built with one entry per ring, empty ones included, so m_chunks and m_pixels can be
        // indexed alike by the drawing code.
        QVector<Chunks> chunkPart;
        for (const QVector<QPointF>& ring : qAsConst(pixelPart)) {
            Chunks chunks;
            double length = 0;
            for (int start = 0; start < ring.size(); start += kChunk) {
                // The box takes in the first point of the next chunk. For 600 points the chunks
                // start at 0, 256 and 512 and reach to 256, 512 and 599, so the segment from 255
                // to 256 lies within the first box.
                const int last = qMin(start + kChunk, ring.size() - 1);
                double x0 = ring[start].x(), y0 = ring[start].y(), x1 = x0, y1 = y0;
                for (int k = start + 1; k <= last; ++k) {
                    x0 = qMin(x0, ring[k].x());
                    x1 = qMax(x1, ring[k].x());
                    y0 = qMin(y0, ring[k].y());
                    y1 = qMax(y1, ring[k].y());
                }
                chunks.boxes.append(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
                chunks.lengthBefore.append(length);
                for (int k = start; k < last && k < start + kChunk; ++k)
                    length += std::hypot(ring[k + 1].x() - ring[k].x(), ring[k + 1].y() - ring[k].y());
            }
            chunkPart.append(chunks);
        }
        m_pixels.append(pixelPart);
        m_chunks.append(chunkPart);
    }
    if (first)
        return;
    double margin = m_strokeWidth + (m_secondaryColor.isValid() ? qMax(0, m_secondaryWidthOffset) : 0);
    margin = qMax(margin, double(m_iconSize));
    if (m_svg)
        margin = qMax(margin, m_svg->defaultSize().width() + m_svg->defaultSize().height() + qAbs(m_svgOffset.x())
                                  + qAbs(m_svgOffset.y()) + double(m_iconSize));
    // With the default look the margin is max(1, 5) = 5 and grows by 2 for antialiasing, so a lone
    // point at (100, 200) gets bounds from (93, 193) to (107, 207).
    m_bounds =
        QRectF(QPointF(minX, minY), QPointF(maxX, maxY)).adjusted(-margin - 2, -margin - 2, margin + 2, margin + 2);
}

QRectF KaRubberBand::boundingRect() const
{
    return m_bounds;
}

void KaRubberBand::update()
{
    updatePosition();
    QGraphicsItem::update();
}

// Splits the line into runs of consecutive visible segments and strokes each as one polyline,
// which keeps joins and dashes continuous within a run.
void KaRubberBand::drawPolylineIn(QPainter* painter, const QPen& pen, const QVector<QPointF>& points,
                                  const Chunks& chunks, const QRectF& exposed) const
{
    if (exposed.isNull() || exposed.contains(m_bounds) || points.size() < 3) {
        painter->drawPolyline(points.constData(), points.size());
        return;
    }
    // Only the runs of segments that reach into the exposed part; a dashed
    // run starts at the dash phase it has on the whole line.
    const double unit = qMax(1.0, pen.widthF());
    // Below zero means that no run is open. A run may stay open across chunk borders.
    int runStart = -1;
    double runLength = 0;
    auto flush = [&](int end) {
        if (runStart < 0)
            return;
        QPen runPen = pen;
        // Dash offsets count in pen widths, not pixels. A run starting 30 pixels along a line of
        // width 2 is shifted by 15, so dashes do not crawl as different parts are repainted.
        if (pen.style() != Qt::SolidLine)
            runPen.setDashOffset(pen.dashOffset() + runLength / unit);
        painter->setPen(runPen);
        // Points closer than a pixel to the last kept one add nothing.
        QPolygonF run;
        run.reserve(end - runStart + 1);
        for (int k = runStart; k <= end; ++k) {
            const QPointF& p = points[k];
            // The limit is half a pixel on either axis: after a kept x of 10.0 on a level line,
            // 10.3 is dropped and 10.6 kept. Both ends of the run are kept so that it meets what
            // is already on screen.
            if (k == runStart || k == end || qAbs(p.x() - run.last().x()) >= 0.5 || qAbs(p.y() - run.last().y()) >= 0.5)
                run.append(p);
        }
        painter->drawPolyline(run);
        runStart = -1;
    };
    for (int c = 0; c < chunks.boxes.size(); ++c) {
        const int first = c * kChunk;
        const int end = qMin(first + kChunk, points.size() - 1);
        if (!chunks.boxes[c].intersects(exposed) && !exposed.contains(chunks.boxes[c].topLeft())) {
            // The chunk's first point is also the end of the previous segment, so an open run
            // finishes there.
            flush(first);
            continue;
        }
        // Taken from the stored sum, so the dash phase is right even though skipped chunks were
        // not measured.
        double length = chunks.lengthBefore[c];
        for (int i = first; i < end; ++i) {
            const QPointF& a = points[i];
            const QPointF& b = points[i + 1];
            const QRectF box = QRectF(a, b).normalized();
            const bool hit = box.intersects(exposed) || exposed.contains(a);
            if (hit && runStart < 0) {
                runStart = i;
                runLength = length;
            } else if (!hit) {
                flush(i);
            }
            length += std::hypot(b.x() - a.x(), b.y() - a.y());
        }
    }
    flush(points.size() - 1);
    // The runs may have left a shifted dash offset on the painter; this puts the caller's pen
    // back.
    painter->setPen(pen);
}

// Uses whatever pen and brush the painter holds, so the caller sets them first. Shapes are centred
// on the point, while a picture hangs from it by m_svgOffset.
void KaRubberBand::drawIcon(QPainter* painter, const QPointF& at) const
{
    const double half = m_iconSize / 2.0;
    switch (m_iconType) {
    case ICON_NONE:
        break;
    case ICON_CROSS:
        painter->drawLine(QPointF(at.x() - half, at.y()), QPointF(at.x() + half, at.y()));
        painter->drawLine(QPointF(at.x(), at.y() - half), QPointF(at.x(), at.y() + half));
        break;
    case ICON_X:
        painter->drawLine(QPointF(at.x() - half, at.y() - half), QPointF(at.x() + half, at.y() + half));
        painter->drawLine(QPointF(at.x() - half, at.y() + half), QPointF(at.x() + half, at.y() - half));
        break;
    case ICON_BOX:
    case ICON_FULL_BOX: {
        painter->save();
        // The hollow variant differs only in its missing fill; save and restore keep the brush for
        // the next icon.
        if (m_iconType == ICON_BOX)
            painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(at.x() - half, at.y() - half, m_iconSize, m_iconSize));
        painter->restore();
        break;
    }
    case ICON_CIRCLE:
        painter->drawEllipse(at, half, half);
        break;
    case ICON_DIAMOND:
    case ICON_FULL_DIAMOND: {
        painter->save();
        if (m_iconType == ICON_DIAMOND)
            painter->setBrush(Qt::NoBrush);
        const QPointF diamond[4] = {QPointF(at.x() - half, at.y()), QPointF(at.x(), at.y() - half),
                                    QPointF(at.x() + half, at.y()), QPointF(at.x(), at.y() + half)};
        painter->drawPolygon(diamond, 4);
        painter->restore();
        break;
    }
    case ICON_SVG:
        if (m_svg && m_svg->isValid()) {
            // An icon size of 0 means the picture's own size; otherwise it is fitted to a square.
            const QSizeF size = m_iconSize > 0 ? QSizeF(m_iconSize, m_iconSize) : QSizeF(m_svg->defaultSize());
            m_svg->render(painter, QRectF(at + m_svgOffset, size));
        }
        break;
    }
}

void KaRubberBand::drawIcons(QPainter* painter, int pass, const QPen& pen, const QRectF& exposed) const
{
    // Stamps need the item's pixels to be whole device pixels.
    const QTransform t = painter->transform();
    const bool stamped = m_iconType != ICON_NONE && m_iconType != ICON_SVG && pass < 2
                         && t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx())
                         && t.dy() == std::floor(t.dy()) && painter->device()
                         && painter->device()->devicePixelRatioF() == 1.0;
    // Half the stamp's side: the icon, the stroke and the antialiasing.
    const int half = int(std::ceil(m_iconSize / 2.0 + pen.widthF() / 2.0)) + 2;
    Stamps* stamps = stamped ? &m_stamps[pass] : nullptr;
    // Pen width and icon size also fix the stamp's dimensions, so comparing the look guarantees
    // that kept images match the current half.
    if (stamps
        && (stamps->pen != pen || stamps->brush != m_brush || stamps->icon != m_iconType
            || stamps->size != m_iconSize)) {
        stamps->pen = pen;
        stamps->brush = m_brush;
        stamps->icon = m_iconType;
        stamps->size = m_iconSize;
        // Four horizontal by four vertical offsets; each image stays null until a point first
        // needs it.
        stamps->images = QVector<QImage>(16);
    }
    auto stamp = [&](const QPointF& p) {
        // Whole device pixel and quarter-pixel offset of the icon's centre.
        double ix = std::floor(p.x()), iy = std::floor(p.y());
        int qx = int(std::lround((p.x() - ix) * 4)), qy = int(std::lround((p.y() - iy) * 4));
        // Rounding can reach the next pixel: x = 10.9 gives 0.9 * 4 = 3.6, rounded to 4, which
        // becomes offset 0 of pixel 11.
        if (qx == 4) {
            qx = 0;
            ix += 1;
        }
        if (qy == 4) {
            qy = 0;
            iy += 1;
        }
        QImage& image = stamps->images[qy * 4 + qx];
        if (image.isNull()) {
            // The odd side gives a middle pixel for the centre. Icon size 5 and width 1 give half
            // = 3 + 2 = 5, an image of 11 by 11.
            image = QImage(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter sp(&image);
            sp.setRenderHint(QPainter::Antialiasing, true);
            sp.setPen(pen);
            sp.setBrush(m_brush);
            drawIcon(&sp, QPointF(half + qx / 4.0, half + qy / 4.0));
        }
        painter->drawImage(QPointF(ix - half, iy - half), image);
    };
    for (int pi = 0; pi < m_pixels.size(); ++pi) {
        for (int ri = 0; ri < m_pixels[pi].size(); ++ri) {
            const QVector<QPointF>& ring = m_pixels[pi][ri];
            const Chunks& chunks = m_chunks[pi][ri];
            // Vertices denser than the pixels would paint one icon over
            // another: one per pixel is enough.
            QPointF lastDrawn(-1e9, -1e9);
            for (int c = 0; c < chunks.boxes.size(); ++c) {
                if (!exposed.isNull() && !chunks.boxes[c].intersects(exposed)
                    && !exposed.contains(chunks.boxes[c].topLeft()))
                    continue;
                // Stops before the point shared with the next chunk, though the box includes it;
                // otherwise that icon could be drawn twice.
                const int end = qMin((c + 1) * kChunk, ring.size());
                const bool mayHide = pi == 0 && ri == 0 && !m_hidden.isEmpty();
                for (int k = c * kChunk; k < end; ++k) {
                    const QPointF& p = ring[k];
                    if ((mayHide && m_hidden.contains(k)) || (!exposed.isNull() && !exposed.contains(p))
                        || (qAbs(p.x() - lastDrawn.x()) < 1.0 && qAbs(p.y() - lastDrawn.y()) < 1.0))
                        continue;
                    if (stamps)
                        stamp(p);
                    else
                        drawIcon(painter, p);
                    // Set only for icons really drawn, so a hidden or unexposed point does not
                    // suppress its close neighbour.
                    lastDrawn = p;
                }
            }
        }
    }
}

// Chooses between direct painting and the cache. The cache needs item pixels to match device
// pixels exactly, so scaling, rotation, a fractional shift or a high-density device leads to
// direct painting.
void KaRubberBand::paint(QPainter* painter)
{
    if (m_pixels.isEmpty())
        return;
    // What is painted now, grown by the widest stroke and icon.
    const double reach = m_strokeWidth + m_secondaryWidthOffset + m_iconSize + 2;
    // Grown because a stroke or icon centred just outside the exposed part still reaches into it.
    // An invalid rectangle becomes a null one, which means paint everything.
    const QRectF exposed = m_exposedRect.isValid() ? m_exposedRect.adjusted(-reach, -reach, reach, reach) : QRectF();
    const QTransform t = painter->transform();
    QPaintDevice* device = painter->device();
    const bool cached = m_pointCount >= kCachedPoints && device && t.type() <= QTransform::TxTranslate
                        && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy())
                        && device->devicePixelRatioF() == 1.0;
    if (!cached) {
        m_cache = QImage();
        paintBand(painter, exposed);
        return;
    }
    // The visible part of the band, in item pixels.
    const QRect region =
        m_bounds.intersected(QRectF(-t.dx(), -t.dy(), device->width(), device->height())).toAlignedRect();
    if (region.isEmpty())
        return;
    // An existing image is reused as long as it covers the visible part. Changes of points or look
    // have already made it null.
    if (m_cache.isNull() || !m_cacheRect.contains(region)) {
        m_cache = QImage(region.size(), QImage::Format_ARGB32_Premultiplied);
        m_cache.fill(Qt::transparent);
        QPainter cachePainter(&m_cache);
        cachePainter.translate(-region.topLeft());
        // Painted without an exposed limit, even if little is being repainted now, since later
        // repaints copy other parts of the same image.
        paintBand(&cachePainter, QRectF());
        m_cacheRect = region;
    }
    const QRect target = m_exposedRect.isValid() ? m_exposedRect.toAlignedRect().intersected(m_cacheRect) : m_cacheRect;
    // The source is the target shifted into the image: with m_cacheRect starting at (100, 50), a
    // target at (120, 60) is read from (20, 10).
    if (!target.isEmpty())
        painter->drawImage(target.topLeft(), m_cache, target.translated(-m_cacheRect.topLeft()));
}

void KaRubberBand::paintBand(QPainter* painter, const QRectF& exposed) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    QVector<QPen> pens;
    if (m_secondaryColor.isValid()) {
        QPen halo = m_pen;
        halo.setColor(m_secondaryColor);
        // A stroke of 1 with offset 2 gives a halo 3 wide, so one pixel shows on each side of the
        // main line.
        halo.setWidthF(m_strokeWidth + m_secondaryWidthOffset);
        halo.setStyle(m_secondaryStyle);
        pens.append(halo);
    }
    QPen main = m_pen;
    main.setWidthF(m_strokeWidth);
    pens.append(main);

    // The halo pass covers all parts before the main pass starts, so the halo of one part cannot
    // hide the main line of another. There are at most two passes, matching the size of m_stamps.
    for (int pass = 0; pass < pens.size(); ++pass) {
        painter->setPen(pens[pass]);
        const bool last = pass == pens.size() - 1;
        switch (m_geometryType) {
        case KaWkbTypes::PointGeometry:
            painter->setBrush(m_brush);
            drawIcons(painter, pass, pens[pass], exposed);
            break;
        case KaWkbTypes::LineGeometry:
            painter->setBrush(Qt::NoBrush);
            for (int pi = 0; pi < m_pixels.size(); ++pi) {
                if (!m_pixels[pi].isEmpty())
                    drawPolylineIn(painter, pens[pass], m_pixels[pi].first(), m_chunks[pi].first(), exposed);
            }
            break;
        case KaWkbTypes::PolygonGeometry:
            for (const auto& part : qAsConst(m_pixels)) {
                QPainterPath path;
                // Odd-even filling leaves inner rings as holes whichever way they run.
                path.setFillRule(Qt::OddEvenFill);
                for (const auto& ring : part) {
                    if (ring.isEmpty())
                        continue;
                    path.addPolygon(QPolygonF(ring));
                    path.closeSubpath();
                }
                // The fill waits for the last pass; filling in both would blend a translucent
                // colour twice and darken it.
                painter->setBrush(last ? m_brush : QBrush(Qt::NoBrush));
                painter->drawPath(path);
            }
            break;
        default:
            break;
        }
    }
    painter->restore();
}
