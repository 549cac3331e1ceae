/*
 * Writes one property change into the styles of the selected layers, and writes the old or the
 * changed styles back when a step is undone or refused. redoStep copies each snapshot style, sets
 * the property on the copy and sends the copies through applyMixed and applySingle; undoStep sends
 * the snapshot itself through applyAll. The write helpers go on after a refusal and only raise
 * m_refused, so each step clears that flag first and reads it after its last write. Layers are
 * checked for life before each use, because they can be deleted while the command waits on the
 * stack. The pannel is touched last, and only if it still shows the same features.
 */
#include "KaSymbolPannelChangedCommand.h"

#include "KaFeatureActionController.h"
#include "KaLayerDataProvider.h"
#include "KaMapViewManager.h"
#include "KaProVectorLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleChangeModel.h"
#include "KaSymbol.h"
#include "KaSymbolPannel.h"
#include "KaSymbolPannel_p.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"

#include <QSet>

using namespace KaStyleCommandSupport;

namespace
{
QSet<qint64> idSetOf(const QList<qint64>& ids)
{
    return QSet<qint64>(ids.cbegin(), ids.cend());
}

// The ids of each layer as one set: inner maps are ordered by address, so
// only the sets say whether two selections name the same features.
template <typename Map>
bool sameLayersAndIds(const Map& a, const Map& b)
{
    // QMap returns its keys sorted, so two equal lists mean the same layers in both selections.
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.value(it.key());
        // The number of styles must match as well: ids 1 and 2 under one style differ from the
        // same ids split over two styles.
        if (other.size() != it.value().size())
            return false;
        // The first() calls sit inside decltype and are never run, so an empty map does no harm
        // here.
        QSet<typename std::decay<decltype(it.value().first().first())>::type> mine, theirs;
        for (const auto& list : it.value())
            for (const auto& id : list)
                mine.insert(id);
        for (const auto& list : other)
            for (const auto& id : list)
                theirs.insert(id);
        // The ids of all styles are pooled per layer, so it does not matter which style holds
        // which id.
        if (mine != theirs)
            return false;
    }
    return true;
}

// Pools the values of each layer and compares them by size and then by membership, so order does
// not count: 3, 7 matches 7, 3. One direction of lookup is enough when sizes are equal and no
// value repeats.
bool sameValueLists(const KaSingleSymbolSelection& a, const KaSingleSymbolSelection& b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        QVariantList mine, theirs;
        for (const QList<QVariant>& values : it.value())
            mine.append(values);
        for (const QList<QVariant>& values : b.value(it.key()))
            theirs.append(values);
        if (mine.size() != theirs.size())
            return false;
        for (const QVariant& value : mine)
            if (!theirs.contains(value))
                return false;
    }
    return true;
}

// Clones a style and hands it over in a shared pointer. The result is null for a null style, and
// for a clone of another content type, which is deleted here because nobody else owns it.
QSharedPointer<KaSingleSymbolContent> copyOf(const KaSymbolContent* content)
{
    KaSymbolContent* copy = content ? content->clone() : nullptr;
    if (auto* single = dynamic_cast<KaSingleSymbolContent*>(copy))
        return QSharedPointer<KaSingleSymbolContent>(single);
    delete copy;
    return QSharedPointer<KaSingleSymbolContent>();
}

void setControllerStyle(KaWkbTypes::GeometryType geometryType, KaSingleSymbolContent* content)
{
    if (KaFeatureActionController* controller = KaFeatureActionController::instance(nullptr, nullptr))
        controller->setSymbolStyle(geometryType, content);
}
}

// Copying the selections copies the maps but shares the style objects in them. The snapshot
// therefore holds only as long as these objects are not edited in place, which is why redoStep
// works on clones.
KaSymbolPannelChangedCommand::KaSymbolPannelChangedCommand(const KaMixedSymbolSelection& mixedSelection,
                                                           const KaSingleSymbolSelection& singleSelection,
                                                           KaWkbTypes::GeometryType geometryType, quint64 flag,
                                                           const QVariant& value, KaSymbolPannel* pannel,
                                                           QUndoCommand* parent)
    : KaCommand(parent)
    , m_geometryType(geometryType)
    , m_flag(flag)
    , m_value(value)
    , m_pannel(pannel)
    , m_mixedSelection(mixedSelection)
    , m_singleSelection(singleSelection)
{
    setText(tr("symbol changed"));
    m_icon = KaCommand::commandIcon();
    // Layers of both selections go into one guard, which the later isAlive checks ask.
    for (auto it = mixedSelection.cbegin(); it != mixedSelection.cend(); ++it)
        m_layers.add(it.key());
    for (auto it = singleSelection.cbegin(); it != singleSelection.cend(); ++it)
        m_layers.add(it.key());
}

KaSymbolPannelChangedCommand::~KaSymbolPannelChangedCommand() = default;

QIcon KaSymbolPannelChangedCommand::icon() const
{
    return m_icon;
}

// Writes each style to the ids listed under it, one provider call per style. Layers that are gone
// or have no native provider are skipped without counting as a refusal.
void KaSymbolPannelChangedCommand::applyMixed(const KaMixedSymbolSelection& selection)
{
    for (auto layer = selection.cbegin(); layer != selection.cend(); ++layer) {
        if (!m_layers.isAlive(layer.key(), "KaSymbolPannelChangedCommand"))
            continue;
        KaLayerDataProvider* provider = nativeProvider(layer.key());
        if (!provider)
            continue;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it) {
            // A refusal is told by the provider.
            if (provider->addSymbolStyle(it.key().data(), idSetOf(it.value())) < 0) {
                // The loop goes on after a refusal; redoStep or undoStep then puts all layers back
                // together.
                m_refused = true;
                continue;
            }
            // This also runs when a snapshot is written back, so the controller follows an undo
            // too. With several styles, the last accepted one is the last it receives.
            setControllerStyle(m_geometryType, dynamic_cast<KaSingleSymbolContent*>(it.key().data()));
        }
        layer.key()->triggerRepaint(false);
        refreshLayerTreeItem(layer.key());
    }
}

// Writes the contents by the kind of renderer the layer has now. False means nothing was written:
// another renderer, or no content for a single symbol. A refused write still returns true and
// shows only in m_refused.
bool KaSymbolPannelChangedCommand::applySingle(KaVectorLayer* layer, const KaSingleSymbolValues& contents)
{
    KaFeatureRenderer* renderer = layer->renderer();
    auto* pro = dynamic_cast<KaProVectorLayer*>(layer);
    if (auto* unique = dynamic_cast<KaUniqueValueRenderer*>(renderer)) {
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            if (it.value().isEmpty() || !it.key())
                continue;
            // A KaProVectorLayer takes the content by class value through its own method, and the
            // save and repaint at the end are left out for it.
            if (pro) {
                pro->updateUniqueSymbol(it.value().first(), it.key().staticCast<KaSymbolContent>());
                continue;
            }
            const int index = unique->indexByValue(it.value().first());
            // A value that matches no class goes to the default symbol, which is rewritten in
            // place, while a matched class gets a new symbol.
            if (index < 0) {
                if (unique->defaultSymbolRef())
                    it.key()->toKaSymbol(unique->defaultSymbolRef());
            } else {
                unique->updateSymbol(index, newSymbolFrom(m_geometryType, it.key().data()));
            }
        }
    } else if (auto* single = dynamic_cast<KaSingleSymbolRenderer*>(renderer)) {
        // The empty test must come first, since firstKey() may not be called on an empty map.
        if (contents.isEmpty() || !contents.firstKey())
            return false;
        const QSharedPointer<KaSingleSymbolContent> content = contents.firstKey();
        if (pro)
            pro->updateSymbol(content.staticCast<KaSymbolContent>());
        single->setSymbol(newSymbolFrom(m_geometryType, content.data()));
        if (!pro) {
            // The content itself is stored: one made back from the symbol
            // would lose what the symbol cannot hold, and undo would not give
            // the stored text back.
            KaLayerDataProvider* provider = nativeProvider(layer);
            if (provider && !provider->updateSymbolStyle(content.data()))
                m_refused = true;
            layer->triggerRepaint(false);
            refreshLayerTreeItem(layer);
            // Returning here keeps the renderer save below from running for a layer whose content
            // was just stored directly.
            return true;
        }
    } else {
        return false;
    }
    if (!pro) {
        // The renderer is saved once, after all its classes are updated, not once per class.
        if (!saveLayerRenderer(layer, layer->renderer()))
            m_refused = true;
        layer->triggerRepaint(false);
        refreshLayerTreeItem(layer);
    }
    return true;
}

// Serves both directions: the snapshot for an undo or a refused redo, the changed styles for a
// refused undo.
void KaSymbolPannelChangedCommand::applyAll(const KaMixedSymbolSelection& mixed, const KaSingleSymbolSelection& single)
{
    applyMixed(mixed);
    for (auto layer = single.cbegin(); layer != single.cend(); ++layer) {
        KaVectorLayer* target = layer.key();
        // isAlive has to be asked first, because the other two tests already use the layer. A
        // layer that has become mixed since the command was made is left alone.
        if (!m_layers.isAlive(target, "KaSymbolPannelChangedCommand") || isMixedLayer(target) || !target->renderer())
            continue;
        applySingle(target, layer.value());
    }
}

void KaSymbolPannelChangedCommand::redoStep()
{
    // Called again to put the stack back after a refused undo: the files
    // hold the change.
    if (!redoDue())
        return;
    // A refusal from an earlier run must not make this one roll back.
    m_refused = false;
    KaMixedSymbolSelection newMixed;
    for (auto layer = m_mixedSelection.cbegin(); layer != m_mixedSelection.cend(); ++layer) {
        if (!m_layers.isAlive(layer.key(), "KaSymbolPannelChangedCommand") || !nativeProvider(layer.key()))
            continue;
        KaSymbolContentIds contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it) {
            const QSharedPointer<KaSingleSymbolContent> copy = copyOf(it.key().data());
            if (!copy)
                continue;
            // The change goes into the clone; set on the snapshot style itself, it would leave
            // undo with nothing old to write back.
            setSymbolProperty(m_geometryType, copy.data(), m_flag, m_value);
            // Entries are keyed by object, not by look. If a red style with ids 1 and 2 and a blue
            // one with id 3 both turn green, two entries remain, so the style count still matches
            // the snapshot in sameLayersAndIds.
            contents.insert(copy.staticCast<KaSymbolContent>(), it.value());
        }
        newMixed.insert(layer.key(), contents);
    }
    applyMixed(newMixed);

    KaSingleSymbolSelection newSingle;
    for (auto layer = m_singleSelection.cbegin(); layer != m_singleSelection.cend(); ++layer) {
        KaVectorLayer* target = layer.key();
        if (!m_layers.isAlive(target, "KaSymbolPannelChangedCommand") || isMixedLayer(target) || !target->renderer())
            continue;
        const bool unique = dynamic_cast<KaUniqueValueRenderer*>(target->renderer()) != nullptr;
        KaSingleSymbolValues contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it) {
            // A single symbol uses the first entry only; classes skip empty value lists.
            if ((unique && it.value().isEmpty()) || (!unique && !contents.isEmpty()))
                continue;
            const QSharedPointer<KaSingleSymbolContent> copy = copyOf(it.key().data());
            if (!copy)
                continue;
            setSymbolProperty(m_geometryType, copy.data(), m_flag, m_value);
            contents.insert(copy, it.value());
        }
        // A layer that applySingle could not handle stays out of the changed set, so it is neither
        // shown nor written again after a refused undo.
        if (applySingle(target, contents))
            newSingle.insert(target, contents);
    }

    if (m_refused) {
        // The files that took the change give it back: every layer holds
        // the snapshot, and the pannel shows it.
        applyAll(m_mixedSelection, m_singleSelection);
        KaMapViewManager::instance()->refresh();
        // This path returns before the defaults and the changed styles are stored, so they keep
        // what the last accepted redo left.
        stepRedone(false);
        showSnapshot();
        return;
    }
    stepRedone(true);
    m_defaults.store(true);
    // Kept so that a refused undo can write exactly these styles again.
    m_changedMixed = newMixed;
    m_changedSingle = newSingle;
    KaMapViewManager::instance()->refresh();
    if (pannelShowsSelection())
        updatePannel(newMixed, newSingle);
}

void KaSymbolPannelChangedCommand::undoStep()
{
    // Called again to put the stack back after a refused redo.
    if (!undoDue())
        return;
    m_refused = false;
    applyAll(m_mixedSelection, m_singleSelection);
    if (m_refused) {
        // The change stays in every file; the pannel still shows it.
        applyAll(m_changedMixed, m_changedSingle);
        KaMapViewManager::instance()->refresh();
        // The mixed-layer defaults are not set back here, since the change still stands.
        stepUndone(false);
        return;
    }
    stepUndone(true);
    m_defaults.store(false);
    KaMapViewManager::instance()->refresh();
    showSnapshot();
}

void KaSymbolPannelChangedCommand::showSnapshot()
{
    if (!pannelShowsSelection())
        return;
    // The pannel gets copies: the snapshot stays this command's.
    KaMixedSymbolSelection mixed;
    for (auto layer = m_mixedSelection.cbegin(); layer != m_mixedSelection.cend(); ++layer) {
        KaSymbolContentIds contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it)
            contents.insert(QSharedPointer<KaSymbolContent>(it.key()->clone()), it.value());
        mixed.insert(layer.key(), contents);
    }
    KaSingleSymbolSelection single;
    for (auto layer = m_singleSelection.cbegin(); layer != m_singleSelection.cend(); ++layer) {
        KaSingleSymbolValues contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it)
            contents.insert(copyOf(it.key().data()), it.value());
        single.insert(layer.key(), contents);
    }
    updatePannel(mixed, single);
}

// Compares layers, ids and class values but not the styles, because the pannel holds other style
// objects than the snapshot after each update. A deleted, hidden or disabled pannel counts as not
// showing the selection.
bool KaSymbolPannelChangedCommand::pannelShowsSelection() const
{
    if (!m_pannel || !m_pannel->isVisible() || !m_pannel->isEnabled())
        return false;
    const KaSymbolPannelPrivate* d = m_pannel->d;
    return sameLayersAndIds(d->mixedSelection, m_mixedSelection)
           && sameValueLists(d->singleSelection, m_singleSelection);
}

// Uses m_pannel without a test, so pannelShowsSelection() must have returned true just before.
void KaSymbolPannelChangedCommand::updatePannel(const KaMixedSymbolSelection& mixed,
                                                const KaSingleSymbolSelection& single)
{
    KaSymbolPannelPrivate* d = m_pannel->d;
    d->mixedSelection = mixed;
    d->singleSelection = single;
    // A preset refreshes all controls, while another change refreshes only those of its own flag.
    d->updateUi(m_flag == KaSymbolChangeFlags::PresetId ? quint64(KaSymbolChangeFlags::All) : m_flag);
}
