#pragma once

#include "KaAbsFeatureIteratorFromSource.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaOGRFeatureSource.h"

#include <QList>
#include <QVector>

#include <ogr_recordbatch.h>

#include <memory>

class KaPointTableReader;
class KaShapePointReader;
class OGRFeature;
class OGRGeometry;

// Streams the features of an OGR layer, one OGR feature at a time. Fields
// outside the request's attribute subset are neither read by GDAL (ignored
// fields) nor converted, and stay NULL.
class KaOGRFeatureIterator : public KaAbsFeatureIteratorFromSource<KaOGRFeatureSource>
{
public:
    KaOGRFeatureIterator(KaOGRFeatureSource* source, bool ownSource, const KaFeatureRequest& request);
    ~KaOGRFeatureIterator() override;

    bool fetchFeature(KaFeature& feature) override;
    // Points of a point shapefile from its files, of a whole GeoPackage
    // point table from its SQLite rows.
    int fetchPoints(qint64* ids, double* xy, int most) override;
    qint64 dataVersion() override;
    bool rewind() override;
    bool close() override;

private:
    // One field to convert: its index in our definition, in the OGR layer
    // and its OGR type.
    struct FieldRead
    {
        int index;
        int ogrIndex;
        int ogrType;
    };

    bool accept(const KaFeature& feature);
    // Picks how the features are read (the point reader, GDAL's columns or
    // features one by one) before the first read.
    void chooseReading();
    // Tells GDAL which fields it need not read.
    void applyIgnoredFields();
    // Fills the caller's feature in place: values, id and geometry.
    void convertFeature(OGRFeature* in, KaFeature& out);
    // The point of a shapefile read from its own files while GDAL reads the
    // fields; GDAL reads the shapes that reader does not know.
    void readPointBesideFields(OGRFeature* in, KaFeature& out);
    // The definition and the NULL values of a feature filled in place.
    QVariant* prepareFeature(KaFeature& out) const;
    // Sets a plain point, reusing the one the feature holds.
    static void setPoint(KaFeature& out, double x, double y);
    // The next feature through the point reader.
    bool fetchPoint(KaFeature& feature);
    // Reads the wanted fields of a point shapefile from its .dbf records
    // too, when they are all numbers, texts, dates and logicals; see
    // fetchWithRecord().
    void openRecordFields();
    // The next feature, point and fields from the files; a record with a
    // value read otherwise than plainly is read whole by GDAL.
    bool fetchWithRecord(KaFeature& feature);
    // The wanted values of a .dbf record; false when one is not plain (GDAL
    // reads that record).
    bool readRecordValues(const uchar* record, QVariant* values) const;
    // Sets the geometry GDAL read.
    static void setGeometry(KaFeature& out, const OGRGeometry* geometry);

    // A whole layer that GDAL reads fast in columns (GeoPackage) comes in
    // batches through its Arrow stream rather than one OGR feature at a
    // time; the values are the same. Off for anything but plain reads of
    // numbers and UTF-8 text.
    enum class Columns
    {
        Unknown, // not tried yet
        Off,
        On,
        Table, // plain points through a KaPointTableReader, see openTable()
    };
    // Starts reading a GeoPackage point table's plain points itself; false
    // (nothing changed) when it cannot.
    bool openTable();
    // A feature by id through GDAL, or the next row read whole so.
    bool fetchFromTable(KaFeature& feature);
    int fetchShapePoints(qint64* ids, double* xy, int most);
    std::unique_ptr<KaPointTableReader> m_table;
    // A row the table reader met that is no plain point, read by GDAL next.
    bool m_tableOther = false;
    qint64 m_tableOtherId = 0;
    bool m_tableDone = false;
    bool m_tableTried = false;
    // Opens the stream; false (and the stream closed, reading reset) when
    // its columns are not what the fields need.
    bool openColumns();
    // Finds the id, geometry and field columns in the stream's schema; false
    // when one is missing or not in the format read.
    bool matchColumns(const ArrowSchema& schema);
    void closeColumns();
    // The next feature from the stream's batches; false at the end.
    bool fetchFromColumns(KaFeature& feature);
    // Moves to the next row, fetching the next batch when the last is read;
    // false at the end or on a failed read (logged).
    bool nextColumnRow();
    void readColumnGeometry(int64_t row, KaFeature& feature);
    // The stream's next batch into m_batch (get_next's answer), without
    // GDAL's threads that read batches ahead.
    int nextBatch();
    struct ColumnRead
    {
        int index;   // in our definition
        int child;   // column of the batch
        char format; // Arrow format: i, l, g or u
    };
    Columns m_columns = Columns::Off;
    ArrowArrayStream m_stream{};
    ArrowArray m_batch{};
    qint64 m_batchRow = 0;
    QVector<ColumnRead> m_columnReads;
    int m_fidColumn = -1;
    int m_geometryColumn = -1;
    bool m_largeGeometry = false; // 64-bit offsets
    // The stream ended early because the file changed under it: what was
    // read stands for no version of the file.
    bool m_readCutShort = false;

    OGRLayer* m_layer = nullptr;
    QList<qint64> m_ids;
    bool m_useIds = false;
    int m_idPos = 0;
    QVector<FieldRead> m_reads;
    QVector<int> m_nullFields; // fields left NULL: not wanted or not in the file
    bool m_hasSubset = false;
    std::unique_ptr<KaExpression> m_expression;
    // Set by chooseReading().
    bool m_readingChosen = false;
    // Points of a point shapefile straight from its files.
    std::unique_ptr<KaShapePointReader> m_points;
    // The points come from the reader, the fields from GDAL.
    bool m_pointsBesideFields = false;
    // A field read from the .dbf record: where, and as what ('i' integer,
    // 'l' 64-bit integer, 'd' real, 's' text, 'b' a logical's letter as
    // text, 't' date).
    struct RecordRead
    {
        int index;
        int offset;
        int length;
        char kind;
    };
    QVector<RecordRead> m_recordReads;
    bool m_fieldsFromRecords = false;
    // How the .dbf's text bytes become what GDAL gives: as they stand (no
    // recoding, or UTF-8), each byte its own character (ISO-8859-1), each
    // byte as GDAL recodes it alone or as the layer's codec decodes it
    // (another single-byte encoding),
    // printable ASCII alone (another encoding that keeps it), or through
    // the layer's chosen codec (GDAL gives the bytes as they stand).
    enum class RecordText
    {
        Utf8,
        Latin1,
        Bytes,
        Ascii,
        Codec,
    };
    RecordText m_recordText = RecordText::Ascii;
    // GDAL's UTF-8 for each byte of a single-byte encoding.
    struct ByteTexts
    {
        QByteArray utf8[256];
        bool asciiAsIs = true; // bytes below 0x80 stand for themselves
    };
    static std::shared_ptr<const ByteTexts> byteTexts(const char* encoding);
    // The same from the table of a codec of one byte a character, kept per
    // codec name.
    static std::shared_ptr<const ByteTexts> tableTexts(const QByteArray& name, const ushort* table);
    std::shared_ptr<const ByteTexts> m_byteTexts;
    // Records read whole by GDAL though the record reader had them: once
    // they are most, GDAL reads the rest's fields in file order.
    qint64 m_recordsToGdal = 0;
    bool m_recordsAllToGdal = false;
    // GDAL reads the geometry too (a shape the reader does not know).
    bool m_geometryWanted = false;
    qint64 m_nextRecord = 0;
    KaExpressionContext m_context;
};
