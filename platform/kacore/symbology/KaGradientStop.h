#pragma once

#include "KaCoreGlobal.h"

#include <QColor>
#include <QList>

// One intermediate colour of a gradient ramp at an offset between 0 and 1.
class KACORE_EXPORT KaGradientStop
{
public:
    KaGradientStop(double offset, const QColor& color)
        : offset(qBound(0.0, offset, 1.0))
        , color(color)
    {
    }

    bool operator==(const KaGradientStop& other) const
    {
        return qFuzzyCompare(offset + 1, other.offset + 1) && color == other.color;
    }

    double offset;
    QColor color;
};

typedef QList<KaGradientStop> KaGradientStopsList;
