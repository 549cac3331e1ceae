#pragma once

#include "KaColorRamp.h"

#include <QHash>
#include <QMutex>

// A fresh random visible colour per distinct position, remembered so the same
// position gives the same colour again. Safe to ask from several threads.
class KACORE_EXPORT KaRandomColorRamp : public KaColorRamp
{
public:
    KaRandomColorRamp() = default;
    KaRandomColorRamp(const KaRandomColorRamp& other);

    QColor color(double t) const override;
    int count() const override { return -1; }
    KaColorRamp* clone() const override;
    QString type() const override { return QStringLiteral("randomcolors"); }

private:
    mutable QMutex m_mutex;
    mutable QHash<quint64, QColor> m_colors;
};
