#pragma once

#include "KaLineString.h"

// A closed line string used as a polygon ring; reports the line-string type.
class KACORE_EXPORT KaLinearRing : public KaLineString
{
public:
    KaLinearRing() = default;
    explicit KaLinearRing(const QVector<KaPointXY>& points);
    explicit KaLinearRing(const QVector<KaPoint>& points);

    // Null when geometry is not a ring.
    static KaLinearRing* cast(KaAbsGeometry* geometry);
    static const KaLinearRing* cast(const KaAbsGeometry* geometry);

    KaGeometry* clone() const override;
    // Appends the first vertex when the ring is not closed.
    void close();

protected:
    bool assignContent(const KaGeometry& other) override;
};
