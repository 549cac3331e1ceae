#include "KaLabelingEngine.h"

#include "KaAbsLabelProvider.h"
#include "KaRenderContext.h"
#include "KaTextRenderer.h"

KaLabelingEngine::KaLabelingEngine() = default;

KaLabelingEngine::~KaLabelingEngine()
{
    qDeleteAll(m_providers);
}

void KaLabelingEngine::addProvider(KaAbsLabelProvider* provider)
{
    if (!provider)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_providers.contains(provider))
        m_providers.append(provider);
}

void KaLabelingEngine::removeProvider(KaAbsLabelProvider* provider)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_providers.removeAll(provider);
    }
    delete provider;
}

QList<KaAbsLabelProvider*> KaLabelingEngine::providers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_providers;
}

void KaLabelingEngine::run(KaRenderContext& context)
{
    m_placed.clear();
    for (KaAbsLabelProvider* provider : providers()) {
        for (const KaLabelFeature& label : provider->labelFeatures()) {
            if (context.renderingStoped())
                return;
            KaTextRenderer::drawText(label.point, 0, label.text, context, label.settings.format());
        }
    }
}
