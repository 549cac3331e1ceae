#include "KaLayerRendererChangedCommand.h"

#include "KaFeatureRenderer.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSymbologyPannel.h"
#include "KaLogObject.h"
#include "KaMapView.h"
#include "KaMapViewManager.h"
#include "KaStyleCommandSupport.h"
#include "KaVectorLayer.h"

using namespace KaStyleCommandSupport;

KaLayerRendererChangedCommand::KaLayerRendererChangedCommand(KaVectorLayer* layer, KaFeatureRenderer* newRenderer,
                                                             QWidget* pannel, QUndoCommand* parent)
    : KaCommand(parent)
    , m_layer(layer)
    , m_hasLayer(layer != nullptr)
    , m_install(newRenderer)
    , m_pannel(pannel)
{
    setText(tr("Layer renderer changed"));
    m_icon = KaCommand::commandIcon();
}

KaLayerRendererChangedCommand::~KaLayerRendererChangedCommand() = default;

QIcon KaLayerRendererChangedCommand::icon() const
{
    return m_icon;
}

bool KaLayerRendererChangedCommand::isLayerAlive(const char* operation) const
{
    if (m_layer)
        return true;
    if (m_hasLayer)
        KaLogWarn() << QStringLiteral("[KaLayerRendererChangedCommand::%1]:layer removed: renderer not changed")
                           .arg(QLatin1String(operation));
    return false;
}

void KaLayerRendererChangedCommand::redoStep()
{
    // Called again to put the stack back after a refused undo: the file
    // holds the change.
    if (!isLayerAlive("redo") || !redoDue() || !m_install)
        return;
    KaLayerDataProvider* provider = nativeProvider(m_layer);
    m_storedBefore = provider ? provider->symbolStyleText() : QString();
    install(m_install, m_restore);
    const bool stored = saveLayerRenderer(m_layer, m_layer->renderer());
    // A refusal: the layer draws what its file holds, and the pannel shows it.
    if (!stored)
        install(m_restore, m_install);
    stepRedone(stored);
    refreshPannel();
}

void KaLayerRendererChangedCommand::undoStep()
{
    // Called again to put the stack back after a refused redo.
    if (!isLayerAlive("undo") || !undoDue() || !m_restore)
        return;
    install(m_restore, m_install);
    // The text stored before is put back as it was: one written anew from
    // the renderer could differ from it in what the renderer cannot hold.
    KaLayerDataProvider* provider = nativeProvider(m_layer);
    const bool stored = provider && !m_storedBefore.isEmpty() ? provider->restoreSymbolStyleText(m_storedBefore)
                                                              : saveLayerRenderer(m_layer, m_layer->renderer());
    // A refusal: the change stays in the file and on the map.
    if (!stored)
        install(m_install, m_restore);
    stepUndone(stored);
    refreshPannel();
}

// Installs incoming (the layer takes it) and keeps a copy of the renderer it
// replaces in outgoing.
void KaLayerRendererChangedCommand::install(std::unique_ptr<KaFeatureRenderer>& incoming,
                                            std::unique_ptr<KaFeatureRenderer>& outgoing)
{
    outgoing.reset(m_layer->renderer() ? m_layer->renderer()->clone() : nullptr);
    m_layer->setRenderer(incoming.release());
    m_layer->triggerRepaint(false);
    KaMapViewManager::instance()->refresh();
    refreshLayerTreeItem(m_layer);
    // The maps draw while the style is stored (a large one takes a while);
    // started last, so what the tree asks for is drawn in the same pass.
    KaMapView::startWaitingRefreshes();
}

void KaLayerRendererChangedCommand::refreshPannel() const
{
    auto* pannel = qobject_cast<KaLayerSymbologyPannel*>(m_pannel.data());
    if (pannel && pannel->isEnabled() && pannel->isVisible() && pannel->layer() == m_layer)
        pannel->reloadLayer();
}
