/*
 * Reads and writes label and symbol styles for the style steps, wherever a layer keeps them. A
 * native provider stores the styles itself, a layer without one uses its labeling, and the
 * defaults for mixed layers sit in KaStyleConfig, picked by geometry type. MixedDefaultsChange
 * gathers copies through its add methods, and store then writes one side of each pair back. The
 * tree refresher is shared state that has no effect until it is installed. LayerGuard must be
 * given its layers while they live, so that it can later tell which were deleted.
 */
#include "KaStyleCommandSupport.h"

#include "KaAbsVectorLayerLabeling.h"
#include "KaColorRamp.h"
#include "KaLabelSettings.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaLogObject.h"
#include "KaMapViewManager.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleConfig.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSymbol.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <memory>

namespace
{
// The function-local static is built at the first call, so even a caller running during start-up
// finds a constructed object. The reference lets setTreeItemRefresher assign through it.
std::function<void(KaVectorLayer*)>& treeItemRefresher()
{
    static std::function<void(KaVectorLayer*)> refresher;
    return refresher;
}
}

namespace KaStyleCommandSupport
{
bool isMixedLayer(const KaVectorLayer* layer)
{
    return layer && KaWkbTypes::isMixed(layer->wkbType());
}

KaLayerDataProvider* nativeProvider(const KaVectorLayer* layer)
{
    return layer ? dynamic_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
}

KaSymbol* newSymbolFrom(KaWkbTypes::GeometryType geometryType, const KaSingleSymbolContent* content)
{
    // Both checks come before the symbol is created, so an early return leaves nothing to free.
    if (!content
        || (geometryType != KaWkbTypes::PointGeometry && geometryType != KaWkbTypes::LineGeometry
            && geometryType != KaWkbTypes::PolygonGeometry))
        return nullptr;
    KaSymbol* symbol = KaSymbol::defaultSymbol(geometryType);
    if (symbol)
        content->toKaSymbol(symbol);
    return symbol;
}

// True means no refusal, not that something was written: a missing provider, a null renderer and
// an unhandled renderer kind all return it.
bool saveLayerRenderer(KaVectorLayer* layer, KaFeatureRenderer* renderer)
{
    KaLayerDataProvider* provider = nativeProvider(layer);
    if (!provider || !renderer)
        return true;
    if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer)) {
        // Stays 0 when the renderer has no source ramp or the ramp's info lacks the key.
        int rampType = 0;
        if (KaColorRamp* ramp = unique->sourceColorRamp()) {
            const KaKVP info = ramp->info();
            if (info.contains(QStringLiteral("ColorRampType")))
                rampType = info.value(QStringLiteral("ColorRampType"), 0).toInt();
        }
        // The provider is handed the address of a local, so it must be done with the content when
        // updateSymbolStyle returns.
        KaUniqueSymbolContent content;
        content.setColorRamp(static_cast<KaUniqueSymbolContent::KaColorRampType>(rampType));
        content.fromUniqueValueRenderer(unique);
        return provider->updateSymbolStyle(&content);
    }
    if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(renderer)) {
        KaSingleSymbolContent content(single->symbolRef());
        return provider->updateSymbolStyle(&content);
    }
    return true;
}

void refreshLayerTreeItem(KaVectorLayer* layer)
{
    // Calling an empty std::function throws, so the refresher is tested first; until one is
    // installed a refresh is silently skipped.
    if (layer && treeItemRefresher())
        treeItemRefresher()(layer);
}

void setTreeItemRefresher(const std::function<void(KaVectorLayer*)>& refresher)
{
    treeItemRefresher() = refresher;
}

void replaceLabelingSettings(KaVectorLayer* layer, const KaLabelSettingsContent* content)
{
    if (!layer || !content)
        return;
    if (KaAbsVectorLayerLabeling* labeling = layer->labeling()) {
        // Starting from a copy of the present settings keeps whatever the content does not write.
        // This branch does not switch labels on; that is done just for a layer that had no
        // labeling.
        KaLabelSettings settings = labeling->settings(QString());
        content->toKaLabelSettings(&settings);
        labeling->setSettings(new KaLabelSettings(settings), QString());
        return;
    }
    KaLabelSettings settings;
    content->toKaLabelSettings(&settings);
    layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
    layer->setLabelsEnabled(true);
}

KaLabelSettingsContent* mixedLabelDefault(KaWkbTypes::GeometryType geometry)
{
    KaStyleConfig* config = KaStyleConfig::instance();
    switch (geometry) {
    case KaWkbTypes::PointGeometry:
        return config->mixedLayerMarkerLabelContent();
    case KaWkbTypes::LineGeometry:
        return config->mixedLayerLineLabelContent();
    case KaWkbTypes::PolygonGeometry:
        return config->mixedLayerPolygonLabelContent();
    default:
        return nullptr;
    }
}

void storeMixedLabelDefault(KaWkbTypes::GeometryType geometry, KaLabelSettingsContent* content)
{
    KaStyleConfig* config = KaStyleConfig::instance();
    switch (geometry) {
    case KaWkbTypes::PointGeometry:
        config->updateMixedLayerMarkerLabel(content);
        break;
    case KaWkbTypes::LineGeometry:
        config->updateMixedLayerLineLabel(content);
        break;
    case KaWkbTypes::PolygonGeometry:
        config->updateMixedLayerPolygonLabel(content);
        break;
    default:
        break;
    }
}

KaSingleSymbolContent* mixedSymbolDefault(KaWkbTypes::GeometryType geometry)
{
    return KaStyleConfig::instance()->mixedLayerFeatureSymbolContent(geometry);
}

void storeMixedSymbolDefault(KaWkbTypes::GeometryType geometry, KaSingleSymbolContent* content)
{
    KaStyleConfig* config = KaStyleConfig::instance();
    switch (geometry) {
    case KaWkbTypes::PointGeometry:
        config->updateMixedLayerMarkerSymbol(content);
        break;
    case KaWkbTypes::LineGeometry:
        config->updateMixedLayerLineSymbol(content);
        break;
    case KaWkbTypes::PolygonGeometry:
        config->updateMixedLayerPolygonSymbol(content);
        break;
    default:
        break;
    }
}

// Entries are appended, not merged, so add each geometry once per step. With A to B and then B to
// C for points, an undo would store A first and B after it, and B would stay.
void MixedDefaultsChange::addSymbol(KaWkbTypes::GeometryType geometry, const KaSingleSymbolContent& before,
                                    const KaSingleSymbolContent& after)
{
    m_symbols.append({geometry, QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(before)),
                      QSharedPointer<KaSingleSymbolContent>(new KaSingleSymbolContent(after))});
}

void MixedDefaultsChange::addLabel(KaWkbTypes::GeometryType geometry, const KaLabelSettingsContent& before,
                                   const KaLabelSettingsContent& after)
{
    m_labels.append({geometry, QSharedPointer<KaLabelSettingsContent>(before.clone()),
                     QSharedPointer<KaLabelSettingsContent>(after.clone())});
}

void MixedDefaultsChange::store(bool changed) const
{
    // The configuration takes clones: the copies stay this step's.
    for (const auto& entry : m_symbols)
        storeMixedSymbolDefault(entry.geometry, (changed ? entry.after : entry.before).data());
    if (m_labels.isEmpty())
        return;
    // The current mixed layer was given the label defaults when it became
    // current, and its new features take those: they follow the stored ones.
    // (Its symbol defaults follow the symbol step's own styles.)
    auto* current = dynamic_cast<KaLayerVectorLayer*>(KaMapViewManager::instance()->currentLayer());
    if (current && !isMixedLayer(current))
        current = nullptr;
    for (const auto& entry : m_labels) {
        KaLabelSettingsContent* content = (changed ? entry.after : entry.before).data();
        storeMixedLabelDefault(entry.geometry, content);
        if (current)
            current->setDefaultLabel(entry.geometry, content->toKaLabelSettings());
    }
}

// The layer must not be null: the provider lookup tolerates that, the steps after it do not. Each
// route returns a new object, so a caller can edit the result without touching the provider's
// style, the labeling or the stored default.
QSharedPointer<KaLabelSettingsContent> singleLabelContent(KaVectorLayer* layer)
{
    if (KaLayerDataProvider* provider = nativeProvider(layer))
        return QSharedPointer<KaLabelSettingsContent>(provider->labelStyle().clone());
    if (KaAbsVectorLayerLabeling* labeling = layer->labeling()) {
        const KaLabelSettings settings = labeling->settings(QString());
        QSharedPointer<KaLabelSettingsContent> content(new KaLabelSettingsContent());
        content->fromKaLabelSettings(&settings);
        return content;
    }
    // Looked up by geometry class, so Z and 2.5-D layers find theirs; a layer
    // of no class has none.
    const KaLabelSettingsContent* fallback =
        KaStyleConfig::instance()->defaultFeatureLabelContent(layer->geometryType());
    if (!fallback)
        return QSharedPointer<KaLabelSettingsContent>();
    KaLabelSettings settings;
    fallback->toKaLabelSettings(&settings);
    // Reading has a side effect here: the layer gains a labeling built from the default. Labels
    // are not switched on, unlike in replaceLabelingSettings.
    layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
    return QSharedPointer<KaLabelSettingsContent>(fallback->clone());
}

void LayerGuard::add(KaVectorLayer* layer)
{
    // The address is just the key; the QPointer turns null when the layer is destroyed. A null
    // layer must not be added, as anyRemoved would count it as deleted.
    m_layers.insert(layer, QPointer<KaVectorLayer>(layer));
}

bool LayerGuard::anyRemoved() const
{
    for (const QPointer<KaVectorLayer>& layer : m_layers)
        if (layer.isNull())
            return true;
    return false;
}

// Compares the pointer by address and does not dereference it, so a deleted layer can be asked
// about. A layer that was not added counts as not alive.
bool LayerGuard::isAlive(KaVectorLayer* layer, const char* operation) const
{
    const auto it = m_layers.constFind(layer);
    if (layer && it != m_layers.cend() && !it.value().isNull())
        return true;
    // Keyed by the layer alone: once one operation has logged a layer, later calls stay silent
    // about it, whatever operation they name.
    if (!m_reported.contains(layer)) {
        m_reported.insert(layer);
        KaLogWarn() << QStringLiteral("[%1]:layer removed: its style change is skipped").arg(QLatin1String(operation));
    }
    return false;
}
}
