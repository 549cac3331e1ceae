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
KaTextFormat bubbleTextFormat()
{
    KaTextFormat format;
    format.setFont(QApplication::font());
    format.setSize(12);
    format.setSizeUnit(KaUnitTypes::RenderPixels);
    return format;
}
}

KaMeasureBubble::KaMeasureBubble(KaMapGraphicsView* view)
    : KaMapViewItem(view)
    , m_calculator(new KaGeometryCalculator)
    , m_deleteIcon(QStringLiteral(":/Resource/KalmoraAction/measure_delete.png"))
    , m_format(bubbleTextFormat())
    , m_metrics(KaTextRenderer::fontMetrics(KaRenderContext(), m_format, 1.0))
{
    // Above the bands and the snap marker.
    setZValue(1002);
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
    if (!srs || srs->isNull())
        return;
    m_calculator->setSourceSRS(srs);
    m_calculator->setEllipsoid(srs->ellipsoidAcronym());
}

void KaMeasureBubble::changed(bool update)
{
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
    m_points.remove(index);
    changed(update);
}

KaPointXY KaMeasureBubble::pointAt(int index) const
{
    return index >= 0 && index < m_points.size() ? m_points.at(index) : KaPointXY();
}

void KaMeasureBubble::setFinished()
{
    m_finished = true;
    changed(true);
}

void KaMeasureBubble::setHovered(bool hovered)
{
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

QRectF KaMeasureBubble::boxAt(const QPointF& screen, const QString& text, bool finishedBox) const
{
    const double width = m_metrics.horizontalAdvance(text) + 2 * kPaddingX + 2 * kBorderWidth;
    const double height =
        finishedBox ? kDeleteButtonSize + 2 * kBorderWidth : m_metrics.height() + 2 * kPaddingY + 2 * kBorderWidth;
    QRectF box(screen.x() + kBoxOffsetX, screen.y() + kBoxOffsetY, width, height);
    // The box of a vertex on the map stays inside the map: one that would run
    // past its right edge (with the delete button beside it) goes left of its
    // vertex, one below its lower edge goes up. Vertices off the map keep
    // their boxes beside them, off the map too.
    const KaMapGraphicsView* view = mapView();
    if (!view)
        return box;
    const QSizeF room = view->viewport()->size();
    if (screen.x() < 0 || screen.y() < 0 || screen.x() > room.width() || screen.y() > room.height())
        return box;
    const double whole = width + (finishedBox ? kDeleteButtonSize : 0);
    if (box.left() + whole > room.width())
        box.moveLeft(qMax(0.0, screen.x() - kBoxOffsetX - whole));
    if (box.bottom() > room.height())
        box.moveBottom(qMax(height, room.height()));
    return box;
}

QRectF KaMeasureBubble::deleteButtonRect() const
{
    if (!m_finished)
        return QRectF();
    const QVector<QRectF> all = boxes();
    if (all.isEmpty())
        return QRectF();
    const QRectF last = all.last();
    return QRectF(last.topRight(), QPointF(last.right() + kDeleteButtonSize, last.bottom()));
}

bool KaMeasureBubble::deleteButtonContains(const KaPointXY& mapPoint) const
{
    if (m_points.isEmpty() || !mapView())
        return false;
    const QRectF button = deleteButtonRect();
    return !button.isEmpty() && button.contains(toScreen(mapPoint));
}

QPointF KaMeasureBubble::itemOrigin() const
{
    const KaRectangle rect = mapRect();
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
    for (const QRectF& box : boxes())
        bounds = bounds.isNull() ? box : bounds.united(box);
    const QRectF button = deleteButtonRect();
    if (!button.isEmpty())
        bounds = bounds.united(button);
    KaRectangle rect;
    if (!m_points.isEmpty() && !bounds.isNull()) {
        const double mupp = view->mapUnitsPerPixel();
        const KaPointXY topLeft = view->mapToPixel().screenToLocation(bounds.topLeft());
        rect = KaRectangle(topLeft.x(), topLeft.y() - bounds.height() * mupp, topLeft.x() + bounds.width() * mupp,
                           topLeft.y());
    }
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
    const QRectF square(textRect.right() - kBorderWidth / 2.0, textRect.top() + kBorderWidth / 2.0, kDeleteButtonSize,
                        kDeleteButtonSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_hovered ? QColor(QStringLiteral("#E6E7E8")) : QColor(QStringLiteral("#FFFFFF")));
    painter->drawRect(square);
    if (!m_deleteIcon.isNull()) {
        const QSizeF icon = m_deleteIcon.size() / m_deleteIcon.devicePixelRatioF();
        painter->drawPixmap(
            QPointF(square.center().x() - icon.width() / 2.0, square.center().y() - icon.height() / 2.0), m_deleteIcon);
    }
}
