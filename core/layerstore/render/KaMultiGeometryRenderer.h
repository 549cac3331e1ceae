#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaLayerRenderer.h"
#include "KaVectorLayerRenderer.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSet>

#include <memory>

class KaAbsLabelProvider;
class KaFeature;
class KaFeatureRenderer;
class KaSymbol;
class KaMultiGeometryFeatureRenderer;
class KaMultiGeometryVectorLayer;
class KaVectorLayer;

// Draws a mixed layer for one render job, each feature with its own stored
// symbol; labels only features whose label flag is set. Made on the GUI
// thread, where it takes its own clone of the layer's feature renderer, the
// hidden feature ("Filter_Feature"), the selection and a label provider, so
// the layer may change while it draws on its worker thread.
class KACOREMODULE_EXPORT KaMultiGeometryRenderer : public KaLayerRenderer
{
public:
    KaMultiGeometryRenderer(KaMultiGeometryVectorLayer* layer, KaRenderContext& context);
    ~KaMultiGeometryRenderer() override;

    bool render() override;

private:
    using Marker = KaVectorLayerRenderer::Marker;

    void prepareLabeling(KaVectorLayer* layer, QSet<QString>& attributeNames);
    const Marker* markerImage(KaSymbol* symbol);
    // Draws a single point with its marker image; false when it cannot.
    bool stampPoint(const KaFeature& feature);

    // Read from the worker only through the reads safe from any thread.
    KaMultiGeometryVectorLayer* m_layer;
    std::unique_ptr<KaMultiGeometryFeatureRenderer> m_renderer;
    // Owned by the context's labeling engine.
    KaAbsLabelProvider* m_labelProvider = nullptr;
    KaFeatureDefn m_defn;
    QSet<qint64> m_selection;
    bool m_nativeProvider = false;
    QHash<const KaSymbol*, Marker> m_markers;
};
