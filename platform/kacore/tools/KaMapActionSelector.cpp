/*
 * Turns a left press, moves and a release into a selection geometry, and picks features of a
 * vector layer with such a geometry. The press position and two flags carry the gesture from one
 * handler to the next; the rubber band is only its picture, and the geometry is computed afresh
 * from the screen positions on release. selectMultiFeatures is static and uses none of this state,
 * so whoever receives geometryChanged can pass it selectedGeometry() and the modifiers.
 */
#include "KaMapActionSelector.h"

#include "KaCore.h"
#include "KaFeature.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLinearRing.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaRubberBand.h"
#include "KaSpatialReference.h"
#include "KaVectorLayer.h"
#include "KaViewUtils.h"

#include <QApplication>

#include <cmath>

KaMapActionSelector::KaMapActionSelector(KaMapGraphicsView* view, int selectionMode)
    : KaMapAction(view)
    , m_selectionMode(selectionMode)
    , m_pen(QColor(255, 0, 0), 1)
    , m_secondaryPen(Qt::NoPen)
{
}

KaMapActionSelector::~KaMapActionSelector()
{
    // The band is created on the first drag and reused, so it may still be null here.
    delete m_box;
}

void KaMapActionSelector::viewPressEvent(KaMapMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->pos();
}

void KaMapActionSelector::viewMoveEvent(KaMapMouseEvent* event)
{
    if (!m_pressed)
        return;
    // The threshold counts only until the drag has started; after that the box follows the pointer
    // even back close to the press.
    if (!m_dragging && (event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    updateBox(event->pos());
}

void KaMapActionSelector::updateBox(const QPoint& to)
{
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    // The pens are read once, when the band is created, so changes to them after the first drag do
    // not show.
    if (!m_box) {
        m_box = new KaRubberBand(view, KaWkbTypes::PolygonGeometry);
        m_box->setStrokeColor(m_pen.color());
        m_box->setPenStyle(m_pen.style());
        // A pen of width 0 still gives a visible line of width 1.
        m_box->setStrokeWidth(qMax(1, m_pen.width()));
        m_box->setBrushStyle(Qt::NoBrush);
        if (m_secondaryPen.style() != Qt::NoPen) {
            m_box->setSecondaryStrokeColor(m_secondaryPen.color());
            m_box->setSecondaryStrokeWidthOffset(m_secondaryOffset);
        }
    }
    const KaPointXY a = screenToMap(m_pressPos), b = screenToMap(to);
    m_box->reset(KaWkbTypes::PolygonGeometry);
    m_box->addPoint(KaPointXY(a.x(), a.y()), false);
    m_box->addPoint(KaPointXY(b.x(), a.y()), false);
    m_box->addPoint(KaPointXY(b.x(), b.y()), false);
    m_box->addPoint(KaPointXY(a.x(), b.y()), true);
    m_box->setVisible(true);
}

void KaMapActionSelector::viewReleaseEvent(KaMapMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    // The distance is measured again because a release may come without a move before it, while
    // m_dragging keeps a drag that has returned close to its press from turning into a click.
    const bool drag = m_dragging || (event->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance();
    m_dragging = false;
    if (m_box)
        m_box->setVisible(false);
    if (drag) {
        const KaPointXY a = screenToMap(m_pressPos), b = screenToMap(event->pos());
        auto* ring = new KaLinearRing;
        // Minimum and maximum make the ring the same whichever way the drag went, and the first
        // corner is repeated to close it. A drag from (10, 2) to (4, 8) gives (4, 2), (10, 2),
        // (10, 8), (4, 8), (4, 2).
        ring->addVertex(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
        ring->addVertex(std::max(a.x(), b.x()), std::min(a.y(), b.y()));
        ring->addVertex(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
        ring->addVertex(std::min(a.x(), b.x()), std::max(a.y(), b.y()));
        ring->addVertex(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
        auto* polygon = new KaPolygon;
        polygon->setExteriorRing(ring);
        m_geometry.reset(polygon);
    } else {
        m_geometry.reset(new KaPoint(event->originalMapPoint()));
    }
    // Must come before the signal, so that receivers find the geometry with its system set.
    m_geometry->assignSpatialReference(view->spatialReference());
    emit geometryChanged(event->modifiers());
}

void KaMapActionSelector::deactivate()
{
    // Drops a gesture in progress without a signal; the last finished geometry stays available.
    m_pressed = false;
    m_dragging = false;
    if (m_box)
        m_box->setVisible(false);
    KaMapAction::deactivate();
}

void KaMapActionSelector::selectMultiFeatures(KaMapGraphicsView* view, const KaGeometry* geometry,
                                              Qt::KeyboardModifiers modifiers)
{
    if (!view || !geometry)
        return;
    auto* layer = qobject_cast<KaVectorLayer*>(view->currentLayer());
    if (!layer || !layer->isValid())
        return;
    // A copy is transformed, as the caller's geometry is const and its map coordinates are needed
    // again for the pick radius.
    std::unique_ptr<KaGeometry> inLayer(geometry->clone());
    // A geometry without a system is taken to be in the view's.
    if (!inLayer->spatialReference())
        inLayer->assignSpatialReference(view->spatialReference());
    if (layer->spatialReference() && !inLayer->transformTo(layer->spatialReference())) {
        KaCore::log(KaLogWarn, QStringLiteral("[Select features]:the selection cannot be brought into the system "
                                              "of layer '%1'")
                                   .arg(layer->name()));
        // The layer keeps its present selection in this case.
        return;
    }
    QSet<qint64> ids;
    const bool isPoint = inLayer->geometryType() == KaWkbTypes::PointGeometry;
    if (isPoint) {
        // The pick radius in layer units, measured at the click.
        const KaPointXY click =
            geometry->toPoint().isEmpty() ? KaPointXY() : KaPointXY(geometry->toPoint().x(), geometry->toPoint().y());
        const double radiusPx = KaViewUtils::scaleIconSize(4);
        const double r = radiusPx * view->mapUnitsPerPixel();
        std::unique_ptr<KaGeometry> edge(new KaPoint(click.x() + r, click.y()));
        edge->assignSpatialReference(view->spatialReference());
        // The radius is found by moving the click r map units along x, transforming that point too
        // and measuring the gap in the layer's system. With 4 pixels at 2.5 metres each, r is 10;
        // for a layer in degrees this comes to about 0.00009 near the equator. A layer without a
        // system uses r as it is.
        double radius = r;
        if (layer->spatialReference() && edge->transformTo(layer->spatialReference())) {
            const KaPoint c = inLayer->toPoint(), e = edge->toPoint();
            radius = std::hypot(e.x() - c.x(), e.y() - c.y());
        }
        const KaPoint c = inLayer->toPoint();
        KaFeatureRequest request;
        request.setNoAttributes();
        // The square only narrows the candidates; the distance test below cuts its corners off.
        request.setFilterRect(KaRectangle(c.x() - radius, c.y() - radius, c.x() + radius, c.y() + radius));
        KaFeatureIterator it = layer->features(request);
        KaFeature f;
        double best = radius;
        qint64 bestId = KA_NULL_FID;
        while (it.next(f)) {
            if (!f.hasGeometry())
                continue;
            const double d = f.geometry()->distance(inLayer.get());
            // A negative distance is no usable result. A feature exactly at the radius still
            // counts, and of several equally near ones the first stays: distances 3, 1, 1 pick the
            // second feature.
            if (d >= 0 && d <= best) {
                if (bestId == KA_NULL_FID || d < best)
                    bestId = f.id();
                best = d;
            }
        }
        if (bestId != KA_NULL_FID)
            ids.insert(bestId);
    } else {
        const bool within = modifiers & Qt::AltModifier;
        KaFeatureRequest request;
        request.setNoAttributes();
        // The envelope is a coarse filter; the exact test on each feature follows.
        request.setFilterRect(inLayer->envelope());
        KaFeatureIterator it = layer->features(request);
        KaFeature f;
        while (it.next(f)) {
            if (!f.hasGeometry())
                continue;
            const bool hit = within ? f.geometry()->within(inLayer.get()) : f.geometry()->intersects(inLayer.get());
            if (hit)
                ids.insert(f.id());
        }
    }
    // Also reached with no hits, so a click on empty ground clears the selection.
    layer->selectByIDs(ids, KaMapping::SetSelection);
}
