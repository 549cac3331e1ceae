#pragma once

#include "KaCoreGlobal.h"

#include <QByteArray>

#include <functional>
#include <memory>

// Reads the ids and plain two-dimensional points of a GeoPackage table
// straight through the SQLite connection GDAL opened the file with: no
// feature and no geometry per row, a few times cheaper than reading the
// table through GDAL. KaCore does not link SQLite: the module that does
// hands out the readers (setMaker). Used by one thread at a time, the one
// that uses the dataset.
class KACORE_EXPORT KaPointTableReader
{
public:
    virtual ~KaPointTableReader();

    // connection: the dataset's SQLite handle as GDAL gives it. Reads the
    // table in id order. False when the table cannot be read this way.
    virtual bool open(void* connection, const QByteArray& table, const QByteArray& idColumn,
                      const QByteArray& geometryColumn) = 0;
    // What stopped a read before most points.
    enum Stop
    {
        Full,  // most points read
        Other, // the next row is no plain point: its id in otherId, taken
        End,   // no rows left
        Failed // the connection failed: logged, no rows left
    };
    // Up to most ids and points (x, y pairs) of the next rows; returns how
    // many.
    virtual int read(qint64* ids, double* xy, int most, Stop& stop, qint64& otherId) = 0;

    // Null when no maker was set.
    static std::unique_ptr<KaPointTableReader> make();
    static void setMaker(const std::function<std::unique_ptr<KaPointTableReader>()>& maker);
};
