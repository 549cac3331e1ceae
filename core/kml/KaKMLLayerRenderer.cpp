#include "KaKMLLayerRenderer.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaKMLDataProvider.h"
#include "KaKMLFeatureRenderer.h"
#include "KaKMLVectorLayer.h"
#include "KaMultiGeometryFeature.h"
#include "KaRenderContext.h"
#include "KaSymbolReach.h"
#include "KaVectorLayerRenderer.h"

KaKMLLayerRenderer::KaKMLLayerRenderer(KaKMLVectorLayer* layer, KaRenderContext& context)
    : KaLayerRenderer(layer ? layer->id() : QString(), context)
    , m_layer(layer)
{
    if (!layer)
        return;
    // The working symbols are recoloured for every feature: each pass draws
    // with a renderer of its own.
    if (auto* renderer = dynamic_cast<KaKMLFeatureRenderer*>(layer->renderer()))
        m_renderer.reset(static_cast<KaKMLFeatureRenderer*>(renderer->clone()));
    m_defn = layer->featureDefn();
}

KaKMLLayerRenderer::~KaKMLLayerRenderer() = default;

bool KaKMLLayerRenderer::render()
{
    if (!m_layer || !m_renderer)
        return false;
    KaRenderContext& context = *renderContext();
    if (!context.painter())
        return true;
    KaFeatureRequest request;
    // Markers and fills draw with the renderer's own symbols, lines with
    // their placemark's width: the read reaches as far as either paints.
    double reach = KaSymbolReach::ofSymbols(m_renderer->symbols(context), context);
    if (auto* provider = qobject_cast<KaKMLDataProvider*>(m_layer->dataProvider()))
        reach = qMax(reach, provider->widestLineReach(context));
    request.setFilterRect(KaVectorLayerRenderer::readRectangle(context, reach));
    m_renderer->startRender(context, m_defn);
    // One feature filled in place for every feature read.
    KaMultiGeometryFeature feature(KA_NULL_FID);
    KaFeatureIterator it = m_layer->features(request);
    while (it.next(feature)) {
        if (context.renderingStoped())
            break;
        m_renderer->renderFeature(feature, context, -1, false, false);
        if (!isReadyToCompose())
            setReadyToCompose(true);
    }
    it.close();
    m_renderer->stopRender(context);
    return true;
}
