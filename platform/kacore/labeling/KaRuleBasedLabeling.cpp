/*
 * Keeps a tree of rules and hands out or replaces the settings of a single rule in it. Lookups go
 * through ruleFor(), which takes a rule key or, for an empty id, searches for settings. The root
 * is never null, so the other methods use it unchecked.
 */
#include "KaRuleBasedLabeling.h"

#include <functional>

KaRuleBasedLabeling::KaRuleBasedLabeling(KaRuleLabel* root)
    : m_root(root ? root : new KaRuleLabel(nullptr))
{
}

// Deep copy: the rules are cloned with their keys, so an id taken from the original finds the
// matching rule in the copy.
KaRuleBasedLabeling::KaRuleBasedLabeling(const KaRuleBasedLabeling& other)
    : KaAbsVectorLayerLabeling(other)
    , m_root(other.m_root->clone())
{
}

KaAbsVectorLayerLabeling* KaRuleBasedLabeling::clone() const
{
    return new KaRuleBasedLabeling(*this);
}

KaRuleLabel* KaRuleBasedLabeling::ruleFor(const QString& providerId) const
{
    if (!providerId.isEmpty())
        return m_root->findRuleByKey(providerId);
    // A std::function because a lambda cannot call itself by name. A parent is tested before its
    // children, and a child's subtree before the next child.
    std::function<KaRuleLabel*(KaRuleLabel*)> firstWithSettings = [&](KaRuleLabel* rule) -> KaRuleLabel* {
        if (rule->settings())
            return rule;
        for (KaRuleLabel* child : rule->children()) {
            if (KaRuleLabel* found = firstWithSettings(child))
                return found;
        }
        return nullptr;
    };
    return firstWithSettings(m_root.get());
}

KaLabelSettings KaRuleBasedLabeling::settings(const QString& providerId) const
{
    KaRuleLabel* rule = ruleFor(providerId);
    return rule && rule->settings() ? *rule->settings() : KaLabelSettings();
}

void KaRuleBasedLabeling::setSettings(KaLabelSettings* settings, const QString& providerId)
{
    if (!settings)
        return;
    if (KaRuleLabel* rule = ruleFor(providerId))
        rule->setSettings(settings);
    else
        delete settings;
}
