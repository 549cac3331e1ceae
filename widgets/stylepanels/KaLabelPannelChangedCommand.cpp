/*
 * Applies one property change from the labeling pannel to label styles of several layers, all or
 * nothing, and can undo it. Redo clones the snapshot, sets the property on the clones and writes
 * them; undo writes the snapshot itself. Both go through writeContents, which collects refusing
 * layers in m_refusedLayers, and tookIt uses that set to roll back the others. The pannel is
 * touched only while it still shows the same features.
 */
#include "KaLabelPannelChangedCommand.h"

#include "KaLabelSettingsContent.h"
#include "KaLabelingPannel.h"
#include "KaLabelingPannel_p.h"
#include "KaLayerVectorLayer.h"
#include "KaMapViewManager.h"
#include "KaStyleChangeModel.h"

#include <QSet>

using namespace KaStyleCommandSupport;

namespace
{
// Flattens the id lists of all styles, so the grouping no longer counts: {a: [1, 2], b: [3]} and
// {c: [3], d: [2, 1]} both give {1, 2, 3}.
QSet<qint64> idSetOf(const KaLabelContentIds& contents)
{
    QSet<qint64> ids;
    for (const QList<qint64>& list : contents)
        for (qint64 id : list)
            ids.insert(id);
    return ids;
}
}

KaLabelPannelChangedCommand::KaLabelPannelChangedCommand(const KaLabelSelection& contents, quint64 flag,
                                                         const QVariant& value, KaLabelingPannel* pannel,
                                                         QUndoCommand* parent)
    : KaCommand(parent)
    , m_flag(flag)
    , m_value(value)
    , m_pannel(pannel)
    , m_contents(contents)
    , m_layers(contents)
{
    setText(tr("label changed"));
    m_icon = KaCommand::commandIcon();
}

KaLabelPannelChangedCommand::~KaLabelPannelChangedCommand() = default;

QIcon KaLabelPannelChangedCommand::icon() const
{
    return m_icon;
}

// Goes on after a refusal, so m_refusedLayers names every layer that refused, not just the first.
// A deleted layer is skipped and does not count as a refusal. The set is only added to here;
// callers clear it before a new attempt.
bool KaLabelPannelChangedCommand::writeContents(const KaLabelSelection& contents)
{
    bool stored = true;
    for (auto layer = contents.cbegin(); layer != contents.cend(); ++layer) {
        KaVectorLayer* target = layer.key();
        if (!m_layers.isAlive(target, "KaLabelPannelChangedCommand"))
            continue;
        if (auto* native = dynamic_cast<KaLayerVectorLayer*>(target)) {
            // Every label of one layer file in one write: a refusal leaves none of them.
            QList<QPair<KaLabelSettingsContent*, QSet<qint64>>> labels;
            for (auto it = layer->cbegin(); it != layer->cend(); ++it)
                labels.append({it.key().data(), QSet<qint64>(it.value().cbegin(), it.value().cend())});
            if (native->ChangeLabelSettings(labels) == KaLayerVectorLayer::LabelChange::Refused) {
                stored = false;
                m_refusedLayers.insert(target);
            }
        } else {
            // These layers have no refusal to report, and the feature ids play no part in the
            // write.
            for (auto it = layer->cbegin(); it != layer->cend(); ++it)
                replaceLabelingSettings(target, it.key().data());
        }
        target->triggerRepaint(false);
    }
    return stored;
}

// Used for the roll-back: a file that refused still holds its former state and needs no second
// write.
KaLabelSelection KaLabelPannelChangedCommand::tookIt(const KaLabelSelection& contents) const
{
    KaLabelSelection took = contents;
    for (KaVectorLayer* layer : m_refusedLayers)
        took.remove(layer);
    return took;
}

bool KaLabelPannelChangedCommand::pannelShowsSelection() const
{
    if (!m_pannel || !m_pannel->isVisible() || !m_pannel->isEnabled())
        return false;
    const KaLabelSelection& shown = m_pannel->d->selectedContents;
    // The layers must be the same before their features are compared.
    if (shown.keys() != m_contents.keys())
        return false;
    // Inner maps are ordered by address: compare each layer's id set.
    for (auto it = m_contents.cbegin(); it != m_contents.cend(); ++it) {
        const KaLabelContentIds other = shown.value(it.key());
        // A style for a whole layer has an empty id list, so there both id sets are empty and only
        // the number of styles is compared.
        if (other.size() != it.value().size() || idSetOf(other) != idSetOf(it.value()))
            return false;
    }
    return true;
}

void KaLabelPannelChangedCommand::redoStep()
{
    // Called again to put the stack back after a refused undo: the files
    // hold the change.
    if (!redoDue())
        return;
    KaLabelSelection changed;
    for (auto layer = m_contents.cbegin(); layer != m_contents.cend(); ++layer) {
        if (!m_layers.isAlive(layer.key(), "KaLabelPannelChangedCommand"))
            continue;
        KaLabelContentIds contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it) {
            // The change goes into a clone, as the snapshot must keep the old values for the undo.
            QSharedPointer<KaLabelSettingsContent> copy(it.key()->clone());
            setLabelProperty(copy.data(), m_flag, m_value);
            contents.insert(copy, it.value());
        }
        changed.insert(layer.key(), contents);
    }
    // Cleared before the write, or a refusal from an earlier step would keep a layer out of this
    // roll-back.
    m_refusedLayers.clear();
    if (!writeContents(changed)) {
        // The files that took the change give it back: every layer holds
        // the snapshot, and the pannel shows it.
        writeContents(tookIt(m_contents));
        KaMapViewManager::instance()->refresh();
        stepRedone(false);
        showSnapshot();
        return;
    }
    stepRedone(true);
    m_defaults.store(true);
    // Kept only after a full success, so a refused undo has the exact contents to write back.
    m_changed = changed;
    KaMapViewManager::instance()->refresh();
    if (!pannelShowsSelection())
        return;
    KaLabelingPannelPrivate* d = m_pannel->d;
    d->selectedContents = changed;
    // On the first redo the change comes from the pannel, so its controls are left alone; after an
    // undo they show the old value and must be refreshed. A preset touches many properties, so it
    // refreshes them all.
    if (m_undoneOnce)
        d->updateUi(m_flag == KaLabelChangeFlags::PresetId ? quint64(KaLabelChangeFlags::All) : m_flag);
    emit m_pannel->sigLabelStyleChanged(m_flag, m_value);
}

void KaLabelPannelChangedCommand::undoStep()
{
    // Called again to put the stack back after a refused redo.
    if (!undoDue())
        return;
    m_refusedLayers.clear();
    // Mirror of the redo: layers that accepted the snapshot get m_changed again, so no layer is
    // left undone alone.
    if (!writeContents(m_contents)) {
        // The change stays in every file; the pannel still shows it.
        writeContents(tookIt(m_changed));
        KaMapViewManager::instance()->refresh();
        stepUndone(false);
        return;
    }
    stepUndone(true);
    m_defaults.store(false);
    KaMapViewManager::instance()->refresh();
    if (!m_pannel || !m_pannel->isVisible() || !m_pannel->isEnabled()) {
        m_undoneOnce = true;
        return;
    }
    if (showSnapshot())
        m_undoneOnce = true;
}

bool KaLabelPannelChangedCommand::showSnapshot()
{
    if (!pannelShowsSelection())
        return false;
    // The pannel gets clones, never the snapshot's own objects, so edits made through it cannot
    // alter what a later undo writes.
    KaLabelSelection copies;
    for (auto layer = m_contents.cbegin(); layer != m_contents.cend(); ++layer) {
        KaLabelContentIds contents;
        for (auto it = layer->cbegin(); it != layer->cend(); ++it)
            contents.insert(QSharedPointer<KaLabelSettingsContent>(it.key()->clone()), it.value());
        copies.insert(layer.key(), contents);
    }
    KaLabelingPannelPrivate* d = m_pannel->d;
    d->selectedContents = copies;
    d->updateUi(m_flag == KaLabelChangeFlags::PresetId ? quint64(KaLabelChangeFlags::All) : m_flag);
    // Sent with flag 0 rather than the changed property, unlike the signal of a redo.
    emit m_pannel->sigLabelStyleChanged(0, m_value);
    return true;
}
