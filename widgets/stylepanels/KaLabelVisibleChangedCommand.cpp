#include "KaLabelVisibleChangedCommand.h"

#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapViewManager.h"
#include "KaMultiGeometryDataProvider.h"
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

KaMultiGeometryDataProvider* multiProviderOf(KaLayer* layer)
{
    auto* vector = qobject_cast<KaVectorLayer*>(layer);
    return vector ? dynamic_cast<KaMultiGeometryDataProvider*>(vector->dataProvider()) : nullptr;
}

// Why the provider's file refused a property.
QString refusalOf(KaMultiGeometryDataProvider* provider)
{
    auto* own = qobject_cast<KaLayerDataProvider*>(provider);
    if (own && own->GetSpatialiteDb())
        return own->GetSpatialiteDb()->failureReason();
    return QCoreApplication::translate("KaFailureNotice", "the file refused the change");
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

void KaLabelVisibleChangedCommand::redo()
{
    if (redoDue())
        step(m_visible, false);
}

void KaLabelVisibleChangedCommand::undo()
{
    if (undoDue())
        step(!m_visible, true);
}

void KaLabelVisibleChangedCommand::step(bool visible, bool undoing)
{
    KaVectorLayer* layer = m_layer.data();
    if (!layer) {
        qDebug() << "[KaLabelVisibleChangedCommand] the layer is closed";
        return;
    }
    layer->setLabelsEnabled(visible);
    KaMultiGeometryDataProvider* provider = multiProviderOf(layer);
    const bool taken = !provider || provider->isLabelVisible() == visible;
    QString reason;
    if (!taken) {
        reason = refusalOf(provider);
        layer->setLabelsEnabled(!visible);
    }
    refreshViews();
    if (undoing)
        stepUndone(taken, layer->name(), reason);
    else
        stepRedone(taken, layer->name(), reason);
}
