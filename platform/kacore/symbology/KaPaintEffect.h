#pragma once

#include "KaCoreGlobal.h"

class QImage;

// Post-processing of a symbol layer's off-screen image. A symbol layer owns
// its effect; clone to share between threads.
class KACORE_EXPORT KaPaintEffect
{
public:
    KaPaintEffect() = default;
    virtual ~KaPaintEffect() = default;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    virtual KaPaintEffect* clone() const = 0;
    // Changes the image in place; the image is ARGB32 (not premultiplied).
    virtual void apply(QImage& image) const = 0;

protected:
    KaPaintEffect(const KaPaintEffect&) = default;
    KaPaintEffect& operator=(const KaPaintEffect&) = default;

private:
    bool m_enabled = true;
};
