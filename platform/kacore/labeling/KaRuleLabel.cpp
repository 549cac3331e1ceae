/*
 * Implements a node of the rule tree, which owns its settings and child rules and points back to
 * its parent. Searching, cloning and deleting all recurse through the children.
 */
#include "KaRuleLabel.h"

#include <QUuid>

KaRuleLabel::KaRuleLabel(KaLabelSettings* settings, double maxScale, double minScale, const QString& filterExp,
                         const QString& description, bool elseRule)
    : m_key(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_settings(settings)
    , m_maxScale(maxScale)
    , m_minScale(minScale)
    , m_filter(filterExp)
    , m_description(description)
    , m_else(elseRule)
{
}

KaRuleLabel::~KaRuleLabel()
{
    // Each child's destructor deletes its own children in turn, so deleting the root frees the
    // whole tree.
    qDeleteAll(m_children);
}

void KaRuleLabel::setSettings(KaLabelSettings* settings)
{
    // Resetting to the pointer already held would delete the object and keep a dangling pointer.
    // Null turns the rule into a grouping rule.
    if (settings != m_settings.get())
        m_settings.reset(settings);
}

bool KaRuleLabel::isScaleOK(double scale) const
{
    if (scale <= 0)
        return true;
    // Both ends are inclusive: with a minimum of 1000 and a maximum of 5000, 1000 and 5000 pass
    // and 999 fails.
    if (m_minScale > 0 && scale < m_minScale)
        return false;
    if (m_maxScale > 0 && scale > m_maxScale)
        return false;
    return true;
}

void KaRuleLabel::appendChild(KaRuleLabel* rule)
{
    // A rule listed twice would be deleted twice by the destructor.
    if (!rule || rule == this || m_children.contains(rule))
        return;
    rule->m_parent = this;
    m_children.append(rule);
}

KaRuleLabel* KaRuleLabel::findRuleByKey(const QString& key)
{
    if (key == m_key)
        return this;
    for (KaRuleLabel* child : m_children) {
        if (KaRuleLabel* found = child->findRuleByKey(key))
            return found;
    }
    return nullptr;
}

KaRuleLabel* KaRuleLabel::clone() const
{
    auto* copy = new KaRuleLabel(m_settings ? new KaLabelSettings(*m_settings) : nullptr, m_maxScale, m_minScale,
                                 m_filter, m_description, m_else);
    // The constructor made a new random key; the original one is put back so that lookups by key
    // work on the copy.
    copy->m_key = m_key;
    for (const KaRuleLabel* child : m_children)
        copy->appendChild(child->clone());
    return copy;
}
