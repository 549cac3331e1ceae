#pragma once

#include "KaCoreModuleGlobal.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One place found by the place search, or one entry of the search history: a
// place (subText is its district), a searched text (empty subText, 0, 0) or a
// typed coordinate (empty subText). Positions are WGS-84 degrees.
struct KaSearchRecord
{
    double lat = 0.0;
    double lng = 0.0;
    QString name;
    QString subText;

    // Positions compared with qFuzzyCompare's tolerance, texts exactly.
    bool operator==(const KaSearchRecord& other) const
    {
        return qFuzzyCompare(lat, other.lat) && qFuzzyCompare(lng, other.lng) && name == other.name
               && subText == other.subText;
    }
    bool operator!=(const KaSearchRecord& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(KaSearchRecord)
