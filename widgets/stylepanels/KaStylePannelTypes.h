#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QVariant>

class KaLabelSettingsContent;
class KaSingleSymbolContent;
class KaSymbolContent;
class KaVectorLayer;

// The selections the style pannels show and their commands carry. Contents
// are owned through the shared pointers; layers are referenced, never owned.
// Inner maps are ordered by the address of their content, so their order is
// arbitrary (but stable while they live): compare them as sets, never by
// their first entries.

// Per-feature styles of a mixed-geometry layer, each with the ids of the
// features using it (an empty list for a mixed-layer default).
typedef QMap<QSharedPointer<KaSymbolContent>, QList<qint64>> KaSymbolContentIds;
typedef QMap<KaVectorLayer*, KaSymbolContentIds> KaMixedSymbolSelection;

// Renderer symbols of a single-geometry layer: an empty list for the single
// symbol, a class value for one unique-value class, or one invalid QVariant
// for the default symbol ("Other Value").
typedef QMap<QSharedPointer<KaSingleSymbolContent>, QList<QVariant>> KaSingleSymbolValues;
typedef QMap<KaVectorLayer*, KaSingleSymbolValues> KaSingleSymbolSelection;

// Label styles with the ids of the features using them (an empty list for the
// layer's own label style or a mixed-layer default).
typedef QMap<QSharedPointer<KaLabelSettingsContent>, QList<qint64>> KaLabelContentIds;
typedef QMap<KaVectorLayer*, KaLabelContentIds> KaLabelSelection;
