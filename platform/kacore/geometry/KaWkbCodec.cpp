/*
 * Converts between WKB bytes and geometry objects. read() runs a Reader once forward over borrowed
 * bytes and answers Read, Refused for malformed or non-finite input, or NotHandled for types and
 * nesting it leaves to GDAL. write() asks Writer::size() for the byte count, allocates that much
 * and lets Writer::write() fill it without further bounds checks, so those two functions must
 * describe the same layout. Both directions have a fast path for plain x y pairs that uses vector
 * instructions where the processor has them.
 */
#include "KaWkbCodec.h"

#include "KaCore.h"
#include "KaGeometryCollection.h"
#include "KaLineString.h"
#include "KaLinearRing.h"
#include "KaMultiLineString.h"
#include "KaMultiPoint.h"
#include "KaMultiPolygon.h"
#include "KaPoint.h"
#include "KaPolygon.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <immintrin.h>
#endif
#include <limits>
#include <memory>

namespace
{
// Collections nested deeper than this are left to GDAL, which has its own bound.
constexpr int kMaxNesting = 8;

// These are the WKB codes left once readGeometry() has taken the dimension off, so the values are
// fixed by the format and cannot be renumbered.
enum BaseType
{
    wkbPointType = 1,
    wkbLineStringType = 2,
    wkbPolygonType = 3,
    wkbMultiPointType = 4,
    wkbMultiLineStringType = 5,
    wkbMultiPolygonType = 6,
    wkbCollectionType = 7
};
}

namespace
{
// A vector of n doubles left unset, to be filled at once: resize() would
// first clear them, which costs as much again as reading big rings.
QVector<double> uninitializedDoubles(int n)
{
    // Zero gets a default vector, so the size below is written only into a block allocated here.
    if (n == 0)
        return QVector<double>();
    QTypedArrayData<double>* data = QTypedArrayData<double>::allocate(size_t(n));
    Q_CHECK_PTR(data);
    data->size = n;
    // The vector takes over the allocated block. Its elements hold garbage until the caller has
    // written each of them.
    return QVector<double>(QArrayDataPointerRef<double>{data});
}

// The pairs from first on, one value at a time.
inline void joinPairsTail(const double* x, const double* y, int first, int n, char* out)
{
    for (int i = first; i < n; ++i) {
        // memcpy because out may have any alignment; pair i starts at byte 16 * i, x first and y 8
        // bytes later.
        std::memcpy(out + 16 * i, x + i, 8);
        std::memcpy(out + 16 * i + 8, y + i, 8);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Tells joinPairs() and splitPairs() that the AVX2 variants exist in this build. Those are
// compiled for AVX2 even if the rest is not, so they may be called only after hasAvx2() said yes.
#define KA_WKB_AVX2 1
// The same with 256-bit registers, on processors that have them.
__attribute__((target("avx2"))) bool splitPairsAvx2(const unsigned char* in, quint32 n, double* x, double* y)
{
    quint32 i = 0;
    __m256d check = _mm256_setzero_pd();
    // Four pairs a round: with n = 10 two rounds take eight pairs and the loop at the end takes
    // the other two.
    for (; i + 4 <= n; i += 4) {
        const double* p = reinterpret_cast<const double*>(in + 16 * i);
        const __m256d a = _mm256_loadu_pd(p);     // x0 y0 x1 y1
        const __m256d b = _mm256_loadu_pd(p + 4); // x2 y2 x3 y3
        // unpack works within 128-bit lanes: x0 x2 x1 x3, then reorder.
        _mm256_storeu_pd(x + i, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8));
        // unpackhi leaves y0 y2 y1 y3; 0xD8 picks elements 0, 2, 1, 3 of that, which gives y0 y1
        // y2 y3.
        _mm256_storeu_pd(y + i, _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8));
        // v - v is 0 for finite v and NaN otherwise; or-ing keeps NaN bits.
        check = _mm256_or_pd(check, _mm256_or_pd(_mm256_sub_pd(a, a), _mm256_sub_pd(b, b)));
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, check);
    // A NaN in one lane makes the sum NaN, so a single test at the end covers both the vector
    // rounds and the remainder.
    double sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) {
        std::memcpy(x + i, in + 16 * i, 8);
        std::memcpy(y + i, in + 16 * i + 8, 8);
        // This relies on IEEE arithmetic: a build that may fold v - v to 0 would let NaN and
        // infinity through.
        sum += (x[i] - x[i]) + (y[i] - y[i]);
    }
    return !std::isnan(sum);
}

__attribute__((target("avx2"))) void joinPairsAvx2(const double* x, const double* y, int n, char* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d xs = _mm256_loadu_pd(x + i);
        const __m256d ys = _mm256_loadu_pd(y + i);
        const __m256d lo = _mm256_unpacklo_pd(xs, ys); // x0 y0 x2 y2
        const __m256d hi = _mm256_unpackhi_pd(xs, ys); // x1 y1 x3 y3
        // 0x20 joins the low halves of lo and hi to x0 y0 x1 y1; 0x31 below joins the high halves
        // to x2 y2 x3 y3.
        _mm256_storeu_pd(reinterpret_cast<double*>(out + 16 * i), _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(reinterpret_cast<double*>(out + 16 * i + 32), _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    // i now stands at the first pair not yet written, so the tail handles the last zero to three.
    joinPairsTail(x, y, i, n, out);
}

bool hasAvx2()
{
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Writes n x y pairs from two arrays, interleaved, into WKB (no alignment:
// the first pair stands 9 bytes into a line).
void joinPairs(const double* x, const double* y, int n, char* out)
{
#ifdef KA_WKB_AVX2
    // The widest variant goes first; without it SSE2 writes two pairs a round, and the tail writes
    // what is left or, with neither, the whole array. Doubles are copied in host byte order, so
    // the caller has to make sure the host is little-endian.
    if (hasAvx2()) {
        joinPairsAvx2(x, y, n, out);
        return;
    }
#endif
    int i = 0;
#ifdef __SSE2__
    for (; i + 2 <= n; i += 2) {
        const __m128d xs = _mm_loadu_pd(x + i);
        const __m128d ys = _mm_loadu_pd(y + i);
        _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * i), _mm_unpacklo_pd(xs, ys));
        _mm_storeu_pd(reinterpret_cast<double*>(out + 16 * i + 16), _mm_unpackhi_pd(xs, ys));
    }
#endif
    joinPairsTail(x, y, i, n, out);
}

// Splits n little-endian x y pairs into two arrays; false when a value is
// not finite. (v - v is 0 for finite v and NaN otherwise, so one sum tells.)
bool splitPairs(const unsigned char* in, quint32 n, double* x, double* y)
{
#ifdef KA_WKB_AVX2
    if (hasAvx2())
        return splitPairsAvx2(in, n, x, y);
#endif
    quint32 i = 0;
#ifdef __SSE2__
    __m128d check = _mm_setzero_pd();
    // Four pairs a round, one per register: a holds x0 y0 and b holds x1 y1, so unpacklo gives x0
    // x1 and unpackhi y0 y1. With n = 6 the last two pairs fall to the single loop below.
    for (; i + 4 <= n; i += 4) {
        const double* p = reinterpret_cast<const double*>(in + 16 * i);
        const __m128d a = _mm_loadu_pd(p);
        const __m128d b = _mm_loadu_pd(p + 2);
        const __m128d c = _mm_loadu_pd(p + 4);
        const __m128d d = _mm_loadu_pd(p + 6);
        _mm_storeu_pd(x + i, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(y + i, _mm_unpackhi_pd(a, b));
        _mm_storeu_pd(x + i + 2, _mm_unpacklo_pd(c, d));
        _mm_storeu_pd(y + i + 2, _mm_unpackhi_pd(c, d));
        // Or-ing keeps the NaN bits without a chain of additions.
        const __m128d ab = _mm_or_pd(_mm_sub_pd(a, a), _mm_sub_pd(b, b));
        const __m128d cd = _mm_or_pd(_mm_sub_pd(c, c), _mm_sub_pd(d, d));
        check = _mm_or_pd(check, _mm_or_pd(ab, cd));
    }
    double lanes[2];
    _mm_storeu_pd(lanes, check);
    // Starts the sum for the single pairs with whatever the registers found, so a NaN from either
    // part survives to the return.
    double sum = lanes[0] + lanes[1];
#else
    double sum = 0;
#endif
    for (; i < n; ++i) {
        std::memcpy(x + i, in + 16 * i, 8);
        std::memcpy(y + i, in + 16 * i + 8, 8);
        sum += (x[i] - x[i]) + (y[i] - y[i]);
    }
    return !std::isnan(sum);
}
}

// A forward cursor over the input. The methods that parse a structure compare remaining() with
// what they need before they read, because readUInt32() and readDouble() do not check. A null or
// false return ends the whole parse, with the reason kept in m_result.
class KaWkbCodec::Reader
{
public:
    Reader(const unsigned char* data, int size)
        : m_pos(data)
        , m_end(data + size)
    {
    }

    KaWkbCodec::ReadResult result() const { return m_result; }
    bool isAtEnd() const { return m_pos == m_end; }

    // Null with result() saying why when the geometry cannot be read.
    KaGeometry* readGeometry(int nesting, bool* is3D, bool* isMeasure, int* baseType)
    {
        // Five bytes are the byte order mark and the type code, the least that any geometry starts
        // with.
        if (remaining() < 5)
            return refuse();
        const unsigned char order = *m_pos++;
        if (order > 1)
            return refuse();
        // Kept in a member because the counts and coordinates that follow use the same order.
        m_bigEndian = order == 0;
        const quint32 code = readUInt32();
        // The 2.5-D flag or the ISO thousands; anything else goes to GDAL.
        quint32 base = code;
        // 0x80000001 is a point with z, 1001 as well, 2001 a point with m and 3002 a line string
        // with both. 1008 leaves base 8 and goes to GDAL, as does the flag combined with
        // thousands, since 1001 is then above 7.
        bool z = false, m = false;
        if (code & 0x80000000u) {
            base = code & 0x7fffffffu;
            z = true;
            if (base < 1 || base > 7)
                return leaveToGdal();
        } else {
            const quint32 thousands = code / 1000;
            base = code % 1000;
            if (thousands > 3 || base < 1 || base > 7)
                return leaveToGdal();
            z = thousands == 1 || thousands == 3;
            m = thousands == 2 || thousands == 3;
        }
        *is3D = z;
        *isMeasure = m;
        *baseType = int(base);
        switch (base) {
        case wkbPointType:
            return readPoint(z, m);
        case wkbLineStringType: {
            auto* line = new KaLineString;
            // The line is not yet owned by anything, so a failed read has to delete it here.
            if (!readCoordinates(line, z, m)) {
                delete line;
                return nullptr;
            }
            return line;
        }
        case wkbPolygonType:
            return readPolygon(z, m);
        default:
            return readCollection(int(base), nesting, z, m);
        }
    }

private:
    // A 64-bit difference, so the size checks compare it with 64-bit products that cannot wrap.
    qint64 remaining() const { return m_end - m_pos; }

    // Returns null so that callers can return it directly; those returning bool add their own
    // false. An earlier NotHandled is kept, so outer levels unwinding through here do not turn it
    // into Refused.
    KaGeometry* refuse()
    {
        if (m_result == KaWkbCodec::Read)
            m_result = KaWkbCodec::Refused;
        return nullptr;
    }
    KaGeometry* leaveToGdal()
    {
        m_result = KaWkbCodec::NotHandled;
        return nullptr;
    }
    // Returns false, which lets readCoordinates() chain it behind its finite flag.
    bool refuseNonFinite()
    {
        KaCore::log(KaLogWarn, QStringLiteral("[Geometry]:a coordinate is not a finite number"));
        refuse();
        return false;
    }

    // Moves on by 4 bytes unchecked; the caller must have seen that they are there.
    quint32 readUInt32()
    {
        const quint32 v = m_bigEndian ? qFromBigEndian<quint32>(m_pos) : qFromLittleEndian<quint32>(m_pos);
        m_pos += 4;
        return v;
    }
    double readDouble()
    {
        quint64 bits = m_bigEndian ? qFromBigEndian<quint64>(m_pos) : qFromLittleEndian<quint64>(m_pos);
        m_pos += 8;
        double d;
        // The bits are put in host order as an integer first and only then copied into a double,
        // so a value in the wrong byte order never exists as a double.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    KaGeometry* readPoint(bool z, bool m)
    {
        const int dims = 2 + z + m;
        if (remaining() < 8 * dims)
            return refuse();
        // The order is x, y, z if present, then m, so m is always the last value read: c[2] for x
        // y m and c[3] for x y z m.
        double c[4] = {0, 0, 0, 0};
        for (int i = 0; i < dims; ++i)
            c[i] = readDouble();
        auto* point = new KaPoint;
        // An empty point is written with NaN for x and y.
        if (!(std::isnan(c[0]) && std::isnan(c[1]))) {
            // Only NaN in both x and y means empty; a single NaN or an infinity in any dimension
            // is refused.
            for (int i = 0; i < dims; ++i) {
                if (!std::isfinite(c[i])) {
                    delete point;
                    refuseNonFinite();
                    return nullptr;
                }
            }
            *point = KaPoint::create(c[0], c[1], z ? c[2] : 0.0, m ? c[dims - 1] : 0.0, z, m);
        }
        // An empty point skipped create(), so this is where it gets its dimensions.
        static_cast<KaAbsGeometry*>(point)->setDimensions(z, m);
        return point;
    }

    // Count and coordinates of a line or ring into line, with these dimensions.
    bool readCoordinates(KaLineString* line, bool z, bool m)
    {
        if (remaining() < 4)
            return refuse(), false;
        const quint32 n = readUInt32();
        const int dims = 2 + z + m;
        // Checked before allocating, so a count larger than the input can back reserves no memory.
        // In 64 bits even the largest count times 32 bytes does not overflow.
        if (qint64(n) * 8 * dims > remaining() || n > quint32(std::numeric_limits<int>::max() / 8))
            return refuse(), false;
        line->m_is3D = z;
        line->m_isMeasure = m;
        // The arrays start out unset, which works because both paths below write all n values. An
        // absent z or m gets an empty array, never one of zeros.
        line->m_x = uninitializedDoubles(int(n));
        line->m_y = uninitializedDoubles(int(n));
        line->m_z = uninitializedDoubles(z ? int(n) : 0);
        line->m_m = uninitializedDoubles(m ? int(n) : 0);
        double* x = line->m_x.data();
        double* y = line->m_y.data();
        double* zs = z ? line->m_z.data() : nullptr;
        double* ms = m ? line->m_m.data() : nullptr;
        bool finite = true;
        // splitPairs() copies bytes as they stand, so data and host must both be little-endian and
        // there must be no z or m between the pairs.
        if (!m_bigEndian && dims == 2 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            // The common case: plain x y pairs.
            finite = splitPairs(m_pos, n, x, y);
            m_pos += size_t(n) * 16;
        } else {
            // Values are interleaved per vertex, so z has to be read before m. The loop goes on
            // after a non-finite value, which leaves the arrays filled and the refusal to the end.
            for (quint32 i = 0; i < n; ++i) {
                x[i] = readDouble();
                y[i] = readDouble();
                finite = finite && std::isfinite(x[i]) && std::isfinite(y[i]);
                if (zs) {
                    zs[i] = readDouble();
                    finite = finite && std::isfinite(zs[i]);
                }
                if (ms) {
                    ms[i] = readDouble();
                    finite = finite && std::isfinite(ms[i]);
                }
            }
        }
        return finite || refuseNonFinite();
    }

    KaGeometry* readPolygon(bool z, bool m)
    {
        if (remaining() < 4)
            return refuse();
        const quint32 rings = readUInt32();
        // Each ring needs at least its 4-byte count, which bounds the loop by the input size.
        if (qint64(rings) * 4 > remaining())
            return refuse();
        auto polygon = std::make_unique<KaPolygon>();
        // Needed for a polygon with zero rings, which is valid and empty: no exterior ring will
        // set its dimensions.
        static_cast<KaAbsGeometry*>(polygon.get())->setDimensions(z, m);
        for (quint32 i = 0; i < rings; ++i) {
            auto* ring = new KaLinearRing;
            // The ring joins the polygon only after it was read in full. On failure it is deleted
            // here, and the unique_ptr frees the polygon with its earlier rings.
            if (!readCoordinates(ring, z, m)) {
                delete ring;
                return nullptr;
            }
            if (i == 0)
                polygon->setExteriorRing(ring);
            else
                polygon->addInteriorRing(ring);
        }
        return polygon.release();
    }

    KaGeometry* readCollection(int baseType, int nesting, bool z, bool m)
    {
        // The outermost geometry has nesting 0, so collections at levels 0 to 7 are read and one
        // at level 8 is left to GDAL. Simple parts at that level are still read.
        if (nesting >= kMaxNesting)
            return leaveToGdal();
        if (remaining() < 4)
            return refuse();
        const quint32 count = readUInt32();
        // Every part takes at least nine bytes.
        if (qint64(count) * 9 > remaining())
            return refuse();
        std::unique_ptr<KaGeometryCollection> collection;
        // 0 stands for a general collection, which takes parts of differing types.
        int partType = 0;
        switch (baseType) {
        case wkbMultiPointType:
            collection.reset(new KaMultiPoint);
            partType = wkbPointType;
            break;
        case wkbMultiLineStringType:
            collection.reset(new KaMultiLineString);
            partType = wkbLineStringType;
            break;
        case wkbMultiPolygonType:
            collection.reset(new KaMultiPolygon);
            partType = wkbPolygonType;
            break;
        default:
            collection.reset(new KaGeometryCollection);
            break;
        }
        // Parts of another dimension make the whole collection take the union.
        bool anyZ = z, anyM = m;
        for (quint32 i = 0; i < count; ++i) {
            bool partZ = false, partM = false;
            int type = 0;
            // Each part brings its own byte order and readGeometry() leaves it in m_bigEndian, so
            // the collection's order is saved and put back.
            const bool bigEndian = m_bigEndian;
            KaGeometry* part = readGeometry(nesting + 1, &partZ, &partM, &type);
            m_bigEndian = bigEndian;
            if (!part)
                return nullptr;
            // type carries no dimension, so a point with z is accepted in a plain multi point
            // while a line string is not. The part still belongs to this loop and is deleted.
            if (partType != 0 && type != partType) {
                delete part;
                return refuse();
            }
            anyZ = anyZ || partZ;
            anyM = anyM || partM;
            if (!collection->addGeometry(part))
                return refuse();
        }
        // The union is complete only after the last part: a plain collection holding one part with
        // z and another with m ends up with both.
        static_cast<KaAbsGeometry*>(collection.get())->setDimensions(anyZ, anyM);
        return collection.release();
    }

    const unsigned char* m_pos;
    const unsigned char* m_end;
    bool m_bigEndian = false;
    // Changes only when reading fails.
    KaWkbCodec::ReadResult m_result = KaWkbCodec::Read;
};

// Measures and then writes a geometry, little-endian throughout. size() and write() must get the
// same z and m, because write() trusts the buffer to be large enough.
class KaWkbCodec::Writer
{
public:
    static int size(const KaAbsGeometry* g, bool z, bool m)
    {
        const int coordinate = 8 * (2 + z + m);
        switch (KaWkbTypes::flatType(g->wkbType())) {
        case KaWkbTypes::Point:
            // A point has no count: 1 byte order, 4 type and 16 for x y make 21 bytes.
            return 5 + coordinate;
        case KaWkbTypes::LineString:
            // The 9 are byte order, type and point count; three x y points take 9 + 48 = 57 bytes.
            return 9 + coordinate * static_cast<const KaLineString*>(g)->numPoints();
        case KaWkbTypes::Polygon: {
            const auto* polygon = static_cast<const KaPolygon*>(g);
            // An empty polygon is header and a zero ring count; write() leaves out its holes as
            // well, so they must not be measured.
            if (polygon->isEmpty())
                return 9;
            // The extra 4 are the ring's own point count: a single ring of five x y points takes
            // 13 + 80 = 93 bytes.
            int bytes = 9 + 4 + coordinate * polygon->exteriorRing()->numPoints();
            for (int i = 0; i < polygon->numInteriorRing(); ++i)
                bytes += 4 + coordinate * polygon->interiorRing(i)->numPoints();
            return bytes;
        }
        case KaWkbTypes::MultiPoint:
        case KaWkbTypes::MultiLineString:
        case KaWkbTypes::MultiPolygon:
        case KaWkbTypes::GeometryCollection: {
            const auto* collection = static_cast<const KaGeometryCollection*>(g);
            int bytes = 9;
            // Parts are measured with the collection's z and m, not their own, just as write()
            // puts them out.
            for (int i = 0; i < collection->numGeometries(); ++i)
                bytes += size(collection->geometryN(i), z, m);
            return bytes;
        }
        default:
            return -1;
        }
    }

    explicit Writer(char* out)
        : m_out(out)
    {
    }

    // The parts of a collection are written with the collection's dimensions,
    // a missing z or m as 0, as GDAL does once it has made them agree.
    void write(const KaAbsGeometry* g, bool z, bool m)
    {
        const KaWkbTypes::Type flat = KaWkbTypes::flatType(g->wkbType());
        *m_out++ = 1;
        putUInt32(quint32(KaWkbTypes::zmType(flat, z, m)));
        switch (flat) {
        case KaWkbTypes::Point: {
            const auto* point = static_cast<const KaPoint*>(g);
            if (point->isEmpty()) {
                // NaN fills all dimensions, and readPoint() recognises the empty point by the
                // first two.
                const double nan = std::numeric_limits<double>::quiet_NaN();
                for (int i = 0; i < 2 + z + m; ++i)
                    putDouble(nan);
                return;
            }
            putDouble(point->x());
            putDouble(point->y());
            // z() gives NaN for a point without z, and readPoint() would refuse that next to a
            // finite x y, so a missing z is written as 0.
            if (z)
                putDouble(point->is3D() ? point->z() : 0.0);
            if (m)
                putDouble(point->isMeasure() ? point->m() : 0.0);
            return;
        }
        case KaWkbTypes::LineString:
            putCoordinates(static_cast<const KaLineString*>(g), z, m);
            return;
        case KaWkbTypes::Polygon: {
            const auto* polygon = static_cast<const KaPolygon*>(g);
            if (polygon->isEmpty()) {
                putUInt32(0);
                return;
            }
            // The count covers the exterior ring, which has to come first because readPolygon()
            // takes ring 0 as the exterior.
            putUInt32(quint32(1 + polygon->numInteriorRing()));
            putCoordinates(polygon->exteriorRing(), z, m);
            for (int i = 0; i < polygon->numInteriorRing(); ++i)
                putCoordinates(polygon->interiorRing(i), z, m);
            return;
        }
        default: {
            const auto* collection = static_cast<const KaGeometryCollection*>(g);
            putUInt32(quint32(collection->numGeometries()));
            // Each part gets a full header of its own, with the collection's dimensions in its
            // type code.
            for (int i = 0; i < collection->numGeometries(); ++i)
                write(collection->geometryN(i), z, m);
            return;
        }
        }
    }

private:
    void putUInt32(quint32 v)
    {
        // Stores byte by byte as far as alignment goes: m_out is odd after the first order mark.
        qToLittleEndian(v, m_out);
        m_out += 4;
    }
    void putDouble(double d)
    {
        quint64 bits;
        std::memcpy(&bits, &d, sizeof d);
        qToLittleEndian(bits, m_out);
        m_out += 8;
    }
    void putCoordinates(const KaLineString* line, bool z, bool m)
    {
        const int n = line->numPoints();
        putUInt32(quint32(n));
        const double* x = line->m_x.constData();
        const double* y = line->m_y.constData();
        // The array length is tested as well as the request, so a line without stored z gets zeros
        // instead of a read past the end.
        const bool hasZ = z && line->m_z.size() == n;
        const bool hasM = m && line->m_m.size() == n;
        // joinPairs() copies doubles as they lie in memory, which matches the order mark 1 only on
        // a little-endian host.
        if (!z && !m && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            // The common case: plain x y pairs.
            joinPairs(x, y, n, m_out);
            m_out += size_t(n) * 16;
            return;
        }
        for (int i = 0; i < n; ++i) {
            putDouble(x[i]);
            putDouble(y[i]);
            if (z)
                putDouble(hasZ ? line->m_z[i] : 0.0);
            if (m)
                putDouble(hasM ? line->m_m[i] : 0.0);
        }
    }

    char* m_out;
};

// The output pointer is null for any result but Read; on Read the caller owns the geometry.
KaWkbCodec::ReadResult KaWkbCodec::read(const unsigned char* data, int size, KaGeometry** geometry)
{
    *geometry = nullptr;
    Reader reader(data, size);
    bool z = false, m = false;
    int type = 0;
    std::unique_ptr<KaGeometry> result(reader.readGeometry(0, &z, &m, &type));
    if (!result)
        return reader.result() == Read ? Refused : reader.result();
    // Bytes left over after a complete geometry refuse the whole input, and the unique_ptr frees
    // what was built.
    if (!reader.isAtEnd())
        return Refused;
    *geometry = result.release();
    return Read;
}

QByteArray KaWkbCodec::write(const KaAbsGeometry* geometry)
{
    const int bytes = Writer::size(geometry, geometry->is3D(), geometry->isMeasure());
    // size() answers -1 for a type it does not know, and the caller gets an empty array.
    if (bytes < 0)
        return QByteArray();
    // Left uninitialized because write() fills it from the first byte to the last.
    QByteArray out(bytes, Qt::Uninitialized);
    Writer(out.data()).write(geometry, geometry->is3D(), geometry->isMeasure());
    return out;
}
