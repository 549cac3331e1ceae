#pragma once

#include "KaIteratorFeatureSource.h"
#include "KaOGRProvider.h"

#include <QTextCodec>

#include <QStringList>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class GDALDataset;
class OGRLayer;

// Read-only dataset handles of one provider kept open between reads: opening
// a file (a shapefile's .prj above all) costs more than drawing thousands of
// its features. A handle goes back to the pool when its source ends, unless
// the pool was cleared meanwhile (the provider wrote or changed how it
// opens), and is reused only while its files are unchanged on disk.
class KaOGRReadHandles
{
public:
    // What a file looked like: size, modification and change times (ns) and
    // the file behind the path (device, inode); all -1 when it is missing.
    // The change time is set by the system on every write, copy and rename
    // and cannot be put back, so a copy that keeps the modification time
    // (cp -p, tar, unzip) or a time put back with touch still shows.
    using FileStamp = std::array<qint64, 7>;

    struct Handle
    {
        GDALDataset* ds = nullptr;
        OGRLayer* layer = nullptr;
        quint64 generation = 0;
        // Given once per opening, never twice in the program's life: the
        // data a handle reads is the same while it stays current.
        qint64 serial = -1;
        // Every file the dataset reads (a shapefile's .shp, .shx, .dbf and
        // its .prj and .cpg where there are any) as it was when opened.
        QStringList files;
        std::vector<FileStamp> stamps;
        // False when a file was changed so shortly before the opening that
        // a later change could leave its stamp as it is (see
        // kSettleSeconds): the handle and what it read serve one read only.
        bool settled = false;
    };

    ~KaOGRReadHandles();
    // An idle handle of the current generation whose files are unchanged,
    // or one opened now; null dataset when the file cannot be opened.
    Handle take(const KaOGRProvider::OpenSpec& spec, QString* error);
    // Keeps the handle for a later reader, or closes it.
    void give(Handle handle);
    // Takes a dataset opened elsewhere with the pool's open spec, as give()
    // takes a handle.
    void adopt(GDALDataset* ds, OGRLayer* layer);
    // Closes the idle handles; handles in use are closed when they return.
    void clear();
    // True while nothing was written through the provider since the handle
    // was opened, its files are unchanged on disk and they had settled when
    // it was opened.
    bool isCurrent(const Handle& handle);

private:
    static FileStamp fileStamp(const QString& file);
    static void stamp(Handle& handle);
    // True while the handle's files are as they were when it was opened.
    static bool unchanged(const Handle& handle);

    std::mutex m_mutex;
    std::vector<Handle> m_idle;
    quint64 m_generation = 0;
};

// Reads one OGR layer through a read-only dataset handle of its own, taken
// on first use from the provider's pool. Used by one thread at a time.
class KaOGRFeatureSource : public KaIteratorFeatureSource
{
public:
    KaOGRFeatureSource(const KaOGRProvider::OpenSpec& spec, const KaFeatureDefn& defn, KaWkbTypes::Type wkbType,
                       const std::shared_ptr<KaOGRReadHandles>& handles);
    ~KaOGRFeatureSource() override;

    KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) override;
    KaWkbTypes::Type wkbType() const override { return m_wkbType; }
    qint64 featureCount() const override;
    KaFeatureDefn featureDefn() const override { return m_defn; }

    // Null when the file cannot be opened any more.
    OGRLayer* layer();
    QTextCodec* textCodec() const { return m_codec; }
    // The field of the OGR layer behind each field of the definition.
    const QVector<int>& fieldMap() const { return m_fieldMap; }
    // The OGR type of each mapped field, read once instead of per feature.
    const QVector<int>& fieldTypes() const { return m_fieldTypes; }
    const KaFeatureDefn& defnRef() const { return m_defn; }
    // The files of the open dataset (empty before layer() or when unknown).
    const QStringList& files() const { return m_handle.files; }
    // True for a shapefile of plain two-dimensional points.
    bool isPointShapefile() const { return m_pointShapefile; }
    // The serial of the open handle while it is current, else -1 (see
    // KaAbsFeatureIterator::dataVersion).
    qint64 dataVersion();

private:
    KaOGRProvider::OpenSpec m_spec;
    KaFeatureDefn m_defn;
    KaWkbTypes::Type m_wkbType;
    std::shared_ptr<KaOGRReadHandles> m_handles;
    KaOGRReadHandles::Handle m_handle;
    OGRLayer* m_layer = nullptr;
    bool m_openFailed = false;
    bool m_pointShapefile = false;
    QTextCodec* m_codec = nullptr;
    QVector<int> m_fieldMap;
    QVector<int> m_fieldTypes;
};
