#pragma once

#include "KaAbsVectorLayerLabeling.h"
#include "KaRuleLabel.h"

// Labels chosen per feature by a tree of rules. Owns its root rule.
class KACORE_EXPORT KaRuleBasedLabeling : public KaAbsVectorLayerLabeling
{
public:
    // Takes the root; null gives an empty grouping root.
    explicit KaRuleBasedLabeling(KaRuleLabel* root);
    KaRuleBasedLabeling(const KaRuleBasedLabeling& other);

    KaRuleLabel* rootRule() const { return m_root.get(); }

    QString type() const override { return QStringLiteral("rule-based"); }
    KaAbsVectorLayerLabeling* clone() const override;
    // The settings of the rule with that key; for an empty id the first rule
    // (depth first) that has settings; default settings when none.
    KaLabelSettings settings(const QString& providerId = QString()) const override;
    // Replaces the settings of the rule with that key (or of the first rule
    // with settings for an empty id); deletes them when no rule matches.
    void setSettings(KaLabelSettings* settings, const QString& providerId = QString()) override;
    // A provider over a copy of the rules.
    KaAbsLabelProvider* provider(KaVectorLayer* layer) const override;

private:
    KaRuleLabel* ruleFor(const QString& providerId) const;

    std::unique_ptr<KaRuleLabel> m_root;
};
