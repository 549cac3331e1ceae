#include "KaReadSnapshot.h"

#include "KaOwnFileWrites.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace
{
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 kHoldNs = KaReadSnapshot::kHoldMs * 1000000;

// Whether db keeps a write-ahead log: there a held read holds back no
// writer, another program's included.
bool keepsLog(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    const bool wal = sqlite3_step(stmt) == SQLITE_ROW
                     && sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal") == 0;
    sqlite3_finalize(stmt);
    return wal;
}
}

// Ends held transactions whose time is up when no read came to end them, so
// none holds back the copying of the log after a run of reads. One thread
// for the program, started with the first held transaction; never destroyed
// (stores may close after static destruction began).
class KaReadSnapshotEnder
{
public:
    static KaReadSnapshotEnder& instance()
    {
        static KaReadSnapshotEnder* ender = new KaReadSnapshotEnder;
        return *ender;
    }

    // Under the snapshot's operation mutex, taken before this lock.
    void add(KaReadSnapshot* snapshot)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (!m_started) {
            std::thread(&KaReadSnapshotEnder::run, this).detach();
            m_started = true;
        }
        if (std::find(m_held.begin(), m_held.end(), snapshot) == m_held.end())
            m_held.push_back(snapshot);
        m_wake.notify_one();
    }
    void remove(KaReadSnapshot* snapshot)
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_held.erase(std::remove(m_held.begin(), m_held.end(), snapshot), m_held.end());
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> locker(m_lock);
        for (;;) {
            if (m_held.empty()) {
                m_wake.wait(locker);
                continue;
            }
            const qint64 now = steadyNs();
            qint64 next = now + kHoldNs;
            for (auto it = m_held.begin(); it != m_held.end();) {
                KaReadSnapshot* snapshot = *it;
                const qint64 due = snapshot->m_startedNs.load(std::memory_order_relaxed) + kHoldNs;
                if (due > now) {
                    next = std::min(next, due);
                    ++it;
                } else if (snapshot->m_operationMutex.try_lock()) {
                    // Only tried: the mutex is taken before this lock
                    // everywhere else. A store busy now is looked at again
                    // soon; its read may have begun a new transaction.
                    snapshot->close();
                    snapshot->m_operationMutex.unlock();
                    it = m_held.erase(it);
                } else {
                    next = std::min(next, now + 1000000);
                    ++it;
                }
            }
            m_wake.wait_for(locker, std::chrono::nanoseconds(std::max<qint64>(next - steadyNs(), 0)));
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<KaReadSnapshot*> m_held; // under m_lock
    bool m_started = false;
};

KaReadSnapshot::~KaReadSnapshot()
{
    KaReadSnapshotEnder::instance().remove(this);
}

void KaReadSnapshot::hold(sqlite3* db, const KaOwnFileWrites* writes)
{
    const quint64 commits = writes ? writes->commits() : 0;
    if (m_db) {
        if (m_db == db && commits == m_commits && steadyNs() - m_startedNs.load(std::memory_order_relaxed) < kHoldNs)
            return;
        close();
    }
    // Inside a transaction of the caller's, its reads are its own already.
    if (!db || !writes || !sqlite3_get_autocommit(db) || !keepsLog(db))
        return;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    m_db = db;
    m_startedNs.store(steadyNs(), std::memory_order_relaxed);
    m_commits = commits;
    KaReadSnapshotEnder::instance().add(this);
}

void KaReadSnapshot::end()
{
    if (!m_db)
        return;
    close();
    KaReadSnapshotEnder::instance().remove(this);
}

void KaReadSnapshot::close()
{
    sqlite3* db = m_db;
    m_db = nullptr;
    if (!db)
        return;
    // Nothing was written: ending it can only fail if the connection ended
    // it already (a read failing with a full disk, an interrupt).
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}
