#pragma once

#include <QSharedData>

#include <mutex>

#include <ogr_spatialref.h>

// Definition shared by clones of a KaSpatialReference. OGR caches derived
// values inside const calls, so every access holds the mutex (a standard
// mutex, so thread checkers see it).
class KaSpatialReferencePrivate : public QSharedData
{
public:
    KaSpatialReferencePrivate() { srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER); }

    mutable std::mutex mutex;
    OGRSpatialReference srs;
    bool isNull = true;
};
