#pragma once

#include "KaCoreGlobal.h"
#include "KaExpressionContext.h"
#include "KaMapToPixel.h"
#include "KaRectangle.h"
#include "KaUnitTypes.h"

#include <QColor>
#include <atomic>

class KaCoordinateTransformation;
class KaLabelingEngine;
class KaMapSettings;
class QPainter;

// Everything a symbol or a label needs to draw: the painter, the output
// resolution and the cancel flag of the render job. A value owned by whoever
// renders; one context is used by one thread at a time.
class KACORE_EXPORT KaRenderContext
{
public:
    KaRenderContext();
    KaRenderContext(const KaRenderContext& other);
    KaRenderContext& operator=(const KaRenderContext& other);

    // Resolution, map-to-pixel, extents, scale and selection colour of the
    // settings; no painter, no transform, no labeling engine.
    static KaRenderContext fromMapSettings(const KaMapSettings& settings);

    QPainter* painter() const { return m_painter; }
    void setPainter(QPainter* painter) { m_painter = painter; }

    double outputDpi() const { return m_outputDpi; }
    void setOutputDpi(double dpi);
    // Pixels per millimetre at the output resolution.
    double scaleFactor() const { return m_outputDpi / 25.4; }

    double rendererScale() const { return m_rendererScale; }
    void setRendererScale(double scale) { m_rendererScale = scale; }

    // Map coordinates (view reference system) to painter pixels; invalid
    // for previews, which draw in painter coordinates directly.
    const KaMapToPixel& mapToPixel() const { return m_mapToPixel; }
    void setMapToPixel(const KaMapToPixel& mapToPixel) { m_mapToPixel = mapToPixel; }
    double mapUnitsPerPixel() const { return m_mapToPixel.mapUnitsPerPixel(); }

    // Layer to view reference system; borrowed, null when both are the same.
    const KaCoordinateTransformation* coordinateTransform() const { return m_transform; }
    void setCoordinateTransform(const KaCoordinateTransformation* transform) { m_transform = transform; }

    // The render extent in the layer's reference system, and the visible
    // extent in the view's.
    KaRectangle extent() const { return m_extent; }
    void setExtent(const KaRectangle& extent) { m_extent = extent; }
    KaRectangle mapExtent() const { return m_mapExtent; }
    void setMapExtent(const KaRectangle& extent) { m_mapExtent = extent; }

    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor& color) { m_selectionColor = color; }

    // The labeling engine of the render job; borrowed, null when no labels
    // are drawn.
    KaLabelingEngine* labelingEngine() const { return m_labelingEngine; }
    void setLabelingEngine(KaLabelingEngine* engine) { m_labelingEngine = engine; }

    // For renderers and labels that evaluate expressions per feature.
    KaExpressionContext& expressionContext() { return m_expressionContext; }
    const KaExpressionContext& expressionContext() const { return m_expressionContext; }
    void setExpressionContext(const KaExpressionContext& context) { m_expressionContext = context; }

    bool renderingStoped() const { return m_stopped.load(); }
    void setRenderingStopped(bool stopped) { m_stopped.store(stopped); }

    // Converts a size given in a render unit into painter pixels. Map units
    // fall back to pixels when the context has no map scale.
    double convertToPainterUnits(double size, KaUnitTypes::RenderUnit unit) const;

private:
    QPainter* m_painter = nullptr;
    double m_outputDpi = 96.0;
    double m_rendererScale = 0.0;
    KaMapToPixel m_mapToPixel;
    const KaCoordinateTransformation* m_transform = nullptr;
    KaRectangle m_extent;
    KaRectangle m_mapExtent;
    QColor m_selectionColor = QColor(255, 255, 0, 200);
    KaLabelingEngine* m_labelingEngine = nullptr;
    KaExpressionContext m_expressionContext;
    std::atomic<bool> m_stopped{false};
};
