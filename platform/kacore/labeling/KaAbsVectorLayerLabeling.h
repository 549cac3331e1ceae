#pragma once

#include "KaLabelSettings.h"

class KaAbsLabelProvider;
class KaVectorLayer;

// The labeling of a vector layer. Owned by its layer; not thread-safe:
// render jobs work on providers built from copies of the settings.
class KACORE_EXPORT KaAbsVectorLayerLabeling
{
public:
    virtual ~KaAbsVectorLayerLabeling();

    // "simple" or "rule-based".
    virtual QString type() const = 0;
    virtual KaAbsVectorLayerLabeling* clone() const = 0;

    // A copy of the settings that the provider id names.
    virtual KaLabelSettings settings(const QString& providerId = QString()) const = 0;
    // Takes the settings; a null pointer is ignored.
    virtual void setSettings(KaLabelSettings* settings, const QString& providerId = QString()) = 0;

    // A new label provider for the layer, owned by the labeling engine that
    // asks; null when the labeling draws nothing.
    virtual KaAbsLabelProvider* provider(KaVectorLayer* layer) const;

protected:
    KaAbsVectorLayerLabeling() = default;
    KaAbsVectorLayerLabeling(const KaAbsVectorLayerLabeling&) = default;
    KaAbsVectorLayerLabeling& operator=(const KaAbsVectorLayerLabeling&) = default;
};
