/*
 * Adds no behaviour to its base, whose default isDrawingFinished() never ends a line or polygon.
 */
#pragma once

#include "KaMapActionDigitizeFeature.h"

// The digitizing tool itself.
class KACORE_EXPORT KaMapActionAddFeature : public KaMapActionDigitizeFeature
{
    Q_OBJECT
public:
    KaMapActionAddFeature(KaMapGraphicsView* view, CaptureMode mode);
    ~KaMapActionAddFeature() override;
};
