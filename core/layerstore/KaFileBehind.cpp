#include "KaFileBehind.h"

#include "KaSpatialiteHandler.h"

void KaFileBehind::stamp(sqlite3* db, const QString& path)
{
    if (!db)
        return;
    m_fileWrites = &KaOwnFileWrites::of(path);
    m_dataVersion = KaSpatialiteHandler::pragmaInteger(db, "data_version");
    m_logCopy = ST_KA_LOG_COPY_MARK::of(db);
    m_state = m_fileWrites->look().now;
    m_fileWrites->noteFound(m_state, m_logCopy);
}

bool KaFileBehind::stillBehindAtCommit(sqlite3* db, const QString& path, bool pagesChanged) const
{
    if (!db || !m_fileWrites || ST_KA_FILE_STATE::of(path) == m_state)
        return true;
    const KaOwnFileWrites::ST_KA_LOOK look = m_fileWrites->look();
    if (!look.now.exists() || !m_state.exists())
        return true;
    return !KaOwnFileWrites::replacedSince(look, m_state,
                                           pagesChanged || ST_KA_LOG_COPY_MARK::of(db).copiedSince(m_logCopy));
}

bool KaFileBehind::stillBehind(sqlite3* db, const QString& path, bool writeLockHeld)
{
    if (!db || !m_fileWrites || ST_KA_FILE_STATE::of(path) == m_state)
        return true;
    const KaOwnFileWrites::ST_KA_LOOK look = m_fileWrites->look();
    if (!look.now.exists() || !m_state.exists())
        return true;
    // Another connection of SQLite moves the data version with its write, or
    // its log started anew; its copy of the log into the file moves the
    // log's copy mark first. A version that cannot be read (no database as
    // the file stands: a copy over it under way) tells of no such write.
    const qint64 version = KaSpatialiteHandler::pragmaInteger(db, "data_version");
    const ST_KA_LOG_COPY_MARK logCopy = ST_KA_LOG_COPY_MARK::of(db);
    const bool versionMoved = !writeLockHeld && version >= 0 && version != m_dataVersion;
    // In WAL mode SQLite writes the file only by copying its log into it.
    // A log emptied by that copy holds no frames, and its emptying comes
    // after the copy: a file written later than it was written by another
    // program (a copy over it right after another program's sqlite3 copied
    // the log in), whatever SQLite moved before.
    const ST_KA_FILE_STATE log = ST_KA_FILE_STATE::of(path + QStringLiteral("-wal"));
    const bool writtenPastTheLog = logCopy.frames == 0 && log.exists() && look.now.modified > log.modified;
    const bool bySqlite = (versionMoved || logCopy.copiedSince(m_logCopy)) && !writtenPastTheLog;
    if (KaOwnFileWrites::replacedSince(look, m_state, bySqlite))
        return false;
    m_state = look.now;
    m_dataVersion = version;
    m_logCopy = logCopy;
    m_fileWrites->noteFound(m_state, m_logCopy);
    return true;
}
