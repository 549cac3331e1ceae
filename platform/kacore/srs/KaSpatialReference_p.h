#pragma once

#include <QMutex>
#include <QSharedData>

#include <ogr_spatialref.h>

// Definition shared by clones of a KaSpatialReference. OGR caches derived
// values inside const calls, so every access holds the mutex.
class KaSpatialReferencePrivate : public QSharedData
{
public:
    KaSpatialReferencePrivate() { srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER); }

    mutable QMutex mutex;
    OGRSpatialReference srs;
    bool isNull = true;
};
