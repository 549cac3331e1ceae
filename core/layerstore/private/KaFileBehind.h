#pragma once

#include "KaOwnFileWrites.h"

#include <QString>

struct sqlite3;

// The file a connection of a layer file reads, as it stood at the
// connection's last look. A file copied over the path keeps the inode, and
// SQLite keeps trusting the pages it holds while the log says nothing
// changed: its next write would mix them into the new file. A file found
// rewritten neither by the program (KaOwnFileWrites) nor through SQLite (the
// data version moved, or a copy of the log into the file began) is another
// program's. Used by one thread at a time, with the connection.
class KaFileBehind
{
public:
    // Takes the file now at path as the one db reads. Called once db has
    // read it: the read's lock, held from then on in WAL mode, keeps another
    // program closing the file from copying the log into it after the look.
    void stamp(sqlite3* db, const QString& path);
    // Whether the file at path is still the one db reads: the same, renamed
    // away and back, its mode changed, or rewritten by the program's own
    // connections or through SQLite since the last look (which it then takes
    // as the file read). A data version moved counts only when the caller
    // holds no write lock (writeLockHeld: no other connection's commit can
    // have moved it). Gone from the path it counts as still behind: SQLite
    // tells a file moved away itself. Always true before the first stamp.
    bool stillBehind(sqlite3* db, const QString& path, bool writeLockHeld = false);
    // The same before a commit, where no statement may run: pagesChanged,
    // whether the connection's reads saw the file change since the last
    // look. Takes nothing as the file read.
    bool stillBehindAtCommit(sqlite3* db, const QString& path, bool pagesChanged) const;
    bool isStamped() const { return m_fileWrites != nullptr; }
    // Until the next stamp, nothing is known of the file.
    void forget() { m_fileWrites = nullptr; }
    // What the program's own connections wrote into the file (null before
    // the first stamp).
    KaOwnFileWrites* fileWrites() const { return m_fileWrites; }
    // The file as it stood at the last look.
    const ST_KA_FILE_STATE& state() const { return m_state; }
    // The file as a connection closed as idle left it, held against what
    // stands at the path when it opens again.
    void setState(const ST_KA_FILE_STATE& state) { m_state = state; }

private:
    KaOwnFileWrites* m_fileWrites = nullptr;
    ST_KA_FILE_STATE m_state;
    qint64 m_dataVersion = -1;
    ST_KA_LOG_COPY_MARK m_logCopy;
};
