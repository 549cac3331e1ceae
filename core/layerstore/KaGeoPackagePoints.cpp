/*
 * Streams the ids and coordinates of a table's points through one prepared SQLite statement, and
 * sets itself as the maker of such readers when the module is loaded. open() prepares the query on
 * a connection it borrows and never closes; each read() then goes on from the row where the last
 * one stopped. A row that is not a plain point ends the batch with its id, so the caller can get
 * it another way.
 */
#include "KaPointTableReader.h"

#include "KaWkbTypes.h"

#include <QSysInfo>
#include <QtDebug>

#include <sqlite3.h>

#include <cmath>
#include <cstring>

namespace
{
// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
QByteArray quoted(const QByteArray& name)
{
    QByteArray doubled = name;
    doubled.replace('"', "\"\"");
    return '"' + doubled + '"';
}

// A non-empty two-dimensional point with finite coordinates in a
// GeoPackage geometry blob: "GP", version 0, flags (envelope kind, empty
// and extended bits), SRS id, the envelope, then the point as
// little-endian WKB. Anything else GDAL reads.
bool isPlainPoint(const unsigned char* blob, int bytes, double& x, double& y)
{
    if (!blob || bytes < 8 || blob[0] != 'G' || blob[1] != 'P' || blob[2] != 0
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return false;
    const unsigned char flags = blob[3];
    const int envelope = (flags >> 1) & 7;
    if ((flags & 0x30) != 0 || envelope > 4)
        return false;
    static const int kEnvelopeBytes[] = {0, 32, 48, 48, 64};
    // Flags 0x03 give envelope kind 1: 32 bytes, so the point starts at 40 and the blob must be
    // exactly 61 bytes (byte order 1, type 4, coordinates 16).
    const int at = 8 + kEnvelopeBytes[envelope];
    if (bytes != at + 21 || blob[at] != 1)
        return false;
    quint32 type = 0;
    std::memcpy(&type, blob + at + 1, sizeof(type));
    if (type != KaWkbTypes::Point)
        return false;
    std::memcpy(&x, blob + at + 5, sizeof(x));
    std::memcpy(&y, blob + at + 13, sizeof(y));
    return std::isfinite(x) && std::isfinite(y);
}

class GeoPackagePoints : public KaPointTableReader
{
public:
    ~GeoPackagePoints() override { sqlite3_finalize(m_stmt); }

    bool open(void* connection, const QByteArray& table, const QByteArray& idColumn,
              const QByteArray& geometryColumn) override
    {
        m_db = static_cast<sqlite3*>(connection);
        const QByteArray sql = "SELECT " + quoted(idColumn) + ", " + quoted(geometryColumn) + " FROM " + quoted(table)
                               + " ORDER BY " + quoted(idColumn);
        if (sqlite3_prepare_v2(m_db, sql.constData(), sql.size(), &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            return false;
        }
        return true;
    }

    int read(qint64* ids, double* xy, int most, Stop& stop, qint64& otherId) override
    {
        int n = 0;
        stop = Full;
        while (n < most) {
            const int rc = sqlite3_step(m_stmt);
            if (rc != SQLITE_ROW) {
                if (rc != SQLITE_DONE)
                    qWarning() << "[GeoPackage]:读取错误：" << sqlite3_errmsg(m_db);
                stop = rc == SQLITE_DONE ? End : Failed;
                break;
            }
            const qint64 id = sqlite3_column_int64(m_stmt, 0);
            const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(m_stmt, 1));
            // A refused point may already have written its coordinates to this slot; n stays put,
            // so only the first n pairs count.
            if (!isPlainPoint(blob, sqlite3_column_bytes(m_stmt, 1), xy[2 * n], xy[2 * n + 1])) {
                // The statement has passed this row, and the next read() starts with the one after
                // it.
                stop = Other;
                otherId = id;
                break;
            }
            ids[n++] = id;
        }
        return n;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// KaCore reads GeoPackage points through this module's SQLite once it is
// loaded.
const bool kMakerSet = [] {
    KaPointTableReader::setMaker([] { return std::unique_ptr<KaPointTableReader>(new GeoPackagePoints); });
    return true;
}();
}
