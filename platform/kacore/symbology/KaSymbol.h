#pragma once

#include "KaCoreGlobal.h"
#include "KaFeatureDefn.h"
#include "KaMapping.h"
#include "KaWkbTypes.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>

class KaFeature;
class KaGeometry;
class KaRenderContext;
class KaSymbolLayer;
class QPainter;

typedef QList<KaSymbolLayer*> KaSymbolLayerList;

// A symbol: an ordered list of drawing layers of one kind (marker, line or
// fill), the first drawn first. Owns its layers. Drawing caches state in the
// object, so a symbol is used by one thread at a time; share clones.
class KACORE_EXPORT KaSymbol
{
public:
    virtual ~KaSymbol();

    KaMapping::SymbolType symbolType() const { return m_type; }
    // "marker", "line" or "fill"; empty for any other value.
    static QString symbolTypeToString(int type);

    int symbolLayerCount() const { return m_layers.count(); }
    // Borrowed; null for an index out of range.
    KaSymbolLayer* symbolLayer(int index) const;
    KaSymbolLayerList symbolLayers() const { return m_layers; }
    bool deleteSymbolLayer(int index);
    // Takes the layer; a layer of another symbol kind is refused and deleted.
    bool appendSymbolLayer(KaSymbolLayer* layer);
    bool insertSymbolLayer(int index, KaSymbolLayer* layer);
    // Gives up ownership of the layer; null for an index out of range.
    KaSymbolLayer* takeSymbolLayer(int index);

    // The first layer's colour; setColor recolours every layer.
    QColor color() const;
    void setColor(const QColor& color);

    virtual KaSymbol* clone() const = 0;

    // A new symbol for the geometry kind, null for other kinds.
    static KaSymbol* defaultSymbol(KaWkbTypes::GeometryType type);

    virtual void startRender(KaRenderContext& context, const KaFeatureDefn& definition = KaFeatureDefn());
    virtual void stopRender(KaRenderContext& context);

    // Draws the feature's geometry through the context's transforms: a marker
    // on a line or polygon at its point on surface, a line symbol along the
    // rings of a polygon; a fill symbol ignores points and lines. Selected
    // features take the selection colour. False when nothing was drawn.
    bool renderFeature(const KaFeature& feature, KaRenderContext& context, int layer = -1, bool selected = false);

    // A preview centred in a transparent image: a marker at its size, a line
    // as a horizontal stroke, a fill as a square.
    QImage asImage(QSize size, KaRenderContext* context = nullptr);

protected:
    KaSymbol(KaMapping::SymbolType type, const KaSymbolLayerList& layers);
    KaSymbol(const KaSymbol& other);
    KaSymbol& operator=(const KaSymbol&) = delete;

    virtual void drawPreview(QPainter* painter, const QSize& size, KaRenderContext& context) = 0;
    // Draws one single-part geometry; false when nothing was drawn.
    bool renderPart(const KaGeometry* geometry, KaRenderContext& context, int layer, bool selected);
    bool accepts(const KaSymbolLayer* layer) const;

    KaSymbolLayerList m_layers;

private:
    KaMapping::SymbolType m_type;
};
