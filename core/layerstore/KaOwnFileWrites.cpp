#include "KaOwnFileWrites.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

namespace
{
const char kVfsName[] = "ka-own-writes";

// Every record made, by full path.
struct Records
{
    std::mutex lock;
    std::map<std::string, std::unique_ptr<KaOwnFileWrites>> byPath;
};

Records& records()
{
    static Records* all = new Records;
    return *all;
}

KaOwnFileWrites& recordOf(const std::string& fullPath)
{
    Records& all = records();
    std::lock_guard<std::mutex> locker(all.lock);
    std::unique_ptr<KaOwnFileWrites>& record = all.byPath[fullPath];
    if (!record)
        record = std::make_unique<KaOwnFileWrites>(fullPath);
    return *record;
}

// The system's VFS this one passes every call to.
sqlite3_vfs* root(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// An open file: ours first, the system's file right behind it in the same
// allocation (szOsFile covers both).
struct OwnFile
{
    sqlite3_file base;
    sqlite3_file* real;
    KaOwnFileWrites* record; // main database files only
    qint64 device;           // of the file opened, for the record
    qint64 inode;
    // The first region of the log's shared memory while mapped.
    void volatile* logIndex;
    // The log's copy mark as the copy under way found it, before the copy
    // moved it.
    ST_KA_LOG_COPY_MARK copyStart;
    // Of a log file: the record of its main file.
    KaOwnFileWrites* logOf;
};

sqlite3_file* real(sqlite3_file* file)
{
    return reinterpret_cast<OwnFile*>(file)->real;
}

int ownClose(sqlite3_file* file)
{
    return real(file)->pMethods->xClose(real(file));
}

int ownRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

// The WAL format's header: the log's salts at 16, as SQLite keeps them.
constexpr int kLogHeaderSize = 32;
constexpr int kLogSaltOffset = 16;

// While its log is open, SQLite writes a main file only to copy the log
// into it. Checked before every page (KaOwnFileWrites::mayCopyLog): another
// program may copy its file over this one at any time. A page refused is
// dropped as written: the log holds pages of the file replaced, which no
// longer stands at the path, as those of a file renamed over go into the
// file moved away. SQLite then counts the log copied, nothing of it is read
// with the file now there, and the look tells the replacement.
int ownWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    auto* own = reinterpret_cast<OwnFile*>(file);
    if (own->logOf && offset == 0 && amount >= kLogHeaderSize) {
        // A log started anew by the program.
        quint32 salt[2];
        std::memcpy(salt, static_cast<const char*>(buffer) + kLogSaltOffset, sizeof salt);
        own->logOf->noteOwnLog(salt);
    }
    KaOwnFileWrites* record = own->record;
    if (!record)
        return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
    std::lock_guard<std::mutex> locker(record->lock());
    if (own->logIndex && !record->mayCopyLog(own->device, own->inode, own->copyStart))
        return SQLITE_OK;
    const int rc = real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
    record->recordWrite(own->device, own->inode, ST_KA_LOG_COPY_MARK::at(own->logIndex));
    return rc;
}

int ownTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    auto* own = reinterpret_cast<OwnFile*>(file);
    KaOwnFileWrites* record = own->record;
    if (!record)
        return real(file)->pMethods->xTruncate(real(file), size);
    std::lock_guard<std::mutex> locker(record->lock());
    if (own->logIndex && !record->mayCopyLog(own->device, own->inode, own->copyStart))
        return SQLITE_OK;
    const int rc = real(file)->pMethods->xTruncate(real(file), size);
    record->recordWrite(own->device, own->inode, ST_KA_LOG_COPY_MARK::at(own->logIndex));
    return rc;
}

int ownSync(sqlite3_file* file, int flags)
{
    return real(file)->pMethods->xSync(real(file), flags);
}

int ownFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}

int ownLock(sqlite3_file* file, int level)
{
    const int rc = real(file)->pMethods->xLock(real(file), level);
    // The file to itself in WAL mode: the copy of the log as the last
    // connection closes, which takes no lock of the log's.
    auto* own = reinterpret_cast<OwnFile*>(file);
    if (own->record && own->logIndex && level == SQLITE_LOCK_EXCLUSIVE && rc == SQLITE_OK)
        own->copyStart = ST_KA_LOG_COPY_MARK::at(own->logIndex);
    return rc;
}

int ownUnlock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}

int ownCheckReservedLock(sqlite3_file* file, int* reserved)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), reserved);
}

int ownFileControl(sqlite3_file* file, int op, void* argument)
{
    return real(file)->pMethods->xFileControl(real(file), op, argument);
}

int ownSectorSize(sqlite3_file* file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int ownDeviceCharacteristics(sqlite3_file* file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int ownShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped)
{
    const int rc = real(file)->pMethods->xShmMap(real(file), region, size, extend, mapped);
    if (region == 0 && rc == SQLITE_OK)
        reinterpret_cast<OwnFile*>(file)->logIndex = *mapped;
    return rc;
}

// The first lock of the shared memory is the log's write lock (the WAL
// format's own layout): its exclusive hold ends with each write transaction.
// The second is the copy's: held whole by a copy of the log into the file.
constexpr int kWalWriteLock = 0;
constexpr int kWalCopyLock = 1;

int ownShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    // Counted before the lock goes: a reader told of the commit after it
    // finds the count moved.
    auto* own = reinterpret_cast<OwnFile*>(file);
    KaOwnFileWrites* record = own->record;
    if (record && offset == kWalWriteLock && flags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE))
        record->noteCommit();
    const int rc = real(file)->pMethods->xShmLock(real(file), offset, n, flags);
    if (record && rc == SQLITE_OK && flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) && offset <= kWalCopyLock
        && kWalCopyLock < offset + n)
        own->copyStart = ST_KA_LOG_COPY_MARK::at(own->logIndex);
    return rc;
}

void ownShmBarrier(sqlite3_file* file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}

int ownShmUnmap(sqlite3_file* file, int deleteFlag)
{
    reinterpret_cast<OwnFile*>(file)->logIndex = nullptr;
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

int ownFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages)
{
    return real(file)->pMethods->xFetch(real(file), offset, amount, pages);
}

int ownUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, pages);
}

// Each version of the system's methods gets ours of the same version: SQLite
// asks a file's version before using the calls a later one added.
const sqlite3_io_methods* ownMethods(int version)
{
    static const std::vector<sqlite3_io_methods> all = [] {
        std::vector<sqlite3_io_methods> methods;
        for (int v = 1; v <= 3; ++v)
            methods.push_back({v, ownClose, ownRead, ownWrite, ownTruncate, ownSync, ownFileSize, ownLock, ownUnlock,
                               ownCheckReservedLock, ownFileControl, ownSectorSize, ownDeviceCharacteristics,
                               v >= 2 ? ownShmMap : nullptr, v >= 2 ? ownShmLock : nullptr,
                               v >= 2 ? ownShmBarrier : nullptr, v >= 2 ? ownShmUnmap : nullptr,
                               v >= 3 ? ownFetch : nullptr, v >= 3 ? ownUnfetch : nullptr});
        return methods;
    }();
    return &all[std::size_t(qBound(1, version, 3) - 1)];
}

int ownOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* own = reinterpret_cast<OwnFile*>(file);
    own->real = reinterpret_cast<sqlite3_file*>(own + 1);
    own->record = (name && (flags & SQLITE_OPEN_MAIN_DB)) ? &recordOf(name) : nullptr;
    own->real->pMethods = nullptr;
    own->logIndex = nullptr;
    own->copyStart = ST_KA_LOG_COPY_MARK();
    // SQLite names a log after its file.
    const std::size_t nameLength = name ? std::strlen(name) : 0;
    own->logOf = (flags & SQLITE_OPEN_WAL) && nameLength > 4 && std::strcmp(name + nameLength - 4, "-wal") == 0
                     ? &recordOf(std::string(name, nameLength - 4))
                     : nullptr;
    const int rc = root(vfs)->xOpen(root(vfs), name, own->real, flags, outFlags);
    own->base.pMethods = own->real->pMethods ? ownMethods(own->real->pMethods->iVersion) : nullptr;
    // The file just opened is the one at its path.
    const ST_KA_FILE_STATE opened = own->record && rc == SQLITE_OK ? ST_KA_FILE_STATE::of(name) : ST_KA_FILE_STATE();
    own->device = opened.device;
    own->inode = opened.inode;
    return rc;
}

int ownDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return root(vfs)->xDelete(root(vfs), name, syncDir);
}

int ownAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result)
{
    return root(vfs)->xAccess(root(vfs), name, flags, result);
}

int ownFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return root(vfs)->xFullPathname(root(vfs), name, size, out);
}

void* ownDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return root(vfs)->xDlOpen(root(vfs), name);
}

void ownDlError(sqlite3_vfs* vfs, int size, char* message)
{
    root(vfs)->xDlError(root(vfs), size, message);
}

void (*ownDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void)
{
    return root(vfs)->xDlSym(root(vfs), library, symbol);
}

void ownDlClose(sqlite3_vfs* vfs, void* library)
{
    root(vfs)->xDlClose(root(vfs), library);
}

int ownRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return root(vfs)->xRandomness(root(vfs), size, out);
}

int ownSleep(sqlite3_vfs* vfs, int microseconds)
{
    return root(vfs)->xSleep(root(vfs), microseconds);
}

int ownCurrentTime(sqlite3_vfs* vfs, double* now)
{
    return root(vfs)->xCurrentTime(root(vfs), now);
}

int ownGetLastError(sqlite3_vfs* vfs, int size, char* message)
{
    return root(vfs)->xGetLastError(root(vfs), size, message);
}

int ownCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    return root(vfs)->xCurrentTimeInt64(root(vfs), now);
}

int ownSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call)
{
    return root(vfs)->xSetSystemCall(root(vfs), name, call);
}

sqlite3_syscall_ptr ownGetSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return root(vfs)->xGetSystemCall(root(vfs), name);
}

const char* ownNextSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return root(vfs)->xNextSystemCall(root(vfs), name);
}

// The system's default VFS with writes recorded; the calls a version of it
// lacks stay null in ours.
sqlite3_vfs* ownVfs()
{
    static sqlite3_vfs* vfs = [] {
        sqlite3_initialize();
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        auto* own = new sqlite3_vfs{};
        own->iVersion = system->iVersion;
        own->szOsFile = int(sizeof(OwnFile)) + system->szOsFile;
        own->mxPathname = system->mxPathname;
        own->zName = kVfsName;
        own->pAppData = system;
        own->xOpen = ownOpen;
        own->xDelete = ownDelete;
        own->xAccess = ownAccess;
        own->xFullPathname = ownFullPathname;
        own->xDlOpen = system->xDlOpen ? ownDlOpen : nullptr;
        own->xDlError = system->xDlError ? ownDlError : nullptr;
        own->xDlSym = system->xDlSym ? ownDlSym : nullptr;
        own->xDlClose = system->xDlClose ? ownDlClose : nullptr;
        own->xRandomness = ownRandomness;
        own->xSleep = ownSleep;
        own->xCurrentTime = ownCurrentTime;
        own->xGetLastError = ownGetLastError;
        if (system->iVersion >= 2)
            own->xCurrentTimeInt64 = system->xCurrentTimeInt64 ? ownCurrentTimeInt64 : nullptr;
        if (system->iVersion >= 3) {
            own->xSetSystemCall = system->xSetSystemCall ? ownSetSystemCall : nullptr;
            own->xGetSystemCall = system->xGetSystemCall ? ownGetSystemCall : nullptr;
            own->xNextSystemCall = system->xNextSystemCall ? ownNextSystemCall : nullptr;
        }
        sqlite3_vfs_register(own, 0);
        return own;
    }();
    return vfs;
}
}

ST_KA_FILE_STATE ST_KA_FILE_STATE::of(const char* path)
{
    struct stat info;
    ST_KA_FILE_STATE state;
    if (::stat(path, &info) != 0)
        return state;
    state.device = qint64(info.st_dev);
    state.inode = qint64(info.st_ino);
    state.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + qint64(info.st_ctim.tv_nsec);
    state.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    state.size = qint64(info.st_size);
    return state;
}

ST_KA_FILE_STATE ST_KA_FILE_STATE::of(const QString& path)
{
    return of(QFile::encodeName(path).constData());
}

namespace
{
// Offsets in the log's shared memory: the frames and the salts in the first
// copy of its header, then the count of frames copied back and of those a
// copy began.
constexpr int kFramesOffset = 16;
constexpr int kSaltOffset = 32;
constexpr int kCopiedOffset = 96;
constexpr int kAttemptedOffset = 128;

quint32 logIndexWord(void volatile* index, int offset)
{
    return *reinterpret_cast<volatile quint32*>(static_cast<volatile char*>(index) + offset);
}
}

ST_KA_LOG_COPY_MARK ST_KA_LOG_COPY_MARK::of(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->xShmMap != ownShmMap)
        return ST_KA_LOG_COPY_MARK();
    return at(reinterpret_cast<OwnFile*>(file)->logIndex);
}

ST_KA_LOG_COPY_MARK ST_KA_LOG_COPY_MARK::at(void volatile* index)
{
    ST_KA_LOG_COPY_MARK mark;
    if (!index)
        return mark;
    mark.salt[0] = logIndexWord(index, kSaltOffset);
    mark.salt[1] = logIndexWord(index, kSaltOffset + 4);
    mark.copied = logIndexWord(index, kCopiedOffset);
    mark.attempted = logIndexWord(index, kAttemptedOffset);
    mark.frames = logIndexWord(index, kFramesOffset);
    return mark;
}

const char* KaOwnFileWrites::vfsName()
{
    return ownVfs()->zName;
}

KaOwnFileWrites& KaOwnFileWrites::of(const QString& path)
{
    sqlite3_vfs* vfs = ownVfs();
    std::vector<char> full(std::size_t(vfs->mxPathname) + 1, '\0');
    const QByteArray name = path.toUtf8();
    // A path SQLite cannot resolve opens nothing either: its record, by the
    // name as given, is never written.
    if (vfs->xFullPathname(vfs, name.constData(), int(full.size()), full.data()) != SQLITE_OK)
        return recordOf(name.toStdString());
    return recordOf(full.data());
}

KaOwnFileWrites::ST_KA_LOOK KaOwnFileWrites::look()
{
    std::lock_guard<std::mutex> locker(m_lock);
    ST_KA_LOOK look;
    look.now = ST_KA_FILE_STATE::of(m_path.c_str());
    if (m_leftUnknown && look.now.exists()) {
        m_left = look.now;
        m_leftUnknown = false;
    }
    // The change time is left out: a rename away and back, or new
    // permissions, move it and leave the contents as written.
    look.leftByOwnWrite = look.now.exists() && look.now.isSameFile(m_left) && look.now.modified == m_left.modified
                          && look.now.size == m_left.size;
    look.logCopyRefused = look.now.exists() && look.now == m_copyRefused;
    return look;
}

bool KaOwnFileWrites::replacedSince(const ST_KA_LOOK& look, const ST_KA_FILE_STATE& behind, bool seenBySqlite)
{
    if (!look.now.exists() || !behind.exists())
        return false;
    if (!look.now.isSameFile(behind))
        return true;
    // A copy of the log refused moved the copy mark all the same.
    return look.now.isRewrittenSince(behind) && (look.logCopyRefused || (!look.leftByOwnWrite && !seenBySqlite));
}

QByteArray KaOwnFileWrites::digestOf(const QString& path)
{
    sqlite3_vfs* system = root(ownVfs());
    std::vector<char> full(std::size_t(system->mxPathname) + 1, '\0');
    if (system->xFullPathname(system, path.toUtf8().constData(), int(full.size()), full.data()) != SQLITE_OK)
        return QByteArray();
    // Aligned as SQLite allocates its files.
    std::vector<sqlite3_int64> memory(std::size_t(system->szOsFile) / sizeof(sqlite3_int64) + 1);
    auto* file = reinterpret_cast<sqlite3_file*>(memory.data());
    file->pMethods = nullptr;
    int outFlags = 0;
    const bool opened =
        system->xOpen(system, full.data(), file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &outFlags) == SQLITE_OK;
    sqlite3_int64 size = 0;
    bool read = opened && file->pMethods->xFileSize(file, &size) == SQLITE_OK;
    // The fastest of Qt's digests: it tells files apart, nobody forges one here.
    QCryptographicHash digest(QCryptographicHash::Md4);
    std::vector<char> chunk(std::size_t(1) << 20);
    for (sqlite3_int64 at = 0; read && at < size; at += sqlite3_int64(chunk.size())) {
        const int amount = int(std::min<sqlite3_int64>(sqlite3_int64(chunk.size()), size - at));
        read = file->pMethods->xRead(file, chunk.data(), amount, at) == SQLITE_OK;
        digest.addData(chunk.data(), amount);
    }
    if (file->pMethods)
        file->pMethods->xClose(file);
    return read ? digest.result() : QByteArray();
}

void KaOwnFileWrites::recordWrite(qint64 device, qint64 inode, const ST_KA_LOG_COPY_MARK& mark)
{
    const ST_KA_FILE_STATE state = ST_KA_FILE_STATE::of(m_path.c_str());
    m_leftUnknown = !state.exists() || state.device != device || state.inode != inode;
    if (m_leftUnknown)
        return;
    m_left = state;
    m_known = state;
    // A copy under way leaves the frames it began with in the file.
    m_knownCopied = mark;
    m_knownCopied.copied = std::max(mark.copied, mark.attempted);
}

bool KaOwnFileWrites::mayCopyLog(qint64 device, qint64 inode, const ST_KA_LOG_COPY_MARK& start)
{
    const ST_KA_FILE_STATE now = ST_KA_FILE_STATE::of(m_path.c_str());
    // Into the file opened, moved away since: no file at the path is touched.
    if (!now.exists() || now.device != device || now.inode != inode || !m_known.exists())
        return true;
    if (now.isSameFile(m_known) && now.modified == m_known.modified && now.size == m_known.size)
        return true;
    // Another program's SQLite copied the log into the file since (a copy
    // cut short included): the file stands as SQLite left it. A log started
    // anew by another program had the last one copied whole first.
    const quint32 begun = std::max(start.copied, start.attempted);
    const bool knownLog = start.salt[0] == m_knownCopied.salt[0] && start.salt[1] == m_knownCopied.salt[1];
    if (!knownLog || begun > m_knownCopied.copied) {
        m_known = now;
        m_knownCopied = start;
        return true;
    }
    if (now != m_copyRefused)
        qWarning() << "[checkpoint]:另一程序替换了文件，日志不写入：" << m_path.c_str();
    m_copyRefused = now;
    return false;
}

void KaOwnFileWrites::noteOwnLog(const quint32 salt[2])
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Begun only once the last log was copied whole, by any program: the
    // file stands as SQLite left it, nothing of the new log in it yet.
    const ST_KA_FILE_STATE now = ST_KA_FILE_STATE::of(m_path.c_str());
    if (!now.exists())
        return;
    m_known = now;
    m_knownCopied = ST_KA_LOG_COPY_MARK();
    m_knownCopied.salt[0] = salt[0];
    m_knownCopied.salt[1] = salt[1];
}

void KaOwnFileWrites::noteFound(const ST_KA_FILE_STATE& state, const ST_KA_LOG_COPY_MARK& mark)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // A write of the program's own since, or another program's, leaves the
    // file otherwise: what is known of it stays.
    if (!state.exists() || ST_KA_FILE_STATE::of(m_path.c_str()) != state)
        return;
    m_known = state;
    // Another program's copy under way counts once it is done.
    m_knownCopied = mark;
}
