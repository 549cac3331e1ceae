#pragma once

#include "KaCoreGlobal.h"

#include <QString>
#include <atomic>

class KaRenderContext;

// Draws one layer for one render job. Made on the GUI thread by
// KaLayer::createRenderer (the constructor is where a subclass copies what it
// needs from its layer: renderer, labeling, selection, a feature source),
// then render() runs on exactly one worker thread, then the job deletes it on
// the GUI thread. Between construction and deletion a renderer must touch
// its layer only through the reads that are safe from any thread.
class KACORE_EXPORT KaLayerRenderer
{
public:
    // The context is the job's, owned by it and valid for the renderer's
    // life; the painter is set on it just before render().
    KaLayerRenderer(const QString& layerId, KaRenderContext& context);
    virtual ~KaLayerRenderer();
    KaLayerRenderer(const KaLayerRenderer&) = delete;
    KaLayerRenderer& operator=(const KaLayerRenderer&) = delete;

    // Draws on renderContext()->painter(). Must check
    // renderContext()->renderingStoped() regularly and return soon after it
    // turns true. True when the layer was drawn completely.
    virtual bool render() = 0;

    KaRenderContext* renderContext() const { return m_context; }
    QString layerId() const { return m_layerId; }

    // Set by a renderer whose output may already be shown (partial output).
    void setReadyToCompose(bool ready) { m_readyToCompose.store(ready); }
    bool isReadyToCompose() const { return m_readyToCompose.load(); }

private:
    QString m_layerId;
    KaRenderContext* m_context;
    std::atomic<bool> m_readyToCompose{false};
};
