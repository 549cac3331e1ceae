#include "KaSymbolAppliedToCommand.h"

#include "KaSymbolContent.h"
#include "KaLayerDataProvider.h"
#include "KaLogObject.h"
#include "KaMapViewManager.h"
#include "KaStyleCommandSupport.h"
#include "KaVectorLayer.h"

#include <QSet>

namespace
{
// The native provider of a live layer; a layer removed meanwhile only logs.
KaLayerDataProvider* providerOf(const QPointer<KaVectorLayer>& layer, bool hadLayer, const char* operation)
{
    if (!layer)
    {
        if (hadLayer)
            KaLogWarn() << QStringLiteral("[KaSymbolAppliedToCommand::%1]:layer removed: nothing applied")
                               .arg(QLatin1String(operation));
        return nullptr;
    }
    return KaStyleCommandSupport::nativeProvider(layer.data());
}

void repaint(KaVectorLayer* layer)
{
    layer->triggerRepaint(false);
    KaMapViewManager::instance()->refresh();
}
}

KaSymbolAppliedToCommand::KaSymbolAppliedToCommand(const KaSymbolContentIds& previous, const KaSymbolContent* source,
                                                     KaVectorLayer* layer)
    : KaCommand(nullptr)
    , m_layer(layer)
    , m_source(source ? source->clone() : nullptr)
    , m_previous(previous)
{
    setText(tr("Symbol Applied To"));
    m_icon.addFile(QStringLiteral(":/Resource/Command/empty.svg"), QSize(), QIcon::Normal, QIcon::On);
    m_icon.addFile(QStringLiteral(":/Resource/Command/empty.svg"), QSize(), QIcon::Selected, QIcon::On);
    // Remembered so a layer removed later is logged, not taken for none given.
    m_hadLayer = layer != nullptr;
}

KaSymbolAppliedToCommand::~KaSymbolAppliedToCommand() = default;

QIcon KaSymbolAppliedToCommand::icon() const
{
    return m_icon;
}

void KaSymbolAppliedToCommand::redo()
{
    if (!m_source)
        return;
    KaLayerDataProvider* provider = providerOf(m_layer, m_hadLayer, "redo");
    if (!provider)
        return;
    const QList<qint64> joined = KaStyleCommandSupport::joinedIds(m_previous);
    const QSet<qint64> ids(joined.cbegin(), joined.cend());
    const KaSymbolContent* content = m_source.data();
    provider->addSymbolStyle(content, ids);
    repaint(m_layer.data());
}

void KaSymbolAppliedToCommand::undo()
{
    if (m_previous.isEmpty())
        return;
    KaLayerDataProvider* provider = providerOf(m_layer, m_hadLayer, "undo");
    if (!provider)
        return;
    for (auto it = m_previous.cbegin(); it != m_previous.cend(); ++it)
    {
        const QSet<qint64> ids(it.value().cbegin(), it.value().cend());
        const KaSymbolContent* content = it.key().data();
        if (content)
            provider->addSymbolStyle(content, ids);
    }
    repaint(m_layer.data());
}
