#pragma once

#include "KaAbsVectorLayerLabeling.h"

#include <memory>

// One set of label settings for every feature of a layer.
class KACORE_EXPORT KaVectorLayerSimpleLabeling : public KaAbsVectorLayerLabeling
{
public:
    // Copies the settings.
    explicit KaVectorLayerSimpleLabeling(const KaLabelSettings& settings);
    // Takes the settings; null gives default settings.
    explicit KaVectorLayerSimpleLabeling(KaLabelSettings* settings);
    KaVectorLayerSimpleLabeling(const KaVectorLayerSimpleLabeling& other);

    QString type() const override { return QStringLiteral("simple"); }
    KaAbsVectorLayerLabeling* clone() const override;
    // The provider id is ignored.
    KaLabelSettings settings(const QString& providerId = QString()) const override;
    void setSettings(KaLabelSettings* settings, const QString& providerId = QString()) override;
    // A KaVectorLayerSimpleLabelProvider with a copy of the settings.
    KaAbsLabelProvider* provider(KaVectorLayer* layer) const override;

private:
    std::unique_ptr<KaLabelSettings> m_settings;
};
