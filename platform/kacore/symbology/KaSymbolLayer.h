#pragma once

#include "KaCoreGlobal.h"
#include "KaMapping.h"

#include <QColor>
#include <QMap>
#include <QRectF>
#include <QVariant>
#include <functional>
#include <memory>

#include "KaPaintEffect.h"
class KaRenderContext;

// One drawing layer of a symbol. Owned by its symbol; not thread-safe: render
// threads draw with clones.
class KACORE_EXPORT KaSymbolLayer
{
public:
    virtual ~KaSymbolLayer();

    virtual KaMapping::SymbolLayerType layerType() const = 0;
    virtual QString layerTypeName() const = 0;
    // The kind of symbol the layer belongs to.
    virtual KaMapping::SymbolType symbolType() const = 0;
    virtual KaSymbolLayer* clone() const = 0;

    virtual QColor color() const { return m_color; }
    virtual void setColor(const QColor& color) { m_color = color; }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    QVariant userData(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setUserData(const QString& key, const QVariant& value);

    // Borrowed; null when there is none.
    KaPaintEffect* paintEffect() const { return m_effect.get(); }
    // Takes the effect; null removes it.
    void setPaintEffect(KaPaintEffect* effect);

    virtual void startRender(KaRenderContext& context) {}
    virtual void stopRender(KaRenderContext& context) {}

protected:
    KaSymbolLayer() = default;
    explicit KaSymbolLayer(const QColor& color)
        : m_color(color)
    {
    }
    KaSymbolLayer(const KaSymbolLayer& other);
    KaSymbolLayer& operator=(const KaSymbolLayer& other);

    // Runs paint on the context's painter, or, when an enabled effect is set,
    // into an off-screen image covering deviceBounds (painter device pixels)
    // that the effect processes before it is drawn.
    void paintWithEffect(KaRenderContext& context, const QRectF& deviceBounds,
                         const std::function<void(KaRenderContext&)>& paint) const;

    QColor m_color;

private:
    bool m_enabled = true;
    QMap<QString, QVariant> m_userData;
    std::unique_ptr<KaPaintEffect> m_effect;
};
