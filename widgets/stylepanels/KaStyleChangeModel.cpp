/*
 * Reads and writes single properties of symbol and label styles, each named by a change flag and
 * carried in a QVariant. setSymbolProperty and symbolProperty choose a writer or reader by
 * geometry type, because the same flag can act on different symbol layers for points, lines and
 * polygons. Writers change the given content in place and go through all its symbol layers, while
 * readers answer with the first layer that has the property. A value read back therefore speaks
 * for one layer even when the others differ. No state is kept between calls.
 */
#include "KaStyleChangeModel.h"

#include "KaFillSymbolLayerContent.h"
#include "KaLabelSettingsContent.h"
#include "KaLineSymbolLayerContent.h"
#include "KaMarkerSymbolLayerContent.h"
#include "KaRasterSymbolLayerContent.h"
#include "KaSingleSymbolContent.h"
#include "KaStylePresets.h"
#include "KaSvgSymbolLayerContent.h"

#include <QColor>
#include <QVector>

namespace
{
// The layer's kind, a KaMapping::SymbolLayerType; 0 for no layer.
int kindOf(const KaSymbolLayerContent* layer)
{
    return layer ? layer->layerType() : 0;
}

// A colour held by the variant as it stands, else converted; a variant that
// does not convert gives an invalid colour, which is written like any other.
QColor colorOf(const QVariant& value)
{
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    // Text such as "#ff0000" converts as well and gives red.
    if (value.canConvert<QColor>())
        return value.value<QColor>();
    return QColor();
}

// The casts rely on layerType() naming the layer's real class, here and in the functions below.
// Kinds that are not listed keep their colour.
void setColorOn(KaSymbolLayerContent* layer, const QColor& color)
{
    switch (kindOf(layer)) {
    case KaMapping::SimpleMarker: {
        // A simple marker draws in one colour, which its fill colour sets
        // last; writing the colour alone would change nothing on the map.
        auto* marker = static_cast<KaMarkerSymbolLayerContent*>(layer);
        marker->setColor(color);
        marker->setFillColor(color);
        break;
    }
    case KaMapping::SvgMarker:
        static_cast<KaSvgSymbolLayerContent*>(layer)->setColor(color);
        break;
    case KaMapping::RasterMarker:
        static_cast<KaRasterSymbolLayerContent*>(layer)->setColor(color);
        break;
    case KaMapping::SimpleLine:
        static_cast<KaLineSymbolLayerContent*>(layer)->setColor(color);
        break;
    case KaMapping::SimpleFill:
        // Sets the fill only; the stroke of a fill layer has its own flag, handled in
        // writeFillProperty.
        static_cast<KaFillSymbolLayerContent*>(layer)->setColor(color);
        break;
    default:
        break;
    }
}

// Line and fill layers are left alone, so callers can pass any layer here after dealing with line
// widths themselves.
void setMarkerSize(KaSymbolLayerContent* layer, double size)
{
    switch (kindOf(layer)) {
    case KaMapping::SimpleMarker:
        static_cast<KaMarkerSymbolLayerContent*>(layer)->setSize(size);
        break;
    case KaMapping::SvgMarker:
        static_cast<KaSvgSymbolLayerContent*>(layer)->setSize(size);
        break;
    case KaMapping::RasterMarker:
        static_cast<KaRasterSymbolLayerContent*>(layer)->setSize(size);
        break;
    default:
        break;
    }
}

// Raster markers have no case, although setColorOn can colour them, so they give an invalid colour
// like unknown kinds.
QColor colorOfLayer(const KaSymbolLayerContent* layer)
{
    switch (kindOf(layer)) {
    case KaMapping::SimpleMarker:
        return static_cast<const KaMarkerSymbolLayerContent*>(layer)->color();
    case KaMapping::SvgMarker:
        return static_cast<const KaSvgSymbolLayerContent*>(layer)->color();
    case KaMapping::SimpleLine:
        return static_cast<const KaLineSymbolLayerContent*>(layer)->color();
    case KaMapping::SimpleFill:
        return static_cast<const KaFillSymbolLayerContent*>(layer)->color();
    default:
        return QColor();
    }
}

// The 0.0 for other kinds is no real size; the readers below check the kind before they call this.
double markerSizeOf(const KaSymbolLayerContent* layer)
{
    switch (kindOf(layer)) {
    case KaMapping::SimpleMarker:
        return static_cast<const KaMarkerSymbolLayerContent*>(layer)->size();
    case KaMapping::SvgMarker:
        return static_cast<const KaSvgSymbolLayerContent*>(layer)->size();
    case KaMapping::RasterMarker:
        return static_cast<const KaRasterSymbolLayerContent*>(layer)->size();
    default:
        return 0.0;
    }
}

// The flag is compared as a whole and not bit by bit, so one call writes one property. Flags
// without a case here, such as Width, change nothing.
void writePointProperty(KaSingleSymbolContent* content, quint64 flag, const QVariant& value)
{
    switch (flag) {
    case KaSymbolChangeFlags::PresetId:
        applyPointSymbolPreset(content, value.toInt());
        return;
    case KaSymbolChangeFlags::FillColor: {
        const QColor color = colorOf(value);
        // Raster markers are coloured too, which the line and polygon writers avoid.
        for (KaSymbolLayerContent* layer : content->symbolLayers())
            setColorOn(layer, color);
        return;
    }
    case KaSymbolChangeFlags::Size: {
        // A line layer's part in a point's size is four times its width.
        const double size = value.toDouble();
        for (KaSymbolLayerContent* layer : content->symbolLayers()) {
            if (kindOf(layer) == KaMapping::SimpleLine)
                static_cast<KaLineSymbolLayerContent*>(layer)->setWidth(size * 0.25);
            else
                setMarkerSize(layer, size);
        }
        return;
    }
    default:
        return;
    }
}

// Works like writePointProperty, but takes Width instead of Size and spares raster markers when
// colouring.
void writeLineProperty(KaSingleSymbolContent* content, quint64 flag, const QVariant& value)
{
    switch (flag) {
    case KaSymbolChangeFlags::PresetId:
        applyLineSymbolPreset(content, value.toInt());
        return;
    case KaSymbolChangeFlags::FillColor: {
        // Raster markers keep their own colours on lines.
        const QColor color = colorOf(value);
        for (KaSymbolLayerContent* layer : content->symbolLayers())
            if (kindOf(layer) != KaMapping::RasterMarker)
                setColorOn(layer, color);
        return;
    }
    case KaSymbolChangeFlags::Width: {
        const double width = value.toDouble();
        for (KaSymbolLayerContent* layer : content->symbolLayers()) {
            if (kindOf(layer) == KaMapping::SimpleLine)
                static_cast<KaLineSymbolLayerContent*>(layer)->setWidth(width);
            else
                setMarkerSize(layer, width);
        }
        return;
    }
    default:
        return;
    }
}

// The only writer that knows OutlineColor. Here Width means the outline, whether a line layer or
// the stroke of a fill layer draws it.
void writeFillProperty(KaSingleSymbolContent* content, quint64 flag, const QVariant& value)
{
    switch (flag) {
    case KaSymbolChangeFlags::PresetId:
        applyFillSymbolPreset(content, value.toInt());
        return;
    case KaSymbolChangeFlags::FillColor: {
        // A line layer of a polygon is its outline, and the fill colour
        // recolours it too; the outline colour comes after.
        const QColor color = colorOf(value);
        // To get a red area with a black outline drawn by a line layer, write FillColor red first
        // and OutlineColor black second. In the other order the line layer ends up red.
        for (KaSymbolLayerContent* layer : content->symbolLayers())
            if (kindOf(layer) != KaMapping::RasterMarker)
                setColorOn(layer, color);
        return;
    }
    case KaSymbolChangeFlags::Width: {
        const double width = value.toDouble();
        // Marker layers in a polygon symbol keep their size.
        for (KaSymbolLayerContent* layer : content->symbolLayers()) {
            if (kindOf(layer) == KaMapping::SimpleLine)
                static_cast<KaLineSymbolLayerContent*>(layer)->setWidth(width);
            else if (kindOf(layer) == KaMapping::SimpleFill)
                static_cast<KaFillSymbolLayerContent*>(layer)->setStrokeWidth(width);
        }
        return;
    }
    case KaSymbolChangeFlags::OutlineColor: {
        const QColor color = colorOf(value);
        // The counterpart to FillColor: a fill layer changes its stroke only and keeps its fill.
        for (KaSymbolLayerContent* layer : content->symbolLayers()) {
            if (kindOf(layer) == KaMapping::SimpleLine)
                static_cast<KaLineSymbolLayerContent*>(layer)->setColor(color);
            else if (kindOf(layer) == KaMapping::SimpleFill)
                static_cast<KaFillSymbolLayerContent*>(layer)->setStrokeColor(color);
        }
        return;
    }
    default:
        return;
    }
}

// Preset id and colour read the same for every geometry; invalid for other flags.
QVariant commonSymbolProperty(const KaSingleSymbolContent* content, quint64 flag)
{
    if (flag == KaSymbolChangeFlags::PresetId)
        return QVariant(content->symbolId());
    if (flag == KaSymbolChangeFlags::FillColor) {
        // Layers that give no colour are passed over, so a raster marker followed by a line
        // answers with the line's colour.
        for (const KaSymbolLayerContent* layer : content->symbolLayers()) {
            const int kind = kindOf(layer);
            if (kind == KaMapping::SimpleMarker || kind == KaMapping::SvgMarker || kind == KaMapping::SimpleLine
                || kind == KaMapping::SimpleFill)
                return QVariant(colorOfLayer(layer));
        }
        // A valid variant holding an invalid colour says that no layer has a colour, whereas the
        // invalid variant below says that the flag is not handled.
        return QVariant(QColor());
    }
    return QVariant();
}
}

// Writes one label property in place. A null content or an unlisted flag changes nothing. The
// value is converted without a check, so text that is not a number is written as 0 where a number
// is expected.
void setLabelProperty(KaLabelSettingsContent* content, quint64 flag, const QVariant& value)
{
    if (!content)
        return;
    switch (flag) {
    case KaLabelChangeFlags::PresetId:
        applyLabelStylePreset(content, value.toInt());
        break;
    case KaLabelChangeFlags::FontFamily:
        content->setFamily(value.toString());
        break;
    case KaLabelChangeFlags::FontSize:
        content->setPixelSize(value.toDouble());
        break;
    case KaLabelChangeFlags::Bold:
        content->setBold(value.toBool());
        break;
    case KaLabelChangeFlags::Italic:
        content->setItalic(value.toBool());
        break;
    case KaLabelChangeFlags::Underline:
        content->setUnderline(value.toBool());
        break;
    case KaLabelChangeFlags::StrikeOut:
        content->setStrikeOut(value.toBool());
        break;
    case KaLabelChangeFlags::TextColor:
        content->setColor(colorOf(value));
        break;
    case KaLabelChangeFlags::BufferColor:
        content->setBufferColor(colorOf(value));
        break;
    case KaLabelChangeFlags::Placement:
        // The number is cast as it stands, so the caller must pass a value of the enum; the same
        // holds for the positions and the quadrant below.
        content->setPlacement(static_cast<KaLabeling::Placement>(value.toInt()));
        break;
    case KaLabelChangeFlags::PredefinedPositionOrder: {
        // The list order is the order of the positions and is kept. The new list is handed over
        // whole, and a value that is not a list gives an empty one.
        QVector<KaLabeling::PredefinedPointPosition> order;
        const QVariantList list = value.toList();
        order.reserve(list.size());
        for (const QVariant& position : list)
            order.append(static_cast<KaLabeling::PredefinedPointPosition>(position.toInt()));
        content->setPredefinedPositionOrder(order);
        break;
    }
    case KaLabelChangeFlags::LinePlacementFlags:
        // The int carries the complete set of flags, not a single flag to add.
        content->setLinePlacementFlags(KaLabeling::LinePlacementFlags(value.toInt()));
        break;
    case KaLabelChangeFlags::QuadrantPosition:
        content->setQuadrantPosition(static_cast<KaLabeling::QuadrantPosition>(value.toInt()));
        break;
    default:
        break;
    }
}

// Which flags count depends on the geometry: Size for points, Width for lines and polygons,
// OutlineColor for polygons alone, PresetId and FillColor for all three. Size sent for a line, for
// example, changes nothing. Null content and other geometry types are ignored.
void setSymbolProperty(KaWkbTypes::GeometryType geometryType, KaSingleSymbolContent* content, quint64 flag,
                       const QVariant& value)
{
    if (!content)
        return;
    switch (geometryType) {
    case KaWkbTypes::PointGeometry:
        writePointProperty(content, flag, value);
        break;
    case KaWkbTypes::LineGeometry:
        writeLineProperty(content, flag, value);
        break;
    case KaWkbTypes::PolygonGeometry:
        writeFillProperty(content, flag, value);
        break;
    default:
        break;
    }
}

// Null content gives an invalid variant, as it does in the line and polygon readers.
QVariant pointSymbolProperty(const KaSingleSymbolContent* content, quint64 flag)
{
    if (!content)
        return QVariant();
    if (flag != KaSymbolChangeFlags::Size)
        return commonSymbolProperty(content, flag);
    // The first line or marker layer decides and fill layers are passed over. After a size of 8
    // has been written, a line of width 2 and a marker of size 8 both answer 8, so their order
    // does not matter then.
    for (const KaSymbolLayerContent* layer : content->symbolLayers()) {
        const int kind = kindOf(layer);
        if (kind == KaMapping::SimpleLine)
            return QVariant(static_cast<const KaLineSymbolLayerContent*>(layer)->width() * 4.0);
        if (kind == KaMapping::SimpleMarker || kind == KaMapping::SvgMarker || kind == KaMapping::RasterMarker)
            return QVariant(markerSizeOf(layer));
    }
    // No layer has a size. The result is still a valid variant, so it cannot be told from a real
    // size of 0.
    return QVariant(0.0);
}

// Width comes from the first line or marker layer, unscaled, to match writeLineProperty. Flags
// other than Width, PresetId and FillColor give an invalid variant.
QVariant lineSymbolProperty(const KaSingleSymbolContent* content, quint64 flag)
{
    if (!content)
        return QVariant();
    if (flag != KaSymbolChangeFlags::Width)
        return commonSymbolProperty(content, flag);
    for (const KaSymbolLayerContent* layer : content->symbolLayers()) {
        const int kind = kindOf(layer);
        if (kind == KaMapping::SimpleLine)
            return QVariant(static_cast<const KaLineSymbolLayerContent*>(layer)->width());
        if (kind == KaMapping::SimpleMarker || kind == KaMapping::SvgMarker || kind == KaMapping::RasterMarker)
            return QVariant(markerSizeOf(layer));
    }
    return QVariant(0.0);
}

// Handles Width and OutlineColor itself and passes the other flags to commonSymbolProperty.
QVariant fillSymbolProperty(const KaSingleSymbolContent* content, quint64 flag)
{
    if (!content)
        return QVariant();
    if (flag == KaSymbolChangeFlags::Width) {
        for (const KaSymbolLayerContent* layer : content->symbolLayers()) {
            switch (kindOf(layer)) {
            case KaMapping::RasterMarker:
                return QVariant(markerSizeOf(layer));
            case KaMapping::SimpleLine:
                return QVariant(static_cast<const KaLineSymbolLayerContent*>(layer)->width());
            case KaMapping::SimpleFill:
                return QVariant(static_cast<const KaFillSymbolLayerContent*>(layer)->strokeWidth());
            default:
                // Leaves only the switch, so the loop goes on to the next layer.
                break;
            }
        }
        return QVariant(0.0);
    }
    if (flag == KaSymbolChangeFlags::OutlineColor) {
        // The first line or fill layer decides: with a line layer before a fill layer the answer
        // is the line's colour, not the stroke colour of the fill.
        for (const KaSymbolLayerContent* layer : content->symbolLayers()) {
            if (kindOf(layer) == KaMapping::SimpleLine)
                return QVariant(static_cast<const KaLineSymbolLayerContent*>(layer)->color());
            if (kindOf(layer) == KaMapping::SimpleFill)
                return QVariant(static_cast<const KaFillSymbolLayerContent*>(layer)->strokeColor());
        }
        // Without an outline the variant is valid but the colour in it is not, as with FillColor.
        return QVariant(QColor());
    }
    return commonSymbolProperty(content, flag);
}

// The reading side of setSymbolProperty, with the same split by geometry. Null content is left to
// the three readers, and another geometry type gives an invalid variant.
QVariant symbolProperty(KaWkbTypes::GeometryType geometryType, const KaSingleSymbolContent* content, quint64 flag)
{
    switch (geometryType) {
    case KaWkbTypes::PointGeometry:
        return pointSymbolProperty(content, flag);
    case KaWkbTypes::LineGeometry:
        return lineSymbolProperty(content, flag);
    case KaWkbTypes::PolygonGeometry:
        return fillSymbolProperty(content, flag);
    default:
        return QVariant();
    }
}
