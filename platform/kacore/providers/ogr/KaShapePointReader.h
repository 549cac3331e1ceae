#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Reads the records of a two-dimensional point shapefile straight from its
// .shp, .shx and .dbf, for readers that want only the points: through
// GDAL every point costs a feature, a geometry and a spatial reference
// reference count, several times what drawing it costs. Records are found
// through the .shx as GDAL finds them; a record marked deleted in the .dbf
// is skipped as GDAL skips it. Anything this reader does not know (another
// shape type, a short record, one the .shx says runs past the .shp's end, a
// coordinate that is not finite) is handed back as Other, for GDAL to read.
// Used by one thread at a time.
class KaShapePointReader
{
public:
    enum Record
    {
        Point,
        Null,    // a record without shape
        Deleted, // marked deleted in the .dbf
        Other,   // to be read through GDAL
    };

    KaShapePointReader() = default;
    ~KaShapePointReader();
    KaShapePointReader(const KaShapePointReader&) = delete;
    KaShapePointReader& operator=(const KaShapePointReader&) = delete;

    // files: the dataset's files (GDAL's list), of which those named after
    // the layer are read. False, and nothing open, when they are not a point
    // shapefile with a .shx and a .dbf whose record counts agree with
    // expectedCount (GDAL's count of the layer).
    bool open(const QStringList& files, const QString& layerName, qint64 expectedCount);
    qint64 count() const { return m_count; }
    // Record index, from 0 (GDAL's feature id). With knownLive the caller
    // has it from GDAL, which skips deleted records: the .dbf's flag is
    // not read again (a second pass over the whole .dbf).
    Record read(qint64 index, double* x, double* y, bool knownLive = false);

    // A field of the .dbf as its header lays it out in each record.
    struct DbfField
    {
        char type;
        int offset; // from the record's start, past its deleted flag
        int length;
    };
    // The .dbf's fields, in order; empty when the header is not laid out as
    // plainly as these readers take it (or records are read a byte at a time).
    const QVector<DbfField>& dbfFields() const { return m_dbfFields; }
    // The whole .dbf record of the index, deleted flag first; null when it
    // is not in the file.
    const uchar* dbfRecord(qint64 index);

private:
    void readDbfFields();
    // A read-only file read through a window of its bytes.
    struct File
    {
        int fd = -1;
        qint64 size = 0;
        QByteArray window;
        qint64 windowStart = 0;
        int windowLength = 0;
        int windowCapacity = 0;
        bool open(const QString& path, int capacity);
        void close();
        // Null when the bytes are not all in the file.
        const uchar* bytes(qint64 offset, int length);
    };

    File m_shp;
    File m_shx;
    File m_dbf;
    qint64 m_count = 0;
    qint64 m_dbfHeaderLength = 0;
    qint64 m_dbfRecordLength = 0;
    QVector<DbfField> m_dbfFields;
};
