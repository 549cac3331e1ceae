#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>

struct sqlite3;
class KaOwnFileWrites;

// A read transaction held on a store's connection across a run of reads by
// id: beginning and ending one per read (locks on the file and its shared
// memory, a look at its size) is most of what such a read costs. Its key is
// the time and the file's commits: it is held at most kHoldMs from its
// start and ends before the next read once any connection of this program
// committed to the file; any other operation on the connection ends it
// first (KaOperationGuard), and a thread of its own ends it when its time is
// up with no read to do so. So a read sees this program's commits at once
// and another program's at most kHoldMs after they were made, and a held
// transaction never keeps the log from being copied back for longer. Only
// in WAL mode, where a reader holds back no writer. Part of the store's
// connection; every member but the ending thread's runs under its operation
// mutex, which that thread only ever tries.
class KaReadSnapshot
{
public:
    static constexpr qint64 kHoldMs = 5;

    explicit KaReadSnapshot(std::mutex& operationMutex)
        : m_operationMutex(operationMutex)
    {
    }
    ~KaReadSnapshot();
    KaReadSnapshot(const KaReadSnapshot&) = delete;
    KaReadSnapshot& operator=(const KaReadSnapshot&) = delete;

    // Before a read by id outside any transaction: keeps the held
    // transaction while its key holds, else begins one (when db is in WAL
    // mode); the read itself takes the snapshot.
    void hold(sqlite3* db, const KaOwnFileWrites* writes);
    // Before anything else runs on the connection, and before it closes.
    void end();
    bool isHeld() const { return m_db != nullptr; }

private:
    friend class KaReadSnapshotEnder;
    // Ends the transaction without leaving the ending thread's list.
    void close();

    std::mutex& m_operationMutex;
    sqlite3* m_db = nullptr;            // set while a transaction is held
    std::atomic<qint64> m_startedNs{0}; // also read by the ending thread
    quint64 m_commits = 0;              // the file's commits by this program at the start
};
