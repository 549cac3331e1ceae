#pragma once

#include "KaCoreGlobal.h"
#include "KaKVP.h"

#include <QColor>
#include <QString>

// A source of colours along a position 0..1. Owned by whoever holds it
// (a unique-value renderer owns its source ramp).
class KACORE_EXPORT KaColorRamp
{
public:
    virtual ~KaColorRamp() = default;

    virtual QColor color(double t) const = 0;
    // Number of distinct colours, or -1 for a continuous ramp.
    virtual int count() const = 0;
    virtual KaColorRamp* clone() const = 0;
    virtual QString type() const = 0;

    // Free key-value information ("name", "ColorRampType").
    KaKVP info() const { return m_info; }
    void setInfo(const KaKVP& info) { m_info = info; }

private:
    KaKVP m_info;
};
