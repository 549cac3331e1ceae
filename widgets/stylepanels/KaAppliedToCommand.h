#pragma once

#include "KaCommand.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaStyleCommandSupport.h"
#include "KaSymbolContent.h"
#include "KaVectorLayer.h"
#include "KaWidgetModuleGlobal.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>

namespace KaAppliedToSupport
{
// One log line: the command's layer was removed, nothing applied.
KAWIDGETMODULE_EXPORT void logLayerRemoved(const char* className, const char* operation);
// Redraws the layer in every map.
KAWIDGETMODULE_EXPORT void repaint(KaVectorLayer* layer);
}

// Gives a group of features of one mixed layer the symbol or label style of
// another feature in one undo step. The previous styles map each style the
// targets use now to those targets (a null style: targets without one); undo
// hands every group its own style back.
// The layer is watched: once it is gone both directions only log. Never merged.
// Owned by the undo stack; GUI thread only.
template <class Content>
class KaAppliedToCommand : public KaCommand
{
public:
    using ContentIds = QMap<QSharedPointer<Content>, QList<qint64>>;

    void redo() override
    {
        if (!m_source)
            return;
        KaLayerDataProvider* provider = liveProvider("redo");
        if (!provider)
            return;
        const QList<qint64> joined = KaStyleCommandSupport::joinedIds(m_previous);
        apply(provider, m_source.data(), QSet<qint64>(joined.cbegin(), joined.cend()));
        repaint();
    }

    void undo() override
    {
        if (m_previous.isEmpty())
            return;
        KaLayerDataProvider* provider = liveProvider("undo");
        if (!provider)
            return;
        for (auto it = m_previous.cbegin(); it != m_previous.cend(); ++it) {
            const QSet<qint64> ids(it.value().cbegin(), it.value().cend());
            if (it.key())
                apply(provider, it.key().data(), ids);
            else
                clearKey(provider, static_cast<const Content*>(nullptr), ids);
        }
        repaint();
    }

    QIcon icon() const override { return m_icon; }

protected:
    // The source is copied; the caller keeps its own. className names the command in log lines.
    KaAppliedToCommand(const ContentIds& previous, const Content* source, KaVectorLayer* layer, const QString& text,
                       const char* className)
        : KaCommand(nullptr)
        , m_layer(layer)
        , m_hadLayer(layer != nullptr) // so a layer removed later is logged, not taken for none given
        , m_className(className)
        , m_source(source ? source->clone() : nullptr)
        , m_previous(previous)
    {
        setText(text);
        m_icon = KaCommand::commandIcon();
    }

private:
    static void apply(KaLayerDataProvider* provider, const KaSymbolContent* content, const QSet<qint64>& ids)
    {
        provider->addSymbolStyle(content, ids);
    }
    static void apply(KaLayerDataProvider* provider, const KaLabelSettingsContent* content, const QSet<qint64>& ids)
    {
        provider->addLabelStyle(*content, ids);
    }

    // Targets that had no style get no key back.
    static void clearKey(KaLayerDataProvider* provider, const KaSymbolContent*, const QSet<qint64>& ids)
    {
        provider->setSymbolKey(QVariant(), ids);
    }
    static void clearKey(KaLayerDataProvider* provider, const KaLabelSettingsContent*, const QSet<qint64>& ids)
    {
        provider->setLabelKey(QVariant(), ids);
    }

    // The native provider of a live layer; a layer removed meanwhile only logs.
    KaLayerDataProvider* liveProvider(const char* operation) const
    {
        if (!m_layer) {
            if (m_hadLayer)
                KaAppliedToSupport::logLayerRemoved(m_className, operation);
            return nullptr;
        }
        return KaStyleCommandSupport::nativeProvider(m_layer.data());
    }

    void repaint() { KaAppliedToSupport::repaint(m_layer.data()); }

    QIcon m_icon;
    QPointer<KaVectorLayer> m_layer;
    bool m_hadLayer = false;
    const char* m_className;
    QSharedPointer<Content> m_source;
    ContentIds m_previous;
};
