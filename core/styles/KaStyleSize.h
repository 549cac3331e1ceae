#pragma once

#include "KaCoreModuleGlobal.h"

#include <QJsonValue>
#include <QLatin1String>

// Sizes and widths of symbol layers, in pixels, as stored styles give them.
// Stored files come from outside: a value is taken as a finite number within
// the range the style panels offer, so no later integer cast or image
// allocation can be driven by it.
class KACOREMODULE_EXPORT KaStyleSize
{
public:
    static constexpr double kMinimum = 0;
    static constexpr double kMaximum = 128;
    // Largest side, in pixels, a symbol preview is drawn at before scaling.
    static constexpr int kPreviewSideMaximum = 256;

    // value clamped into [kMinimum, kMaximum]; a value that is not a finite
    // number gives fallback. Logs one line naming key when the value changes.
    static double bounded(double value, QLatin1String key, double fallback);
    // As bounded(), for a JSON member; a member that is not a number gives
    // fallback.
    static double fromJson(const QJsonValue& value, QLatin1String key, double fallback);
};
