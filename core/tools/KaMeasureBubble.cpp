/*
 * Lays out and paints the label boxes of a measurement on the map view. A change to the points or
 * the finished state goes through changed(), which has the subclass rebuild its texts and then
 * fits the item's map rectangle round the boxes. The subclass supplies the boxes through boxes()
 * and can have placeBoxes() find room for them. Positions are worked out in viewport pixels and
 * turned into map coordinates only for the item's rectangle.
 */
#include "KaMeasureBubble.h"

#include "KaGeometryCalculator.h"
#include "KaMapGraphicsView.h"
#include "KaRenderContext.h"
#include "KaSpatialReference.h"
#include "KaTextRenderer.h"
#include "KaUnitTypes.h"

#include <QApplication>
#include <QPainter>

namespace
{
// The 12 pixels must match the size drawPlainText() sets, or the boxes would be measured for a
// different text size.
KaTextFormat bubbleTextFormat()
{
    KaTextFormat format;
    format.setFont(QApplication::font());
    format.setSize(12);
    format.setSizeUnit(KaUnitTypes::RenderPixels);
    return format;
}
}

// m_metrics is built from m_format, so m_format must stay declared before it in the class.
KaMeasureBubble::KaMeasureBubble(KaMapGraphicsView* view)
    : KaMapViewItem(view)
    , m_calculator(new KaGeometryCalculator)
    , m_deleteIcon(QStringLiteral(":/Resource/KalmoraAction/measure_delete.png"))
    , m_format(bubbleTextFormat())
    , m_metrics(KaTextRenderer::fontMetrics(KaRenderContext(), m_format, 1.0))
{
    // Above the bands and the snap marker.
    setZValue(1002);
    // changed() must not be called here: it reaches the pure virtual rebuildTexts(), which has no
    // override yet during this constructor.
    updateCalculator();
    if (view)
        connect(view, &KaMapView::SRSChanged, this, [this]() {
            updateCalculator();
            // Whichever of the tool and the bubble hears of the new system
            // first, the texts end up measured in it.
            changed(true);
        });
}

KaMeasureBubble::~KaMeasureBubble() = default;

void KaMeasureBubble::updateCalculator()
{
    KaMapGraphicsView* view = mapView();
    const KaSpatialReference* srs = view ? view->spatialReference() : nullptr;
    // Without a usable system the calculator keeps its former settings.
    if (!srs || srs->isNull())
        return;
    m_calculator->setSourceSRS(srs);
    m_calculator->setEllipsoid(srs->ellipsoidAcronym());
}

void KaMeasureBubble::changed(bool update)
{
    // Texts come first, because updatePosition() sizes the item from boxes(), which can depend on
    // them. With update false both still run; only the repaint request is left out.
    rebuildTexts();
    updatePosition();
    if (update)
        KaMapViewItem::update();
}

void KaMeasureBubble::addPoint(const KaPointXY& point, bool update)
{
    m_points.append(point);
    changed(update);
}

void KaMeasureBubble::moveLastPoint(const KaPointXY& point)
{
    if (m_points.isEmpty())
        return;
    m_points.last() = point;
    changed(true);
}

void KaMeasureBubble::movePoint(int index, const KaPointXY& point)
{
    if (index < 0 || index >= m_points.size())
        return;
    m_points[index] = point;
    changed(true);
}

void KaMeasureBubble::removeLastPoint(bool update)
{
    if (m_points.isEmpty())
        return;
    m_points.removeLast();
    changed(update);
}

void KaMeasureBubble::removePoint(int index, bool update)
{
    if (index < 0 || index >= m_points.size())
        return;
    // Later points move down by one, so indexes a caller holds beyond this one change.
    m_points.remove(index);
    changed(update);
}

KaPointXY KaMeasureBubble::pointAt(int index) const
{
    return index >= 0 && index < m_points.size() ? m_points.at(index) : KaPointXY();
}

void KaMeasureBubble::setFinished()
{
    // Set before changed(), which asks deleteButtonRect() for the button to include in the item's
    // rectangle.
    m_finished = true;
    changed(true);
}

void KaMeasureBubble::setHovered(bool hovered)
{
    // Hovering changes only the button's colour, so no texts or places are worked out again.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    KaMapViewItem::update();
}

QPointF KaMeasureBubble::toScreen(const KaPointXY& point) const
{
    KaMapGraphicsView* view = mapView();
    return view ? view->mapToPixel().locationToScreen(point) : QPointF();
}

// Earlier requests win: a box is tested only against those placed before it and is not moved
// later. The result has one entry per request, so indexes match.
QVector<QRectF> KaMeasureBubble::placeBoxes(const QVector<BoxRequest>& requests) const
{
    QVector<QRectF> result;
    const KaMapGraphicsView* view = mapView();
    const QRectF map = view ? QRectF(QPointF(0, 0), QSizeF(view->viewport()->size())) : QRectF();
    // What stands over the map's edges (its status bar, buttons, the search
    // bar) hides a box as another box would.
    QVector<QRectF> covered;
    if (view) {
        for (const QRect& rect : view->coveredRects())
            covered << QRectF(rect);
    }
    QVector<QRectF> taken; // the placed boxes with their delete buttons
    for (const BoxRequest& request : requests) {
        // A text 50 pixels wide gives 50 + 14 + 2 = 66; a finished box is 24 + 2 = 26 high.
        const double width = m_metrics.horizontalAdvance(request.text) + 2 * kPaddingX + 2 * kBorderWidth;
        const double height = request.finishedBox ? kDeleteButtonSize + 2 * kBorderWidth
                                                  : m_metrics.height() + 2 * kPaddingY + 2 * kBorderWidth;
        // Rows above and below the vertex a box may move to: a box that
        // may give way tries three, one that must show goes as far as the
        // map reaches.
        const int rows = request.mayHide ? 3 : qMax(3, int(map.height() / (height + kBoxGap)) + 1);
        // The room searched for includes the delete button: 66 becomes 90 for a finished box.
        const double whole = width + (request.finishedBox ? kDeleteButtonSize : 0);
        const QPointF at = request.screen;
        const bool onMap = !map.isEmpty() && map.contains(at);
        const double right = at.x() + kBoxOffsetX;
        // Puts the right edge, button included, 10 pixels left of the vertex: at x 200 a whole
        // width of 66 gives 124 to 190.
        const double left = at.x() - kBoxOffsetX - whole;
        const double below = at.y() + kBoxOffsetY;
        const double above = at.y() - kBoxGap - height;
        // The order is the preference, since the first place that fits is taken.
        QVector<QPointF> places{{right, below}, {left, below}, {right, above}, {left, above}};
        for (int row = 1; row <= rows; ++row) {
            const double step = row * (height + kBoxGap);
            places << QPointF(right, below + step) << QPointF(left, below + step) << QPointF(right, above - step)
                   << QPointF(left, above - step);
        }
        auto clear = [](const QRectF& box, const QVector<QRectF>& others) {
            for (const QRectF& other : others) {
                // Rectangles that only share an edge do not intersect, so boxes may touch.
                if (other.intersects(box))
                    return false;
            }
            return true;
        };
        auto fits = [&](const QRectF& box) {
            // For a vertex off the map only the other boxes count; demanding a place on the map
            // would pull its box away from it.
            if (onMap && (!map.contains(box) || !clear(box, covered)))
                return false;
            return clear(box, taken);
        };
        QRectF chosen;
        for (const QPointF& place : qAsConst(places)) {
            const QRectF box(place, QSizeF(whole, height));
            if (fits(box)) {
                chosen = box;
                break;
            }
        }
        if (chosen.isNull() && request.mayHide) {
            result << QRectF();
            continue;
        }
        if (chosen.isNull()) {
            // Nowhere clear (a map smaller than the boxes): beside the
            // vertex, pushed inside the map and off what covers its edges
            // as far as it goes.
            chosen = QRectF(QPointF(right, below), QSizeF(whole, height));
            if (onMap) {
                // Falls back to the left side, but not past the map's left edge.
                if (chosen.right() > map.right())
                    chosen.moveLeft(qMax(0.0, left));
                if (chosen.bottom() > map.bottom())
                    chosen.moveBottom(qMax(height, map.bottom()));
                for (const QRectF& cover : qAsConst(covered)) {
                    if (!cover.intersects(chosen))
                        continue;
                    // With a status bar from y 380 down to the map's bottom, a box 26 high ends at
                    // 380 and starts at 354. qMax keeps its top from going above 0.
                    if (cover.bottom() >= map.bottom())
                        chosen.moveBottom(qMax(height, cover.top()));
                    else if (cover.top() <= map.top())
                        chosen.moveTop(qMin(map.bottom() - height, cover.bottom()));
                }
            }
        }
        // The reserved rectangle includes the delete button, so later boxes stay off it; the
        // returned one leaves it out, because drawFrame() and deleteButtonRect() add it
        // themselves.
        taken << chosen;
        result << QRectF(chosen.topLeft(), QSizeF(width, height));
    }
    return result;
}

QRectF KaMeasureBubble::deleteButtonRect() const
{
    if (!m_finished)
        return QRectF();
    const QVector<QRectF> all = boxes();
    if (all.isEmpty())
        return QRectF();
    const QRectF last = all.last();
    // A last box ending at x 266 has its button from 266 to 290. A null last box gives a rectangle
    // of no height, which the callers here treat as no button.
    return QRectF(last.topRight(), QPointF(last.right() + kDeleteButtonSize, last.bottom()));
}

bool KaMeasureBubble::deleteButtonContains(const KaPointXY& mapPoint) const
{
    if (m_points.isEmpty() || !mapView())
        return false;
    // The test is made in pixels, as the button keeps its size on screen at every zoom.
    const QRectF button = deleteButtonRect();
    return !button.isEmpty() && button.contains(toScreen(mapPoint));
}

QPointF KaMeasureBubble::itemOrigin() const
{
    const KaRectangle rect = mapRect();
    // Map y grows upwards, so the top edge on screen is yMax.
    return toScreen(KaPointXY(rect.xMin(), rect.yMax()));
}

void KaMeasureBubble::updatePosition()
{
    KaMapGraphicsView* view = mapView();
    // setMapRect() places the item through this function again.
    if (m_placing || !view) {
        KaMapViewItem::updatePosition();
        return;
    }
    QRectF bounds;
    for (const QRectF& box : boxes()) {
        // A box left out is null and would drag the bounds to the viewport's origin.
        if (!box.isNull())
            bounds = bounds.isNull() ? box : bounds.united(box);
    }
    const QRectF button = deleteButtonRect();
    if (!button.isEmpty())
        bounds = bounds.united(button);
    KaRectangle rect;
    if (!m_points.isEmpty() && !bounds.isNull()) {
        const double mupp = view->mapUnitsPerPixel();
        const KaPointXY topLeft = view->mapToPixel().screenToLocation(bounds.topLeft());
        // Only the top-left corner is converted; the size is scaled. At 2 map units per pixel, 100
        // by 50 pixels from (1000, 500) cover x 1000 to 1200 and y 400 to 500.
        rect = KaRectangle(topLeft.x(), topLeft.y() - bounds.height() * mupp, topLeft.x() + bounds.width() * mupp,
                           topLeft.y());
    }
    // Without this flag the nested call would compute and set the rectangle again without end.
    m_placing = true;
    setMapRect(rect, true);
    m_placing = false;
}

void KaMeasureBubble::drawFrame(QPainter* painter, const QRectF& textRect, bool finishedBox) const
{
    QRectF frame = textRect;
    if (finishedBox)
        frame.setWidth(frame.width() + kDeleteButtonSize);
    QPen pen(finishedBox ? QColor(QStringLiteral("#FA7E06")) : QColor(QStringLiteral("#888888")));
    pen.setWidth(kBorderWidth);
    pen.setStyle(Qt::SolidLine);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    // The white fill covers the button's area too, so the frame has to be painted before the text
    // and the button.
    painter->setBrush(QColor(QStringLiteral("#FFFFFF")));
    painter->drawRect(frame);
}

void KaMeasureBubble::drawPlainText(QPainter* painter, const QRectF& textRect, const QString& text,
                                    const QColor& color) const
{
    QFont font = painter->font();
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter, text);
}

void KaMeasureBubble::drawDeleteButton(QPainter* painter, const QRectF& textRect) const
{
    // Half a border inwards keeps the fill off the frame's line: the square ends at right + 23.5,
    // where the 1 pixel line centred on right + 24 begins.
    const QRectF square(textRect.right() - kBorderWidth / 2.0, textRect.top() + kBorderWidth / 2.0, kDeleteButtonSize,
                        kDeleteButtonSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_hovered ? QColor(QStringLiteral("#E6E7E8")) : QColor(QStringLiteral("#FFFFFF")));
    painter->drawRect(square);
    if (!m_deleteIcon.isNull()) {
        // Pixmap sizes are in device pixels: 48 at a ratio of 2 takes 24 on screen, and centring
        // needs the latter.
        const QSizeF icon = m_deleteIcon.size() / m_deleteIcon.devicePixelRatioF();
        painter->drawPixmap(
            QPointF(square.center().x() - icon.width() / 2.0, square.center().y() - icon.height() / 2.0), m_deleteIcon);
    }
}
