/*
 * Holds what drawing layers share: colour, enabled flag, user data and an optional paint effect
 * that the layer owns. Copies clone the effect, so no two layers share one. paintWithEffect runs a
 * layer's paint function directly, or through an off-screen image when an enabled effect has to
 * process the result.
 */
#include "KaSymbolLayer.h"

#include "KaPaintEffect.h"
#include "KaRenderContext.h"

#include <QImage>
#include <QPainter>

KaSymbolLayer::~KaSymbolLayer() = default;

KaSymbolLayer::KaSymbolLayer(const KaSymbolLayer& other)
    : m_color(other.m_color)
    , m_enabled(other.m_enabled)
    , m_userData(other.m_userData)
    , m_effect(other.m_effect ? other.m_effect->clone() : nullptr)
{
}

KaSymbolLayer& KaSymbolLayer::operator=(const KaSymbolLayer& other)
{
    if (this == &other)
        return *this;
    m_color = other.m_color;
    m_enabled = other.m_enabled;
    m_userData = other.m_userData;
    m_effect.reset(other.m_effect ? other.m_effect->clone() : nullptr);
    return *this;
}

QVariant KaSymbolLayer::userData(const QString& key, const QVariant& defaultValue) const
{
    return m_userData.value(key, defaultValue);
}

void KaSymbolLayer::setUserData(const QString& key, const QVariant& value)
{
    m_userData.insert(key, value);
}

// Deletes the previous effect, so pointers obtained earlier from paintEffect() become invalid.
void KaSymbolLayer::setPaintEffect(KaPaintEffect* effect)
{
    m_effect.reset(effect);
}

void KaSymbolLayer::paintWithEffect(KaRenderContext& context, const QRectF& deviceBounds,
                                    const std::function<void(KaRenderContext&)>& paint) const
{
    QPainter* painter = context.painter();
    if (!painter)
        return;
    if (!m_effect || !m_effect->enabled()) {
        paint(context);
        return;
    }
    // Rounded outwards, plus one pixel per side for soft edges. Bounds from (10.3, 20.6) sized 5
    // by 5 become (9, 19) sized 8 by 8.
    const QRect area = deviceBounds.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty())
        return;
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter imagePainter(&image);
        imagePainter.setRenderHints(painter->renderHints());
        QTransform transform = painter->worldTransform();
        // Multiplied after the world transform, so the shift is in device pixels whatever the
        // scale or rotation.
        transform *= QTransform::fromTranslate(-area.left(), -area.top());
        imagePainter.setWorldTransform(transform);
        KaRenderContext imageContext(context);
        imageContext.setPainter(&imagePainter);
        paint(imageContext);
    }
    // The inner scope has ended the image painter by now, so the image can be replaced.
    image = image.convertToFormat(QImage::Format_ARGB32);
    m_effect->apply(image);
    painter->save();
    // The area is already in device pixels; the world transform would apply twice.
    painter->resetTransform();
    painter->drawImage(area.topLeft(), image);
    painter->restore();
}
