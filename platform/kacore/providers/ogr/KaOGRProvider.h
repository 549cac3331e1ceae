#pragma once

#include "KaVectorDataProvider.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class GDALDataset;
class QTextCodec;
class OGRFeature;
class OGRFeatureDefn;
class OGRLayer;
class KaOGRReadHandles;
class KaSpatialReference;

// Provider key "OGR": a layer of a file GDAL/OGR can read (shapefiles, CSV
// ...). URI: the file path, optionally followed by "|layername=<name>" or
// "|layerid=<n>". The file is opened read-only; the first write reopens it in
// update mode unless ForceReadOnly was given. Every feature source opens its
// own read-only handle, so reading on other threads never shares the
// handle that writes; idle read handles are kept for the next source.
class KaOGRProvider : public KaVectorDataProvider
{
    Q_OBJECT
public:
    static const char* const providerKey;

    explicit KaOGRProvider(const QString& uri, ReadFlags flags = NoReadFlags);
    ~KaOGRProvider() override;

    QString name() const override;
    QString description() const override;
    bool isValid() const override;
    KaSpatialReference* spatialReference() const override;
    KaRectangle extent() const override;
    void updateExtents() override;
    int capabilities() const override;
    QString storageType() const override;
    KaVectorDataProvider* clone() const override;

    KaIteratorFeatureSource* iteratorFeatureSource() override;
    KaWkbTypes::Type wkbType() const override;
    qint64 featureCount() const override;

    bool addFeature(KaFeature& feature, Flags flags = NoFlags) override;
    bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags) override;
    bool addFeatureDefn(const KaFeatureDefn& newFields) override;
    bool deleteFields(const QSet<int>& indexes) override;
    bool changeFieldValues(const KaFeatureChangedFieldsMap& values) override;
    bool changeGeometryValues(const QMap<qint64, KaGeometry*>& geometries) override;
    bool deleteFeatures(const QSet<qint64>& ids) override;

    // Shapefiles: reopen with texts and field names read as the file's bytes
    // and decoded here from this encoding, so bytes it cannot decode show as
    // U+FFFD rather than vanish in GDAL's recoding. CSV: texts are written in
    // it (and read back from it).
    void setEncoding(const QString& encoding) override;
    QString declaredEncoding() const override;
    // The names GDAL gives, decoded as the field names are.
    QStringList dataFieldNames() const override;

    // What the source of this provider opens.
    struct OpenSpec
    {
        QString path;
        QString layerName;
        int layerIndex = 0;
        QString openEncoding; // ENCODING open option; empty for none
        QString textEncoding; // texts recoded by us; empty or UTF-8 for none
        bool rawText = false; // shapefiles: GDAL hands over the bytes as stored
        // A CSV file its maker has just created, with no feature yet: the
        // first write makes its layer again and writes through that.
        bool newFile = false;
    };
    // Opens the dataset the data source names and finds its layer; null dataset on failure.
    // A shapefile said to be GB2312 is read through GBK; sourceEncoding, when given, gets
    // the encoding the shapefile itself names.
    static GDALDataset* openDataset(const OpenSpec& spec, bool update, OGRLayer** layer, QString* error,
                                    QString* sourceEncoding = nullptr, QString* declaredEncoding = nullptr);
    // Field names are decoded with the codec when one is given (CSV written in
    // another encoding than UTF-8). Names that decode alike (bytes the codec
    // cannot read) get "_2", "_3" ... so that each field keeps its values.
    static KaFeatureDefn defnFromLayer(OGRLayer* layer, QTextCodec* codec = nullptr);
    // The codec texts are recoded with; null for UTF-8 and for names no codec
    // here knows ("System", the code page of the machine that wrote the
    // file, is none, nor is a name that is not plain ASCII). A code page of
    // one byte a character is decoded by its own table, bytes it does not
    // define marked with U+FFFD.
    static QTextCodec* codecFor(const QString& encoding);
    // The character of each byte when the codec decodes a code page of one
    // byte a character by its table (U+FFFD: not defined); null otherwise.
    static const ushort* byteTable(const QTextCodec* codec);
    // A text of the file as the codec decodes it (null: UTF-8). What the codec
    // cannot decode shows as U+FFFD, also where it would drop a byte without
    // a trace (a lead byte at the end), so a loss is never silent.
    static QString decodeText(const char* text, QTextCodec* codec);
    // Whether GDAL's converter for the encoding keeps state between bytes:
    // it holds a letter back for a combining mark that may follow (CP1258,
    // CP1255), so a byte alone gives nothing and a whole text loses its last
    // letter. Found once per encoding and kept.
    static bool recodesWithState(const QString& encoding);

    // A value written into a shapefile's record by hand, after GDAL closed
    // the file: a real in a form GDAL reads but does not write.
    struct DbfCell
    {
        qint64 record = 0;
        int field = 0;
        QByteArray text;
    };

private:
    bool open(bool update);
    // Closes the dataset (m_mutex held) and writes the cells waiting for it;
    // false, with the reason in error (else a warning), when they cannot be.
    bool closeLocked(QString* error = nullptr);
    // Under m_mutex: runs read on the provider's own layer while it has one,
    // else (its dataset lent) on a handle borrowed from the read-handle pool
    // for the call; false when the file cannot be opened any more.
    bool readLayerLocked(const std::function<void(OGRLayer*)>& read) const;
    // Under m_mutex: the layer's extent and feature count (either may be
    // null), from the provider's own layer or what the pool knows of the
    // file as it now stands; false when the file cannot be opened any more.
    bool layerFactsLocked(KaRectangle* extent, qint64* featureCount) const;
    // Writes the cells waiting now, then opens the file again for writing;
    // false with the error pushed when either fails.
    bool writeDbfCells();
    bool ensureWritable();
    void readLayerState();
    // Writes one feature through out (reset first) in three phases: the
    // attributes (through the field map), the geometry, the new row; false
    // with the error pushed at the first that fails. Called with m_mutex held.
    bool writeFeature(KaFeature& feature, OGRFeature* out);
    void mapWriteFields(const KaFeatureDefn& defn, OGRFeatureDefn* ogrDefn, QTextCodec* codec);
    bool writeAttributes(KaFeature& feature, OGRFeature* out);
    bool writeGeometry(const KaFeature& feature, OGRFeature* out);
    bool createWrittenFeature(KaFeature& feature, OGRFeature* out);
    void closeDataset();
    bool isShapefile() const;
    bool isCsv() const;
    bool checkReadable();

    OpenSpec m_spec;
    // Guards the provider's own handle and the state read from it.
    mutable std::mutex m_mutex;
    GDALDataset* m_ds = nullptr;
    OGRLayer* m_layer = nullptr;
    bool m_update = false;
    // A provider that only reads lends its dataset to the read-handle pool
    // when an iterator is made, so the iterator reads through it instead of
    // opening the file a second time (GDAL keeps a shapefile's whole record
    // index in every open dataset: eight bytes a record); from then on it
    // borrows a pooled handle when it needs the layer and never keeps one.
    bool m_lent = false;
    bool m_valid = false;
    QString m_driver;
    QString m_sourceEncoding;   // shapefiles: the encoding GDAL decodes with (the file's, or the one set)
    QString m_declaredEncoding; // shapefiles: the encoding the file names (.cpg or code page); empty for none
    // Shapefiles: read as their bytes stand and decoded here in the file's own
    // encoding (none was set), where GDAL's recoding would lose bytes.
    bool m_ownTexts = false;
    KaWkbTypes::Type m_wkbType = KaWkbTypes::Unknown;
    KaSpatialReference* m_srs = nullptr;
    mutable int m_capabilities = -1;
    int m_wktField = -1; // CSV only: the field that carries the geometry as WKT
    qint64 m_guessedNextFid = -1;
    std::shared_ptr<KaOGRReadHandles> m_readHandles;
    // The layer field each field of the last written definition goes to (-1:
    // dropped), so a run of features of one definition is looked up once.
    // Cleared whenever the layer or its fields change.
    KaFeatureDefn m_writeDefn;
    QVector<int> m_writeFields;
    // Shapefiles: the cells of the feature being written and of those
    // written since the file was last closed that wait for it to close.
    std::vector<std::pair<int, QByteArray>> m_featureCells;
    std::vector<DbfCell> m_dbfCells;
};
