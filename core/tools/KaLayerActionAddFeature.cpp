/*
 * Captures a new feature from mouse and key events and shows it while it is drawn. A left press
 * notes where it happened; a move past the drag distance pans, and other moves go to the base
 * class with a snapping filter. CADViewReleaseEvent() adds a mark to the bands when the base class
 * has captured a point. A double click just sets m_finishRequested, which isDrawing() and
 * isDrawingFinished() read afterwards. activate() saves the view's snapping config and
 * deactivate() puts it back, so the two calls belong together.
 */
#include "KaLayerActionAddFeature.h"

#include "KaApplication.h"
#include "KaCoreModule.h"
#include "KaFillSymbolLayerContent.h"
#include "KaLayerFeatureFilter.h"
#include "KaLineSymbolLayerContent.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaRubberBand.h"
#include "KaSingleSymbolContent.h"
#include "KaSnapping.h"
#include "KaViewTransformation.h"
#include "KaViewUtils.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QUndoStack>

namespace
{
// The main window among the top-level widgets (the one that carries the
// "undo" action), as KaApplication finds it.
QWidget* mainWindow()
{
    // The search below is a fallback for when KaApplication knows no main window; the result can
    // still be null, so callers test it.
    if (QWidget* window = KaApplication::mainWindowWidget())
        return window;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        // inherits() compares class names through the meta-object, so the window's header is not
        // needed here.
        if (widget->inherits("KaMainWindow"))
            return widget;
    }
    return nullptr;
}
}

KaLayerActionAddFeature::KaLayerActionAddFeature(KaMapGraphicsView* view, KaMapActionCapture::CaptureMode mode)
    : KaMapActionAddFeature(view, mode)
{
}

KaLayerActionAddFeature::~KaLayerActionAddFeature()
{
    // A tool destroyed while Control is held gets no key release, and the undo action would stay
    // disabled.
    enableUndoActions();
}

void KaLayerActionAddFeature::setSymbolStyle(KaSingleSymbolContent* style)
{
    if (!style)
        return;
    // The cast relies on clone() giving back the class of its source.
    m_style.reset(static_cast<KaSingleSymbolContent*>(style->clone()));
    m_stylePending = true;
    // Without a band the style waits: m_stylePending stays set and a later mouse release applies
    // it.
    if (rubberBand())
        applyStyle();
}

// Lays m_style on the capture band if the capture mode and the symbol type agree. On each early
// return m_stylePending stays set, so the next release tries again; a fill style in CaptureLine,
// for example, leaves the band as it is.
void KaLayerActionAddFeature::applyStyle()
{
    KaRubberBand* band = rubberBand();
    if (!band || !m_style)
        return;
    if (mode() == CaptureLine && m_style->symbolType() == KaMapping::Line) {
        auto* layer = dynamic_cast<const KaLineSymbolLayerContent*>(m_style->symbolLayer(0));
        if (!layer)
            return;
        band->setStrokeColor(layer->color());
        // int() drops the fraction: a width of 2.7 becomes 2 and 0.5 becomes 0.
        band->setStrokeWidth(int(layer->width()));
    } else if (mode() == CapturePolygon && m_style->symbolType() == KaMapping::Fill) {
        auto* layer = dynamic_cast<const KaFillSymbolLayerContent*>(m_style->symbolLayer(0));
        if (!layer)
            return;
        band->setBrushColor(layer->color());
        band->setStrokeColor(layer->strokeColor());
        band->setStrokeWidth(int(layer->strokeWidth()));
    } else {
        return;
    }
    band->update();
    m_stylePending = false;
}

void KaLayerActionAddFeature::activate()
{
    KaMapActionDigitizeFeature::activate();
    if (KaMapGraphicsView* view = mapView()) {
        // Must be read before setConfig() below, since deactivate() restores this config.
        m_savedSnapping = view->snappingUtils()->config();
        // The saved kinds stay, but for the inside of polygons.
        KaSnappingConfig::SnappingTypes types = m_savedSnapping.typeFlag() | KaSnappingConfig::VertexFlag
                                                | KaSnappingConfig::MiddleOfSegmentFlag | KaSnappingConfig::SegmentFlag;
        // The saved flags may bring AreaFlag in through the OR above, so it is cleared after it.
        types.setFlag(KaSnappingConfig::AreaFlag, false);
        view->snappingUtils()->setConfig(m_savedSnapping.forMapTool(KaSnappingConfig::AllLayers, types));
        // The feature goes into the current layer when it is finished: the
        // drawing stays while that layer can take it.
        m_layerWatch =
            connect(view, &KaMapView::currentLayerChanged, this, &KaLayerActionAddFeature::followCurrentLayer);
    }
}

void KaLayerActionAddFeature::deactivate()
{
    // Cut first, so that a layer change during the shutdown cannot call followCurrentLayer().
    disconnect(m_layerWatch);
    if (mode() == CaptureLine || mode() == CapturePolygon)
        drawingLineOrPolygonCompleted(false);
    KaMapActionDigitizeFeature::deactivate();
    m_vertexBand.reset();
    m_guideBand.reset();
    // The next drawing starts with a band that has not had the style yet.
    m_stylePending = true;
    m_finishRequested = m_leftDown = m_panning = m_creationStarted = false;
    // A Control release after this goes to another tool.
    enableUndoActions();
    if (KaMapGraphicsView* view = mapView())
        view->snappingUtils()->setConfig(m_savedSnapping);
}

// Takes back one captured point and its marks together, so the bands stay in step with the
// capture. With 3 points 2 remain; with 1 or none the capture stops and both bands go. Unlike
// abandonDrawing() it leaves m_creationStarted set, so the next press does not emit
// sigStartCreateFeature again.
void KaLayerActionAddFeature::stepBack()
{
    if (size() > 1) {
        if (m_vertexBand)
            m_vertexBand->removeLastPoint();
        if (m_guideBand)
            m_guideBand->removeLastPoint();
        undo(false);
    } else {
        stopCapturing();
        m_vertexBand.reset();
        m_guideBand.reset();
    }
}

void KaLayerActionAddFeature::abandonDrawing()
{
    stopCapturing();
    m_vertexBand.reset();
    m_guideBand.reset();
    m_finishRequested = m_creationStarted = false;
    m_stylePending = true;
}

void KaLayerActionAddFeature::followCurrentLayer(KaLayer* layer)
{
    // m_creationStarted covers the time between the first press and the first captured point, when
    // size() is still 0.
    if ((size() > 0 || m_creationStarted) && !takesDrawnKind(layer))
        abandonDrawing();
}

void KaLayerActionAddFeature::viewMousePressEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::viewMousePressEvent" << event->buttons();
    // A right press ends here and is not handed to the base class.
    if (event->button() == Qt::RightButton) {
        stepBack();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Serves twice: as the origin of the drag distance and as the start point of a pan.
        m_pressPos = event->pos();
        m_leftDown = true;
    }
    // A drawing takes many presses but is announced once; the flag falls when the drawing is
    // finished, abandoned or the tool is deactivated. Other capture modes set it without a signal.
    if (!m_creationStarted) {
        m_creationStarted = true;
        if (mode() == CaptureLine)
            emit sigStartCreateFeature(KaWkbTypes::LineGeometry);
        else if (mode() == CapturePolygon)
            emit sigStartCreateFeature(KaWkbTypes::PolygonGeometry);
    }
    KaMapActionAdvancedDigitizing::viewMousePressEvent(event);
}

void KaLayerActionAddFeature::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::viewMouseMoveEvent" << event->pos();
    KaMapGraphicsView* view = mapView();
    if (m_leftDown) {
        // Keeps a slightly shaky click a click. With a drag distance of 10, a shift of (4, 5) adds
        // up to 9 and is swallowed, while (6, 4) reaches 10 and pans. The test also holds during a
        // pan, so near the press point the map rests.
        if ((event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        if (KaViewTransformation* pan = view ? view->viewTransform(KaViewTransformation::Pan) : nullptr) {
            // Begun once and at the press position, so the way covered below the drag distance
            // counts too.
            if (!m_panning)
                pan->begin(m_pressPos);
            pan->move(QVariant(event->pos()));
            m_panning = true;
            return;
        }
    }
    // Set before the base call, so that snapping done there for this event already uses the
    // filter.
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseMoveEvent(event);
}

void KaLayerActionAddFeature::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::viewMouseReleaseEvent" << event->buttons() << "----" << event->type();
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    // The base class goes first: isDrawing() and CADViewReleaseEvent() test m_panning and must
    // still see the pan if this call reaches them. Clearing the flag earlier would let the end of
    // a pan count as a click.
    KaMapActionAdvancedDigitizing::viewMouseReleaseEvent(event);
    m_leftDown = false;
    if (m_panning) {
        if (KaMapGraphicsView* view = mapView())
            view->viewTransform(KaViewTransformation::Pan)->end(event->pos());
        m_panning = false;
    }
    // Comes after the base call, which may have made a new band. isDrawingFinished() sets the flag
    // at every call, so the style is renewed then.
    if (m_stylePending)
        applyStyle();
}

void KaLayerActionAddFeature::viewMouseDoubleClickEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::viewMouseDoubleClickEvent" << event->buttons() << "----" << event->type();
    // Just a request; it is used up by the next isDrawingFinished().
    if (event->button() == Qt::LeftButton)
        m_finishRequested = true;
    KaMapAction::viewMouseDoubleClickEvent(event);
}

void KaLayerActionAddFeature::viewMouseWheelEvent(QWheelEvent* event)
{
    KaMapAction::viewMouseWheelEvent(event);
}

void KaLayerActionAddFeature::viewKeyPressEvent(QKeyEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::viewKeyPressEvent" << event->key();
    // The modifiers must be Control alone, so Ctrl+Shift+Z is passed on.
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Z) {
        stepBack();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Control && size() > 0) {
        // Ctrl+Z then takes back a vertex of the drawing rather than the
        // last step of History; with nothing drawn it undoes that step.
        if (KaCoreModule::undoStackInstance()->canUndo()) {
            if (QWidget* window = mainWindow()) {
                for (QAction* action : window->actions()) {
                    // Actions that are already disabled are left out, so enableUndoActions()
                    // cannot enable one that something else turned off. A repeated Control press
                    // therefore adds nothing either.
                    if (action->objectName() == QLatin1String("undo") && action->isEnabled()) {
                        action->setEnabled(false);
                        m_disabledUndo.append(action);
                    }
                }
            }
        }
        KaMapActionCapture::viewKeyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    KaMapActionCapture::viewKeyPressEvent(event);
}

// May be called at any time: the list is emptied, so a second call does nothing. An action deleted
// in the meantime reads as null through its QPointer and is skipped.
void KaLayerActionAddFeature::enableUndoActions()
{
    for (const QPointer<QAction>& action : qAsConst(m_disabledUndo)) {
        if (action)
            action->setEnabled(true);
    }
    m_disabledUndo.clear();
}

void KaLayerActionAddFeature::viewKeyReleaseEvent(QKeyEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::viewKeyReleaseEvent" << event->key();
    if (event->key() == Qt::Key_Control)
        enableUndoActions();
    KaMapAction::viewKeyReleaseEvent(event);
    event->accept();
}

void KaLayerActionAddFeature::CADViewPressEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::CADViewPressEvent" << event->buttons();
    KaMapActionAdvancedDigitizing::CADViewPressEvent(event);
}

void KaLayerActionAddFeature::CADViewMoveEvent(KaMapMouseEvent* event)
{
    KaMapActionCapture::CADViewMoveEvent(event);
}

void KaLayerActionAddFeature::CADViewReleaseEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaLayerActionAddFeature::CADViewReleaseEvent" << event->buttons() << "----" << event->type();
    // Taken before the base call: growth from 2 to 3 means a captured point, while an equal or
    // smaller count means a refused point or an ended drawing.
    const int before = size();
    KaMapActionDigitizeFeature::CADViewReleaseEvent(event);
    // Marks only for a point the chain really captured and kept.
    if (event->button() != Qt::LeftButton || m_panning || !rubberBand() || size() <= before)
        return;
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    const KaPointXY point = event->mapPoint();
    if (mode() == CaptureLine || mode() == CapturePolygon) {
        // Made at the first captured point of a drawing and dropped when the drawing ends, so each
        // drawing gets a new band.
        if (!m_guideBand) {
            m_guideBand.reset(
                new KaRubberBand(view, mode() == CaptureLine ? KaWkbTypes::LineGeometry : KaWkbTypes::PolygonGeometry));
            m_guideBand->setVisible(false);
            m_guideBand->setStrokeWidth(2);
            m_guideBand->setStrokeColor(Qt::white);
            m_guideBand->setPenStyle(Qt::CustomDashLine);
            m_guideBand->setDashPattern({2.0, 2.0});
            m_guideBand->setDashOffset(2.0);
            m_guideBand->setCapStyle(Qt::FlatCap);
            m_guideBand->setCosmetic(true);
            m_guideBand->setSecondaryStrokeStyle(Qt::SolidLine);
            m_guideBand->setSecondaryStrokeWidthOffset(0);
            m_guideBand->setSecondaryStrokeColor(Qt::black);
        }
        m_guideBand->addPoint(point);
    }
    // Used in every capture mode, unlike the guide, which needs a line or polygon.
    if (!m_vertexBand) {
        m_vertexBand.reset(new KaRubberBand(view, KaWkbTypes::PointGeometry));
        m_vertexBand->setVisible(false);
        m_vertexBand->setIcon(KaRubberBand::ICON_CIRCLE);
        m_vertexBand->setColor(QColor(255, 255, 255, 255));
        m_vertexBand->setBrushStyle(Qt::NoBrush);
        m_vertexBand->setSecondaryStrokeColor(Qt::black);
        m_vertexBand->setSecondaryStrokeWidthOffset(1);
        m_vertexBand->setStrokeWidth(KaViewUtils::scaleIconSize(5, false));
        m_vertexBand->setIconSize(KaViewUtils::scaleIconSize(5, false));
    }
    m_vertexBand->addPoint(point);
}

bool KaLayerActionAddFeature::isDrawing(KaMapMouseEvent* event)
{
    // Once the end is requested, lines and polygons stop drawing, whatever the base class says.
    if ((mode() == CaptureLine || mode() == CapturePolygon) && m_finishRequested)
        return false;
    if (!KaMapActionDigitizeFeature::isDrawing(event))
        return false;
    return !m_panning;
}

// Answers once per request: the result is worked out before the flag is cleared, so a second call
// without a new double click returns false. The request is used up even if the button is not the
// left one.
bool KaLayerActionAddFeature::isDrawingFinished(KaMapMouseEvent* event)
{
    const bool finished = m_finishRequested && event->button() == Qt::LeftButton;
    m_finishRequested = false;
    m_stylePending = true;
    if (finished) {
        m_creationStarted = false;
        m_vertexBand.reset();
        m_guideBand.reset();
    }
    return finished;
}
