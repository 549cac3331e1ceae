/*
 * Sets placement properties on the label styles of one layer and puts the old ones back on undo.
 * Both directions run through apply, which checks the layer and the step's state, calls write,
 * then reports the outcome before it updates the mixed-layer default and the pannel.
 */
#include "KaLabelPlacementChangedCommand.h"

#include "KaLabelPlacementPannel.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerVectorLayer.h"
#include "KaLogObject.h"
#include "KaMapViewManager.h"
#include "KaStyleChangeModel.h"
#include "KaStyleCommandSupport.h"

using namespace KaStyleCommandSupport;

KaLabelPlacementChangedCommand::KaLabelPlacementChangedCommand(const KaLabelContentIds& contents, KaVectorLayer* layer,
                                                               const QMap<quint64, QVariant>& changes,
                                                               KaLabelPlacementPannel* pannel, QUndoCommand* parent)
    : KaCommand(parent)
    , m_pannel(pannel)
    , m_layer(layer)
    , m_layerGuard(layer)
    , m_changes(changes)
    , m_contents(contents)
{
    setText(tr("label placement changed"));
    m_icon = KaCommand::commandIcon();
}

KaLabelPlacementChangedCommand::~KaLabelPlacementChangedCommand() = default;

QIcon KaLabelPlacementChangedCommand::icon() const
{
    return m_icon;
}

bool KaLabelPlacementChangedCommand::write(bool changed)
{
    // Owns the clones until the function returns; labels holds only raw pointers into them, so
    // this list must outlive the write.
    QList<QSharedPointer<KaLabelSettingsContent>> contents;
    QList<QPair<KaLabelSettingsContent*, QSet<qint64>>> labels;
    for (auto it = m_contents.cbegin(); it != m_contents.cend(); ++it) {
        QSharedPointer<KaLabelSettingsContent> content = it.key();
        if (changed) {
            content = QSharedPointer<KaLabelSettingsContent>(it.key()->clone());
            for (auto change = m_changes.cbegin(); change != m_changes.cend(); ++change)
                setLabelProperty(content.data(), change.key(), change.value());
        }
        contents.append(content);
        labels.append({content.data(), QSet<qint64>(it.value().cbegin(), it.value().cend())});
    }
    // Every label in one write of the file: a refusal leaves none of them.
    if (auto* native = dynamic_cast<KaLayerVectorLayer*>(m_layer))
        return native->ChangeLabelSettings(labels) != KaLayerVectorLayer::LabelChange::Refused;
    for (const auto& label : labels)
        replaceLabelingSettings(m_layer, label.first);
    return true;
}

void KaLabelPlacementChangedCommand::apply(bool changed)
{
    // An empty step ends here, before any outcome is reported.
    if (!m_layer || m_contents.isEmpty() || m_changes.isEmpty())
        return;
    // The raw pointer does not turn null when the layer is deleted; only the guard tells, so it is
    // tested before m_layer is used.
    if (!m_layerGuard) {
        KaLogWarn() << QStringLiteral(
            "[KaLabelPlacementChangedCommand]:layer removed: its placement change is skipped");
        return;
    }
    // Called again to put the stack back after a refused step: the file
    // holds what it asks for.
    if (changed ? !redoDue() : !undoDue())
        return;
    // One write: a refusal leaves the file as it was, nothing to take back.
    const bool stored = write(changed);
    m_layer->triggerRepaint(false);
    KaMapViewManager::instance()->refresh();
    if (changed)
        stepRedone(stored);
    else
        stepUndone(stored);
    // After a refusal the default stays in step with the unchanged file.
    if (stored)
        m_defaults.store(changed);
    if (m_pannel && m_pannel->isVisible() && m_pannel->isEnabled() && m_pannel->layer() == m_layer) {
        // A first successful redo needs no reload here, because the pannel loads its contents
        // itself after the push. In the other cases setLayer makes it reread the styles and select
        // the matching item.
        if (!stored || !changed || m_undoneOnce)
            m_pannel->setLayer(m_layer, joinedIds(m_contents));
        emit m_pannel->sigLabelStyleChanged(0, QVariant());
    }
}

void KaLabelPlacementChangedCommand::redoStep()
{
    apply(true);
}

void KaLabelPlacementChangedCommand::undoStep()
{
    apply(false);
    // Set after apply, so that later redos also reload the pannel.
    m_undoneOnce = true;
}
