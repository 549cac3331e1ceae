#include "KaLayerSpatialiteDB_p.h"

#include "KaFailureNotice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

void KaLayerStoreConnection::forgetAfterRollback()
{
    resetFeatureCache();
    forgetCounts();
    extentStale = true;
    // Fields added inside the transaction are gone again: their list and
    // columns are read afresh.
    setCachedUserFields(KaFeatureDefn());
    forgetPageShape();
    columnNames.clear();
    mappingNumbers.clear();
    columnsMapped = false;
    // Statements prepared while a batch had its triggers suspended are
    // prepared anew.
    finalizeStatements();
}

namespace
{
KaLayerSpatialiteDB::OperationWaitHook& operationWaitHook()
{
    static KaLayerSpatialiteDB::OperationWaitHook hook;
    return hook;
}
}

void KaLayerSpatialiteDB::setOperationWaitHook(OperationWaitHook hook)
{
    operationWaitHook() = std::move(hook);
}

void kaBeforeOperationWait(const QString& path)
{
    if (operationWaitHook())
        operationWaitHook()(path);
}

bool KaLayerSpatialiteDB::inOneTransaction(const std::function<bool()>& write)
{
    if (!d || !write)
        return false;
    if (d->transactionOwner.load() == std::this_thread::get_id())
        return write();
    bool ok = false;
    std::vector<std::function<void()>> committed;
    {
        KaOperationGuard guard(d);
        if (!guard)
            return false;
        QString error;
        if (!d->handler->BeginTransaction(error)) {
            qWarning() << "[Transaction]:开启事务错误：" << error;
            return false;
        }
        d->transactionRefused = false;
        d->transactionOwner = std::this_thread::get_id();
        ok = write() && !d->transactionRefused;
        d->transactionOwner = std::thread::id();
        committed.swap(d->whenCommitted);
        if (ok && !d->handler->CommitTransaction(error)) {
            qWarning() << "[Transaction]:提交事务错误：" << error;
            ok = false;
        }
        if (!ok) {
            QString ignored;
            d->handler->RollbackTransaction(ignored);
            d->forgetAfterRollback();
        }
    }
    // Out of the operation lock: what runs now may use the store again.
    if (ok) {
        for (const std::function<void()>& done : committed)
            done();
    }
    return ok;
}

bool KaLayerSpatialiteDB::refuseTransaction()
{
    if (!d || d->transactionOwner.load() != std::this_thread::get_id())
        return false;
    d->transactionRefused = true;
    return true;
}

void KaLayerSpatialiteDB::whenCommitted(const std::function<void()>& done)
{
    if (!done)
        return;
    if (d && d->transactionOwner.load() == std::this_thread::get_id())
        d->whenCommitted.push_back(done);
    else
        done();
}

QString KaLayerSpatialiteDB::failureReason()
{
    if (!d)
        return QString();
    if (!isValid())
        return KaFailureNotice::fileReason(d->path, openError());
    if (d->refusedAsReplaced || d->replacement.isFollowPending()) {
        // Told now: the write after the file is followed goes through.
        if (d->replacement.isFollowPending())
            d->replacement.noteTold();
        return QCoreApplication::translate("KaFailureNotice", "another program replaced the file");
    }
    if (d->refusedAsMissing)
        return d->replacement.foundCount() > 0
                   ? QCoreApplication::translate("KaFailureNotice",
                                                 "another program replaced the file with one that lacks the feature")
                   : QCoreApplication::translate("KaFailureNotice", "the file no longer holds the feature");
    KaOperationGuard guard(d);
    if (!guard)
        return KaFailureNotice::fileReason(d->path, openError());
    // What the connection knows first: the file moved away under it, or
    // opened read-only (the path's permissions may say otherwise).
    int moved = 0;
    if (sqlite3_file_control(d->db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        return QFileInfo::exists(d->path)
                   ? QCoreApplication::translate("KaFailureNotice", "another program replaced the file")
                   : QCoreApplication::translate("KaFailureNotice", "the file is no longer on disk");
    if (sqlite3_db_readonly(d->db, "main") == 1)
        return QCoreApplication::translate("KaFailureNotice", "the file is read-only");
    return KaFailureNotice::fileReason(d->path, d->handler->lastError());
}

bool KaLayerSpatialiteDB::fileReplaced()
{
    if (!d)
        return false;
    // The guard's own look may find a replacement and follow it at once:
    // the caller's rows are of the old file all the same.
    const quint64 found = d->replacement.foundCount();
    KaOperationGuard guard(d);
    // A replacement the guard's own look found closes it. Until whoever
    // shows the file has read it anew, the caller's rows are the old file's.
    if (!guard)
        return d->replacement.isFollowPending() || d->replacement.isUnshown() || d->replacement.foundCount() != found;
    return !d->fileStillBehind(true) || d->replacement.isUnshown() || d->replacement.foundCount() != found;
}

bool KaLayerSpatialiteDB::stepMayChange()
{
    if (!d)
        return true;
    {
        // The guard's look follows a replacement found now.
        KaOperationGuard guard(d);
    }
    if (!d->replacement.outdatesRunningStep())
        return true;
    d->replacement.noteReachedByStep();
    d->refusedAsReplaced = true;
    return false;
}

qint64 KaLayerSpatialiteDB::setReadLookInterval(qint64 ms)
{
    return KaLayerStoreConnection::readLookMs.exchange(ms);
}

int KaLayerSpatialiteDB::watchReplacements(std::function<void()> found)
{
    if (!d || !found)
        return -1;
    return d->replacement.watch(std::move(found));
}

void KaLayerSpatialiteDB::unwatchReplacements(int watcher)
{
    if (!d)
        return;
    d->replacement.unwatch(watcher);
}

void KaLayerSpatialiteDB::replacementShown(bool told)
{
    if (!d)
        return;
    d->replacement.noteShown(told);
}

quint64 KaLayerSpatialiteDB::replacementsShown() const
{
    return d ? d->replacement.shownCount() : 0;
}

quint64 KaLayerSpatialiteDB::replacementNumber() const
{
    return d ? d->replacement.number() : 0;
}

quint64 KaLayerSpatialiteDB::replacementsKnown() const
{
    return d ? d->replacement.foundCount() : 0;
}

void KaLayerSpatialiteDB::setShownName(const QString& name)
{
    if (d && !name.isEmpty())
        d->replacement.setName(name);
}

quint64 KaLayerSpatialiteDB::replacements()
{
    if (!d)
        return 0;
    KaOperationGuard guard(d);
    // A write looks every time; a read only now and then.
    if (guard)
        d->fileStillBehind(true);
    return d->replacement.foundCount();
}

void KaLayerSpatialiteDB::noteMissingFeature()
{
    if (d)
        d->refusedAsMissing = true;
}

void KaLayerSpatialiteDB::noteWriteBeforeReplacement()
{
    if (!d)
        return;
    d->refusedAsMissing = false;
    d->refusedAsReplaced = true;
    // The refusal tells of the replacement: the next write goes in.
    d->replacement.noteTold();
}
