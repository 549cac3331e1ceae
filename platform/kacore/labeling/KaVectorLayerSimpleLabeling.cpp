/*
 * Holds one set of label settings for a whole layer. Constructors and setSettings() keep
 * m_settings non-null, which copying and settings() rely on.
 */
#include "KaVectorLayerSimpleLabeling.h"

KaVectorLayerSimpleLabeling::KaVectorLayerSimpleLabeling(const KaLabelSettings& settings)
    : m_settings(new KaLabelSettings(settings))
{
}

KaVectorLayerSimpleLabeling::KaVectorLayerSimpleLabeling(KaLabelSettings* settings)
    : m_settings(settings ? settings : new KaLabelSettings)
{
}

KaVectorLayerSimpleLabeling::KaVectorLayerSimpleLabeling(const KaVectorLayerSimpleLabeling& other)
    : KaAbsVectorLayerLabeling(other)
    , m_settings(new KaLabelSettings(*other.m_settings))
{
}

KaAbsVectorLayerLabeling* KaVectorLayerSimpleLabeling::clone() const
{
    return new KaVectorLayerSimpleLabeling(*this);
}

KaLabelSettings KaVectorLayerSimpleLabeling::settings(const QString& providerId) const
{
    // Returned by value; the id is ignored because there is just one set.
    return *m_settings;
}

void KaVectorLayerSimpleLabeling::setSettings(KaLabelSettings* settings, const QString& providerId)
{
    // Null leaves the current settings in place. Passing the pointer already held is skipped,
    // since reset() would delete the object still in use.
    if (settings && settings != m_settings.get())
        m_settings.reset(settings);
}
