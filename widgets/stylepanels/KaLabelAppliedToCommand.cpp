#include "KaLabelAppliedToCommand.h"

#include "KaLabelSettingsContent.h"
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
            KaLogWarn() << QStringLiteral("[KaLabelAppliedToCommand::%1]:layer removed: nothing applied")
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

KaLabelAppliedToCommand::KaLabelAppliedToCommand(const KaLabelContentIds& previous, const KaLabelSettingsContent* source,
                                                     KaVectorLayer* layer)
    : KaCommand(nullptr)
    , m_layer(layer)
    , m_source(source ? source->clone() : nullptr)
    , m_previous(previous)
{
    setText(tr("Lable Applied To"));
    m_icon.addFile(QStringLiteral(":/Resource/Command/empty.svg"), QSize(), QIcon::Normal, QIcon::On);
    m_icon.addFile(QStringLiteral(":/Resource/Command/empty.svg"), QSize(), QIcon::Selected, QIcon::On);
    // Remembered so a layer removed later is logged, not taken for none given.
    m_hadLayer = layer != nullptr;
}

KaLabelAppliedToCommand::~KaLabelAppliedToCommand() = default;

QIcon KaLabelAppliedToCommand::icon() const
{
    return m_icon;
}

void KaLabelAppliedToCommand::redo()
{
    if (!m_source)
        return;
    KaLayerDataProvider* provider = providerOf(m_layer, m_hadLayer, "redo");
    if (!provider)
        return;
    const QList<qint64> joined = KaStyleCommandSupport::joinedIds(m_previous);
    const QSet<qint64> ids(joined.cbegin(), joined.cend());
    const KaLabelSettingsContent* content = m_source.data();
    provider->addLabelStyle(*content, ids);
    repaint(m_layer.data());
}

void KaLabelAppliedToCommand::undo()
{
    if (m_previous.isEmpty())
        return;
    KaLayerDataProvider* provider = providerOf(m_layer, m_hadLayer, "undo");
    if (!provider)
        return;
    for (auto it = m_previous.cbegin(); it != m_previous.cend(); ++it)
    {
        const QSet<qint64> ids(it.value().cbegin(), it.value().cend());
        const KaLabelSettingsContent* content = it.key().data();
        if (content)
            provider->addLabelStyle(*content, ids);
    }
    repaint(m_layer.data());
}
