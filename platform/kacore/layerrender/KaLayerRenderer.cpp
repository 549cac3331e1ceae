/*
 * Keeps a copied layer id and an unowned context pointer for subclasses.
 */
#include "KaLayerRenderer.h"

#include "KaRenderContext.h"

KaLayerRenderer::KaLayerRenderer(const QString& layerId, KaRenderContext& context)
    : m_layerId(layerId)
    , m_context(&context)
{
}

KaLayerRenderer::~KaLayerRenderer() = default;
