#pragma once

#include "KaPaintEffect.h"

#include <QList>

// An ordered list of effects applied one after the other; owns its effects.
class KACORE_EXPORT KaEffectStack : public KaPaintEffect
{
public:
    KaEffectStack() = default;
    KaEffectStack(const KaEffectStack& other);
    KaEffectStack& operator=(const KaEffectStack& other);
    ~KaEffectStack() override;

    // Takes the effect; a null pointer is ignored.
    void append(KaPaintEffect* effect);
    int count() const { return m_effects.count(); }
    // Borrowed; null for an index out of range.
    KaPaintEffect* at(int index) const;

    KaPaintEffect* clone() const override;
    void apply(QImage& image) const override;

private:
    QList<KaPaintEffect*> m_effects;
};
