/*
 * Renders a single feature on top of the map in a look set by the caller. The constructor keeps
 * clones of what it needs from the layer, the setters store colours or a buffer and ask for a
 * repaint, and paint() applies them. It asks the cloned renderer for the feature's symbol, clones
 * that symbol, lets applyLook() change the copy and renders it in viewport pixels. Subclasses can
 * step in through the before and after hooks that paint() calls around the renderer and the
 * symbol.
 */
#include "KaHighlight.h"

#include "KaCoordinateTransformation.h"
#include "KaFeatureRenderer.h"
#include "KaLineSymbolLayer.h"
#include "KaMapGraphicsView.h"
#include "KaMarkerSymbolLayer.h"
#include "KaRenderContext.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSpatialReference.h"
#include "KaSvgMarkerSymbolLayer.h"
#include "KaSymbol.h"
#include "KaSymbolLayer.h"
#include "KaVectorLayer.h"

#include <QImage>
#include <QPainter>

// Only a KaVectorLayer with a renderer fills m_renderer. For a null layer or another kind it stays
// null and paint() draws nothing.
KaHighlight::KaHighlight(KaMapGraphicsView* view, const KaFeature& feature, KaLayer* layer)
    : KaMapViewItem(view)
    , m_feature(feature)
{
    setZValue(900);
    if (auto* vectorLayer = qobject_cast<KaVectorLayer*>(layer)) {
        if (KaFeatureRenderer* renderer = vectorLayer->renderer())
            m_renderer.reset(renderer->clone());
    }
    // This clone belongs to the highlight and is given back with release() in the destructor, so
    // the layer may go away first.
    if (layer && layer->spatialReference())
        m_layerSrs = layer->spatialReference()->clone();
    updatePosition();
}

KaHighlight::~KaHighlight()
{
    if (m_layerSrs)
        m_layerSrs->release();
}

void KaHighlight::setColor(const QColor& color)
{
    m_color = color;
    QGraphicsItem::update();
}

void KaHighlight::setSymbolColor(const QColor& color)
{
    m_symbolColor = color;
    QGraphicsItem::update();
}

void KaHighlight::setSymbolFillColor(const QColor& color)
{
    m_symbolFillColor = color;
    QGraphicsItem::update();
}

void KaHighlight::setSymbolBuffer(double pixels)
{
    m_buffer = pixels;
    QGraphicsItem::update();
}

// The item stays at the origin and paint() maps the geometry to viewport pixels itself. What can
// change is the size of the viewport and with it boundingRect(), which Qt must be told about
// before it happens.
void KaHighlight::updatePosition()
{
    prepareGeometryChange();
    setPos(0, 0);
}

QRectF KaHighlight::boundingRect() const
{
    // Symbols may reach far beyond the geometry: the highlight covers the view.
    KaMapGraphicsView* view = mapView();
    return view ? QRectF(QPointF(0, 0), view->viewport()->size()) : QRectF();
}

void KaHighlight::beforeUpdateRenderer(KaFeatureRenderer*)
{
}

void KaHighlight::afterUpdateRenderer(KaFeatureRenderer*)
{
}

void KaHighlight::beforeUpdateSymbol(KaSymbol*)
{
}

void KaHighlight::afterUpdateSymbol(KaSymbol*)
{
}

// Changes the symbol in place, so it must be handed a copy, as paint() does. The casts are tested
// independently: a layer that answers to several of them gets the settings of each. The order of
// the colour steps matters, because a valid m_color is applied last and overrides the stroke and
// fill colours set before it.
void KaHighlight::applyLook(KaSymbol* symbol, const KaRenderContext& context) const
{
    for (KaSymbolLayer* layer : symbol->symbolLayers()) {
        auto* line = dynamic_cast<KaLineSymbolLayer*>(layer);
        auto* fill = dynamic_cast<KaSimpleFillSymbolLayer*>(layer);
        auto* marker = dynamic_cast<KaMarkerSymbolLayer*>(layer);
        auto* simpleMarker = dynamic_cast<KaSimpleMarkerSymbolLayer*>(layer);
        auto* svgMarker = dynamic_cast<KaSvgMarkerSymbolLayer*>(layer);
        auto setStroke = [&](const QColor& color) {
            if (line)
                line->setColor(color);
            if (fill)
                fill->setStrokeColor(color);
            if (simpleMarker)
                simpleMarker->setStrokeColor(color);
            if (svgMarker)
                svgMarker->setStrokeColor(color);
        };
        // Plain line layers are left out: their setColor() is the stroke colour, which a fill
        // colour must not overwrite.
        auto setFill = [&](const QColor& color) {
            if (fill || marker)
                layer->setColor(color);
        };
        if (m_symbolColor.isValid())
            setStroke(m_symbolColor);
        if (m_symbolFillColor.isValid())
            setFill(m_symbolFillColor);
        if (m_color.isValid()) {
            layer->setColor(m_color);
            setStroke(m_color);
        }
        if (m_buffer != 0) {
            // The buffer is in pixels; each size is in its own render unit.
            auto inUnit = [&](KaUnitTypes::RenderUnit unit) {
                // Asks how many painter units one render unit takes and divides by it. If one unit
                // is 4 pixels, a buffer of 6 adds 1.5 units. A result of zero or less cannot be
                // divided by, so the buffer is then added as it is.
                const double perUnit = context.convertToPainterUnits(1.0, unit);
                return perUnit > 0 ? m_buffer / perUnit : m_buffer;
            };
            if (line)
                line->setWidth(line->width() + inUnit(line->widthUnit()));
            if (fill)
                fill->setStrokeWidth(fill->strokeWidth() + inUnit(fill->strokeWidthUnit()));
            if (simpleMarker)
                simpleMarker->setStrokeWidth(simpleMarker->strokeWidth() + inUnit(simpleMarker->strokeWidthUnit()));
            if (marker)
                marker->setSize(marker->size() + inUnit(marker->sizeUnit()));
        }
    }
}

// The renderer clone lives as long as the highlight, so what a hook changes on it is still there
// at the next paint. The symbol is cloned anew in each paint, so changes to it never add up;
// without that, the buffer would grow with each repaint.
void KaHighlight::paint(QPainter* painter)
{
    KaMapGraphicsView* view = mapView();
    if (!view || !m_renderer || !m_feature.hasGeometry())
        return;
    // Declared before the context, which gets only a raw pointer to it, so it is destroyed after
    // the context. It stays null when the two systems are the same or one is missing, and the
    // geometry is then used as it is.
    std::unique_ptr<KaCoordinateTransformation> transform;
    const KaSpatialReference* viewSrs = view->spatialReference();
    if (m_layerSrs && viewSrs && !m_layerSrs->isNull() && !viewSrs->isNull() && !m_layerSrs->isSame(viewSrs))
        transform.reset(KaCoordinateTransformation::create(m_layerSrs, viewSrs));

    KaRenderContext context;
    context.setPainter(painter);
    context.setMapToPixel(view->mapToPixel());
    context.setMapExtent(view->extent());
    context.setCoordinateTransform(transform.get());
    context.setRendererScale(view->mapScale());

    // With one colour for everything, the symbol is drawn aside and laid
    // down in that colour: pictures and SVG files of fixed colours (a pin)
    // ignore the colours set on their layers and would look unchanged.
    QImage aside;
    // Declared after the image so that it is destroyed first: a QPainter must not outlive the
    // device it paints on.
    std::unique_ptr<QPainter> asidePainter;
    if (m_color.isValid()) {
        // The image is made in device pixels but painted in viewport pixels. With a viewport of
        // 800 x 600 and a ratio of 2 it holds 1600 x 1200 pixels and still covers 800 x 600 when
        // drawn, so it stays sharp.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize size = view->viewport()->size();
        aside = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        aside.setDevicePixelRatio(ratio);
        aside.fill(Qt::transparent);
        asidePainter.reset(new QPainter(&aside));
        context.setPainter(asidePainter.get());
    }
    QPainter* target = asidePainter ? asidePainter.get() : painter;

    target->save();
    target->setRenderHint(QPainter::Antialiasing, true);
    beforeUpdateRenderer(m_renderer.get());
    m_renderer->startRender(context, m_feature.featureDefn());
    // Without a symbol for the feature nothing is drawn, but stopRender() and the renderer hook
    // below still run, so the calls stay paired.
    if (KaSymbol* original = m_renderer->symbolForFeature(m_feature, context)) {
        std::unique_ptr<KaSymbol> symbol(original->clone());
        beforeUpdateSymbol(symbol.get());
        applyLook(symbol.get(), context);
        afterUpdateSymbol(symbol.get());
        symbol->startRender(context, m_feature.featureDefn());
        symbol->renderFeature(m_feature, context);
        symbol->stopRender(context);
    }
    m_renderer->stopRender(context);
    afterUpdateRenderer(m_renderer.get());
    target->restore();

    if (asidePainter) {
        // SourceIn replaces the colours already drawn and scales the new colour by their alpha.
        // Transparent pixels stay transparent and smoothed edges stay smooth.
        asidePainter->setCompositionMode(QPainter::CompositionMode_SourceIn);
        asidePainter->fillRect(QRectF(QPointF(0, 0), view->viewport()->size()), m_color);
        // Ends painting on the image before it is read by drawImage().
        asidePainter.reset();
        painter->drawImage(QPointF(0, 0), aside);
    }
}
