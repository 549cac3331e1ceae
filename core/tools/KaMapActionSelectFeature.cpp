/*
 * Tells clicks, box selections and moves of the selection apart from one left-button gesture. The
 * press notes its position and the snapped feature, the move handler chooses between box and move
 * once the pointer has gone far enough, and the release carries out the result. Boxes go through
 * m_selector, whose geometryChanged signal leads to selectByGeometry, which fills m_lastSelection.
 * A move builds its previews from that list and ends in commitMove, which pushes one undo entry.
 */
#include "KaMapActionSelectFeature.h"

#include "KaCoreModule.h"
#include "KaGeometry.h"
#include "KaLayerFeatureFilter.h"
#include "KaMapActionSelector.h"
#include "KaMapBatchMoveFeatureCommand.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaMapMoveFeatureCommand.h"
#include "KaRubberBand.h"
#include "KaSnapping.h"
#include "KaVectorLayer.h"

#include <QApplication>
#include <QTransform>
#include <QUndoStack>

KaMapActionSelectFeature::KaMapActionSelectFeature(KaMapGraphicsView* view)
    : KaMapActionAdvancedDigitizing(view)
    , m_pressedId(KA_NULL_FID)
    , m_selector(new KaMapActionSelector(view, 0))
{
    setCursor(QCursor(Qt::ArrowCursor));
    m_selector->rubberBandPen().setStyle(Qt::DotLine);
    m_selector->rubberBandPen().setColor(Qt::white);
    m_selector->setSecondaryPenWidthOffset(0);
    m_selector->secondaryRubberBandPen().setStyle(Qt::SolidLine);
    m_selector->secondaryRubberBandPen().setColor(Qt::black);
    connect(m_selector.get(), &KaMapActionSelector::geometryChanged, this, [this]() { selectByGeometry(); });
}

KaMapActionSelectFeature::~KaMapActionSelectFeature() = default;

// Leaves out layers deleted since the selection was made, whose weak pointers have become null.
KaSelectionMap KaMapActionSelectFeature::lastSelection() const
{
    KaSelectionMap map;
    for (const auto& entry : m_lastSelection) {
        if (entry.first)
            map.insert(entry.first.data(), entry.second);
    }
    return map;
}

void KaMapActionSelectFeature::activate()
{
    KaMapActionAdvancedDigitizing::activate();
    if (KaMapGraphicsView* view = mapView()) {
        // The user's snapping settings are kept here and put back by deactivate, so the two calls
        // must come in pairs.
        m_savedSnapping = view->snappingUtils()->config();
        view->snappingUtils()->setConfig(m_savedSnapping.forMapTool(
            KaSnappingConfig::AllLayers, KaSnappingConfig::VertexFlag | KaSnappingConfig::MiddleOfSegmentFlag
                                             | KaSnappingConfig::SegmentFlag | KaSnappingConfig::AreaFlag));
    }
}

void KaMapActionSelectFeature::deactivate()
{
    KaMapActionAdvancedDigitizing::deactivate();
    m_previews.clear();
    // Deactivation can cut a gesture short; without this reset the next activation would go on
    // with a drag whose button is long released.
    m_leftDown = m_boxDrag = m_onSelected = m_moving = false;
    if (KaMapGraphicsView* view = mapView())
        view->snappingUtils()->setConfig(m_savedSnapping);
}

void KaMapActionSelectFeature::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    // The filter has to be on the event before the base handler runs, so that snapping done from
    // there on can use it. The press and release handlers keep the same order.
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseMoveEvent(event);
}

void KaMapActionSelectFeature::viewMousePressEvent(KaMapMouseEvent* event)
{
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMousePressEvent(event);
}

void KaMapActionSelectFeature::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseReleaseEvent(event);
}

void KaMapActionSelectFeature::viewMouseDoubleClickEvent(KaMapMouseEvent* event)
{
    // Calls KaMapAction directly and so passes over the handler of the advanced digitizing class,
    // as the wheel and key handlers below do.
    KaMapAction::viewMouseDoubleClickEvent(event);
}

void KaMapActionSelectFeature::viewMouseWheelEvent(QWheelEvent* event)
{
    KaMapAction::viewMouseWheelEvent(event);
}

void KaMapActionSelectFeature::viewKeyPressEvent(QKeyEvent* event)
{
    KaMapAction::viewKeyPressEvent(event);
}

void KaMapActionSelectFeature::CADViewPressEvent(KaMapMouseEvent* event)
{
    KaMapActionAdvancedDigitizing::CADViewPressEvent(event);
    m_selector->viewPressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_leftDown = true;
    m_pressPos = event->pos();
    m_pressedId = KA_NULL_FID;
    m_pressedLayer = nullptr;
    m_onSelected = false;
    if (event->isSnapped()) {
        const KaPointLocator::Match match = event->mapPointMatch();
        m_pressedId = match.featureID();
        m_pressedLayer = match.layer();
        // Decides the whole gesture: a press on a feature that is already selected can only become
        // a move, and one anywhere else a click or a box.
        m_onSelected = m_pressedLayer && m_pressedLayer->selectedFeatureIDs().contains(m_pressedId);
    }
    if (!m_onSelected) {
        for (const auto& entry : qAsConst(m_lastSelection)) {
            if (entry.first && entry.first->isValid())
                entry.first->deselectAll();
        }
    }
}

void KaMapActionSelectFeature::CADViewMoveEvent(KaMapMouseEvent* event)
{
    KaMapActionAdvancedDigitizing::CADViewMoveEvent(event);
    KaMapGraphicsView* view = mapView();
    if (!view)
        return;
    if (!m_leftDown) {
        const KaPointLocator::Match match = event->mapPointMatch();
        const bool overSelected =
            event->isSnapped() && match.layer() && match.layer()->selectedFeatureIDs().contains(match.featureID());
        view->setCursor(overSelected ? QCursor(Qt::SizeAllCursor) : cursor());
        return;
    }
    // Keeps a slightly shaky click from becoming a drag. With a start distance of 10, an offset of
    // 6 and 3 pixels is ignored, while 6 and 4 starts the drag. Coming back inside the distance
    // leaves the flags set, so the release still ends a drag.
    if ((event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    if (!m_onSelected) {
        m_boxDrag = true;
        m_selector->viewMoveEvent(event);
        return;
    }
    // Built only on the first move of a drag, as m_moving is set at the end of this method.
    if (!m_moving)
        buildPreviews();
    const KaPointXY now = mapToLayerSRS(m_pressedLayer, event->mapPoint());
    const KaPointXY start = mapToLayerSRS(m_pressedLayer, screenToMap(m_pressPos));
    const double dx = now.x() - start.x(), dy = now.y() - start.y();
    for (const auto& preview : m_previews) {
        if (!preview->geometry || !preview->band || !preview->layer)
            continue;
        // Each step shifts a fresh clone of the original by the whole offset since the press, so
        // steps don't add up. From 100 to 130 gives 30, and a further move to 140 gives 40, not
        // 70.
        std::unique_ptr<KaGeometry> moved(preview->geometry->clone());
        moved->transform(QTransform::fromTranslate(dx, dy));
        preview->band->setGeometry(moved.get(), preview->layer);
        preview->band->update();
    }
    m_moving = true;
}

// Keeps an unmoved copy of each selected feature beside the band that shows it. Features without a
// geometry get no preview, and since commitMove works from this list, they aren't moved either.
void KaMapActionSelectFeature::buildPreviews()
{
    m_previews.clear();
    for (const auto& entry : qAsConst(m_lastSelection)) {
        KaVectorLayer* layer = entry.first.data();
        if (!layer)
            continue;
        for (int64_t fid : entry.second) {
            std::unique_ptr<KaGeometry> geometry(layer->geometry(fid));
            if (!geometry)
                continue;
            auto preview = std::make_unique<Preview>();
            preview->layer = layer;
            preview->fid = fid;
            const KaWkbTypes::GeometryType type = geometry->geometryType();
            preview->band.reset(createRubberBand(type, type != KaWkbTypes::PointGeometry));
            if (preview->band) {
                preview->band->setGeometry(geometry.get(), layer);
                preview->band->setStrokeColor(Qt::white);
                preview->band->setVisible(true);
                preview->band->update();
            }
            // The geometry is handed over last, because the band above still reads it through the
            // local pointer.
            preview->geometry = std::move(geometry);
            m_previews.push_back(std::move(preview));
        }
    }
}

void KaMapActionSelectFeature::CADViewReleaseEvent(KaMapMouseEvent* event)
{
    KaMapActionAdvancedDigitizing::CADViewReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_leftDown = false;
    const qint64 pressedId = m_pressedId;
    m_pressedId = KA_NULL_FID;
    // A release on the selection without a drag changes nothing; the selection stays as it is.
    if (m_onSelected) {
        m_onSelected = false;
        if (m_moving) {
            m_moving = false;
            commitMove(event);
        }
        return;
    }
    if (m_boxDrag) {
        m_boxDrag = false;
        // Must be set before the selector gets the release, as selectByGeometry reads it. A press
        // at x 200 and a release at x 340 is rightwards; equal x values count as leftwards.
        m_rightwards = m_pressPos.x() < event->pos().x();
        m_selector->viewReleaseEvent(event);
        return;
    }
    KaVectorLayer* layer = m_pressedLayer.data();
    if (layer && pressedId != KA_NULL_FID) {
        // Temporary result layers (search, measuring) are never edited.
        if (layer->isSupportsEditing() && !layer->isReadOnly()
            && layer->providerDriverName() != QLatin1String("memory"))
            emit sigSelectEditFeature(layer, pressedId);
        return;
    }
    m_selector->viewReleaseEvent(event);
}

void KaMapActionSelectFeature::selectByGeometry()
{
    KaMapGraphicsView* view = mapView();
    const KaGeometry* geometry = m_selector->selectedGeometry();
    if (!view || !geometry)
        return;
    // The loop makes each candidate layer the current one before selecting on it, so the user's
    // current layer is remembered and put back before the signal goes out.
    KaLayer* remembered = view->currentLayer();
    const Qt::KeyboardModifiers modifiers = m_rightwards ? Qt::AltModifier : Qt::ShiftModifier;
    KaSelectionMap map;
    m_lastSelection.clear();
    const KaRectangle envelope = geometry->envelope();
    for (KaLayer* l : view->layers()) {
        auto* layer = qobject_cast<KaVectorLayer*>(l);
        if (!layer || !layer->isSupportsEditing() || layer->featureCount() == 0)
            continue;
        // A cheap test in the layer's own coordinates that spares layers the box can't reach the
        // full selection.
        const KaRectangle inLayer = mapToLayerSRS(layer, envelope);
        if (!layer->extent().intersects(inLayer) || layer->providerDriverName() == QLatin1String("memory"))
            continue;
        view->setCurrentLayer(layer);
        KaMapActionSelector::selectMultiFeatures(view, geometry, modifiers);
        const QSet<qint64> ids = layer->selectedFeatureIDs();
        if (ids.isEmpty())
            continue;
        QList<int64_t> list;
        for (qint64 id : ids)
            list.append(id);
        map.insert(layer, list);
        m_lastSelection.append(qMakePair(QPointer<KaVectorLayer>(layer), list));
    }
    view->setCurrentLayer(remembered);
    // Sent even when the map is empty, so receivers also learn that a box found nothing.
    emit sigSelectFeatures(map);
}

void KaMapActionSelectFeature::commitMove(KaMapMouseEvent* event)
{
    auto* batch = new KaMapBatchMoveFeatureCommand(nullptr);
    for (const auto& preview : m_previews) {
        KaVectorLayer* layer = preview->layer.data();
        if (!preview->geometry || !preview->band || !layer || preview->fid == KA_NULL_FID)
            continue;
        // Each feature moves by the offset measured in its own layer, as
        // dragged on the map (the move folds it into the world).
        KaPointXY target, start;
        if (!mapToLayerSRSAsDrawn(layer, event->mapPoint(), &target)
            || !mapToLayerSRSAsDrawn(layer, screenToMap(m_pressPos), &start))
            continue;
        // The batch is the parent and owns the new command, so the pointer needn't be kept. A
        // feature whose points can't be converted is left out of the batch.
        new KaMapMoveFeatureCommand(layer, preview->fid, target, start, batch);
    }
    m_previews.clear();
    // Pushing hands the batch to the stack and runs its first redo, which is when the features
    // really move. An empty batch is deleted so that it leaves no undo step.
    if (batch->childCount() > 0)
        KaCoreModule::undoStackInstance()->push(batch);
    else
        delete batch;
}
