/*
 * Builds the default symbol and label styles on first request and caches them in arrays of three
 * slots: 0 for points, 1 for lines, 2 for polygons. The public getters and the lookups by WKB type
 * reduce to a slot number and pass it to one of four private getters, which fill an empty slot
 * under d->mutex. A mixed slot is read from JSON in the settings and falls back to the built-in
 * style. An update writes the settings first and then replaces the slot. A filled slot is not read
 * from the settings again until release() has dropped the instance.
 */
#include "KaStyleConfig.h"

#include "KaConfigIni.h"
#include "KaFillSymbolLayerContent.h"
#include "KaLabelSettingsContent.h"
#include "KaLineSymbolLayerContent.h"
#include "KaSingleSymbolContent.h"
#include "KaSvgSymbolLayerContent.h"

#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <memory>
#include <vector>

namespace
{
const QString kGroup = QStringLiteral("Style");
// Both tables are indexed by kind, so their order must stay that of kindOf: point, line, polygon.
// The texts are the keys of saved defaults; after a rename the old entry is no longer found and
// the built-in style is used.
const char* const kSymbolKeys[] = {"point_symbol", "line_symbol", "polygon_symbol"};
const char* const kLabelKeys[] = {"point_label", "line_label", "polygon_label"};

// Guards only the g_instance pointer. It cannot live in the private struct, because that struct is
// created and destroyed along with the instance.
QMutex g_instanceMutex;
KaStyleConfig* g_instance = nullptr;

QJsonObject storedObject(const char* key)
{
    const QByteArray bytes = KaConfigIni::config(kGroup, QLatin1String(key)).toByteArray();
    // Empty or malformed text gives a null document and an array is not an object, so each of
    // these ends as an empty object. The callers take an empty object to mean that nothing is
    // stored.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

// The kinds' slots are numbered as the symbol types.
KaSingleSymbolContent* buildBuiltInSymbol(int kind)
{
    const auto type = static_cast<KaMapping::SymbolType>(kind);
    // The caller owns the result; here each caller puts it straight into a unique_ptr slot.
    auto* content = new KaSingleSymbolContent(type);
    if (type == KaMapping::Marker) {
        auto* svg = new KaSvgSymbolLayerContent;
        svg->setPath(QStringLiteral(":/style/toolbar_feature/Point_Default.svg"));
        svg->setSize(32);
        svg->settAnchor(QPointF(16, 0));
        svg->setColor(QColor(0, 0, 0, 0));
        content->appendSymbolLayer(svg);
    } else if (type == KaMapping::Line) {
        auto* line = new KaLineSymbolLayerContent;
        // The blue of a new simple line: a white line of one pixel is not
        // seen on the map's white (no basemap, light basemaps).
        line->setColor(QColor(33, 150, 243));
        line->setWidth(1);
        content->appendSymbolLayer(line);
    } else {
        auto* fill = new KaFillSymbolLayerContent;
        // Alpha 63 of 255 is about 25 percent opacity, so the map stays visible through the white
        // fill while the black outline marks the edge.
        fill->setColor(QColor(255, 255, 255, 63));
        fill->setStrokeWidth(1);
        fill->setStrokeColor(QColor(QStringLiteral("#000000")));
        content->appendSymbolLayer(fill);
    }
    return content;
}

KaLabelSettingsContent* buildBuiltInLabel(int kind)
{
    auto* content = new KaLabelSettingsContent;
    content->setColor(QColor(QStringLiteral("#FFFFFF")));
    content->setFamily(QString::fromUtf8("等线")); // not shown: font family name
    content->setPixelSize(10.5);
    content->setBufferColor(QColor(QStringLiteral("#000000")));
    content->setBufferSize(2);
    // Colour, font and buffer above are common to the kinds; from here on only the placement
    // settings depend on the geometry.
    const auto type = static_cast<KaMapping::SymbolType>(kind);
    if (type == KaMapping::Marker) {
        content->setPlacement(KaLabeling::OverPoint);
        content->setQuadrantPosition(KaLabeling::QuadrantRight);
        content->setDistance(16);
    } else if (type == KaMapping::Line) {
        content->setPlacement(KaLabeling::Line);
        content->setLinePlacementFlags(KaLabeling::OnLine);
        content->setDistance(16);
    } else {
        content->setPlacement(KaLabeling::Free);
        content->setBold(false);
    }
    return content;
}

// Kind 0, 1, 2 for point, line and polygon geometry; -1 otherwise.
int kindOf(KaWkbTypes::GeometryType type)
{
    switch (type) {
    case KaWkbTypes::PointGeometry:
        return 0;
    case KaWkbTypes::LineGeometry:
        return 1;
    case KaWkbTypes::PolygonGeometry:
        return 2;
    default:
        return -1;
    }
}

// The same for layer types: the single types, and the multi types too when asked.
int kindOf(KaWkbTypes::Type type, bool multiToo)
{
    switch (type) {
    case KaWkbTypes::Point:
        return 0;
    case KaWkbTypes::LineString:
        return 1;
    case KaWkbTypes::Polygon:
        return 2;
    case KaWkbTypes::MultiPoint:
        // With multiToo a MultiPoint gives 0 and shares the point slot; without it the result is
        // -1, which the lookups turn into null. Only the built-in label lookup passes true.
        return multiToo ? 0 : -1;
    case KaWkbTypes::MultiLineString:
        return multiToo ? 1 : -1;
    case KaWkbTypes::MultiPolygon:
        return multiToo ? 2 : -1;
    default:
        return -1;
    }
}
}

struct KaStyleConfigPrivate
{
    // Guards every cache below; held only while a cache entry is looked up,
    // built or replaced.
    QMutex mutex;
    // The slots start out null. Once a built-in slot is filled it is not replaced, so its pointer
    // holds until this struct is destroyed.
    std::unique_ptr<KaSingleSymbolContent> builtInSymbols[3];
    std::unique_ptr<KaLabelSettingsContent> builtInLabels[3];
    std::unique_ptr<KaSingleSymbolContent> mixedSymbols[3];
    std::unique_ptr<KaLabelSettingsContent> mixedLabels[3];
    // Replaced mixed-layer defaults: another thread may still read them.
    std::vector<std::unique_ptr<KaSingleSymbolContent>> retiredSymbols;
    // Both retired lists only grow: an update with an object other than the cached one adds the
    // entry it displaces, and the memory is freed with this struct.
    std::vector<std::unique_ptr<KaLabelSettingsContent>> retiredLabels;
};

KaStyleConfig::KaStyleConfig()
    : d(new KaStyleConfigPrivate)
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete KaStyleConfigPrivate
// to delete it.
KaStyleConfig::~KaStyleConfig() = default;

KaStyleConfig* KaStyleConfig::instance()
{
    // The lock spans the test and the creation, so two threads calling at once cannot create two
    // instances.
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance)
        g_instance = new KaStyleConfig;
    return g_instance;
}

void KaStyleConfig::release()
{
    // Every pointer handed out before this call dangles afterwards, so no thread may still be
    // using a style. A later instance() starts with empty slots and reads the settings afresh.
    QMutexLocker lock(&g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

KaSingleSymbolContent* KaStyleConfig::builtInSymbol(int kind)
{
    // The kind must be 0, 1 or 2, since it indexes the array unchecked; the lookups by type filter
    // out -1 first. The lock ends on return, and callers share the one cached object, so a change
    // made through the pointer changes the default for all of them.
    QMutexLocker lock(&d->mutex);
    if (!d->builtInSymbols[kind])
        d->builtInSymbols[kind].reset(buildBuiltInSymbol(kind));
    return d->builtInSymbols[kind].get();
}

KaLabelSettingsContent* KaStyleConfig::builtInLabel(int kind)
{
    QMutexLocker lock(&d->mutex);
    if (!d->builtInLabels[kind])
        d->builtInLabels[kind].reset(buildBuiltInLabel(kind));
    return d->builtInLabels[kind].get();
}

KaSingleSymbolContent* KaStyleConfig::mixedSymbol(int kind)
{
    QMutexLocker lock(&d->mutex);
    // The settings are read only while the slot is empty, and under the lock, so threads asking
    // together get the same object.
    if (!d->mixedSymbols[kind]) {
        const QJsonObject object = storedObject(kSymbolKeys[kind]);
        std::unique_ptr<KaSingleSymbolContent> content;
        if (!object.isEmpty()) {
            content.reset(new KaSingleSymbolContent(static_cast<KaMapping::SymbolType>(kind)));
            // A failed read may leave the object half filled, so it is dropped whole and the
            // built-in style takes its place.
            if (!content->fromJson(object))
                content.reset();
        }
        if (!content)
            content.reset(buildBuiltInSymbol(kind));
        // A built-in fallback is cached like a stored style but is not written to the settings.
        d->mixedSymbols[kind] = std::move(content);
    }
    return d->mixedSymbols[kind].get();
}

KaLabelSettingsContent* KaStyleConfig::mixedLabel(int kind)
{
    QMutexLocker lock(&d->mutex);
    if (!d->mixedLabels[kind]) {
        const QJsonObject object = storedObject(kLabelKeys[kind]);
        std::unique_ptr<KaLabelSettingsContent> content;
        if (!object.isEmpty()) {
            // Unlike a symbol, the label object is not told its kind; the kind only selects the
            // settings key and the built-in fallback.
            content.reset(new KaLabelSettingsContent);
            if (!content->fromJson(object))
                content.reset();
        }
        if (!content)
            content.reset(buildBuiltInLabel(kind));
        d->mixedLabels[kind] = std::move(content);
    }
    return d->mixedLabels[kind].get();
}

void KaStyleConfig::updateMixedSymbol(int kind, KaSingleSymbolContent* content)
{
    if (!content)
        return;
    QMutexLocker lock(&d->mutex);
    // The style is saved before the pointer comparison below, so a caller that edited the cached
    // object in place gets its changes stored as well.
    const QByteArray text = QJsonDocument(content->toJson()).toJson(QJsonDocument::Compact);
    KaConfigIni::setConfig(kGroup, QLatin1String(kSymbolKeys[kind]), text);
    // The cached object is already the current default. Going on would retire it and leave the
    // caller holding a pointer that is no longer the live default.
    if (content == d->mixedSymbols[kind].get())
        return;
    // The slot is still empty if no getter or update has touched this kind yet; then there is
    // nothing to retire.
    if (d->mixedSymbols[kind])
        d->retiredSymbols.push_back(std::move(d->mixedSymbols[kind]));
    // The slot gets its own copy, as the argument stays with the caller. The move above left the
    // slot null, so reset deletes nothing that a reader may hold.
    d->mixedSymbols[kind].reset(new KaSingleSymbolContent(*content));
}

void KaStyleConfig::updateMixedLabel(int kind, KaLabelSettingsContent* content)
{
    if (!content)
        return;
    QMutexLocker lock(&d->mutex);
    const QByteArray text = QJsonDocument(content->toJson()).toJson(QJsonDocument::Compact);
    KaConfigIni::setConfig(kGroup, QLatin1String(kLabelKeys[kind]), text);
    // Same order as for symbols: save, stop if it is the cached object, retire the old entry, then
    // store a clone.
    if (content == d->mixedLabels[kind].get())
        return;
    if (d->mixedLabels[kind])
        d->retiredLabels.push_back(std::move(d->mixedLabels[kind]));
    d->mixedLabels[kind].reset(content->clone());
}

// The fixed-kind methods from here on only supply the slot number. They take no lock themselves,
// because the private methods lock d->mutex and a plain QMutex must not be locked twice by one
// thread.
KaSingleSymbolContent* KaStyleConfig::defaultMarkerSymbolContent()
{
    return builtInSymbol(0);
}
KaSingleSymbolContent* KaStyleConfig::defaultLineSymbolContent()
{
    return builtInSymbol(1);
}
KaSingleSymbolContent* KaStyleConfig::defaultPolygonSymbolContent()
{
    return builtInSymbol(2);
}
KaLabelSettingsContent* KaStyleConfig::defaultMarkerLabelContent()
{
    return builtInLabel(0);
}
KaLabelSettingsContent* KaStyleConfig::defaultLineLabelContent()
{
    return builtInLabel(1);
}
KaLabelSettingsContent* KaStyleConfig::defaultPolygonLabelContent()
{
    return builtInLabel(2);
}
KaSingleSymbolContent* KaStyleConfig::mixedLayerMarkerSymbolContent()
{
    return mixedSymbol(0);
}
KaSingleSymbolContent* KaStyleConfig::mixedLayerLineSymbolContent()
{
    return mixedSymbol(1);
}
KaSingleSymbolContent* KaStyleConfig::mixedLayerPolygonSymbolContent()
{
    return mixedSymbol(2);
}
KaLabelSettingsContent* KaStyleConfig::mixedLayerMarkerLabelContent()
{
    return mixedLabel(0);
}
KaLabelSettingsContent* KaStyleConfig::mixedLayerLineLabelContent()
{
    return mixedLabel(1);
}
KaLabelSettingsContent* KaStyleConfig::mixedLayerPolygonLabelContent()
{
    return mixedLabel(2);
}
// After an update the getter of the same kind returns a new object, while pointers fetched earlier
// still show the retired style. Callers that want the current default must ask again.
void KaStyleConfig::updateMixedLayerMarkerSymbol(KaSingleSymbolContent* content)
{
    updateMixedSymbol(0, content);
}
void KaStyleConfig::updateMixedLayerLineSymbol(KaSingleSymbolContent* content)
{
    updateMixedSymbol(1, content);
}
void KaStyleConfig::updateMixedLayerPolygonSymbol(KaSingleSymbolContent* content)
{
    updateMixedSymbol(2, content);
}
void KaStyleConfig::updateMixedLayerMarkerLabel(KaLabelSettingsContent* content)
{
    updateMixedLabel(0, content);
}
void KaStyleConfig::updateMixedLayerLineLabel(KaLabelSettingsContent* content)
{
    updateMixedLabel(1, content);
}
void KaStyleConfig::updateMixedLayerPolygonLabel(KaLabelSettingsContent* content)
{
    updateMixedLabel(2, content);
}

KaSingleSymbolContent* KaStyleConfig::defaultFeatureSymbolContent(KaWkbTypes::GeometryType type)
{
    // The test for a negative kind must come before the call, which would otherwise index the
    // array with -1.
    const int kind = kindOf(type);
    return kind < 0 ? nullptr : builtInSymbol(kind);
}

KaSingleSymbolContent* KaStyleConfig::defaultFeatureSymbolContent(KaWkbTypes::Type type)
{
    // Multi types give null here, although the overload for labels accepts them.
    const int kind = kindOf(type, false);
    return kind < 0 ? nullptr : builtInSymbol(kind);
}

KaLabelSettingsContent* KaStyleConfig::defaultFeatureLabelContent(KaWkbTypes::GeometryType type)
{
    const int kind = kindOf(type);
    return kind < 0 ? nullptr : builtInLabel(kind);
}

KaLabelSettingsContent* KaStyleConfig::defaultFeatureLabelContent(KaWkbTypes::Type type)
{
    // For example, MultiLineString maps to kind 1 and gets the same label object as LineString.
    const int kind = kindOf(type, true);
    return kind < 0 ? nullptr : builtInLabel(kind);
}

KaSingleSymbolContent* KaStyleConfig::mixedLayerFeatureSymbolContent(KaWkbTypes::GeometryType type)
{
    const int kind = kindOf(type);
    return kind < 0 ? nullptr : mixedSymbol(kind);
}

KaSingleSymbolContent* KaStyleConfig::mixedLayerFeatureSymbolContent(KaWkbTypes::Type type)
{
    const int kind = kindOf(type, false);
    return kind < 0 ? nullptr : mixedSymbol(kind);
}

KaLabelSettingsContent* KaStyleConfig::mixedLayerFeatureLabelContent(KaWkbTypes::GeometryType type)
{
    const int kind = kindOf(type);
    return kind < 0 ? nullptr : mixedLabel(kind);
}

KaLabelSettingsContent* KaStyleConfig::mixedLayerFeatureLabelContent(KaWkbTypes::Type type)
{
    // Single types only, as for the mixed-layer symbols: MultiPoint gives null.
    const int kind = kindOf(type, false);
    return kind < 0 ? nullptr : mixedLabel(kind);
}
