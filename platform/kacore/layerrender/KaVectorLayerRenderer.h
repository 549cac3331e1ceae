#pragma once

#include "KaFeatureDefn.h"
#include "KaFeatureIterator.h"
#include "KaLayerRenderer.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QSet>
#include <memory>

class KaAbsLabelProvider;
class KaFeature;
class KaFeatureRenderer;
class KaSymbol;
class KaVectorLayer;

// Draws a vector layer. The constructor (GUI thread) takes a clone of the
// layer's feature renderer, a label provider from its labeling (handed to the
// context's labeling engine), a copy of the selection and a feature iterator
// over the render extent, which holds its own snapshot of the edit buffer;
// render() never touches the layer again.
class KACORE_EXPORT KaVectorLayerRenderer : public KaLayerRenderer
{
public:
    KaVectorLayerRenderer(KaVectorLayer* layer, KaRenderContext& context);
    ~KaVectorLayerRenderer() override;

    bool render() override;

    // A marker symbol drawn once into an image and copied for every point that
    // uses it: far cheaper than drawing the symbol per point.
    struct Marker
    {
        QImage image; // null when the symbol is no marker or too large
        QPoint origin; // the point's place inside the image
    };
    // Draws the marker with margin pixels of room for antialiasing.
    static Marker drawMarker(KaSymbol* symbol, KaRenderContext& context, bool selected, int margin);

private:
    // Marker symbols of KaCore's renderers are drawn once into an image and
    // copied for every point; null when the symbol cannot be (non-marker).
    const Marker* markerImage(KaSymbol* symbol, bool selected);
    bool renderFast(const KaFeature& feature, KaSymbol* symbol, bool selected);
    // Where the last marker went (painter pixels), for label offsets.
    QRectF m_lastMarker;
    // Pixel rows the painter's device holds: [begin, end).
    int m_rowsBegin = 0;
    int m_rowsEnd = 0;

    std::unique_ptr<KaFeatureRenderer> m_renderer;
    KaAbsLabelProvider* m_labelProvider = nullptr; // owned by the engine
    QSet<qint64> m_selection;
    KaFeatureDefn m_defn;
    KaFeatureIterator m_features;
    bool m_fastMarkers = false;
    QHash<QPair<const KaSymbol*, bool>, Marker> m_markers;
};
