/*
 * Passes view and mode on to the digitizing base and adds nothing.
 */
#include "KaMapActionAddFeature.h"

KaMapActionAddFeature::KaMapActionAddFeature(KaMapGraphicsView* view, CaptureMode mode)
    : KaMapActionDigitizeFeature(view, mode)
{
}

KaMapActionAddFeature::~KaMapActionAddFeature() = default;
