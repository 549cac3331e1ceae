#pragma once

#include "KaCoreGlobal.h"

// Sizes of view decorations on screens of any density.
class KACORE_EXPORT KaViewUtils
{
public:
    // size x logical dpi / 96, rounded; also x the device pixel ratio when
    // forceHighDpi is set.
    static int scaleIconSize(int size, bool forceHighDpi = false);

    KaViewUtils() = delete;
};
