/*
 * Gives map tools their default behaviour: mouse and key events do nothing, the wheel zooms the
 * view, and activation sets the cursor. The view calls activate() and deactivate() as it installs
 * and removes the tool, and m_active records which came last. The tool holds its view through a
 * QPointer, so the methods that use it check for null first. The coordinate helpers convert
 * between screen, map and layer, building a new transformation for each call.
 */
#include "KaMapAction.h"

#include "KaCore.h"
#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaLayer.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaSpatialReference.h"

#include <QWheelEvent>

#include <memory>

namespace
{
// Null when either system is missing or both are the same.
std::unique_ptr<KaCoordinateTransformation> viewLayerTransform(const KaMapGraphicsView* view, const KaLayer* layer)
{
    if (!view || !layer)
        return nullptr;
    const KaSpatialReference* viewSrs = view->spatialReference();
    const KaSpatialReference* layerSrs = layer->spatialReference();
    if (!viewSrs || !layerSrs || viewSrs->isNull() || layerSrs->isNull() || viewSrs->isSame(layerSrs))
        return nullptr;
    return std::unique_ptr<KaCoordinateTransformation>(KaCoordinateTransformation::create(viewSrs, layerSrs));
}
}

KaMapAction::KaMapAction(KaMapGraphicsView* view)
    : QObject(view)
    , m_view(view)
{
}

// The unset call may lead back to deactivate(), but in a destructor the virtual call ends at this
// class. A derived tool that must clean up in its own deactivate() has to be unset before it is
// destroyed.
KaMapAction::~KaMapAction()
{
    // A tool that is a child of its view dies while the view is already in
    // QWidget's destructor: the view part is gone then, and so is its tool
    // slot (the cast fails exactly then).
    if (auto* view = qobject_cast<KaMapGraphicsView*>(m_view.data()))
        view->unsetMapAction(this);
}

void KaMapAction::viewMouseMoveEvent(KaMapMouseEvent*)
{
}

void KaMapAction::viewMousePressEvent(KaMapMouseEvent*)
{
}

void KaMapAction::viewMouseReleaseEvent(KaMapMouseEvent*)
{
}

void KaMapAction::viewMouseDoubleClickEvent(KaMapMouseEvent*)
{
}

// With a tool set, the view leaves the wheel to this method. An override that does not call it
// switches wheel zoom off for that tool.
void KaMapAction::viewMouseWheelEvent(QWheelEvent* event)
{
    if (m_view)
        m_view->wheelZoom(event);
}

void KaMapAction::viewKeyPressEvent(QKeyEvent*)
{
}

void KaMapAction::viewKeyReleaseEvent(QKeyEvent*)
{
}

void KaMapAction::activate()
{
    m_active = true;
    if (m_view)
        m_view->setCursor(m_cursor);
    emit activated();
}

// The flag drops before the signal, so listeners already see an inactive tool. The view's cursor
// is left as it is until something sets another.
void KaMapAction::deactivate()
{
    m_active = false;
    emit deactivated();
}

KaMapGraphicsView* KaMapAction::mapView() const
{
    return m_view.data();
}

// An inactive tool only stores the cursor; activate() hands it to the view later.
void KaMapAction::setCursor(const QCursor& cursor)
{
    m_cursor = cursor;
    if (m_active && m_view)
        m_view->setCursor(cursor);
}

KaPointXY KaMapAction::screenToMap(const QPoint& point) const
{
    return m_view ? m_view->mapToPixel().screenToLocation(point) : KaPointXY();
}

KaPointXY KaMapAction::mapToLayerSRS(KaLayer* layer, const KaPointXY& point) const
{
    const auto transform = viewLayerTransform(m_view, layer);
    if (!transform)
        return point;
    try {
        return transform->transform(point);
    } catch (const KaException& e) {
        KaCore::log(KaLogWarn, QStringLiteral("[KaMapAction::mapToLayerSRS]:%1").arg(QString::fromUtf8(e.what())));
        return point;
    }
}

KaRectangle KaMapAction::mapToLayerSRS(KaLayer* layer, const KaRectangle& rect) const
{
    const auto transform = viewLayerTransform(m_view, layer);
    if (!transform)
        return rect;
    try {
        return transform->transformBoundingBox(rect);
    } catch (const KaException& e) {
        KaCore::log(KaLogWarn, QStringLiteral("[KaMapAction::mapToLayerSRS]:%1").arg(QString::fromUtf8(e.what())));
        return rect;
    }
}

// The helper builds the transformation from view to layer, so the true argument runs it backwards.
KaPointXY KaMapAction::layerToMapSRS(KaLayer* layer, const KaPointXY& point) const
{
    const auto transform = viewLayerTransform(m_view, layer);
    if (!transform)
        return point;
    try {
        return transform->transform(point, true);
    } catch (const KaException& e) {
        KaCore::log(KaLogWarn, QStringLiteral("[KaMapAction::layerToMapSRS]:%1").arg(QString::fromUtf8(e.what())));
        return point;
    }
}
