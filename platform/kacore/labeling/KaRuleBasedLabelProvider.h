#pragma once

#include "KaAbsLabelProvider.h"

#include <memory>
#include <vector>

class KaExpression;
class KaRuleLabel;
class KaVectorLayerSimpleLabelProvider;

// Label provider of a rule-based labeling: a feature takes the settings of
// every rule whose filter it passes (children only below a passing rule;
// an else rule when none of its siblings passed) at the render's scale.
// Made on the GUI thread from a copy of the rules, then used by one render
// thread.
class KACORE_EXPORT KaRuleBasedLabelProvider : public KaAbsLabelProvider
{
public:
    // Takes the root rule.
    KaRuleBasedLabelProvider(KaRuleLabel* root, const QString& layerId);
    ~KaRuleBasedLabelProvider() override;

    // False when no rule can label anything.
    bool prepare(const KaRenderContext& context, QSet<QString>& attributeNames) override;
    void registerFeature(const KaFeature& feature, KaRenderContext& context, const KaGeometry* labelGeometry = nullptr,
                         const KaGeometry* obstacleGeometry = nullptr) override;

private:
    struct Node;
    bool prepareNode(Node& node, const KaRenderContext& context, QSet<QString>& attributeNames);
    bool matches(const Node& node, const KaFeature& feature, KaRenderContext& context) const;
    void registerWith(Node& node, const KaFeature& feature, KaRenderContext& context, const KaGeometry* labelGeometry);

    std::unique_ptr<KaRuleLabel> m_root;
    std::unique_ptr<Node> m_tree;
};
