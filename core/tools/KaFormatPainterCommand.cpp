/*
 * Copies one symbol and label style onto features of several layers as a single step that can be
 * undone. The constructor clones both contents and records what each accepted layer holds at that
 * moment; redoStep and undoStep then go through applyAll, which paints or restores layer by layer
 * and takes the step back when one refuses. Mixed layers are handled per feature through stored
 * keys, single-geometry layers as a whole through their style texts. The recording has to happen
 * before the first paint, since restore has nothing else to go by.
 */
#include "KaFormatPainterCommand.h"

#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaLayerVectorLayer.h"
#include "KaMapViewManager.h"
#include "KaMultiGeometryFeature.h"
#include "KaSingleSymbolContent.h"
#include "KaSymbolContent.h"

namespace
{
// Accepts null and answers null for it, as for a provider of another class, so callers need only
// test the result.
KaLayerDataProvider* nativeProviderOf(KaVectorLayer* layer)
{
    return layer ? qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
}

// The kind of a single-geometry layer (0 point, 1 line, 2 polygon), -1 for
// any other layer type.
KaWkbTypes::GeometryType singleKindOf(KaVectorLayer* layer)
{
    switch (layer->wkbType()) {
    case KaWkbTypes::Point:
        return KaWkbTypes::PointGeometry;
    case KaWkbTypes::LineString:
        return KaWkbTypes::LineGeometry;
    case KaWkbTypes::Polygon:
        return KaWkbTypes::PolygonGeometry;
    default:
        return KaWkbTypes::UnknownGeometry;
    }
}

// Files fid under its stored key. A value of 7 or "7" goes to byKey[7]; a null value or text that
// is no number leaves ok false and goes to withoutKey, so a stored 0 stays distinct from no key.
void addKey(QMap<qint64, QSet<qint64>>& byKey, QSet<qint64>& withoutKey, const QVariant& value, qint64 fid)
{
    bool ok = false;
    const qint64 key = value.isNull() ? 0 : value.toLongLong(&ok);
    if (ok)
        byKey[key].insert(fid);
    else
        withoutKey.insert(fid);
}
}

KaFormatPainterCommand::KaFormatPainterCommand(const QMap<KaVectorLayer*, QList<qint64>>& targets,
                                               KaSymbolContent* symbol, KaLabelSettingsContent* label, int geometryKind,
                                               QUndoCommand* parent)
    : KaCommand(parent)
    , m_geometryKind(geometryKind)
{
    setText(tr("format painter"));
    m_icon = KaCommand::commandIcon(QStringLiteral(":/Resource/Command/empty.svg"), QIcon::Off);
    if (symbol)
        m_symbol.reset(symbol->clone());
    if (label)
        m_label.reset(label->clone());
    // Without both contents no target is recorded, and the steps return before touching a layer.
    if (!m_symbol || !m_label)
        return;
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        auto* layer = dynamic_cast<KaLayerVectorLayer*>(it.key());
        KaLayerDataProvider* provider = nativeProviderOf(layer);
        // A failed cast above gives a null layer and therefore a null provider, so this test
        // covers both, and isReadOnly() is reached only with a valid layer.
        if (!provider || it.value().isEmpty() || layer->isReadOnly())
            continue;
        Target target;
        target.layer = layer;
        target.mixed = provider->isMixedLayer();
        if (target.mixed) {
            // Stored per feature, a mixed layer can only hold single symbols.
            if (!dynamic_cast<KaSingleSymbolContent*>(m_symbol.data()))
                continue;
            // May leave target.ids empty when no listed feature has the right kind; the target is
            // still kept, and paint then succeeds without writing.
            recordMixed(target, it.value());
        } else if (!recordSingle(target)) {
            continue;
        }
        m_targets.append(target);
    }
}

KaFormatPainterCommand::~KaFormatPainterCommand() = default;

void KaFormatPainterCommand::recordMixed(Target& target, const QList<qint64>& ids)
{
    KaLayerVectorLayer* layer = target.layer.data();
    const QSet<qint64> wanted(ids.cbegin(), ids.cend());
    KaFeatureRequest request;
    request.setFilterFIDs(wanted);
    KaMultiGeometryFeature feature(KA_NULL_FID);
    KaFeatureIterator it = layer->features(request);
    while (it.next(feature)) {
        const KaGeometry* geometry = feature.geometry();
        // Filters feature by feature: with m_geometryKind 1 and ids 4 (a point) and 5 (a line),
        // only 5 enters target.ids and has its keys recorded.
        if (!geometry || geometry->geometryType() != m_geometryKind)
            continue;
        const qint64 fid = feature.FID();
        target.ids.append(fid);
        addKey(target.symbols.byKey, target.symbols.withoutKey, feature.attribute(QStringLiteral("ka_symbol")), fid);
        addKey(target.labels.byKey, target.labels.withoutKey, feature.attribute(QStringLiteral("ka_label")), fid);
    }
    it.close();
}

// Answers false, with nothing recorded, when the layer's kind differs from m_geometryKind.
// Otherwise target.ids stays empty, because the two texts describe the style of the whole layer.
bool KaFormatPainterCommand::recordSingle(Target& target)
{
    KaLayerVectorLayer* layer = target.layer.data();
    const KaWkbTypes::GeometryType kind = singleKindOf(layer);
    if (kind == KaWkbTypes::UnknownGeometry || kind != m_geometryKind)
        return false;
    KaLayerDataProvider* provider = nativeProviderOf(layer);
    target.symbolText = provider->symbolStyleText();
    target.labelText = provider->labelStyleJson();
    return true;
}

QMap<KaVectorLayer*, QList<qint64>> KaFormatPainterCommand::targets() const
{
    QMap<KaVectorLayer*, QList<qint64>> map;
    for (const Target& target : m_targets) {
        if (target.layer)
            map.insert(target.layer.data(), target.ids);
    }
    return map;
}

QIcon KaFormatPainterCommand::icon() const
{
    return m_icon;
}

void KaFormatPainterCommand::redoStep()
{
    if (!redoDue() || !m_symbol || !m_label || m_targets.isEmpty())
        return;
    // A refused target still has its layer: paint and restore answer true when the layer or its
    // provider is gone, so refused->layer can be dereferenced below.
    const Target* refused = applyAll(true);
    stepRedone(!refused, refused ? refused->layer->name() : QString(), refusalOf(refused));
    KaMapViewManager::instance()->refresh();
}

void KaFormatPainterCommand::undoStep()
{
    if (!undoDue() || !m_symbol || !m_label || m_targets.isEmpty())
        return;
    const Target* refused = applyAll(false);
    stepUndone(!refused, refused ? refused->layer->name() : QString(), refusalOf(refused));
    KaMapViewManager::instance()->refresh();
}

QString KaFormatPainterCommand::refusalOf(const Target* target)
{
    KaLayerDataProvider* provider = target ? nativeProviderOf(target->layer.data()) : nullptr;
    return provider && provider->GetSpatialiteDb() ? provider->GetSpatialiteDb()->failureReason() : QString();
}

const KaFormatPainterCommand::Target* KaFormatPainterCommand::applyAll(bool painting)
{
    // Every layer takes the step or none: those done give it back when a
    // file refuses.
    for (int i = 0; i < m_targets.size(); ++i) {
        const Target& target = m_targets.at(i);
        if (painting ? paint(target) : restore(target))
            continue;
        // Starts at the refusing target itself. If target 1 of 0, 1 and 2 refuses, the opposite
        // step runs on 1 and then 0, while 2 was never reached.
        for (int done = i; done >= 0; --done) {
            if (painting)
                restore(m_targets.at(done));
            else
                paint(m_targets.at(done));
        }
        // Points into m_targets, which is filled only in the constructor, so the pointer stays
        // valid for the caller.
        return &target;
    }
    return nullptr;
}

bool KaFormatPainterCommand::paint(const Target& target)
{
    KaLayerVectorLayer* layer = target.layer.data();
    KaLayerDataProvider* provider = nativeProviderOf(layer);
    if (!provider || (target.mixed && target.ids.isEmpty()))
        return true;
    const QSet<qint64> ids(target.ids.cbegin(), target.ids.cend());
    // Symbol and label in one write of the file.
    const bool stored = provider->GetSpatialiteDb()->inOneTransaction([&]() {
        // An answer of -1 counts as a refusal; the label is then not attempted and the whole write
        // reports false.
        const bool symbol = target.mixed ? provider->addSymbolStyle(m_symbol.data(), ids) != -1
                                         : provider->updateSymbolStyle(m_symbol.data());
        return symbol
               && layer->ChangeLabelSettings(m_label.data(), target.mixed ? ids : QSet<qint64>())
                      != KaLayerVectorLayer::LabelChange::Refused;
    });
    // The renderer follows the stored style, single or unique values.
    if (!target.mixed)
        layer->initSymbolRenderer();
    layer->triggerRepaint(false);
    return stored;
}

bool KaFormatPainterCommand::restore(const Target& target)
{
    KaLayerVectorLayer* layer = target.layer.data();
    KaLayerDataProvider* provider = nativeProviderOf(layer);
    if (!provider)
        return true;
    // Makes one call per distinct key. If features 3 and 5 had symbol key 7 and feature 6 had
    // none, 7 is set on {3, 5} and an invalid QVariant, meaning no key, on {6}. The first refusal
    // ends the write.
    const bool stored = provider->GetSpatialiteDb()->inOneTransaction([&]() {
        if (!target.mixed)
            return provider->restoreSymbolStyleText(target.symbolText)
                   && provider->restoreLabelStyleText(target.labelText);
        for (auto it = target.symbols.byKey.cbegin(); it != target.symbols.byKey.cend(); ++it) {
            if (!provider->setSymbolKey(QVariant(it.key()), it.value()))
                return false;
        }
        for (auto it = target.labels.byKey.cbegin(); it != target.labels.byKey.cend(); ++it) {
            if (!provider->setLabelKey(QVariant(it.key()), it.value()))
                return false;
        }
        return provider->setSymbolKey(QVariant(), target.symbols.withoutKey)
               && provider->setLabelKey(QVariant(), target.labels.withoutKey);
    });
    // Runs whether or not the write was stored.
    if (target.mixed) {
        layer->refreshLabelSettings();
    } else {
        layer->initSymbolRenderer();
        layer->initLabelSettings();
    }
    layer->triggerRepaint(false);
    return stored;
}
