/*
 * Reads points out of a shapefile by record index, with buffered positional reads. open finds the
 * layer's three files and checks their headers and record counts against each other; it has to
 * succeed before read or dbfRecord give anything useful. read then goes from the .dbf flag to the
 * .shx entry to the .shp record. Each file has its own window, so indexes taken in order need few
 * system calls, while scattered ones keep refilling it.
 */
#include "KaShapePointReader.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const qint32 kFileCode = 9994;
const qint32 kNullShape = 0;
const qint32 kPointShape = 1;
const int kHeaderLength = 100;
// Bytes read at once: records of the .shp and .shx lie one after another.
const int kWindow = 256 * 1024;

// The layer's file with the suffix: a folder of shapefiles lists them all.
QString fileWithSuffix(const QStringList& files, const QString& layerName, const char* suffix)
{
    // The suffix may be in any case, but the base name must match exactly. It is cut at the last
    // dot only, so a.b.shp belongs to layer a.b.
    for (const QString& file : files) {
        if (file.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)
            && QFileInfo(file).completeBaseName() == layerName)
            return file;
    }
    return QString();
}

qint32 bigEndianInt(const uchar* p)
{
    return qFromBigEndian<qint32>(p);
}

qint32 littleEndianInt(const uchar* p)
{
    return qFromLittleEndian<qint32>(p);
}

double littleEndianDouble(const uchar* p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
}

bool KaShapePointReader::File::open(const QString& path, int capacity)
{
    if (path.isEmpty())
        return false;
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        close();
        return false;
    }
    size = info.st_size;
    windowCapacity = capacity;
    window.resize(capacity);
    windowStart = 0;
    windowLength = 0;
    return true;
}

void KaShapePointReader::File::close()
{
    // fd is -1 for a file not opened or already closed, so closing twice does nothing.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The pointer leads into the window and holds only until a later call on the same File refills it.
const uchar* KaShapePointReader::File::bytes(qint64 offset, int length)
{
    if (offset < 0 || length < 0 || length > windowCapacity || offset + length > size)
        return nullptr;
    // A miss refills the window from offset onwards, which makes reading forwards the cheap
    // direction.
    if (offset < windowStart || offset + length > windowStart + windowLength) {
        const qint64 wanted = qMin<qint64>(windowCapacity, size - offset);
        qint64 done = 0;
        // pread may give fewer bytes than asked, so it is repeated. An error or an early end keeps
        // what came, and the result is null if that is too little.
        while (done < wanted) {
            const ssize_t n = ::pread(fd, window.data() + done, size_t(wanted - done), offset + done);
            if (n <= 0)
                break;
            done += n;
        }
        windowStart = offset;
        windowLength = int(done);
        if (done < length)
            return nullptr;
    }
    return reinterpret_cast<const uchar*>(window.constData()) + (offset - windowStart);
}

KaShapePointReader::~KaShapePointReader()
{
    m_shp.close();
    m_shx.close();
    m_dbf.close();
}

bool KaShapePointReader::open(const QStringList& files, const QString& layerName, qint64 expectedCount)
{
    auto fail = [this] {
        m_shp.close();
        m_shx.close();
        m_dbf.close();
        // With a count of 0, read returns Other and dbfRecord null for any index after a failed
        // open.
        m_count = 0;
        return false;
    };
    // A wide .dbf is read one flag byte at a time rather than in windows.
    if (!m_shp.open(fileWithSuffix(files, layerName, ".shp"), kWindow)
        || !m_shx.open(fileWithSuffix(files, layerName, ".shx"), kWindow)
        || !m_dbf.open(fileWithSuffix(files, layerName, ".dbf"), kWindow))
        return fail();
    const uchar* shp = m_shp.bytes(0, kHeaderLength);
    const uchar* shx = m_shx.bytes(0, kHeaderLength);
    const uchar* dbf = m_dbf.bytes(0, 32);
    // File codes are big-endian, shape types little-endian. Point shapes with Z or M have other
    // type numbers and are refused here.
    if (!shp || !shx || !dbf || bigEndianInt(shp) != kFileCode || bigEndianInt(shx) != kFileCode
        || littleEndianInt(shp + 32) != kPointShape || littleEndianInt(shx + 32) != kPointShape)
        return fail();
    // The .shx has 8 bytes per record after its header: 900 bytes make (900 - 100) / 8 = 100
    // records.
    m_count = (m_shx.size - kHeaderLength) / 8;
    const qint64 dbfCount = qFromLittleEndian<quint32>(dbf + 4);
    m_dbfHeaderLength = qFromLittleEndian<quint16>(dbf + 8);
    m_dbfRecordLength = qFromLittleEndian<quint16>(dbf + 10);
    if (m_count != expectedCount || dbfCount != m_count || m_dbfRecordLength < 1 || m_dbfHeaderLength < 32
        || m_dbfHeaderLength + dbfCount * m_dbfRecordLength > m_dbf.size)
        return fail();
    if (m_dbfRecordLength > kWindow / 64) {
        m_dbf.windowCapacity = 1;
        m_dbf.window.resize(1);
    } else
        readDbfFields();
    return true;
}

void KaShapePointReader::readDbfFields()
{
    m_dbfFields.clear();
    if (m_dbfHeaderLength > kWindow)
        return;
    const uchar* header = m_dbf.bytes(0, int(m_dbfHeaderLength));
    if (!header)
        return;
    // Field descriptors of 32 bytes each up to the 0x0D mark; anything
    // out of the plain layout (a text longer than 255 bytes, lengths that do
    // not add up to the record's) leaves the fields to GDAL.
    QVector<DbfField> fields;
    // Byte 0 of a record is its deleted flag, so fields start at 1. Lengths 10 and 5 give offsets
    // 1 and 11 and end at 16, which must equal the record length.
    int offset = 1;
    qint64 at = 32;
    for (; at + 32 <= m_dbfHeaderLength && header[at] != 0x0D; at += 32) {
        const char type = char(header[at + 11]);
        const int length = header[at + 16];
        if (length < 1 || (type == 'C' && header[at + 17] != 0))
            return;
        fields.append({type, offset, length});
        offset += length;
    }
    if (at >= m_dbfHeaderLength || header[at] != 0x0D || offset != m_dbfRecordLength)
        return;
    m_dbfFields = fields;
}

// Records longer than 4096 bytes give null too, as open then sets the .dbf window's capacity to
// one byte.
const uchar* KaShapePointReader::dbfRecord(qint64 index)
{
    if (index < 0 || index >= m_count)
        return nullptr;
    return m_dbf.bytes(m_dbfHeaderLength + index * m_dbfRecordLength, int(m_dbfRecordLength));
}

KaShapePointReader::Record KaShapePointReader::read(qint64 index, double* x, double* y, bool knownLive)
{
    if (index < 0 || index >= m_count)
        return Other;
    // The flag is looked at before the shape, so a deleted record without shape counts as Deleted,
    // not Null.
    if (!knownLive) {
        const uchar* flag = m_dbf.bytes(m_dbfHeaderLength + index * m_dbfRecordLength, 1);
        if (!flag)
            return Other;
        if (*flag == '*')
            return Deleted;
    }
    const uchar* entry = m_shx.bytes(kHeaderLength + index * 8, 8);
    if (!entry)
        return Other;
    // Offsets and lengths count 16-bit words.
    const qint64 offset = qint64(quint32(bigEndianInt(entry))) * 2;
    // Widening to 64 bits before doubling keeps offsets past 2 GB positive. An entry of 50 and 10
    // words means byte 100 and 20 bytes of content.
    const qint64 length = qint64(quint32(bigEndianInt(entry + 4))) * 2;
    // A record running past the file's end is one GDAL reads no shape from
    // (a damaged index): GDAL's reading gives it as GDAL has it.
    if (length < 4 || offset + 8 + length > m_shp.size)
        return Other;
    // A record header of 8 bytes, then at most the 20 a point takes: type, x and y. A null shape
    // may have only 4, so no more than its length is asked for.
    const uchar* record = m_shp.bytes(offset, 8 + int(qMin<qint64>(length, 20)));
    if (!record)
        return Other;
    const qint32 type = littleEndianInt(record + 8);
    if (type == kNullShape)
        return Null;
    if (type != kPointShape || length < 20)
        return Other;
    *x = littleEndianDouble(record + 12);
    *y = littleEndianDouble(record + 20);
    // x and y are already written at this point, so callers may use them only when Point is
    // returned.
    if (!std::isfinite(*x) || !std::isfinite(*y))
        return Other;
    return Point;
}
