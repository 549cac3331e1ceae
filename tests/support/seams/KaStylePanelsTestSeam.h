#pragma once

#include "KaSelectFeaturePannel.h"

#include <QString>
#include <QVariant>

class KaLabelingPannel;
class KaSymbolPannel;

// What the tests of the style pannels reach inside their classes; nothing in
// the program calls it. The pannels' controls are found by object name.
class KaStylePanelsTestSeam
{
public:
    KaStylePanelsTestSeam() = delete;

    // One control change of the symbol pannel (flag: a KaSymbolChangeFlags
    // bit) as its controls make it; false when refused.
    static bool applySymbolChange(KaSymbolPannel* pannel, quint64 flag, const QVariant& value);
    // The same change made while a command of the pannel is being applied
    // (its lock held, as the command holds it).
    static bool applySymbolChangeWhileApplying(KaSymbolPannel* pannel, quint64 flag, const QVariant& value);
    // Shows a size (points) in the labeling pannel's size box, as a selected
    // label of that size does.
    static void showLabelSize(KaLabelingPannel* pannel, double size);
    // The text the selection pannel lists a kind of features under (before
    // its count); empty for a value that is no listed kind.
    static QString selectionKindText(KaSelectFeaturePannel::LayerFeatureType type);
};
