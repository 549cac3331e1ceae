/*
 * Lets tests drive private parts of the symbol, labeling and selection pannels by plain
 * forwarding, without going through the controls.
 */
#include "KaStylePanelsTestSeam.h"

#include "KaLabelingPannel.h"
#include "KaLabelingPannel_p.h"
#include "KaSymbolPannel.h"
#include "KaSymbolPannel_p.h"

#include <QMutexLocker>

bool KaStylePanelsTestSeam::applySymbolChange(KaSymbolPannel* pannel, quint64 flag, const QVariant& value)
{
    return pannel->d->applyChange(flag, value);
}

bool KaStylePanelsTestSeam::applySymbolChangeWhileApplying(KaSymbolPannel* pannel, quint64 flag, const QVariant& value)
{
    // The lock lasts until applyChange has returned, because the locker is destroyed after the
    // return value is computed.
    QMutexLocker lock(&pannel->d->mutex);
    return pannel->d->applyChange(flag, value);
}

void KaStylePanelsTestSeam::showLabelSize(KaLabelingPannel* pannel, double size)
{
    pannel->d->showSize(size);
}

QString KaStylePanelsTestSeam::selectionKindText(KaSelectFeaturePannel::LayerFeatureType type)
{
    return KaSelectFeaturePannel::layerFeatureTypeToString(type);
}
