#include "KaFormatPainterCommand.h"

#include "KaFeatureRequest.h"
#include "KaGeometry.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMapViewManager.h"
#include "KaMultiGeometryFeature.h"
#include "KaSingleSymbolContent.h"
#include "KaSymbolContent.h"

namespace
{
KaLayerDataProvider* nativeProviderOf(KaVectorLayer* layer)
{
    return layer ? qobject_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
}

// The kind of a single-geometry layer (0 point, 1 line, 2 polygon), -1 for
// any other layer type.
int singleKindOf(KaVectorLayer* layer)
{
    switch (layer->wkbType()) {
    case KaWkbTypes::Point: return 0;
    case KaWkbTypes::LineString: return 1;
    case KaWkbTypes::Polygon: return 2;
    default: return -1;
    }
}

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

KaFormatPainterCommand::KaFormatPainterCommand(const QMap<KaVectorLayer*, QList<qint64>>& targets, KaSymbolContent* symbol,
                                               KaLabelSettingsContent* label, int geometryKind, QUndoCommand* parent)
    : KaCommand(parent)
    , m_geometryKind(geometryKind)
{
    setText(tr("format painter"));
    m_icon = KaCommand::commandIcon(QStringLiteral(":/Resource/Command/empty.svg"), QIcon::Off);
    if (symbol)
        m_symbol.reset(symbol->clone());
    if (label)
        m_label.reset(label->clone());
    if (!m_symbol || !m_label)
        return;
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        auto* layer = dynamic_cast<KaLayerVectorLayer*>(it.key());
        KaLayerDataProvider* provider = nativeProviderOf(layer);
        if (!provider || it.value().isEmpty() || layer->isReadOnly())
            continue;
        Target target;
        target.layer = layer;
        target.mixed = provider->isMixedLayer();
        if (target.mixed) {
            // Stored per feature, a mixed layer can only hold single symbols.
            if (!dynamic_cast<KaSingleSymbolContent*>(m_symbol.data()))
                continue;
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
        if (!geometry || int(geometry->geometryType()) != m_geometryKind)
            continue;
        const qint64 fid = feature.FID();
        target.ids.append(fid);
        addKey(target.symbols.byKey, target.symbols.withoutKey, feature.attribute(QStringLiteral("ka_symbol")), fid);
        addKey(target.labels.byKey, target.labels.withoutKey, feature.attribute(QStringLiteral("ka_label")), fid);
    }
    it.close();
}

bool KaFormatPainterCommand::recordSingle(Target& target)
{
    KaLayerVectorLayer* layer = target.layer.data();
    const int kind = singleKindOf(layer);
    if (kind == -1 || kind != m_geometryKind)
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

void KaFormatPainterCommand::redo()
{
    if (!m_symbol || !m_label || m_targets.isEmpty())
        return;
    for (const Target& target : qAsConst(m_targets)) {
        KaLayerVectorLayer* layer = target.layer.data();
        KaLayerDataProvider* provider = nativeProviderOf(layer);
        if (!provider)
            continue;
        if (target.mixed) {
            if (target.ids.isEmpty())
                continue;
            const QSet<qint64> ids(target.ids.cbegin(), target.ids.cend());
            provider->addSymbolStyle(m_symbol.data(), ids);
            layer->ChangeLabelSettings(m_label.data(), ids);
        } else {
            provider->updateSymbolStyle(m_symbol.data());
            // The renderer follows the stored style, single or unique values.
            layer->initSymbolRenderer();
            layer->ChangeLabelSettings(m_label.data(), QSet<qint64>());
        }
        layer->triggerRepaint(false);
    }
    KaMapViewManager::instance()->refresh();
}

void KaFormatPainterCommand::undo()
{
    if (!m_symbol || !m_label || m_targets.isEmpty())
        return;
    for (const Target& target : qAsConst(m_targets))
        restore(target);
    KaMapViewManager::instance()->refresh();
}

void KaFormatPainterCommand::restore(const Target& target)
{
    KaLayerVectorLayer* layer = target.layer.data();
    KaLayerDataProvider* provider = nativeProviderOf(layer);
    if (!provider)
        return;
    if (target.mixed) {
        for (auto it = target.symbols.byKey.cbegin(); it != target.symbols.byKey.cend(); ++it)
            provider->setSymbolKey(QVariant(it.key()), it.value());
        provider->setSymbolKey(QVariant(), target.symbols.withoutKey);
        for (auto it = target.labels.byKey.cbegin(); it != target.labels.byKey.cend(); ++it)
            provider->setLabelKey(QVariant(it.key()), it.value());
        provider->setLabelKey(QVariant(), target.labels.withoutKey);
        layer->refreshLabelSettings();
    } else {
        provider->restoreSymbolStyleText(target.symbolText);
        layer->initSymbolRenderer();
        provider->restoreLabelStyleText(target.labelText);
        layer->initLabelSettings();
    }
    layer->triggerRepaint(false);
}
