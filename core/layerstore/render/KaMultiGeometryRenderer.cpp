/*
 * Runs one draw job over a mixed layer. The constructor gathers what the job needs from the layer:
 * a cloned feature renderer, the definition, the selection and, through prepareLabeling, a label
 * provider. render then reads features within the extent widened by the symbol reach and sends
 * each either to stampPoint, which copies a cached marker image, or to the feature renderer. Drawn
 * features whose label bit is set are registered for labelling. The marker cache is keyed by
 * symbol address, which works because the feature renderer keeps its prepared symbols until
 * stopRender.
 */
#include "KaMultiGeometryRenderer.h"

#include "KaAbsLabelProvider.h"
#include "KaAbsVectorLayerLabeling.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaLabelingEngine.h"
#include "KaLayerDataProvider.h"
#include "KaMultiGeometryFeature.h"
#include "KaMultiGeometryFeatureRenderer.h"
#include "KaMultiGeometryVectorLayer.h"
#include "KaCoordinateTransformation.h"
#include "KaMarkerSymbol.h"
#include "KaMarkerSymbolLayer.h"
#include "KaPoint.h"
#include "KaRenderContext.h"

#include <QPainter>

#include <cmath>

namespace
{
// Bit 1 of the same flag word whose bit 30 controls visibility in the feature renderer.
const int kLabelFlag = 0x2;
}

KaMultiGeometryRenderer::KaMultiGeometryRenderer(KaMultiGeometryVectorLayer* layer, KaRenderContext& context)
    : KaLayerRenderer(layer->id(), context)
    , m_layer(layer)
{
    // The layer's own renderer changes with every restyle and its working
    // symbols with every feature: this job draws with a copy of its own.
    if (auto* renderer = dynamic_cast<KaMultiGeometryFeatureRenderer*>(layer->renderer()))
        m_renderer.reset(static_cast<KaMultiGeometryFeatureRenderer*>(renderer->clone()));
    // Recorded here because render relies on it for an unchecked cast of the provider.
    m_nativeProvider = qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) != nullptr;
    if (m_renderer) {
        // The clone starts with an empty filter, so the layer's hidden feature has to be added to
        // it again for each job.
        const QVariant hidden = layer->customProperty(QStringLiteral("Filter_Feature"));
        if (hidden.isValid() && !hidden.isNull())
            m_renderer->addFilterFeature(hidden.toLongLong());
    }
    m_defn = layer->featureDefn();
    m_selection = layer->selectedFeatureIDs();
    // Label rules and texts are evaluated against the layer's fields.
    context.expressionContext().setFeatureDefn(m_defn);
    QSet<QString> names;
    prepareLabeling(layer, names);
}

KaMultiGeometryRenderer::~KaMultiGeometryRenderer() = default;

// Leaves m_labelProvider null when labelling is off, unavailable or fails to prepare; render then
// registers nothing.
void KaMultiGeometryRenderer::prepareLabeling(KaVectorLayer* layer, QSet<QString>& attributeNames)
{
    KaRenderContext& context = *renderContext();
    KaLabelingEngine* engine = context.labelingEngine();
    if (!engine || !layer->labelsIsEnabled() || !layer->labeling())
        return;
    KaAbsLabelProvider* provider = layer->labeling()->provider(layer);
    if (!provider)
        return;
    // The provider is handed to the engine before it is prepared and taken out again if that
    // fails, so the engine keeps no unprepared provider.
    engine->addProvider(provider);
    if (provider->prepare(context, attributeNames))
        m_labelProvider = provider;
    else
        engine->removeProvider(provider);
}

// Returns null when the symbol cannot be turned into an image. The result points into m_markers,
// and stampPoint uses it before another symbol can be inserted.
const KaMultiGeometryRenderer::Marker* KaMultiGeometryRenderer::markerImage(KaSymbol* symbol)
{
    auto found = m_markers.constFind(symbol);
    if (found != m_markers.cend())
        return found->image.isNull() ? nullptr : &found.value();
    // Two pixels of room for antialiasing.
    auto inserted = m_markers.insert(symbol, KaVectorLayerRenderer::drawMarker(symbol, *renderContext(), false, 2));
    return inserted->image.isNull() ? nullptr : &inserted.value();
}

bool KaMultiGeometryRenderer::stampPoint(const KaFeature& feature)
{
    // The symbol must come from the prepared ones, not from flash mode, where one working symbol
    // is rewritten for each feature and its address would match a stale image; render checks this
    // before calling.
    const auto* point = dynamic_cast<const KaPoint*>(feature.geometry());
    if (!point || point->isEmpty())
        return false;
    KaRenderContext& context = *renderContext();
    KaSymbol* symbol = m_renderer->symbolForFeature(feature, context);
    if (!symbol)
        return false;
    const Marker* marker = markerImage(symbol);
    // Without an image the symbol draws the point itself, which is slower but gives the same kind
    // of result.
    if (!marker)
        return symbol->renderFeature(feature, context, -1, false);
    double x = point->x();
    double y = point->y();
    // Layer coordinates are transformed first and mapped to pixels afterwards. A point that cannot
    // be transformed is skipped and counts as not drawn, so it gets no label.
    if (const KaCoordinateTransformation* transform = context.coordinateTransform()) {
        double z = 0;
        if (!transform->transformInPlace(&x, &y, &z, 1))
            return false;
    }
    const QPointF pixel = context.mapToPixel().locationToScreen(x, y);
    // Rounding an infinite or NaN value to an integer has no defined result, so such points stop
    // here.
    if (!std::isfinite(pixel.x()) || !std::isfinite(pixel.y()))
        return false;
    // The origin is the marker's anchor inside its image: a pixel x of 100.6 rounds to 101, and
    // with an origin x of 8 the image starts at 93.
    context.painter()->drawImage(
        QPoint(int(std::lround(pixel.x())) - marker->origin.x(), int(std::lround(pixel.y())) - marker->origin.y()),
        marker->image);
    return true;
}

bool KaMultiGeometryRenderer::render()
{
    if (!m_layer || !m_renderer || !m_nativeProvider)
        return false;
    KaRenderContext& context = *renderContext();
    // With nothing to paint on the job counts as complete, unlike the missing layer, renderer or
    // native provider above, which count as failure.
    if (!context.painter())
        return true;
    KaFeatureRequest request;
    // Each feature has a symbol of its own: the read reaches as far as the
    // farthest-reaching stored symbol, kept by the provider between draws.
    if (!context.extent().isNull()) {
        auto* provider = static_cast<KaLayerDataProvider*>(m_layer->dataProvider());
        const double reach = provider->largestSymbolReach().inPainterPixels(context);
        const KaRectangle rect = KaVectorLayerRenderer::readRectangle(context, reach);
        // A null extent or a null rectangle leaves the request unfiltered, so the read covers all
        // features.
        if (!rect.isNull())
            request.setFilterRect(rect);
    }
    m_renderer->startRender(context, m_defn);
    // One feature filled in place for every row: collections split into
    // their parts by the renderer.
    KaMultiGeometryFeature feature(KA_NULL_FID);
    KaFeatureIterator it = m_layer->features(request);
    bool stopped = false;
    const bool anySelected = !m_selection.isEmpty();
    while (it.next(feature)) {
        // Checked once per row so a cancelled job ends soon. Leaving by break still closes the
        // iterator and stops the renderer below.
        if (context.renderingStoped()) {
            stopped = true;
            break;
        }
        const bool selected = anySelected && m_selection.contains(feature.FID());
        // Unselected single points are stamped from one image per symbol.
        const bool drawn = !selected && !m_renderer->isFlash() && feature.geometry()
                                   && feature.geometry()->wkbType() == KaWkbTypes::Point
                               ? stampPoint(feature)
                               : m_renderer->renderFeature(feature, context, -1, selected, false);
        if (drawn && m_labelProvider) {
            const KaField flags = feature.field(QStringLiteral("ka_visible"));
            // The stored field wins; the flags held by the feature object serve when the field is
            // missing or null. A word of 0x40000002 has the label bit and is registered,
            // 0x40000000 is not.
            const int word = flags.isValid() && !flags.isNull() ? flags.asInteger32() : feature.showFlags();
            if (word & kLabelFlag)
                m_labelProvider->registerFeature(feature, context);
        }
        // Set after the first row, so a partial picture can be shown while the rest is still being
        // drawn.
        if (!isReadyToCompose())
            setReadyToCompose(true);
    }
    it.close();
    m_renderer->stopRender(context);
    // False tells the caller that the picture is incomplete because the job was cancelled.
    return !stopped;
}
