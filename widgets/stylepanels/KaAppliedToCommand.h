#pragma once

#include "KaCommand.h"
#include "KaLabelSettingsContent.h"
#include "KaLayerDataProvider.h"
#include "KaLayerSpatialiteDB.h"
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
// After a write rolled back: whoever shows the features' styles reads them
// from the file again.
KAWIDGETMODULE_EXPORT void showStored(KaLayerDataProvider* provider, const QList<qint64>& ids);
}

// Gives a group of features of one mixed layer the symbol or label style of
// another feature in one undo step. The previous styles map each style the
// targets use now to those targets (a null style: targets without one); undo
// hands every group its own style back.
// The layer is watched: once it is gone both directions only log. Never merged.
// A step the file refuses is shown; a refused first redo leaves no step, a refused
// undo or redo leaves the step where it stood.
// Owned by the undo stack; GUI thread only.
template <class Content>
class KaAppliedToCommand : public KaCommand
{
public:
    using ContentIds = QMap<QSharedPointer<Content>, QList<qint64>>;

    void redoStep() override
    {
        if (!m_source || !redoDue())
            return;
        KaLayerDataProvider* provider = liveProvider("redo");
        if (!provider)
            return;
        const QList<qint64> joined = KaStyleCommandSupport::joinedIds(m_previous);
        const bool stored = apply(provider, m_source.data(), QSet<qint64>(joined.cbegin(), joined.cend())) != -1;
        repaint();
        stepRedone(stored, m_layer->name(), KaLayerDataProvider::refusalReason(m_layer.data()));
    }

    void undoStep() override
    {
        if (m_previous.isEmpty() || !undoDue())
            return;
        KaLayerDataProvider* provider = liveProvider("undo");
        if (!provider)
            return;
        // Every group gets its style back in one write of the file, or none does.
        const bool stored = provider->GetSpatialiteDb()->inOneTransaction([&]() {
            for (auto it = m_previous.cbegin(); it != m_previous.cend(); ++it) {
                const QSet<qint64> ids(it.value().cbegin(), it.value().cend());
                if (it.key() ? apply(provider, it.key().data(), ids) == -1
                             : !clearKey(provider, static_cast<const Content*>(nullptr), ids))
                    return false;
            }
            return true;
        });
        if (!stored)
            KaAppliedToSupport::showStored(provider, KaStyleCommandSupport::joinedIds(m_previous));
        repaint();
        stepUndone(stored, m_layer->name(), KaLayerDataProvider::refusalReason(m_layer.data()));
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
    // The new style's id, -1 when the file refused it.
    static qint64 apply(KaLayerDataProvider* provider, const KaSymbolContent* content, const QSet<qint64>& ids)
    {
        return provider->addSymbolStyle(content, ids);
    }
    static qint64 apply(KaLayerDataProvider* provider, const KaLabelSettingsContent* content, const QSet<qint64>& ids)
    {
        return provider->addLabelStyle(*content, ids);
    }

    // Targets that had no style get no key back.
    static bool clearKey(KaLayerDataProvider* provider, const KaSymbolContent*, const QSet<qint64>& ids)
    {
        return provider->setSymbolKey(QVariant(), ids);
    }
    static bool clearKey(KaLayerDataProvider* provider, const KaLabelSettingsContent*, const QSet<qint64>& ids)
    {
        return provider->setLabelKey(QVariant(), ids);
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
