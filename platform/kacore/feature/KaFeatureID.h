/*
 * Defines the feature id type, its null value and the containers built on ids.
 */
#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QVariant>

#include <limits>

// Feature ids and the containers built on them.
typedef qint64 KaFeatureID;
// The lowest 64-bit value means no id, so 0 and -1 can be ids.
constexpr qint64 KA_NULL_FID = std::numeric_limits<qint64>::min();
typedef QSet<qint64> KaFeatureIDs;
typedef QList<qint64> KaFeatureIDList;
typedef QList<int> KaFieldIndexes;
typedef QMap<qint64, QMap<int, QVariant>> KaFeatureChangedFieldsMap;

Q_DECLARE_METATYPE(KaFeatureIDs)
Q_DECLARE_METATYPE(KaFeatureChangedFieldsMap)
