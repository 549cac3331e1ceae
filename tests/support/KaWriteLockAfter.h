#pragma once

// Only for tests that link the core module (KaSpatialiteHandler).

#include "KaSpatialiteHandler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <memory>

namespace KaTest
{
// Another program holding a layer file's write lock: sqlite3 in a child
// process takes it with BEGIN EXCLUSIVE once the program has begun `after`
// write transactions on the file (0: before its first) and holds it until
// release() or the end of this object. Every write transaction begun while
// it is held is counted and refused after a short wait. One at a time.
class WriteLockAfter
{
public:
    WriteLockAfter(const QString& file, int after)
        : m_path(QFileInfo(file).canonicalFilePath())
        , m_after(after)
    {
        KaSpatialiteHandler::setWriteBeginHook([this](const QString& path) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()
                || QFileInfo(path).canonicalFilePath() != m_path)
                return -1;
            if (!m_holder && m_begun == m_after) {
                m_holder.reset(new QProcess);
                m_taken = hold(*m_holder, path);
            }
            ++m_begun;
            if (!m_holder)
                return -1;
            ++m_met;
            return 50;
        });
    }
    ~WriteLockAfter() { release(); }
    WriteLockAfter(const WriteLockAfter&) = delete;
    WriteLockAfter& operator=(const WriteLockAfter&) = delete;

    // Write transactions begun on the file while the lock was held.
    int met() const { return m_met; }
    // False when sqlite3 could not take the lock it was asked to.
    bool taken() const { return m_taken; }

    void release()
    {
        KaSpatialiteHandler::setWriteBeginHook(nullptr);
        if (!m_holder)
            return;
        letGo(*m_holder);
        m_holder.reset();
    }

    // sqlite3 on file holding BEGIN EXCLUSIVE until its input says otherwise.
    static bool hold(QProcess& holder, const QString& file)
    {
        holder.start(QStringLiteral("sqlite3"), {file});
        if (!holder.waitForStarted(-1))
            return false;
        holder.write(".timeout 60000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n");
        QByteArray answer;
        while (!answer.contains("held")) {
            if (holder.state() != QProcess::Running)
                return false;
            holder.waitForReadyRead(1000);
            answer += holder.readAllStandardOutput();
        }
        return true;
    }

    // Ends what hold() began: the lock goes, and sqlite3 with it.
    static void letGo(QProcess& holder)
    {
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        holder.waitForFinished(-1);
    }

private:
    QString m_path;
    int m_after = 0;
    int m_begun = 0;
    int m_met = 0;
    bool m_taken = true;
    std::unique_ptr<QProcess> m_holder;
};
}
