/*
 * Keeps the state shared by layers of each type and tells listeners about changes by signals.
 * Getters copy under a shared lock and setters write under an exclusive one; the id and type are
 * fixed at construction and need no lock. The reference system is a private clone, released when
 * it is replaced or when the layer goes.
 */
#include "KaLayer.h"

#include "KaSpatialReference.h"

#include <QFileInfo>
#include <QUuid>

KaLayer::KaLayer(LayerType type, const QString& name)
    : m_id(name + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_type(type)
    , m_name(name)
{
}

KaLayer::~KaLayer()
{
    // Subclass members are gone by now, so this serves only subclasses that did not announce the
    // deletion in their own destructor.
    announceDeletion();
    if (m_srs)
        m_srs->release();
}

void KaLayer::announceDeletion()
{
    if (m_deletionAnnounced)
        return;
    // Set before the emit, so a slot that leads back here cannot announce twice.
    m_deletionAnnounced = true;
    emit willBeDeleted();
}

QString KaLayer::name() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_name;
}

void KaLayer::setName(const QString& name)
{
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        if (m_name == name)
            return;
        m_name = name;
    }
    // Outside the lock, because a slot may call name(), which takes it again.
    emit nameChanged();
}

KaRectangle KaLayer::extent() const
{
    return KaRectangle();
}

KaSpatialReference* KaLayer::spatialReference() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_srs;
}

void KaLayer::setSpatialReference(const KaSpatialReference* srs)
{
    // Cloned before the old system is released, so the layer's own system may be passed in.
    KaSpatialReference* copy = srs ? srs->clone() : nullptr;
    KaSpatialReference* old = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        old = m_srs;
        m_srs = copy;
    }
    // Readers on other threads may still hold the old pointer for a moment;
    // systems are replaced only while nothing renders (layer set-up).
    if (old)
        old->release();
}

QVariant KaLayer::customProperty(const QString& key, const QVariant& defaultValue) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_customProperties.value(key, defaultValue);
}

void KaLayer::setCustomProperty(const QString& key, const QVariant& value)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_customProperties.insert(key, value);
}

void KaLayer::removeCustomProperty(const QString& key)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_customProperties.remove(key);
}

bool KaLayer::isVisibilityOfScaleRange() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_scaleRangeOn;
}

void KaLayer::setVisibilityOfScaleRange(bool on)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_scaleRangeOn = on;
}

double KaLayer::minScale() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_minScale;
}

double KaLayer::maxScale() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_maxScale;
}

void KaLayer::setMinScale(double scale)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_minScale = scale;
}

void KaLayer::setMaxScale(double scale)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_maxScale = scale;
}

bool KaLayer::isInScaleRange(double scale) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (!m_scaleRangeOn)
        return true;
    // With bounds 1000 and 5000, 500 is out and 5000 is in; with a maximum of 0, 9000 is in too.
    if (m_minScale > 0 && scale < m_minScale)
        return false;
    if (m_maxScale > 0 && scale > m_maxScale)
        return false;
    return true;
}

void KaLayer::triggerRepaint(bool deferredUpdate)
{
    emit repaintRequested(deferredUpdate);
}

QString KaLayer::layerNameFromPath(const QString& path)
{
    // Only the last suffix goes: "roads.v2.shp" gives "roads.v2".
    return QFileInfo(path).completeBaseName();
}
