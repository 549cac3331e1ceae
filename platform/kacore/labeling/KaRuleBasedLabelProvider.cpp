/*
 * Decides for a feature which rules label it, by walking a tree of nodes that mirrors the rules.
 * prepare() builds that tree, drops branches that cannot label anything and collects the attribute
 * names that filters and label texts read. registerFeature() then descends from the root; the
 * simple provider of a matching node makes the label, which is copied into this provider's own
 * list. prepare() has to run first, since without a tree registerFeature() does nothing.
 */
#include "KaRuleBasedLabelProvider.h"

#include "KaExpression.h"
#include "KaExpressionNode.h"
#include "KaRenderContext.h"
#include "KaRuleLabel.h"
#include "KaVectorLayerSimpleLabelProvider.h"

struct KaRuleBasedLabelProvider::Node
{
    // Borrowed from the tree under m_root. m_tree is declared after m_root, so the nodes are
    // destroyed before the rules they point to.
    KaRuleLabel* rule = nullptr;
    std::unique_ptr<KaExpression> filter;
    std::unique_ptr<KaVectorLayerSimpleLabelProvider> labels;
    std::vector<Node> children;
};

KaRuleBasedLabelProvider::KaRuleBasedLabelProvider(KaRuleLabel* root, const QString& layerId)
    : KaAbsLabelProvider(layerId)
    , m_root(root)
{
}

// Defaulted here, where Node and KaRuleLabel are complete; the header only declares them, and
// unique_ptr needs the full type to delete.
KaRuleBasedLabelProvider::~KaRuleBasedLabelProvider() = default;

bool KaRuleBasedLabelProvider::prepareNode(Node& node, const KaRenderContext& context, QSet<QString>& attributeNames)
{
    bool any = false;
    const QString filter = node.rule->filterExpression().trimmed();
    if (!filter.isEmpty()) {
        // Returning false below makes the parent drop this node with its whole subtree, so the
        // children of a rule with a broken filter are not tried.
        node.filter = std::make_unique<KaExpression>(filter);
        // A filter that cannot be evaluated lets nothing through.
        if (!node.filter->prepare(&context.expressionContext()) || !node.filter->isValid())
            return false;
        attributeNames.unite(node.filter->referencedColumns());
    }
    if (node.rule->settings()) {
        // The rule's key becomes the provider id, the same key KaRuleBasedLabeling::ruleFor()
        // searches by.
        node.labels =
            std::make_unique<KaVectorLayerSimpleLabelProvider>(*node.rule->settings(), layerId(), node.rule->ruleKey());
        if (node.labels->prepare(context, attributeNames))
            any = true;
        else
            node.labels.reset();
    }
    for (KaRuleLabel* child : node.rule->children()) {
        Node childNode;
        childNode.rule = child;
        // The child is prepared as a local and moved in only when it or a descendant can label; a
        // grouping rule with no usable descendant is left out.
        if (prepareNode(childNode, context, attributeNames)) {
            node.children.push_back(std::move(childNode));
            any = true;
        }
    }
    return any;
}

bool KaRuleBasedLabelProvider::prepare(const KaRenderContext& context, QSet<QString>& attributeNames)
{
    if (!m_root)
        return false;
    m_tree = std::make_unique<Node>();
    m_tree->rule = m_root.get();
    return prepareNode(*m_tree, context, attributeNames);
}

bool KaRuleBasedLabelProvider::matches(const Node& node, const KaFeature& feature, KaRenderContext& context) const
{
    // A scale of 0 or less means unknown and skips the range test. The cheap scale test comes
    // before the filter is evaluated.
    if (context.rendererScale() > 0 && !node.rule->isScaleOK(context.rendererScale()))
        return false;
    if (!node.filter)
        return true;
    KaExpressionContext& expressionContext = context.expressionContext();
    expressionContext.setFeature(feature);
    return KaExpressionNode::isTrue(node.filter->evaluate(&expressionContext));
}

void KaRuleBasedLabelProvider::registerWith(Node& node, const KaFeature& feature, KaRenderContext& context,
                                            const KaGeometry* labelGeometry)
{
    if (node.labels) {
        // The node's provider keeps its labels from earlier features, so only the tail is new:
        // with 3 before and 4 after, just index 3 is copied. No label for the feature means
        // nothing to copy.
        const int before = node.labels->labelFeatures().size();
        node.labels->registerFeature(feature, context, labelGeometry);
        const QVector<KaLabelFeature>& added = node.labels->labelFeatures();
        for (int i = before; i < added.size(); ++i)
            addLabelFeature(added.at(i));
    }
    bool anyMatched = false;
    for (Node& child : node.children) {
        if (!child.rule->isElse() && matches(child, feature, context)) {
            anyMatched = true;
            registerWith(child, feature, context, labelGeometry);
        }
    }
    // Else rules get their turn only when no ordinary sibling matched, hence the two passes: the
    // order of the children does not matter. They must still pass their own scale and filter.
    if (anyMatched)
        return;
    for (Node& child : node.children) {
        if (child.rule->isElse() && matches(child, feature, context))
            registerWith(child, feature, context, labelGeometry);
    }
}

void KaRuleBasedLabelProvider::registerFeature(const KaFeature& feature, KaRenderContext& context,
                                               const KaGeometry* labelGeometry, const KaGeometry*)
{
    if (!m_tree || !matches(*m_tree, feature, context))
        return;
    registerWith(*m_tree, feature, context, labelGeometry);
}
