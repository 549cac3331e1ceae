#pragma once

#include <QSharedData>

#include <atomic>
#include <cstdint>
#include <mutex>

#include <ogr_spatialref.h>

// Definition shared by clones of a KaSpatialReference. OGR caches derived
// values inside const calls, so every access holds the mutex (a standard
// mutex, so thread checkers see it).
class KaSpatialReferencePrivate : public QSharedData
{
public:
    KaSpatialReferencePrivate() { srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER); }

    // Names this definition for the whole run: a definition is set up once
    // and never changed afterwards (an import starts a new one), and no
    // other definition ever gets the same number, wherever it is allocated.
    const std::uint64_t serial = nextSerial();
    mutable std::mutex mutex;
    OGRSpatialReference srs;
    bool isNull = true;

private:
    static std::uint64_t nextSerial()
    {
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }
};
