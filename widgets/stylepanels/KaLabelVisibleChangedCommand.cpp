/*
 * Redo and undo share one step, which sets the layer's label flag, asks a mixed layer's provider
 * whether it took the value, and puts the flag back if it did not. redoDue and undoDue decide
 * whether the step runs, and stepRedone or stepUndone gets the outcome with the reason for a
 * refusal.
 */
#include "KaLabelVisibleChangedCommand.h"

#include "KaMapViewManager.h"
#include "KaLayerPropertyRefusal.h"
#include "KaVectorLayer.h"

#include <QCoreApplication>
#include <QDebug>

namespace
{
void refreshViews()
{
    if (KaMapViewManager* manager = KaMapViewManager::instance())
        manager->refresh();
}
}

KaLabelVisibleChangedCommand::KaLabelVisibleChangedCommand(KaVectorLayer* layer, bool visible, QUndoCommand* parent)
    : KaCommand(parent)
    , m_icon(KaCommand::commandIcon())
    , m_visible(visible)
    , m_layer(layer)
{
    setText(KaCommand::tr("Layer Label Visible changed"));
}

QIcon KaLabelVisibleChangedCommand::icon() const
{
    return m_icon;
}

void KaLabelVisibleChangedCommand::redoStep()
{
    if (redoDue())
        step(m_visible, false);
}

void KaLabelVisibleChangedCommand::undoStep()
{
    if (undoDue())
        step(!m_visible, true);
}

void KaLabelVisibleChangedCommand::step(bool visible, bool undoing)
{
    KaVectorLayer* layer = m_layer.data();
    // A layer closed since the push ends the step early, with no outcome reported.
    if (!layer) {
        qDebug() << "[KaLabelVisibleChangedCommand] the layer is closed";
        return;
    }
    layer->setLabelsEnabled(visible);
    KaMultiGeometryDataProvider* provider = kaMultiProviderOf(layer);
    // Without such a provider nothing can refuse, so the change counts as taken.
    const bool taken = !provider || provider->isLabelVisible() == visible;
    QString reason;
    if (!taken) {
        reason = kaRefusalOf(provider);
        layer->setLabelsEnabled(!visible);
    }
    refreshViews();
    if (undoing)
        stepUndone(taken, layer->name(), reason);
    else
        stepRedone(taken, layer->name(), reason);
}
