/*
 * Keeps a list of captured points and, for lines and polygons, a rubber band drawn from it with
 * one extra vertex at the pointer. Capturing, undoing and stopping change both together, so the
 * band stays one vertex longer than the list.
 */
#include "KaMapActionCapture.h"

#include "KaMapMouseEvent.h"
#include "KaRubberBand.h"

#include <QKeyEvent>

KaMapActionCapture::KaMapActionCapture(KaMapGraphicsView* view, CaptureMode mode)
    : KaMapActionAdvancedDigitizing(view)
    , m_mode(mode)
{
}

KaMapActionCapture::~KaMapActionCapture()
{
    delete m_band;
}

void KaMapActionCapture::addCapturedPoint(const KaPointXY& point)
{
    m_capturing = true;
    m_points.append(point);
    if (m_mode != CaptureLine && m_mode != CapturePolygon)
        return;
    if (!m_band) {
        m_band = createRubberBand(m_mode == CapturePolygon ? KaWkbTypes::PolygonGeometry : KaWkbTypes::LineGeometry);
        if (!m_band)
            return;
        // Added twice: the first vertex stays at the captured point, the second follows the
        // pointer.
        m_band->addPoint(point, false);
        m_band->addPoint(point);
        m_band->setVisible(true);
        return;
    }
    // The trailing point becomes the captured one; a new one trails.
    m_band->moveLastPoint(point);
    m_band->addPoint(point);
}

void KaMapActionCapture::undo(bool)
{
    if (m_points.isEmpty())
        return;
    m_points.removeLast();
    if (m_points.isEmpty()) {
        // Removes the band as well, so the next captured point starts a new one with its own
        // trailing vertex.
        stopCapturing();
        return;
    }
    if (m_band) {
        const int n = m_band->geomVertexCount(0);
        // The last vertex is the trailing one, so the captured point sits just before it: with two
        // points captured n is 3 and index 1 goes.
        m_band->removePoint(n - 2);
    }
}

void KaMapActionCapture::startCapturing()
{
    m_capturing = true;
}

void KaMapActionCapture::stopCapturing()
{
    m_capturing = false;
    m_points.clear();
    delete m_band;
    // Other methods test this pointer to learn whether a band exists.
    m_band = nullptr;
}

void KaMapActionCapture::viewKeyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        undo();
        event->accept();
        break;
    case Qt::Key_Escape:
        stopCapturing();
        event->accept();
        break;
    default:
        break;
    }
}

void KaMapActionCapture::deactivate()
{
    stopCapturing();
    KaMapActionAdvancedDigitizing::deactivate();
}

void KaMapActionCapture::CADViewMoveEvent(KaMapMouseEvent* event)
{
    if (m_band && !m_points.isEmpty())
        m_band->moveLastPoint(event->mapPoint());
}
