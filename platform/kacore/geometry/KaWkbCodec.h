#pragma once

#include <QByteArray>

class KaAbsGeometry;
class KaGeometry;

// Reads and writes OGC well-known binary (ISO variant: Z, M and ZM codes
// 1000, 2000 and 3000 above the base type) for points, lines, polygons and
// their collections, byte for byte as GDAL's exportToWkb(wkbNDR, ISO) writes
// them. Other kinds (curves, surfaces, unusual flags) are not read here: the
// reader says so and the caller hands the bytes to GDAL.
class KaWkbCodec
{
public:
    enum ReadResult
    {
        Read,      // *geometry holds the result (caller owns)
        Refused,   // malformed, truncated or not finite
        NotHandled // a kind this reader leaves to GDAL
    };

    static ReadResult read(const unsigned char* data, int size, KaGeometry** geometry);
    // Little-endian ISO WKB; empty when the geometry cannot be written.
    static QByteArray write(const KaAbsGeometry* geometry);

    KaWkbCodec() = delete;

private:
    class Reader;
    class Writer;
};
