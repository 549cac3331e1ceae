#pragma once

#include <QString>

#include <atomic>
#include <mutex>
#include <string>

struct sqlite3;

// A file as it stands at a path: device, inode, change and modification time
// (ns) and size; all -1 when there is none.
struct ST_KA_FILE_STATE
{
    qint64 device = -1;
    qint64 inode = -1;
    qint64 changed = -1;
    qint64 modified = -1;
    qint64 size = -1;

    static ST_KA_FILE_STATE of(const char* path);
    static ST_KA_FILE_STATE of(const QString& path);
    bool exists() const { return inode >= 0; }
    bool isSameFile(const ST_KA_FILE_STATE& other) const { return device == other.device && inode == other.inode; }
    // Its contents written: a change time alone moves with permissions and
    // renames too. A new size counts by itself: a file cut short shows its
    // size a while before the times the cut moves (while its pages are
    // dropped), and a copy over it begins with that cut.
    bool isRewrittenSince(const ST_KA_FILE_STATE& before) const
    {
        return size != before.size || (changed != before.changed && modified != before.modified);
    }
    bool operator==(const ST_KA_FILE_STATE& other) const
    {
        return isSameFile(other) && changed == other.changed && modified == other.modified && size == other.size;
    }
    bool operator!=(const ST_KA_FILE_STATE& other) const { return !(*this == other); }
};

// Where the write-ahead log of a file stands in copying itself back into the
// file, as its shared memory says (the WAL format's own layout): the log's
// salts, its frames and how far a copy was begun and done. Every copy into the file, by
// any program, moves it before writing a page; all zero without a log or
// before its first frame.
struct ST_KA_LOG_COPY_MARK
{
    quint32 salt[2] = {0, 0};
    quint32 copied = 0;
    quint32 attempted = 0;
    // The frames the log holds (none once a copy emptied it).
    quint32 frames = 0;

    // Of the main file of db, read through the program's own VFS.
    static ST_KA_LOG_COPY_MARK of(sqlite3* db);
    // Of the log whose shared memory's first region is mapped at index
    // (none: all zero).
    static ST_KA_LOG_COPY_MARK at(void volatile* index);
    // A copy into the file began after earlier was read. A log started anew
    // (new salts) counts from nothing copied: starting it writes nothing
    // into the file.
    bool copiedSince(const ST_KA_LOG_COPY_MARK& earlier) const
    {
        if (salt[0] != earlier.salt[0] || salt[1] != earlier.salt[1])
            return attempted > 0 || copied > 0;
        return attempted != earlier.attempted || copied != earlier.copied;
    }
};

// What the program's own connections last wrote into one layer file. Every
// connection of a layer file is opened through this class's SQLite VFS (the
// system's own, each write and truncation of a main database file recorded
// with the state it leaves the file in), so a file whose time moved can be
// told apart: as the program's last own write left it, or changed by another
// program (a copy over it keeps the inode, and SQLite would go on trusting
// the pages it holds). A write and its record, and a look at the file, each
// run under the file's lock: a checkpoint beside a look is wholly before or
// after it. One per full path, never destroyed (connections may close after
// static destruction began).
class KaOwnFileWrites
{
public:
    // The name to open layer files with (sqlite3_open_v2's zVfs); the VFS is
    // registered at the first call.
    static const char* vfsName();
    // The record of the file SQLite opens for path (resolved as SQLite
    // resolves it).
    static KaOwnFileWrites& of(const QString& path);

    struct ST_KA_LOOK
    {
        ST_KA_FILE_STATE now;
        // The file stands as the program's own last write left it.
        bool leftByOwnWrite = false;
        // It stands as it did when a copy of the log into it was refused.
        bool logCopyRefused = false;
    };
    ST_KA_LOOK look();
    // Whether look finds the file a connection read, as it stood at behind,
    // replaced by another program: another file at the path, or the same one
    // rewritten neither by the program's own connections nor through SQLite
    // (seenBySqlite: the connection saw another connection's change, or a
    // copy of the log into the file, since behind). Renamed away and back, or
    // its permissions changed, it holds what it held. Gone from the path it
    // counts as not replaced: SQLite tells a file moved away itself.
    static bool replacedSince(const ST_KA_LOOK& look, const ST_KA_FILE_STATE& behind, bool seenBySqlite);
    // A digest of every byte the file at path holds, to tell a file of the
    // same contents under another inode or time; empty when it cannot be
    // read whole. Read through SQLite's own VFS: a descriptor of the file
    // closed by other means would drop every lock the process's connections
    // hold on it.
    static QByteArray digestOf(const QString& path);

    // Called by the VFS around each write of the file whose device and inode
    // are given: the lock is held from before the write until its state is
    // recorded, with the log's copy mark then.
    std::mutex& lock() { return m_lock; }
    void recordWrite(qint64 device, qint64 inode, const ST_KA_LOG_COPY_MARK& mark);
    // Whether a write that copies the log into the file (start: the log's
    // copy mark before the copy moved it) may go on, the lock held. Not while
    // the file at the path stands otherwise than the program last left or
    // found it, with no copy by any SQLite since: another program put its
    // own file there, and the log's pages would be written into it. The
    // refusal is kept for the look (logCopyRefused).
    bool mayCopyLog(qint64 device, qint64 inode, const ST_KA_LOG_COPY_MARK& start);
    // A connection of the program began the file's log anew with these
    // salts.
    void noteOwnLog(const quint32 salt[2]);
    // A connection found the file standing at state, as the program or
    // another program's SQLite left it (mark: the log's copy mark then): a
    // copy of the log into it goes on from there. Kept only while the file
    // still stands so.
    void noteFound(const ST_KA_FILE_STATE& state, const ST_KA_LOG_COPY_MARK& mark);
    // Write transactions ended on the file by the program's connections in
    // WAL mode (each releases the log's write lock), committed or not.
    quint64 commits() const { return m_commits.load(std::memory_order_acquire); }
    void noteCommit() { m_commits.fetch_add(1, std::memory_order_acq_rel); }

    explicit KaOwnFileWrites(std::string path)
        : m_path(std::move(path))
    {
    }

private:
    const std::string m_path;
    std::mutex m_lock;
    ST_KA_FILE_STATE m_left; // under m_lock
    // Written while away from its path (moved, or another file renamed over
    // it): what stands there when it is next looked at counts as left by
    // that write (a file of another inode is told by its inode anyway).
    bool m_leftUnknown = false; // under m_lock
    // The file as the program last left or found it, and the log's copy mark
    // then, its frames copied counting those of a copy under way; the file
    // as it stood when a copy of the log into it was refused. Under m_lock.
    ST_KA_FILE_STATE m_known;
    ST_KA_LOG_COPY_MARK m_knownCopied;
    ST_KA_FILE_STATE m_copyRefused;
    std::atomic<quint64> m_commits{0};
};
