#pragma once

#include "KaAbsLabelProvider.h"

#include <memory>

class KaExpression;

// Label provider of a simple labeling: one copy of the settings for every
// feature; the text is a field's value or an expression's result.
class KACORE_EXPORT KaVectorLayerSimpleLabelProvider : public KaAbsLabelProvider
{
public:
    KaVectorLayerSimpleLabelProvider(const KaLabelSettings& settings, const QString& layerId,
                                     const QString& providerId = QString());
    ~KaVectorLayerSimpleLabelProvider() override;

    bool prepare(const KaRenderContext& context, QSet<QString>& attributeNames) override;
    void registerFeature(const KaFeature& feature, KaRenderContext& context, const KaGeometry* labelGeometry = nullptr,
                         const KaGeometry* obstacleGeometry = nullptr) override;

    const KaLabelSettings& settings() const { return m_settings; }

protected:
    // The label text of the feature; empty: no label.
    QString labelText(const KaFeature& feature, KaRenderContext& context);

private:
    KaLabelSettings m_settings;
    int m_fieldIndex = -1;
    std::unique_ptr<KaExpression> m_expression;
};
