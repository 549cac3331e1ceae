#pragma once

#include "KaLabelSettings.h"

#include <QList>
#include <memory>

// One rule of a rule-based labeling: settings (null for a grouping rule), a
// scale range, a filter expression and child rules. Owns its settings and
// children.
class KACORE_EXPORT KaRuleLabel
{
public:
    // Scales of 0 leave that side of the range open.
    explicit KaRuleLabel(KaLabelSettings* settings, double maxScale = 0, double minScale = 0,
                         const QString& filterExp = QString(), const QString& description = QString(),
                         bool elseRule = false);
    ~KaRuleLabel();
    KaRuleLabel(const KaRuleLabel&) = delete;
    KaRuleLabel& operator=(const KaRuleLabel&) = delete;

    QString ruleKey() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }
    // Borrowed; null for a grouping rule.
    KaLabelSettings* settings() const { return m_settings.get(); }
    // Takes the settings.
    void setSettings(KaLabelSettings* settings);
    double maximumScale() const { return m_maxScale; }
    double minimumScale() const { return m_minScale; }
    // True when the scale lies in the rule's range (open sides allow all).
    bool isScaleOK(double scale) const;
    QString filterExpression() const { return m_filter; }
    void setFilterExpression(const QString& expression) { m_filter = expression; }
    QString description() const { return m_description; }
    bool isElse() const { return m_else; }

    const QList<KaRuleLabel*>& children() const { return m_children; }
    KaRuleLabel* parent() const { return m_parent; }
    // Takes the child.
    void appendChild(KaRuleLabel* rule);
    // This rule or a descendant with that key; null when none.
    KaRuleLabel* findRuleByKey(const QString& key);
    // A deep copy keeping the keys.
    KaRuleLabel* clone() const;

private:
    QString m_key;
    std::unique_ptr<KaLabelSettings> m_settings;
    double m_maxScale;
    double m_minScale;
    QString m_filter;
    QString m_description;
    bool m_else;
    QList<KaRuleLabel*> m_children;
    KaRuleLabel* m_parent = nullptr;
};
