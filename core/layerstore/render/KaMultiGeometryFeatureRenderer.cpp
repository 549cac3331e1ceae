/*
 * Chooses a symbol for each feature from the style its row points at, and draws collections one
 * part at a time. symbolForFeature first asks isDrawn whether the feature shows at all, then
 * styleKeyOf for the style id. Outside flash mode preparedSymbol then supplies a started symbol
 * from m_prepared, converting it on first use; in flash mode flashSymbol rewrites one of the three
 * working symbols instead. startRender and stopRender both empty m_prepared, so a prepared symbol
 * is valid only between the two calls.
 */
#include "KaMultiGeometryFeatureRenderer.h"

#include "KaFeatureDefn.h"
#include "KaFillSymbol.h"
#include "KaGeometryCollection.h"
#include "KaLayerDataProvider.h"
#include "KaLineSymbol.h"
#include "KaMarkerSymbol.h"
#include "KaMultiGeometryFeature.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSingleSymbolContent.h"

namespace
{
// Bit 30 of the ka_visible word; isDrawn tests this bit alone, so other bits in the same word do
// not affect visibility.
const int kVisibleFlag = 0x40000000;

// The first layer of a fill symbol when it is a simple fill.
KaSimpleFillSymbolLayer* simpleFillOf(KaFillSymbol* symbol)
{
    return symbol->symbolLayerCount() > 0 ? dynamic_cast<KaSimpleFillSymbolLayer*>(symbol->symbolLayer(0)) : nullptr;
}
}

KaMultiGeometryFeatureRenderer::KaMultiGeometryFeatureRenderer(const QString&, KaLayerDataProvider* provider)
    : KaFeatureRenderer(QStringLiteral("KaMultiGeometryFeatureRenderer"))
    , m_provider(provider)
    , m_markerSymbol(new KaMarkerSymbol)
    , m_lineSymbol(new KaLineSymbol)
    , m_fillSymbol(new KaFillSymbol)
{
}

// Copies only the base part and the provider pointer. The in-class defaults leave m_flash off and
// the filter and m_prepared empty, so no symbol ends up with two owners and each destructor
// deletes only its own.
KaMultiGeometryFeatureRenderer::KaMultiGeometryFeatureRenderer(const KaMultiGeometryFeatureRenderer& other)
    : KaFeatureRenderer(other)
    , m_provider(other.m_provider)
    , m_markerSymbol(new KaMarkerSymbol)
    , m_lineSymbol(new KaLineSymbol)
    , m_fillSymbol(new KaFillSymbol)
{
}

KaMultiGeometryFeatureRenderer::~KaMultiGeometryFeatureRenderer()
{
    // After stopRender the table is already empty; this frees what a render that never got there
    // left behind. There is no context at this point, so the symbols are deleted without being
    // stopped.
    clearPrepared(nullptr);
    delete m_markerSymbol;
    delete m_lineSymbol;
    delete m_fillSymbol;
}

KaFeatureRenderer* KaMultiGeometryFeatureRenderer::clone() const
{
    return new KaMultiGeometryFeatureRenderer(*this);
}

KaSymbolList KaMultiGeometryFeatureRenderer::symbols(KaRenderContext&) const
{
    // These are the working symbols, whose colours and widths flashSymbol picks up as the
    // highlight. The prepared ones are not exposed.
    return {m_markerSymbol, m_lineSymbol, m_fillSymbol};
}

QSet<QString> KaMultiGeometryFeatureRenderer::usedFieldNames(const KaRenderContext&) const
{
    return QSet<QString>();
}

void KaMultiGeometryFeatureRenderer::clearPrepared(KaRenderContext* context)
{
    // Entries can be null because preparedSymbol also stores failed conversions, hence the check
    // before stopRender; deleting null does nothing.
    for (KaSymbol* symbol : qAsConst(m_prepared)) {
        if (symbol && context)
            symbol->stopRender(*context);
        delete symbol;
    }
    m_prepared.clear();
}

KaSymbol* KaMultiGeometryFeatureRenderer::preparedSymbol(qint64 styleId, KaWkbTypes::GeometryType kind,
                                                         KaRenderContext& context)
{
    // The geometry kind is part of the key because one style yields a different symbol class for
    // each kind: style 7 used by a point and by a line takes two entries.
    const QPair<qint64, int> key(styleId, int(kind));
    auto found = m_prepared.constFind(key);
    if (found != m_prepared.cend())
        return found.value();
    KaSymbol* symbol = nullptr;
    // A style that is missing or is not single-symbol content leaves symbol null.
    if (const auto* content = dynamic_cast<const KaSingleSymbolContent*>(m_provider->symbolStyle(styleId))) {
        switch (kind) {
        case KaWkbTypes::PointGeometry:
            symbol = new KaMarkerSymbol;
            break;
        case KaWkbTypes::LineGeometry:
            symbol = new KaLineSymbol;
            break;
        case KaWkbTypes::PolygonGeometry:
            symbol = new KaFillSymbol;
            break;
        default:
            break;
        }
        // Only a successfully converted symbol is started, so each non-null entry in m_prepared
        // has had startRender and is due a stopRender.
        if (symbol && content->toKaSymbol(symbol))
            symbol->startRender(context, KaFeatureDefn(QString()));
        else {
            delete symbol;
            symbol = nullptr;
        }
    }
    // Null is stored too, so a style that gives no symbol is looked up once per render and not
    // again for each feature using it.
    m_prepared.insert(key, symbol);
    return symbol;
}

void KaMultiGeometryFeatureRenderer::startRender(KaRenderContext& context, const KaFeatureDefn& definition)
{
    // Drops symbols left by an earlier render so that each style is converted and started again
    // for this context.
    clearPrepared(&context);
    KaFeatureRenderer::startRender(context, definition);
    m_markerSymbol->startRender(context, definition);
    m_lineSymbol->startRender(context, definition);
    m_fillSymbol->startRender(context, definition);
}

void KaMultiGeometryFeatureRenderer::stopRender(KaRenderContext& context)
{
    clearPrepared(&context);
    KaFeatureRenderer::stopRender(context);
}

namespace
{
// A field value as a whole number, as KaField's integer accessors read it.
qint64 wholeNumber(const QVariant& value)
{
    // Text such as "12.7" fails the integer conversion, is read as a double and truncated to 12;
    // text that is no number at all gives 0.
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (ok)
        return number;
    const double real = value.toDouble(&ok);
    return ok ? qint64(real) : 0;
}
}

KaSymbol* KaMultiGeometryFeatureRenderer::symbolForFeature(const KaFeature& feature, KaRenderContext& context)
{
    if (!feature.hasGeometry() || !m_provider)
        return nullptr;
    if (!isDrawn(feature))
        return nullptr;
    // A placeholder only: styleId is used just when styleKeyOf returns true.
    qint64 styleId = -1;
    if (!styleKeyOf(feature, styleId))
        return nullptr;
    const KaWkbTypes::GeometryType kind = feature.geometry()->geometryType();
    // Outside flash mode each style is converted once per render: features
    // sharing a style share its symbol.
    if (!m_flash)
        return preparedSymbol(styleId, kind, context);
    return flashSymbol(styleId, kind, context);
}

// Not const because it refreshes the cached field positions whenever a feature arrives with a
// different definition.
bool KaMultiGeometryFeatureRenderer::isDrawn(const KaFeature& feature)
{
    if (!(m_fieldsOf == *feature.defnRef())) {
        m_fieldsOf = *feature.defnRef();
        m_visibleAt = m_fieldsOf.indexOf(QStringLiteral("ka_visible"));
        m_symbolAt = m_fieldsOf.indexOf(QStringLiteral("ka_symbol"));
    }
    // A feature read without its flags (not yet written) is not hidden.
    const QVariant& visible = feature.attributeAt(m_visibleAt);
    // Hiding needs the field to exist, a non-null value, the bit clear and flash mode off. For
    // example 0x40000002 is drawn while 0x2 is hidden, unless flashing.
    if (m_visibleAt >= 0 && !visible.isNull() && !(wholeNumber(visible) & kVisibleFlag) && !m_flash)
        return false;
    // The filter applies in flash mode as well.
    return !m_filter.contains(feature.FID());
}

bool KaMultiGeometryFeatureRenderer::styleKeyOf(const KaFeature& feature, qint64& styleId) const
{
    // A non-null ka_symbol value takes precedence; the key carried by the feature object is
    // consulted only when the field is absent or null.
    const QVariant& symbolValue = feature.attributeAt(m_symbolAt);
    if (m_symbolAt >= 0 && !symbolValue.isNull()) {
        styleId = wholeNumber(symbolValue);
        return true;
    }
    const auto* node = dynamic_cast<const KaMultiGeometryFeature*>(&feature);
    if (!node)
        return false;
    bool ok = false;
    // The key is held as text, so one that is not a whole number makes the function fail and the
    // feature gets no symbol.
    styleId = node->GetStyleKey().toLongLong(&ok);
    return ok;
}

KaSymbol* KaMultiGeometryFeatureRenderer::flashSymbol(qint64 styleId, KaWkbTypes::GeometryType kind,
                                                      KaRenderContext& context)
{
    const auto* content = dynamic_cast<const KaSingleSymbolContent*>(m_provider->symbolStyle(styleId));
    if (!content)
        return nullptr;

    // In flash mode the highlight's colours and extra widths, set on the
    // working symbols, survive the conversion.
    QColor color;
    // These must be read before toKaSymbol runs, since the conversion writes into the same working
    // symbols. An invalid colour or a width that is not positive means there is nothing to carry
    // over.
    QColor strokeColor;
    double width = -1.0;
    switch (kind) {
    case KaWkbTypes::PointGeometry:
        color = m_markerSymbol->color();
        break;
    case KaWkbTypes::LineGeometry:
        color = m_lineSymbol->color();
        width = m_lineSymbol->width();
        break;
    case KaWkbTypes::PolygonGeometry:
        // A fill whose first layer is not a simple fill contributes no highlight values, so the
        // colours stay invalid and the width stays -1.
        if (KaSimpleFillSymbolLayer* fill = simpleFillOf(m_fillSymbol)) {
            strokeColor = fill->strokeColor();
            width = fill->strokeWidth();
            color = fill->fillColor();
        }
        break;
    default:
        break;
    }

    KaSymbol* symbol = nullptr;
    switch (kind) {
    case KaWkbTypes::PointGeometry:
        symbol = m_markerSymbol;
        break;
    case KaWkbTypes::LineGeometry:
        symbol = m_lineSymbol;
        break;
    case KaWkbTypes::PolygonGeometry:
        symbol = m_fillSymbol;
        break;
    default:
        return nullptr;
    }
    if (!content->toKaSymbol(symbol))
        return nullptr;

    // Colours replace those of the style, while widths are added to it: a saved line width of 3
    // and a style width of 2 give 5.
    switch (kind) {
    case KaWkbTypes::PointGeometry:
        if (color.isValid())
            m_markerSymbol->setColor(color);
        break;
    case KaWkbTypes::LineGeometry:
        if (color.isValid())
            m_lineSymbol->setColor(color);
        if (width > 0)
            m_lineSymbol->setWidth(m_lineSymbol->width() + width);
        break;
    case KaWkbTypes::PolygonGeometry:
        // The first layer is fetched again because the conversion has rewritten the symbol; the
        // pointer taken before it must not be reused.
        if (KaSimpleFillSymbolLayer* fill = simpleFillOf(m_fillSymbol)) {
            if (width > 0)
                fill->setStrokeWidth(fill->strokeWidth() + width);
            if (strokeColor.isValid())
                fill->setStrokeColor(strokeColor);
            if (color.isValid())
                fill->setFillColor(color);
        }
        break;
    default:
        break;
    }
    // Started only after the colours and widths are in place, so that the start sees the final
    // look.
    symbol->startRender(context, KaFeatureDefn(QString()));
    return symbol;
}

bool KaMultiGeometryFeatureRenderer::renderFeature(const KaFeature& feature, KaRenderContext& context, int layer,
                                                   bool selected, bool drawVertexMarker)
{
    // Splitting needs the style content that only a KaMultiGeometryFeature carries; other features
    // and those without geometry go straight to the base class.
    const auto* node = dynamic_cast<const KaMultiGeometryFeature*>(&feature);
    if (!node || !feature.hasGeometry())
        return KaFeatureRenderer::renderFeature(feature, context, layer, selected, drawVertexMarker);
    if (feature.geometry()->wkbType() == KaWkbTypes::GeometryCollection) {
        for (const KaMultiGeometryFeature& part : splitFeature(*node)) {
            if (!KaFeatureRenderer::renderFeature(part, context, layer, selected, drawVertexMarker))
                return false;
        }
        return true;
    }
    return KaFeatureRenderer::renderFeature(feature, context, layer, selected, drawVertexMarker);
}

std::vector<KaMultiGeometryFeature> KaMultiGeometryFeatureRenderer::splitFeature(const KaMultiGeometryFeature& feature)
{
    std::vector<KaMultiGeometryFeature> parts;
    // A geometry that is no collection yields an empty list, not a list holding the feature
    // itself.
    if (const KaGeometryCollection* collection = KaGeometryCollection::cast(feature.geometry()))
        iterateFeature(feature, collection, parts);
    return parts;
}

// Walks the members depth first and appends leaves in order, so a collection of P1 and an inner
// collection of L1 and P2 gives P1, L1, P2. Null members are skipped.
void KaMultiGeometryFeatureRenderer::iterateFeature(const KaMultiGeometryFeature& feature,
                                                    const KaGeometryCollection* collection,
                                                    std::vector<KaMultiGeometryFeature>& parts)
{
    for (int i = 0; i < collection->numGeometries(); ++i) {
        const KaGeometry* member = collection->geometryN(i);
        if (!member)
            continue;
        // Only plain geometry collections are opened; a multi-point or multi-polygon has another
        // type and stays one part.
        if (member->wkbType() == KaWkbTypes::GeometryCollection) {
            if (const KaGeometryCollection* inner = KaGeometryCollection::cast(member)) {
                iterateFeature(feature, inner, parts);
                continue;
            }
        }
        KaMultiGeometryFeature part(KA_NULL_FID);
        // The parts keep the original id and fields, so the filter, the visibility flag and the
        // style lookup give the same answer for each part as for the whole.
        part.setFID(feature.FID());
        part.setGeometry(member);
        part.setFeatureDefn(feature.featureDefn(), false);
        part.setFields(feature.fields());
        part.SetStyleContent(feature.sharedStyleContent());
        parts.push_back(part);
    }
}
