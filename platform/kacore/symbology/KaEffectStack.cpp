/*
 * Runs its effects over one image in list order, so each effect works on the result of the one
 * before it. The stack is itself an effect, and copying it clones the effects, so two stacks never
 * share one.
 */
#include "KaEffectStack.h"

KaEffectStack::KaEffectStack(const KaEffectStack& other)
    : KaPaintEffect(other)
{
    for (const KaPaintEffect* effect : other.m_effects)
        m_effects.append(effect->clone());
}

KaEffectStack& KaEffectStack::operator=(const KaEffectStack& other)
{
    // Without this test, self-assignment would delete the very effects that are cloned below.
    if (this == &other)
        return *this;
    KaPaintEffect::operator=(other);
    qDeleteAll(m_effects);
    m_effects.clear();
    for (const KaPaintEffect* effect : other.m_effects)
        m_effects.append(effect->clone());
    return *this;
}

KaEffectStack::~KaEffectStack()
{
    qDeleteAll(m_effects);
}

void KaEffectStack::append(KaPaintEffect* effect)
{
    // Keeping null out here lets the loops use the pointers unchecked.
    if (effect)
        m_effects.append(effect);
}

KaPaintEffect* KaEffectStack::at(int index) const
{
    return index >= 0 && index < m_effects.count() ? m_effects.at(index) : nullptr;
}

KaPaintEffect* KaEffectStack::clone() const
{
    return new KaEffectStack(*this);
}

void KaEffectStack::apply(QImage& image) const
{
    if (!enabled())
        return;
    for (const KaPaintEffect* effect : m_effects) {
        if (effect->enabled())
            effect->apply(image);
    }
}
