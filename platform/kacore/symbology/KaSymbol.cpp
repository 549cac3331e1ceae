/*
 * Owns a list of drawing layers of one kind and turns features into calls on the marker, line or
 * fill subclass that draws them. renderFeature unpacks collections and gives the parts to
 * renderPart, which picks the drawing by the symbol's dynamic type and the geometry's kind, then
 * converts vertices with toPainter or pointToPainter. Both helpers apply the context's coordinate
 * transform first, when there is one, and the map-to-pixel transform second. asImage takes another
 * path: it runs startRender, the subclass's drawPreview and stopRender on a painter of its own.
 */
#include "KaSymbol.h"

#include "KaCoordinateTransformation.h"
#include "KaFeature.h"
#include "KaFillSymbol.h"
#include "KaGeometryCollection.h"
#include "KaLineString.h"
#include "KaPoint.h"
#include "KaPolygon.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaRenderContext.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"

#include <QPainter>

#include <vector>

KaSymbol::KaSymbol(KaMapping::SymbolType type, const KaSymbolLayerList& layers)
    : m_type(type)
{
    // Goes through the kind check, so a layer of another kind is deleted here and the new symbol
    // simply has fewer layers than the list passed in.
    for (KaSymbolLayer* layer : layers)
        appendSymbolLayer(layer);
}

KaSymbol::KaSymbol(const KaSymbol& other)
    : m_type(other.m_type)
{
    // Cloned rather than shared, because each symbol deletes its own layers in the destructor.
    for (const KaSymbolLayer* layer : other.m_layers)
        m_layers.append(layer->clone());
}

KaSymbol::~KaSymbol()
{
    qDeleteAll(m_layers);
}

QString KaSymbol::symbolTypeToString(int type)
{
    switch (type) {
    case KaMapping::Marker:
        return QStringLiteral("marker");
    case KaMapping::Line:
        return QStringLiteral("line");
    case KaMapping::Fill:
        return QStringLiteral("fill");
    default:
        return QString();
    }
}

KaSymbolLayer* KaSymbol::symbolLayer(int index) const
{
    return index >= 0 && index < m_layers.count() ? m_layers.at(index) : nullptr;
}

bool KaSymbol::deleteSymbolLayer(int index)
{
    if (index < 0 || index >= m_layers.count())
        return false;
    delete m_layers.takeAt(index);
    return true;
}

bool KaSymbol::accepts(const KaSymbolLayer* layer) const
{
    return layer && layer->symbolType() == m_type;
}

bool KaSymbol::appendSymbolLayer(KaSymbolLayer* layer)
{
    return insertSymbolLayer(m_layers.count(), layer);
}

// After success the symbol owns the layer. After a refusal the caller's pointer is dangling,
// unless the layer was already in this list, where it keeps its place. An index equal to the count
// appends: with 2 layers, 0 to 2 are accepted and 3 is refused.
bool KaSymbol::insertSymbolLayer(int index, KaSymbolLayer* layer)
{
    if (!layer)
        return false;
    if (!accepts(layer) || index < 0 || index > m_layers.count() || m_layers.contains(layer)) {
        // A layer that is already in the list must survive the refusal: deleting it would leave a
        // dangling pointer that the destructor deletes again.
        if (!m_layers.contains(layer))
            delete layer;
        return false;
    }
    m_layers.insert(index, layer);
    return true;
}

// The caller must delete the returned layer or give it to another symbol. Layers after it move
// down by one index.
KaSymbolLayer* KaSymbol::takeSymbolLayer(int index)
{
    if (index < 0 || index >= m_layers.count())
        return nullptr;
    return m_layers.takeAt(index);
}

QColor KaSymbol::color() const
{
    return m_layers.isEmpty() ? QColor() : m_layers.first()->color();
}

void KaSymbol::setColor(const QColor& color)
{
    for (KaSymbolLayer* layer : m_layers)
        layer->setColor(color);
}

// The caller owns the result and must check for null before using it.
KaSymbol* KaSymbol::defaultSymbol(KaWkbTypes::GeometryType type)
{
    switch (type) {
    case KaWkbTypes::PointGeometry: {
        auto* layer =
            new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, KaMapping::DEFAULT_SYMBOL_POINT_SIZE,
                                          0, KaMapping::DEFAULT_SCALE_METHOD, QColor(227, 26, 28), QColor(35, 35, 35));
        layer->setStrokeWidth(1);
        return new KaMarkerSymbol(KaSymbolLayerList() << layer);
    }
    case KaWkbTypes::LineGeometry:
        return new KaLineSymbol(KaSymbolLayerList() << new KaSimpleLineSymbolLayer(QColor(31, 120, 180), 1));
    case KaWkbTypes::PolygonGeometry:
        return new KaFillSymbol(KaSymbolLayerList() << new KaSimpleFillSymbolLayer(
                                    QColor(166, 206, 227), Qt::SolidPattern, QColor(31, 120, 180), 1));
    default: // unknown or null geometry
        return nullptr;
    }
}

namespace
{
// Map units to pixels for many vertices, with the arithmetic of
// QTransform::map (so the same pixels) but without a call per vertex.
void mapToScreen(const QTransform& m, const double* xs, const double* ys, int count, QPointF* out)
{
    // Choosing the formula once per ring keeps the loops to plain arithmetic. With m11 = 0.5 and
    // dx = 10, the scale case turns x = 100 into 60. Rotation, shear and projection need the full
    // matrix and take the default case.
    switch (m.type()) {
    case QTransform::TxNone:
        for (int i = 0; i < count; ++i)
            out[i] = QPointF(xs[i], ys[i]);
        return;
    case QTransform::TxTranslate:
        for (int i = 0; i < count; ++i)
            out[i] = QPointF(xs[i] + m.dx(), ys[i] + m.dy());
        return;
    case QTransform::TxScale:
        for (int i = 0; i < count; ++i)
            out[i] = QPointF(m.m11() * xs[i] + m.dx(), m.m22() * ys[i] + m.dy());
        return;
    default:
        for (int i = 0; i < count; ++i)
            out[i] = m.map(QPointF(xs[i], ys[i]));
        return;
    }
}

// Vertices of a line string in painter pixels: layer to view reference
// system when the context has a transform, then view to pixels. The
// coordinates go through the transform together, in buffers each thread
// keeps (a polygon layer is tens of thousands of rings).
QPolygonF toPainter(const KaLineString* line, const KaRenderContext& context)
{
    const int count = line->numPoints();
    const double* xs = line->xData();
    const double* ys = line->yData();
    // The transform overwrites its input, so it works on copies and the geometry keeps its own
    // coordinates. assign reuses the capacity left by earlier rings of the same thread. Z is
    // filled with zeros, since only x and y are drawn.
    if (const KaCoordinateTransformation* transform = context.coordinateTransform()) {
        thread_local std::vector<double> tx, ty, tz;
        tx.assign(xs, xs + count);
        ty.assign(ys, ys + count);
        tz.assign(size_t(count), 0.0);
        // An empty polygon signals failure; renderPart's minimum vertex counts then skip the line
        // or the exterior ring.
        if (!transform->transformInPlace(tx.data(), ty.data(), tz.data(), count))
            return QPolygonF();
        xs = tx.data();
        ys = ty.data();
    }
    // Results are written to a polygon of their own because the next call on this thread
    // overwrites the buffers that xs and ys may point to.
    QPolygonF polygon(count);
    const KaMapToPixel& mapToPixel = context.mapToPixel();
    mapToScreen(mapToPixel.isValid() ? mapToPixel.transform() : QTransform(), xs, ys, count, polygon.data());
    return polygon;
}

// When ok comes back false the returned position has no meaning and must not be drawn. Without a
// valid map-to-pixel transform the coordinates are taken as pixels, as in toPainter.
QPointF pointToPainter(double x, double y, const KaRenderContext& context, bool* ok)
{
    double z = 0;
    *ok = true;
    if (const KaCoordinateTransformation* transform = context.coordinateTransform())
        *ok = transform->transformInPlace(&x, &y, &z, 1);
    const KaMapToPixel& mapToPixel = context.mapToPixel();
    return mapToPixel.isValid() ? mapToPixel.locationToScreen(x, y) : QPointF(x, y);
}
}

bool KaSymbol::renderFeature(const KaFeature& feature, KaRenderContext& context, int layer, bool selected)
{
    const KaGeometry* geometry = feature.geometry();
    if (!geometry || geometry->isEmpty() || !context.painter())
        return false;
    // Collections are unpacked two levels deep, so a multi-part geometry inside a collection is
    // still drawn part by part.
    if (const KaGeometryCollection* collection = KaGeometryCollection::cast(geometry)) {
        // In the loops below renderPart stands left of the || so that it runs for each part. With
        // drawn on the left, the first success would short-circuit the rest and only part of the
        // feature would appear.
        bool drawn = false;
        for (int i = 0; i < collection->numGeometries(); ++i) {
            const KaGeometry* part = collection->geometryN(i);
            if (const KaGeometryCollection* inner = KaGeometryCollection::cast(part)) {
                for (int j = 0; j < inner->numGeometries(); ++j)
                    drawn = renderPart(inner->geometryN(j), context, layer, selected) || drawn;
            } else {
                drawn = renderPart(part, context, layer, selected) || drawn;
            }
        }
        return drawn;
    }
    return renderPart(geometry, context, layer, selected);
}

// The symbol's own type selects the branch and the geometry must then suit it. True means that
// something was handed to the subclass to draw, not that a layer put down visible pixels.
bool KaSymbol::renderPart(const KaGeometry* geometry, KaRenderContext& context, int layer, bool selected)
{
    if (!geometry || geometry->isEmpty())
        return false;
    const KaWkbTypes::GeometryType kind = geometry->geometryType();
    if (auto* marker = dynamic_cast<KaMarkerSymbol*>(this)) {
        KaPoint point;
        if (auto* p = dynamic_cast<const KaPoint*>(geometry))
            point = *p;
        else
            point = geometry->pointOnSurface();
        if (point.isEmpty())
            return false;
        bool ok = false;
        const QPointF position = pointToPainter(point.x(), point.y(), context, &ok);
        if (!ok)
            return false;
        marker->renderPoint(position, context, layer, selected);
        return true;
    }
    if (auto* line = dynamic_cast<KaLineSymbol*>(this)) {
        // Borrowed pointers into the geometry, used only within this call. A polygon with two
        // holes gives three parts, each stroked as a separate polyline.
        QList<const KaLineString*> parts;
        if (kind == KaWkbTypes::LineGeometry) {
            if (auto* l = dynamic_cast<const KaLineString*>(geometry))
                parts << l;
        } else if (kind == KaWkbTypes::PolygonGeometry) {
            if (auto* polygon = dynamic_cast<const KaPolygon*>(geometry)) {
                if (polygon->exteriorRing())
                    parts << polygon->exteriorRing();
                for (int i = 0; i < polygon->numInteriorRing(); ++i)
                    parts << polygon->interiorRing(i);
            }
        }
        bool drawn = false;
        for (const KaLineString* part : parts) {
            const QPolygonF points = toPainter(part, context);
            // One vertex makes no segment, and a failed transform gives none. Only this part is
            // skipped; the others are still drawn.
            if (points.size() < 2)
                continue;
            line->renderPolyline(points, context, layer, selected);
            drawn = true;
        }
        return drawn;
    }
    if (auto* fill = dynamic_cast<KaFillSymbol*>(this)) {
        auto* polygon = dynamic_cast<const KaPolygon*>(geometry);
        if (kind != KaWkbTypes::PolygonGeometry || !polygon || !polygon->exteriorRing())
            return false;
        const QPolygonF exterior = toPainter(polygon->exteriorRing(), context);
        // Fewer than three vertices enclose no area, so the whole polygon is dropped along with
        // its holes.
        if (exterior.size() < 3)
            return false;
        QList<QPolygonF> holes;
        for (int i = 0; i < polygon->numInteriorRing(); ++i)
            holes << toPainter(polygon->interiorRing(i), context);
        fill->renderPolygon(exterior, &holes, context, layer, selected);
        return true;
    }
    return false;
}

void KaSymbol::startRender(KaRenderContext& context, const KaFeatureDefn& definition)
{
    for (KaSymbolLayer* layer : m_layers)
        layer->startRender(context);
}

void KaSymbol::stopRender(KaRenderContext& context)
{
    for (KaSymbolLayer* layer : m_layers)
        layer->stopRender(context);
}

QImage KaSymbol::asImage(QSize size, KaRenderContext* context)
{
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A copy of the caller's context takes the preview painter, so the caller's own painter stays
    // in place. Without a context the preview uses default settings.
    KaRenderContext previewContext;
    if (context)
        previewContext = *context;
    previewContext.setPainter(&painter);
    // Layers are started only after the painter is set and stopped while it is still active, so
    // both calls see a usable context.
    startRender(previewContext);
    drawPreview(&painter, size, previewContext);
    stopRender(previewContext);
    painter.end();
    return image;
}
