#include "KaOGRFeatureSource.h"

#include "KaCore.h"
#include "KaOGRFeatureIterator.h"

#include <QFile>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <atomic>

#include <sys/stat.h>
#include <time.h>

namespace
{
// At most this many idle handles per provider (each holds what GDAL keeps
// of an open file, a shapefile's record index included).
const size_t kMaxIdleHandles = 4;
}

KaOGRReadHandles::~KaOGRReadHandles()
{
    for (Handle& handle : m_idle)
        GDALClose(handle.ds);
}

namespace
{
std::atomic<qint64> g_handleSerial{0};

// File systems that keep whole seconds (FAT even two, some network shares,
// ext4 with small inodes) give two writes within one tick the same times: a
// file changed this shortly before it is stamped may change again with its
// stamp unchanged, so what is read from it is kept for no later read.
const qint64 kSettleSeconds = 2;

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}
}

KaOGRReadHandles::FileStamp KaOGRReadHandles::fileStamp(const QString& file)
{
    struct stat info;
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return {-1, -1, -1, -1, -1, -1, -1};
    return {qint64(info.st_size),        qint64(info.st_mtim.tv_sec),  qint64(info.st_mtim.tv_nsec),
            qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec), qint64(info.st_dev),
            qint64(info.st_ino)};
}

void KaOGRReadHandles::stamp(Handle& handle)
{
    handle.files.clear();
    handle.stamps.clear();
    char** list = handle.ds->GetFileList();
    for (char** f = list; f && *f; ++f)
        handle.files << QString::fromUtf8(*f);
    CSLDestroy(list);
    // A write-ahead log changes while the main file does not.
    if (!handle.files.isEmpty())
        handle.files << handle.files.first() + QStringLiteral("-wal");
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 settledBefore = nanoseconds(now) - kSettleSeconds * 1000000000;
    handle.settled = !handle.files.isEmpty();
    for (const QString& file : handle.files) {
        const FileStamp stamp = fileStamp(file);
        handle.stamps.push_back(stamp);
        // A time ahead of the clock (another machine's share) counts as
        // recent too.
        if (stamp[0] >= 0
            && (stamp[1] * 1000000000 + stamp[2] > settledBefore || stamp[3] * 1000000000 + stamp[4] > settledBefore))
            handle.settled = false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Settled files whose stamps are equal hold the same data: the change
    // time moves with every change and cannot be put back.
    if (handle.settled && handle.generation == m_state.generation && m_state.serial >= 0
        && handle.files == m_state.files && handle.stamps == m_state.stamps) {
        handle.serial = m_state.serial;
        return;
    }
    handle.serial = ++g_handleSerial;
    if (handle.settled && handle.generation == m_generation) {
        m_state = State();
        m_state.generation = handle.generation;
        m_state.files = handle.files;
        m_state.stamps = handle.stamps;
        m_state.serial = handle.serial;
    }
}

bool KaOGRReadHandles::unchanged(const QStringList& files, const std::vector<FileStamp>& stamps)
{
    for (int i = 0; i < files.size(); ++i) {
        if (fileStamp(files.at(i)) != stamps.at(size_t(i)))
            return false;
    }
    return !files.isEmpty();
}

KaOGRReadHandles::Handle KaOGRReadHandles::borrow(const KaOGRProvider::OpenSpec& spec, bool* opened, QString* error)
{
    *opened = false;
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        generation = m_generation;
        while (!m_idle.empty()) {
            Handle handle = m_idle.back();
            m_idle.pop_back();
            if (unchanged(handle.files, handle.stamps))
                return handle;
            GDALClose(handle.ds);
        }
    }
    Handle handle;
    handle.generation = generation;
    handle.ds = KaOGRProvider::openDataset(spec, false, &handle.layer, error);
    if (handle.ds) {
        *opened = true;
        stamp(handle);
    }
    return handle;
}

KaOGRReadHandles::Handle KaOGRReadHandles::take(const KaOGRProvider::OpenSpec& spec, QString* error)
{
    bool opened = false;
    Handle handle = borrow(spec, &opened, error);
    if (handle.ds) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_out;
    }
    return handle;
}

bool KaOGRReadHandles::keepLocked(Handle& handle)
{
    if (handle.generation != m_generation || !handle.settled || m_idle.size() >= kMaxIdleHandles)
        return false;
    // The next reader sets what it needs; nothing of this one's stays.
    handle.layer->SetIgnoredFields(nullptr);
    handle.layer->SetSpatialFilter(nullptr);
    handle.layer->SetAttributeFilter(nullptr);
    handle.layer->ResetReading();
    m_idle.push_back(handle);
    return true;
}

void KaOGRReadHandles::give(Handle handle)
{
    if (!handle.ds)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_out;
        if (keepLocked(handle))
            return;
    }
    GDALClose(handle.ds);
}

void KaOGRReadHandles::stampOwn(GDALDataset* ds, OGRLayer* layer)
{
    Handle handle;
    handle.ds = ds;
    handle.layer = layer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handle.generation = m_generation;
    }
    stamp(handle);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_own = handle;
}

void KaOGRReadHandles::noteOwnFacts(const LayerFacts& facts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    noteFactsLocked(m_own, facts);
}

void KaOGRReadHandles::noteFactsLocked(const Handle& handle, const LayerFacts& facts)
{
    if (handle.ds && handle.serial == m_state.serial && handle.generation == m_state.generation) {
        m_state.facts = facts;
        m_state.knowsFacts = true;
    }
}

void KaOGRReadHandles::lendOwn(GDALDataset* ds)
{
    if (!ds)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Handle handle = m_own;
        m_own = Handle();
        if (handle.ds == ds && keepLocked(handle))
            return;
    }
    GDALClose(ds);
}

bool KaOGRReadHandles::withLayer(const KaOGRProvider::OpenSpec& spec, const std::function<void(OGRLayer*)>& read,
                                 QString* error)
{
    bool opened = false;
    Handle handle = borrow(spec, &opened, error);
    if (!handle.ds)
        return false;
    read(handle.layer);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if ((!opened || m_out == 0) && keepLocked(handle))
            return true;
    }
    GDALClose(handle.ds);
    return true;
}

bool KaOGRReadHandles::keptFacts(LayerFacts* facts)
{
    State known;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_state.knowsFacts || m_state.generation != m_generation)
            return false;
        known = m_state;
    }
    // Looked at outside the lock: a file's stamp is a system call.
    if (!unchanged(known.files, known.stamps))
        return false;
    *facts = known.facts;
    return true;
}

bool KaOGRReadHandles::facts(const KaOGRProvider::OpenSpec& spec, LayerFacts* facts, QString* error)
{
    if (keptFacts(facts))
        return true;
    bool opened = false;
    Handle handle = borrow(spec, &opened, error);
    if (!handle.ds)
        return false;
    OGREnvelope envelope;
    facts->extent = handle.layer->GetExtent(&envelope, TRUE) == OGRERR_NONE
                        ? KaRectangle(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY)
                        : KaRectangle();
    facts->featureCount = qint64(handle.layer->GetFeatureCount(TRUE));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        noteFactsLocked(handle, *facts);
        if ((!opened || m_out == 0) && keepLocked(handle))
            return true;
    }
    GDALClose(handle.ds);
    return true;
}

void KaOGRReadHandles::clear()
{
    std::vector<Handle> idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
        idle.swap(m_idle);
        m_own = Handle();
    }
    for (Handle& handle : idle)
        GDALClose(handle.ds);
}

bool KaOGRReadHandles::isCurrent(const Handle& handle)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (handle.generation != m_generation)
            return false;
    }
    return handle.settled && unchanged(handle.files, handle.stamps);
}

KaOGRFeatureSource::KaOGRFeatureSource(const KaOGRProvider::OpenSpec& spec, const KaFeatureDefn& defn,
                                       KaWkbTypes::Type wkbType, const std::shared_ptr<KaOGRReadHandles>& handles)
    : m_spec(spec)
    , m_defn(defn)
    , m_wkbType(wkbType)
    , m_handles(handles)
{
    m_codec = KaOGRProvider::codecFor(spec.textEncoding);
}

KaOGRFeatureSource::~KaOGRFeatureSource()
{
    // Iterators still open are closed by the base class; they only touch the
    // layer in fetchFeature, which they stop doing once closed.
    if (m_handle.ds) {
        if (m_handles)
            m_handles->give(m_handle);
        else
            GDALClose(m_handle.ds);
    }
}

OGRLayer* KaOGRFeatureSource::layer()
{
    if (m_layer || m_openFailed)
        return m_layer;
    QString error;
    if (m_handles)
        m_handle = m_handles->take(m_spec, &error);
    else {
        m_handle = KaOGRReadHandles::Handle();
        m_handle.ds = KaOGRProvider::openDataset(m_spec, false, &m_handle.layer, &error);
    }
    if (!m_handle.ds) {
        m_openFailed = true;
        KaCore::log(KaLogWarn, QStringLiteral("[Read OGR layer]:%1").arg(error));
        return nullptr;
    }
    m_layer = m_handle.layer;
    GDALDriver* driver = m_handle.ds->GetDriver();
    m_pointShapefile =
        driver && EQUAL(driver->GetDescription(), "ESRI Shapefile") && m_layer->GetGeomType() == wkbPoint;
    // Fields are matched by name: the file may have changed since the
    // provider read its definition. Names are compared as the provider
    // decoded them, so a name the codec cannot decode (which would not encode
    // back to the file's bytes) still finds its field.
    OGRFeatureDefn* ogrDefn = m_layer->GetLayerDefn();
    const KaFeatureDefn current = KaOGRProvider::defnFromLayer(m_layer, m_codec);
    m_fieldMap.resize(m_defn.count());
    for (int i = 0; i < m_defn.count(); ++i) {
        const QString& name = m_defn.at(i).name();
        m_fieldMap[i] = i < current.count() && current.at(i).name() == name ? i : current.indexOf(name);
    }
    m_fieldTypes.resize(m_fieldMap.size());
    for (int i = 0; i < m_fieldMap.size(); ++i)
        m_fieldTypes[i] = m_fieldMap.at(i) >= 0 ? int(ogrDefn->GetFieldDefn(m_fieldMap.at(i))->GetType()) : -1;
    return m_layer;
}

qint64 KaOGRFeatureSource::dataVersion()
{
    if (!layer() || !m_handles || m_handle.serial < 0)
        return -1;
    return m_handles->isCurrent(m_handle) ? m_handle.serial : -1;
}

qint64 KaOGRFeatureSource::featureCount() const
{
    OGRLayer* l = const_cast<KaOGRFeatureSource*>(this)->layer();
    return l ? l->GetFeatureCount(TRUE) : -1;
}

KaFeatureIterator KaOGRFeatureSource::features(const KaFeatureRequest& request)
{
    return KaFeatureIterator(new KaOGRFeatureIterator(this, false, request));
}
