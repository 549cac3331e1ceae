#pragma once

#include "KaIteratorFeatureSource.h"
#include "KaOGRProvider.h"
#include "KaRectangle.h"

#include <QTextCodec>

#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class GDALDataset;
class OGRLayer;

// Read-only dataset handles of one provider kept open between reads: opening
// a file (a shapefile's .prj above all) costs more than drawing thousands of
// its features. A handle goes back to the pool when its source ends, unless
// the pool was cleared meanwhile (the provider wrote or changed how it
// opens), and is reused only while its files are unchanged on disk. A
// provider that only reads keeps no dataset of its own beside them: it lends
// its own to the pool, borrows one for a call that needs the layer and
// answers its extent and count from what the pool kept of the file as it now
// stands, so a whole read holds one dataset (GDAL keeps a shapefile's record
// index in each: eight bytes a record) and a redraw opens none.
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
        // Names the data the handle reads, which stays the same while the
        // handle stays current: handles opened on the same files, unchanged
        // and settled, in the same generation share it; any other state of
        // the files gets a serial never given before.
        qint64 serial = -1;
        // Every file the dataset reads (a shapefile's .shp, .shx and .dbf
        // and its .prj and .cpg where there are any) as it was when opened.
        QStringList files;
        std::vector<FileStamp> stamps;
        // False when a file was changed so shortly before the opening that
        // a later change could leave its stamp as it is (see
        // kSettleSeconds): the handle and what it read serve one read only.
        bool settled = false;
    };

    // What a provider answers of its layer without reading it: the extent
    // (null when GDAL gives none) and the number of features.
    struct LayerFacts
    {
        KaRectangle extent;
        qint64 featureCount = 0;
    };

    ~KaOGRReadHandles();
    // An idle handle of the current generation whose files are unchanged,
    // or one opened now; null dataset when the file cannot be opened. Goes
    // back through give().
    Handle take(const KaOGRProvider::OpenSpec& spec, QString* error);
    // Keeps the handle for a later reader, or closes it.
    void give(Handle handle);
    // The provider's own dataset, opened read-only with the pool's open spec
    // just now: its files are stamped as GDAL read them, for lendOwn().
    void stampOwn(GDALDataset* ds, OGRLayer* layer);
    // Keeps the facts read from the provider's own dataset, while it has
    // it, for the state of the files it was opened on.
    void noteOwnFacts(const LayerFacts& facts);
    // Takes the provider's own dataset as give() takes a handle; closes it
    // when it is not the one stamped (what it read is vouched for by
    // nothing).
    void lendOwn(GDALDataset* ds);
    // The facts read before from the files as they now stand, if any.
    bool keptFacts(LayerFacts* facts);
    // The extent and count of the layer as its files now stand: the kept
    // ones, else read through a borrowed handle (see withLayer). False when
    // the file cannot be opened.
    bool facts(const KaOGRProvider::OpenSpec& spec, LayerFacts* facts, QString* error);
    // Runs read on the layer of an idle current handle, or of one opened for
    // it, which the pool keeps only if no other handle is out (one dataset
    // at a time while a reader reads the whole file). False when the file
    // cannot be opened.
    bool withLayer(const KaOGRProvider::OpenSpec& spec, const std::function<void(OGRLayer*)>& read, QString* error);
    // Closes the idle handles; handles in use are closed when they return.
    void clear();
    // True while nothing was written through the provider since the handle
    // was opened, its files are unchanged on disk and they had settled when
    // it was opened.
    bool isCurrent(const Handle& handle);

private:
    static FileStamp fileStamp(const QString& file);
    // The handle's files and their stamps now, and its serial (see
    // Handle::serial).
    void stamp(Handle& handle);
    // True while the files are as the stamps say.
    static bool unchanged(const QStringList& files, const std::vector<FileStamp>& stamps);
    // An idle current handle, or one opened now (opened set).
    Handle borrow(const KaOGRProvider::OpenSpec& spec, bool* opened, QString* error);
    // Keeps the handle idle (m_mutex held); false when it is to be closed:
    // see give().
    bool keepLocked(Handle& handle);
    // Keeps the facts read from the handle when it reads the newest state
    // (m_mutex held).
    void noteFactsLocked(const Handle& handle, const LayerFacts& facts);

    // Guards everything below.
    std::mutex m_mutex;
    std::vector<Handle> m_idle;
    quint64 m_generation = 0;
    // Handles taken and not yet given back.
    int m_out = 0;
    // The provider's own dataset as stamped when it was opened.
    Handle m_own;
    // The newest settled state of the files in the current generation: its
    // serial, and the facts once read from a handle of it. Stale once the
    // generation moves on or a file's stamp differs.
    struct State
    {
        quint64 generation = 0;
        QStringList files;
        std::vector<FileStamp> stamps;
        qint64 serial = -1;
        bool knowsFacts = false;
        LayerFacts facts;
    };
    State m_state;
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
