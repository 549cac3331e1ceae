#pragma once

// Shared steps of the whole-feature commands of pro layers.

#include "KaFeature.h"

#include <QList>
#include <QSet>
#include <QString>

class KaProVectorLayer;

namespace kafeaturecmd
{
QSet<qint64> idsOf(const QList<KaFeature>& features);
// Adds the features through the layer's edit buffer and commits; the list
// is replaced by the committed features (with the ids the layer gave them).
// False when the layer could not take them.
bool addAndCommit(KaProVectorLayer* layer, QList<KaFeature>& features);
// Deletes and commits.
bool deleteAndCommit(KaProVectorLayer* layer, const QSet<qint64>& ids);
// After a refused write: why (for the user), the refused change dropped
// from the layer's edit buffer.
QString dropRefused(KaProVectorLayer* layer);
// Repaints the layer and refreshes every map view.
void repaint(KaProVectorLayer* layer);
}
