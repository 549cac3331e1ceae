/*
 * Copies the symbol and label style of a feature or layer and paints it onto one clicked feature,
 * or onto the features caught by a dragged box. updateStyle takes the style and deactivate drops
 * it, so it has to be taken anew after each deactivation. The view handlers put a snap filter on
 * the event and pass it to a base class, while the CADView handlers tell a click from a drag. A
 * click paints in the release handler itself; a drag ends in the selector, whose signal leads to
 * paintBox. Both push an undo command and, unless the painter is set to stay on, announce the
 * finish.
 */
#include "KaMapActionFormatPainter.h"

#include "KaCoreModule.h"
#include "KaFormatPainterCommand.h"
#include "KaGeometry.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerFeatureFilter.h"
#include "KaMapActionSelector.h"
#include "KaMapGraphicsView.h"
#include "KaMapMouseEvent.h"
#include "KaSingleSymbolContent.h"
#include "KaSnapping.h"
#include "KaSymbolContent.h"
#include "KaVectorLayer.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QUndoStack>
#include <QtDebug>

#include <memory>

// Holds the style taken, the press in progress and the settings to restore. The layers are
// QPointers, so a layer deleted meanwhile reads as null.
class KaMapActionFormatPainterPrivate
{
public:
    explicit KaMapActionFormatPainterPrivate(KaMapActionFormatPainter* tool)
        : owner(tool)
    {
    }

    // Makes hasStyle false but leaves geometryKind as it was, so the kind counts only while a
    // style is held.
    void clearStyle()
    {
        symbol.reset();
        label.reset();
    }

    KaMapActionFormatPainter* owner;
    bool foreverMode = false;
    bool pressed = false;
    bool dragging = false;
    // Direction of the last drag. It must be set before the selector gets the release, because
    // paintBox reads it during that call.
    bool leftToRight = true;
    QPoint pressPos;
    QPointer<KaVectorLayer> sourceLayer;
    qint64 sourceId = KA_NULL_FID;
    qint64 pressedId = KA_NULL_FID;
    QPointer<KaVectorLayer> pressedLayer;
    KaWkbTypes::GeometryType geometryKind = KaWkbTypes::UnknownGeometry;
    std::unique_ptr<KaSymbolContent> symbol;
    std::unique_ptr<KaLabelSettingsContent> label;
    std::unique_ptr<KaMapActionSelector> selector;
    KaSnappingConfig savedSnapping;
};

namespace
{
// Only native layers keep styles; temporary result layers and layers the
// user may not change take none.
bool isPaintable(const KaVectorLayer* layer)
{
    // The null test comes first because paintBox passes the result of a qobject_cast, which is
    // null for a layer that is not a vector layer.
    return layer && qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) && layer->isSupportsEditing()
           && !layer->isReadOnly() && layer->providerDriverName() != QLatin1String("memory");
}
}

KaMapActionFormatPainter::KaMapActionFormatPainter(KaMapGraphicsView* view)
    : KaMapActionCapture(view, CaptureNone)
    , d(new KaMapActionFormatPainterPrivate(this))
{
    // 9, 16 is the hot spot, the pixel of the picture that counts as the pointer position, so it
    // has to move along with any change to the picture.
    setCursor(QCursor(QPixmap(QStringLiteral(":/Resource/KalmoraAction/format_painter_cursor_9_16.svg")), 9, 16));
    d->selector.reset(new KaMapActionSelector(view, 0));
    d->selector->rubberBandPen().setStyle(Qt::DotLine);
    d->selector->rubberBandPen().setColor(Qt::white);
    d->selector->setSecondaryPenWidthOffset(0);
    d->selector->secondaryRubberBandPen().setStyle(Qt::SolidLine);
    d->selector->secondaryRubberBandPen().setColor(Qt::black);
    connect(d->selector.get(), &KaMapActionSelector::geometryChanged, this, [this]() { paintBox(); });
}

KaMapActionFormatPainter::~KaMapActionFormatPainter() = default;

void KaMapActionFormatPainter::setForeverPainter(bool isForever)
{
    d->foreverMode = isForever;
}

bool KaMapActionFormatPainter::foreverPainter() const
{
    return d->foreverMode;
}

bool KaMapActionFormatPainter::hasStyle() const
{
    // updateStyle sets both parts or neither, and the paint command is given both.
    return d->symbol && d->label;
}

KaWkbTypes::GeometryType KaMapActionFormatPainter::geometryKind() const
{
    return d->geometryKind;
}

void KaMapActionFormatPainter::updateStyle(KaVectorLayer* layer, qint64 fid)
{
    if (!layer || fid == KA_NULL_FID)
        return;
    // The same source asked for again keeps the copy already held. If the earlier attempt found no
    // style, hasStyle is false and the source is read again.
    if (layer == d->sourceLayer && fid == d->sourceId && hasStyle())
        return;
    d->sourceLayer = layer;
    d->sourceId = fid;
    // A source that cannot be read must not leave an earlier style to be
    // painted in its name.
    d->clearStyle();
    auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    if (!provider)
        return;
    KaSymbolContent* symbol = nullptr;
    KaLabelSettingsContent label;
    // In a geometry collection layer each feature names its own styles by id, and the kind comes
    // from its geometry. Otherwise the layer's default style is taken, whichever feature was
    // given.
    if (layer->wkbType() == KaWkbTypes::GeometryCollection) {
        const KaFeature feature = layer->feature(fid);
        if (!feature.hasGeometry())
            return;
        d->geometryKind = feature.geometry()->geometryType();
        symbol = provider->symbolStyle(feature.attribute(QStringLiteral("ka_symbol")).toLongLong());
        label = provider->labelStyle(feature.attribute(QStringLiteral("ka_label")).toLongLong());
    } else {
        symbol = provider->defaultSymbolStyle();
        label = provider->labelStyle();
        switch (layer->wkbType()) {
        case KaWkbTypes::Point:
            d->geometryKind = KaWkbTypes::PointGeometry;
            break;
        case KaWkbTypes::LineString:
            d->geometryKind = KaWkbTypes::LineGeometry;
            break;
        case KaWkbTypes::Polygon:
            d->geometryKind = KaWkbTypes::PolygonGeometry;
            break;
        default:
            // Any other layer type leaves the kind unknown, which whyUnchanged refuses for a click
            // on another layer with a single style.
            d->geometryKind = KaWkbTypes::UnknownGeometry;
            break;
        }
    }
    if (!symbol)
        return;
    // The painter owns clones, so the held style does not depend on the local label object, which
    // ends with this call.
    d->symbol.reset(symbol->clone());
    d->label.reset(label.clone());
}

void KaMapActionFormatPainter::activate()
{
    KaMapActionCapture::activate();
    if (KaMapGraphicsView* view = mapView()) {
        // Saved before the tool's own snapping replaces it, for deactivate to put back. Activating
        // twice in a row would save the tool's settings over the user's.
        d->savedSnapping = view->snappingUtils()->config();
        view->snappingUtils()->setConfig(d->savedSnapping.forMapTool(
            KaSnappingConfig::AllLayers, KaSnappingConfig::VertexFlag | KaSnappingConfig::MiddleOfSegmentFlag
                                             | KaSnappingConfig::SegmentFlag | KaSnappingConfig::AreaFlag));
    }
}

void KaMapActionFormatPainter::deactivate()
{
    KaMapActionCapture::deactivate();
    if (KaMapGraphicsView* view = mapView())
        view->snappingUtils()->setConfig(d->savedSnapping);
    // Forgetting the source together with the style means that the next updateStyle reads even the
    // same feature afresh.
    d->sourceLayer = nullptr;
    d->sourceId = KA_NULL_FID;
    d->pressed = d->dragging = false;
    d->pressedLayer = nullptr;
    d->pressedId = KA_NULL_FID;
    d->selector->deactivate();
    d->clearStyle();
}

void KaMapActionFormatPainter::viewMouseMoveEvent(KaMapMouseEvent* event)
{
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    // Calls the digitizing base by name, so a handler of KaMapActionCapture would be passed over.
    // The filter is set first, to be on the event for all that follows.
    KaMapActionAdvancedDigitizing::viewMouseMoveEvent(event);
}

void KaMapActionFormatPainter::viewMousePressEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionFormatPainter::viewMousePressEvent" << event->buttons();
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMousePressEvent(event);
}

void KaMapActionFormatPainter::viewMouseReleaseEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionFormatPainter::viewMouseReleaseEvent" << event->buttons() << "----" << event->type();
    event->setSnapMatchFilter(new KaLayerFeatureFilter);
    KaMapActionAdvancedDigitizing::viewMouseReleaseEvent(event);
}

void KaMapActionFormatPainter::viewMouseDoubleClickEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionFormatPainter::viewMouseDoubleClickEvent" << event->buttons();
    KaMapAction::viewMouseDoubleClickEvent(event);
}

void KaMapActionFormatPainter::viewMouseWheelEvent(QWheelEvent* event)
{
    KaMapAction::viewMouseWheelEvent(event);
}

void KaMapActionFormatPainter::viewKeyPressEvent(QKeyEvent* event)
{
    KaMapActionCapture::viewKeyPressEvent(event);
}

void KaMapActionFormatPainter::viewKeyReleaseEvent(QKeyEvent* event)
{
    KaMapAction::viewKeyReleaseEvent(event);
}

void KaMapActionFormatPainter::CADViewPressEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionFormatPainter::CADViewPressEvent" << event->buttons();
    KaMapActionCapture::CADViewPressEvent(event);
    // The selector gets the press of any button, but only a left press starts a click or drag
    // here.
    d->selector->viewPressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    d->pressed = true;
    d->dragging = false;
    d->pressPos = event->pos();
    // Cleared before the snap test, so that a press on empty ground does not keep the target of an
    // earlier press.
    d->pressedId = KA_NULL_FID;
    d->pressedLayer = nullptr;
    if (event->isSnapped()) {
        const KaPointLocator::Match match = event->mapPointMatch();
        d->pressedId = match.featureID();
        d->pressedLayer = match.layer();
    }
}

void KaMapActionFormatPainter::CADViewMoveEvent(KaMapMouseEvent* event)
{
    KaMapActionCapture::CADViewMoveEvent(event);
    if (!d->pressed)
        return;
    // With a drag distance of 10, a move of 4 across and 5 down (9) is still a click, while 6 and
    // 4 (10) starts the box. Once dragging, the distance no longer matters, so the box may shrink
    // again.
    if (!d->dragging && (event->pos() - d->pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    d->selector->viewMoveEvent(event);
    d->dragging = true;
}

void KaMapActionFormatPainter::CADViewReleaseEvent(KaMapMouseEvent* event)
{
    qDebug() << "KaMapActionFormatPainter::CADViewReleaseEvent" << event->buttons() << "----" << event->type();
    KaMapActionCapture::CADViewReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !d->pressed)
        return;
    d->pressed = false;
    const qint64 pressedId = d->pressedId;
    d->pressedId = KA_NULL_FID;
    if (d->dragging) {
        d->dragging = false;
        // A press at x 100 released at 160 gives true; released at 100 or further left it gives
        // false.
        d->leftToRight = d->pressPos.x() < event->pos().x();
        // The selector emits geometryChanged, which paints the box.
        d->selector->viewReleaseEvent(event);
        // finishOnce is left to paintBox here; calling it again would announce the finish twice.
        return;
    }
    KaVectorLayer* layer = d->pressedLayer.data();
    if (layer && pressedId != KA_NULL_FID && isPaintable(layer) && hasStyle()) {
        // Asked before the push, which runs the command at once. The reason only feeds the
        // message: the command is pushed either way.
        const QString unchanged = whyUnchanged(layer, pressedId);
        QMap<KaVectorLayer*, QList<qint64>> targets;
        targets.insert(layer, {pressedId});
        KaCoreModule::undoStackInstance()->push(
            new KaFormatPainterCommand(targets, d->symbol.get(), d->label.get(), d->geometryKind));
        if (!unchanged.isEmpty())
            emit sigNothingPainted(unchanged);
    }
    // A click that hits nothing paintable also ends a single use.
    finishOnce();
}

// Returns the reason to show the user when a click changes nothing, or an empty string when none
// is found. Boxes do not ask for it.
QString KaMapActionFormatPainter::whyUnchanged(KaVectorLayer* layer, qint64 fid) const
{
    auto* provider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider());
    if (!provider)
        return QString();
    // Any symbol that is not a single symbol counts as unique values. A null symbol would too, so
    // the caller checks hasStyle first.
    const bool unique = !dynamic_cast<const KaSingleSymbolContent*>(d->symbol.get());
    // The source layer may have been deleted since the style was taken; the clicked layer's name
    // then stands in.
    const QString source = d->sourceLayer ? d->sourceLayer->name() : layer->name();
    if (!provider->isMixedLayer()) {
        // One style for the whole layer: painting the layer's own style
        // onto one of its features gives it what it has.
        if (layer == d->sourceLayer.data()) {
            return unique ? tr("'%1' is drawn by unique values: each feature takes its style from its value, "
                               "so the Format Painter changes nothing in it.")
                                .arg(layer->name())
                          : tr("The Format Painter changes nothing: the features of '%1' share the style it took.")
                                .arg(layer->name());
        }
        // In another layer the kind has to match the layer's type: a style taken from a line is
        // refused by a Point layer.
        switch (layer->wkbType()) {
        case KaWkbTypes::Point:
            return d->geometryKind == KaWkbTypes::PointGeometry ? QString() : kindRefusal();
        case KaWkbTypes::LineString:
            return d->geometryKind == KaWkbTypes::LineGeometry ? QString() : kindRefusal();
        case KaWkbTypes::Polygon:
            return d->geometryKind == KaWkbTypes::PolygonGeometry ? QString() : kindRefusal();
        default:
            return kindRefusal();
        }
    }
    // A mixed layer stores one plain symbol per feature.
    if (unique)
        return tr("'%1' is drawn by unique values: its style cannot be painted onto one feature, "
                  "so the Format Painter changes nothing.")
            .arg(source);
    // A mixed layer has no single kind, so the clicked feature's own geometry decides, and a
    // feature without one is refused.
    const KaFeature feature = layer->feature(fid);
    if (!feature.hasGeometry() || feature.geometry()->geometryType() != d->geometryKind)
        return kindRefusal();
    return QString();
}

QString KaMapActionFormatPainter::kindRefusal()
{
    return tr("The Format Painter changes nothing: the feature clicked is not of the kind its style was taken from.");
}

void KaMapActionFormatPainter::paintBox()
{
    KaMapGraphicsView* view = mapView();
    const KaGeometry* geometry = d->selector->selectedGeometry();
    if (!view || !geometry)
        return;
    // The selection below works through the view's current layer, which is switched for each
    // candidate and put back after the loop.
    KaLayer* remembered = view->currentLayer();
    // The drag direction picks the selection mode, passed on as if the key were held: Alt for left
    // to right, Shift otherwise.
    const Qt::KeyboardModifiers modifiers = d->leftToRight ? Qt::AltModifier : Qt::ShiftModifier;
    const KaRectangle envelope = geometry->envelope();
    QMap<KaVectorLayer*, QList<qint64>> targets;
    for (KaLayer* l : view->layers()) {
        auto* layer = qobject_cast<KaVectorLayer*>(l);
        if (!isPaintable(layer) || layer->featureCount() == 0)
            continue;
        // The box is in map coordinates and the extent in the layer's, so the box is converted
        // before they are compared. Layers it misses are skipped without a selection.
        if (!layer->extent().intersects(mapToLayerSRS(layer, envelope)))
            continue;
        view->setCurrentLayer(layer);
        KaMapActionSelector::selectMultiFeatures(view, geometry, modifiers);
        const QSet<qint64> ids = layer->selectedFeatureIDs();
        if (!ids.isEmpty())
            targets.insert(layer, QList<qint64>(ids.cbegin(), ids.cend()));
        // The selection only serves to find the features, so it is cleared once the ids are
        // copied.
        layer->deselectAll();
    }
    view->setCurrentLayer(remembered);
    // All layers go into one command, so a single undo takes back the whole box.
    if (!targets.isEmpty() && hasStyle())
        KaCoreModule::undoStackInstance()->push(
            new KaFormatPainterCommand(targets, d->symbol.get(), d->label.get(), d->geometryKind));
    finishOnce();
}

// Only emits the signal; the style stays held until deactivate. In forever mode nothing is emitted
// and the next click or box paints with the same style.
void KaMapActionFormatPainter::finishOnce()
{
    if (!d->foreverMode)
        emit sigFormatPainterFinish();
}
