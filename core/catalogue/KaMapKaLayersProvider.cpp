#include "KaMapKaLayersProvider.h"

#include "KaFailureNotice.h"
#include "KaFileBehind.h"
#include "KaFileReplacementState.h"
#include "KaSpatialiteHandler.h"
#include "KaVersion.h"
#include "KaWkbTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtDebug>

#include <algorithm>

#include <sqlite3.h>

#include <unistd.h>

namespace
{
const char* const kConnectionName = "KA_LAYERS";
const char* const kCurrentVersion = "2.1.0";
const char* const kLayerFileName = "ka_layer.db";

// One row of the layers table as the link operations need it.
struct CatalogueEntry
{
    bool found = false;
    QString name;
    QString path;
    int type = KaMapCore::E_KA_LAYERS_MIXED;
    int parentId = -1;
    int prevId = -1;
    int nextId = -1;
    bool deleted = false;
};

// A layer's directory is named by a braced UUID.
bool isLayerDirectoryName(const QString& name)
{
    static const QRegularExpression uuid(
        QStringLiteral("^\\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\}$"));
    return uuid.match(name).hasMatch();
}

bool isLayerType(int type)
{
    return type >= KaMapCore::E_KA_LAYERS_POINT && type <= KaMapCore::E_KA_LAYERS_MIXED;
}

bool isKnownKind(int type)
{
    return type == KaMapCore::E_KA_LAYERS_FOLDER || isLayerType(type);
}

// The layers table stores an entry's kind as its E_KA_LAYERS_TYPE number;
// entries are read with a known one (see readableKind).
KaMapCore::E_KA_LAYERS_TYPE layersTypeFromStored(int stored)
{
    switch (stored) {
    case KaMapCore::E_KA_LAYERS_POINT:
        return KaMapCore::E_KA_LAYERS_POINT;
    case KaMapCore::E_KA_LAYERS_LINE:
        return KaMapCore::E_KA_LAYERS_LINE;
    case KaMapCore::E_KA_LAYERS_POLYGON:
        return KaMapCore::E_KA_LAYERS_POLYGON;
    case KaMapCore::E_KA_LAYERS_MIXED:
        return KaMapCore::E_KA_LAYERS_MIXED;
    default:
        return KaMapCore::E_KA_LAYERS_FOLDER;
    }
}

// The visible column stores a Qt::CheckState number; any other is shown
// checked, as an entry without one is.
Qt::CheckState checkStateFromStored(int stored)
{
    switch (stored) {
    case Qt::Unchecked:
        return Qt::Unchecked;
    case Qt::PartiallyChecked:
        return Qt::PartiallyChecked;
    default:
        return Qt::Checked;
    }
}

// Copies a SQLite file through SQLite itself, so a layer that is open and
// writing (WAL mode) is copied as one consistent snapshot.
bool backupDatabase(const QString& source, const QString& target, QString& error)
{
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    bool ok = false;
    if (KaSpatialiteHandler::openFile(source, SQLITE_OPEN_READONLY, &from) != SQLITE_OK) {
        error = from ? QString::fromUtf8(sqlite3_errmsg(from)) : QStringLiteral("cannot open the source");
    } else if (KaSpatialiteHandler::openFile(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &to) != SQLITE_OK) {
        error = to ? QString::fromUtf8(sqlite3_errmsg(to)) : QStringLiteral("cannot create the copy");
    } else if (sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main")) {
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 100; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            sqlite3_sleep(20);
        }
        sqlite3_backup_finish(backup);
        ok = rc == SQLITE_DONE && sqlite3_errcode(to) == SQLITE_OK;
        if (!ok)
            error = QString::fromUtf8(sqlite3_errmsg(to));
    } else {
        error = QString::fromUtf8(sqlite3_errmsg(to));
    }
    sqlite3_close_v2(from);
    sqlite3_close_v2(to);
    return ok;
}
// The catalogue's order as its prev_id links give it, and the entries they
// miss, worked out on the rows read (the file is not touched). Used once
// while a catalogue is opened.
class CatalogueOrder
{
public:
    // One live entry as the links give it.
    struct Entry
    {
        int parent = -1;
        int prev = -1;
        int next = -1;
        int type = 0;
        QString name;
    };

    // rows: the live entries by id.
    explicit CatalogueOrder(QHash<int, Entry> rows)
        : m_rows(std::move(rows))
    {
    }

    // Entries below a deleted folder wait with it for an undo, where the
    // undo puts the folder back: they are not lost, and are left as they are.
    void leaveOutHeldByDeletions(const QSet<int>& deletedIds)
    {
        QList<int> held;
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (isHeldByADeletion(it.key(), deletedIds))
                held << it.key();
        for (int id : qAsConst(held))
            m_rows.remove(id);
    }

    // Each parent's order as its links give it, then its missing children;
    // then the entries under a parent that is gone, deleted, no folder or in
    // a loop, at the end of the top level.
    void follow()
    {
        QList<int> liveIds = m_rows.keys();
        std::sort(liveIds.begin(), liveIds.end());
        for (int id : qAsConst(liveIds))
            m_children[m_rows[id].parent].append(id); // by parent, in id order
        m_pending = {-1};
        walk();
        QList<int> ids = m_rows.keys();
        std::sort(ids.begin(), ids.end());
        for (int id : qAsConst(ids)) {
            if (m_reached.contains(id))
                continue;
            const Entry& row = m_rows[id];
            m_lost << row.name;
            m_children[row.parent].removeAll(id);
            m_children[-1].append(id);
            m_order[-1].append(id);
            m_reached.insert(id);
            if (row.type == KaMapCore::E_KA_LAYERS_FOLDER) {
                // Its own children stay below it.
                m_pending.append(id);
                walk();
            }
        }
    }

    // The (parent, children) lists whose links are not what they show.
    QList<QPair<int, QList<int>>> listsToRewrite()
    {
        QList<QPair<int, QList<int>>> rewrite;
        for (auto it = m_order.cbegin(); it != m_order.cend(); ++it) {
            const QList<int>& chain = it.value();
            for (int i = 0; i < chain.size(); ++i) {
                const Entry& row = m_rows[chain.at(i)];
                if (row.parent != it.key() || row.prev != (i > 0 ? chain.at(i - 1) : -1)
                    || row.next != (i + 1 < chain.size() ? chain.at(i + 1) : -1)) {
                    rewrite.append(qMakePair(it.key(), chain));
                    break;
                }
            }
        }
        return rewrite;
    }

    // The names of the entries the links missed.
    const QStringList& lost() const { return m_lost; }

private:
    bool isHeldByADeletion(int id, const QSet<int>& deletedIds)
    {
        QSet<int> seen;
        for (int at = m_rows[id].parent; at != -1 && !seen.contains(at);) {
            if (deletedIds.contains(at))
                return true;
            seen.insert(at);
            const auto it = m_rows.constFind(at);
            if (it == m_rows.cend())
                return false;
            at = it->parent;
        }
        return false;
    }

    // The parent's children along their links from the first, then those the
    // links miss (noted as lost).
    QList<int> listOf(int parent)
    {
        QList<int> chain;
        QSet<int> seen;
        const QList<int> all = m_children.value(parent);
        for (int prev = -1;;) {
            int found = -1;
            for (int id : all)
                if (m_rows[id].prev == prev && !seen.contains(id)) {
                    found = id;
                    break;
                }
            if (found == -1)
                break;
            seen.insert(found);
            chain.append(found);
            prev = found;
        }
        for (int id : all)
            if (!seen.contains(id)) {
                chain.append(id);
                m_lost << m_rows[id].name;
            }
        return chain;
    }

    // Orders the pending parents and, below them, every folder they reach.
    void walk()
    {
        while (!m_pending.isEmpty()) {
            const int parent = m_pending.takeFirst();
            const QList<int> chain = listOf(parent);
            m_order[parent] = chain;
            for (int id : chain) {
                m_reached.insert(id);
                if (m_rows[id].type == KaMapCore::E_KA_LAYERS_FOLDER)
                    m_pending.append(id);
            }
        }
    }

    QHash<int, Entry> m_rows;
    QMap<int, QList<int>> m_children;
    QMap<int, QList<int>> m_order;
    QStringList m_lost;
    QSet<int> m_reached;
    QList<int> m_pending;
};
}

// The catalogue's connection and the statements on it; every write runs in
// one transaction (or in the one inOneTransaction holds open). Owned by the provider.
class KaMapKaLayersProviderPrivate
{
public:
    KaMapKaLayersProvider* q = nullptr;
    QString path;
    QString connectionName;
    QSqlDatabase db;
    // Why the file could not be opened or read as a catalogue; empty when it can.
    QString openError;
    // The error of the last statement that failed in the current write.
    mutable QString failed;
    // Faults found in the file when it was opened and how they were mended.
    QStringList mended;

    // The file the connection reads, as it stood at the last look, in the
    // terms of layer files (KaOwnFileWrites): another file put at the path
    // is followed as they follow it.
    KaFileBehind behind;
    // The largest id the tree may hold from a file another one replaced (0:
    // none): new entries of the file now there take larger ones, so that a
    // change by an id the tree still shows never lands on another entry.
    int idsHandedOut = 0;
    // The file as it stood when a connection opened it read-only and found it
    // writable: opened anew once, not at every change while that stays so.
    ST_KA_FILE_STATE readOnlyTried;
    // The last replacement found, by this provider or another one of the
    // file: a step made before it names entries by the ids of the file
    // replaced, which the file now there may give to others; until whoever
    // shows the entries has read them anew, no change goes in by the
    // entries it still shows.
    KaFileReplacementState replacement;
    // While the open mends the file as it now stands (no entry shown
    // anywhere, no step's ids), nothing another provider shows holds it up.
    bool mendingAtOpen = false;

    bool isOpen() const { return db.isValid() && db.isOpen(); }

    sqlite3* handle() const
    {
        const QVariant value = isOpen() && db.driver() ? db.driver()->handle() : QVariant();
        return value.isValid() && qstrcmp(value.typeName(), "sqlite3*") == 0
                   ? *static_cast<sqlite3* const*>(value.data())
                   : nullptr;
    }

    // Opens the connection on the file now at the path, through the VFS that
    // tells the program's own writes from another program's.
    bool openConnection()
    {
        KaSpatialiteHandler::matchSideFileModes(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(
            QStringLiteral("file:%1?vfs=%2")
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/")),
                     QString::fromLatin1(KaOwnFileWrites::vfsName())));
        if (!db.open()) {
            openError = reasonOf(db.lastError());
            if (openError.trimmed().isEmpty())
                openError = QCoreApplication::translate("KaFailureNotice", "the file cannot be opened");
            return false;
        }
        // Commits into a catalogue deleted on disk would vanish with it.
        KaSpatialiteHandler::refuseCommitsToAFileGone(handle());
        return true;
    }

    // Taken after a read, as a layer file takes it.
    void stampFileBehind() { behind.stamp(handle(), path); }

    // Before each change: the file at the path is the one it goes into. A
    // file another program put there is opened in place of the one read, and
    // the change that found it first of the file's providers is refused,
    // told with that reason, once: what the tree shows came from the other
    // file. Found by another provider before, it is followed untold, and
    // the change goes on as after it. A file read-only at the open and
    // writable since is opened anew, so that the change goes in. False when
    // the change must not go on.
    bool followFileBehind()
    {
        sqlite3* connection = handle();
        if (!connection)
            return true;
        const bool replaced = replacement.isFollowPending() || !behind.stillBehind(connection, path);
        const bool writableAgain = !replaced && sqlite3_db_readonly(connection, "main") == 1
                                   && ::access(QFile::encodeName(path).constData(), W_OK) == 0
                                   && ST_KA_FILE_STATE::of(path) != readOnlyTried;
        if (!replaced && !writableAgain)
            return true;
        if (replaced) {
            qWarning().noquote() << QStringLiteral("[KaMapKaLayersProvider] another program replaced %1").arg(path);
            idsHandedOut = std::max(idsHandedOut, largestId());
        } else
            readOnlyTried = ST_KA_FILE_STATE::of(path);
        KaSpatialiteHandler::emptyLogOfAMovedFile(connection);
        db.close();
        if (!openConnection()) {
            qWarning().noquote()
                << QStringLiteral("[KaMapKaLayersProvider] %1 cannot be opened again: %2").arg(path, openError);
            failed = openError;
            tellRefused();
            return false;
        }
        stampFileBehind();
        if (!replaced)
            return true;
        const bool found = replacement.noteFound(q->isReplacementWatched());
        replacement.noteFollowed();
        // Told before the refusal, so that whoever reads the entries anew
        // does it before the box shows.
        emit q->sigFileReplaced();
        if (!found)
            return true;
        tellRefused(KaFailureNotice::replacedReason());
        replacement.noteTold();
        return false;
    }

    // After a replacement, a change goes in once the entries shown are the
    // file's, and only for a step made since. False (told) when not.
    bool changeSeesTheFile()
    {
        if (replacement.allowsChange())
            return true;
        failed.clear();
        tellRefused(KaFailureNotice::replacedReason());
        return false;
    }

    // The largest id the file has given an entry (0: none or unreadable).
    int largestId() const
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'layers'), 0), "
                                   "coalesce((SELECT max(id) FROM layers), 0))"))
            || !q.next())
            return 0;
        return q.value(0).toInt();
    }

    // Inside the change's transaction: the file gives no entry an id up to
    // seen from now on.
    bool keepIdsAbove(int seen) const
    {
        if (seen <= 0 || seen <= largestId())
            return true;
        QSqlQuery missing = prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT 'layers', :seen "
                                                   "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = "
                                                   "'layers')"));
        missing.bindValue(QStringLiteral(":seen"), seen);
        QSqlQuery raise =
            prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = :seen WHERE name = 'layers' AND seq < :seen"));
        raise.bindValue(QStringLiteral(":seen"), seen);
        return run(missing) && run(raise);
    }

    // The store's own words ("database is locked"), without the driver's
    // note of what it was doing.
    static QString reasonOf(const QSqlError& error)
    {
        const QString own = error.databaseText().trimmed();
        return own.isEmpty() ? error.text().trimmed() : own;
    }
    QString folder() const { return QFileInfo(path).absolutePath(); }

    QSqlQuery prepare(const QString& sql) const
    {
        QSqlQuery query(db);
        query.prepare(sql);
        return query;
    }

    bool run(QSqlQuery& query) const
    {
        if (query.exec())
            return true;
        failed = reasonOf(query.lastError());
        qDebug() << "[KaMapKaLayersProvider]:" << failed;
        return false;
    }

    // The user learns that the file refused a change, which file and why
    // (by default, why the last statement failed).
    void tellRefused(const QString& reason = QString()) const
    {
        KaFailureNotice::post(
            QCoreApplication::translate("KaMapKaLayersProvider", "The change to the layer list"),
            QFileInfo(path).fileName(),
            reason.isEmpty() ? KaFailureNotice::fileReason(path, KaFailureNotice::reportedReason(failed)) : reason);
    }

    CatalogueEntry entry(int id) const
    {
        CatalogueEntry e;
        QSqlQuery q = prepare(
            QStringLiteral("SELECT name,path,type,parent_id,prev_id,next_id,deleted FROM layers WHERE id = :id"));
        q.bindValue(QStringLiteral(":id"), id);
        if (!run(q) || !q.next())
            return e;
        e.found = true;
        e.name = q.value(0).toString();
        e.path = q.value(1).toString();
        e.type = readableKind(q.value(2).toInt(), e.path);
        e.parentId = q.value(3).isNull() ? -1 : q.value(3).toInt();
        e.prevId = q.value(4).isNull() ? -1 : q.value(4).toInt();
        e.nextId = q.value(5).isNull() ? -1 : q.value(5).toInt();
        e.deleted = q.value(6).toBool();
        return e;
    }

    // The two link statements always match the parent too. Pointing an entry
    // at itself, or at a row that does not exist, counts as done.
    bool setLink(const char* column, int id, int value, int parentId) const
    {
        if (id == value || id == -1)
            return true;
        QSqlQuery q = prepare(QStringLiteral("UPDATE layers SET %1 = :value WHERE id = :id AND parent_id = :parent_id")
                                  .arg(QLatin1String(column)));
        q.bindValue(QStringLiteral(":value"), value);
        q.bindValue(QStringLiteral(":id"), id);
        q.bindValue(QStringLiteral(":parent_id"), parentId);
        return run(q);
    }
    bool setNext(int id, int next, int parentId) const { return setLink("next_id", id, next, parentId); }
    bool setPrev(int id, int prev, int parentId) const { return setLink("prev_id", id, prev, parentId); }

    // The live child of parentId with the given prev_id (-1: the first one).
    int childAfter(int parentId, int prevId, int skipId, bool* ok) const
    {
        QSqlQuery q = prepare(QStringLiteral("SELECT id FROM layers WHERE parent_id = :parent_id AND prev_id = "
                                             ":prev_id AND deleted = false AND id != :skip"));
        q.bindValue(QStringLiteral(":parent_id"), parentId);
        q.bindValue(QStringLiteral(":prev_id"), prevId);
        q.bindValue(QStringLiteral(":skip"), skipId);
        *ok = run(q);
        return (*ok && q.next()) ? q.value(0).toInt() : -1;
    }

    int lastChild(int parentId) const
    {
        QSqlQuery q = prepare(
            QStringLiteral("SELECT id FROM layers WHERE parent_id = :parent_id AND next_id = -1 AND deleted = false"));
        q.bindValue(QStringLiteral(":parent_id"), parentId);
        int last = -1;
        if (run(q))
            while (q.next())
                last = q.value(0).toInt();
        return last;
    }

    // True when prevId and nextId are live neighbours under parentId (-1 on
    // either side: the start or the end of the list).
    bool isGap(int parentId, int prevId, int nextId) const
    {
        bool ok = true;
        if (prevId == -1) {
            if (childAfter(parentId, -1, -1, &ok) != nextId || !ok)
                return false;
        } else {
            const CatalogueEntry prev = entry(prevId);
            if (!prev.found || prev.deleted || prev.parentId != parentId || prev.nextId != nextId)
                return false;
        }
        if (nextId == -1)
            return prevId == -1 ? true : lastChild(parentId) == prevId;
        const CatalogueEntry next = entry(nextId);
        return next.found && !next.deleted && next.parentId == parentId && next.prevId == prevId;
    }

    // True when candidate is rootId or lies below it; stops on a looping file.
    bool isInSubtree(int candidate, int rootId) const
    {
        QSet<int> seen;
        for (int id = candidate; id != -1 && !seen.contains(id);) {
            if (id == rootId)
                return true;
            seen.insert(id);
            const CatalogueEntry e = entry(id);
            if (!e.found)
                break;
            id = e.parentId;
        }
        return false;
    }

    // The directory of a layer entry, accepted only when its stored name is a
    // braced UUID naming a real directory (not a link) directly inside the
    // catalogue folder.
    bool layerDirectory(const CatalogueEntry& e, QString& directory) const
    {
        if (!e.found || !isLayerType(e.type) || !isLayerDirectoryName(e.path))
            return false;
        const QString candidate = folder() + QLatin1Char('/') + e.path;
        const QFileInfo info(candidate);
        if (info.isSymLink() || !info.isDir())
            return false;
        if (QFileInfo(info.canonicalFilePath()).absolutePath() != QFileInfo(folder()).canonicalFilePath())
            return false;
        directory = candidate;
        return true;
    }

    // Appends a row at the end of the parent's children; runs inside the
    // caller's transaction.
    int appendRow(const QString& name, const QString& rowPath, int type, int parentId) const
    {
        const int last = lastChild(parentId);
        QSqlQuery q = prepare(QStringLiteral("INSERT INTO layers (name,path,type,parent_id,prev_id,next_id) "
                                             "VALUES (:name,:path,:type,:parent_id,:prev_id,:next_id)"));
        q.bindValue(QStringLiteral(":name"), name);
        q.bindValue(QStringLiteral(":path"), rowPath);
        q.bindValue(QStringLiteral(":type"), type);
        q.bindValue(QStringLiteral(":parent_id"), parentId);
        q.bindValue(QStringLiteral(":prev_id"), last);
        q.bindValue(QStringLiteral(":next_id"), -1);
        if (!run(q))
            return -1;
        const int newId = q.lastInsertId().toInt();
        if (last != -1 && !setNext(last, newId, parentId))
            return -1;
        return newId;
    }

    // Unlinks id from its place and links it to parentId right after afterId;
    // runs inside the caller's transaction.
    bool place(int id, int parentId, int afterId) const
    {
        const CatalogueEntry e = entry(id);
        if (!e.found || e.deleted)
            return false;
        if (afterId == id)
            return true;
        if (afterId != -1) {
            const CatalogueEntry after = entry(afterId);
            if (!after.found || after.deleted || after.parentId != parentId)
                return false;
        }
        if (parentId != -1 && isInSubtree(parentId, id))
            return false;

        if (e.prevId != -1 && !setNext(e.prevId, e.nextId, e.parentId))
            return false;
        if (e.nextId != -1 && !setPrev(e.nextId, e.prevId, e.parentId))
            return false;

        bool ok = true;
        int follower = -1;
        if (afterId == -1) {
            follower = childAfter(parentId, -1, id, &ok);
        } else {
            // afterId was just read; if it pointed at id, the unlink moved it on.
            follower = entry(afterId).nextId;
        }
        if (!ok)
            return false;

        if (parentId != e.parentId) {
            QSqlQuery q = prepare(QStringLiteral("UPDATE layers SET parent_id = :parent_id WHERE id = :id"));
            q.bindValue(QStringLiteral(":parent_id"), parentId);
            q.bindValue(QStringLiteral(":id"), id);
            if (!run(q))
                return false;
        }
        return setNext(id, follower, parentId) && setPrev(id, afterId, parentId)
               && (afterId == -1 || setNext(afterId, id, parentId))
               && (follower == -1 || setPrev(follower, id, parentId));
    }

    // Copies an entry (and a folder's live subtree) under parentId after
    // afterId; runs inside the caller's transaction. New directories are
    // listed in createdDirs so a failure can remove them.
    int copyEntry(int id, int parentId, int afterId, QStringList& createdDirs) const
    {
        const CatalogueEntry e = entry(id);
        if (!e.found)
            return -1;
        QString rowPath;
        if (isLayerType(e.type)) {
            QString sourceDir;
            if (!layerDirectory(e, sourceDir))
                return -1;
            rowPath = QUuid::createUuid().toString();
            const QString targetDir = folder() + QLatin1Char('/') + rowPath;
            if (!QDir().mkpath(targetDir))
                return -1;
            createdDirs << targetDir;
            const QString source = sourceDir + QLatin1Char('/') + QLatin1String(kLayerFileName);
            // A layer that was never opened has no file yet: its copy is empty too.
            QString error;
            if (QFileInfo::exists(source)
                && !backupDatabase(source, targetDir + QLatin1Char('/') + QLatin1String(kLayerFileName), error)) {
                qDebug() << "拷贝数据库layer失败!" << error;
                return -1;
            }
        } else if (e.type != KaMapCore::E_KA_LAYERS_FOLDER) {
            return -1;
        }

        const int newId = appendRow(e.name, rowPath, e.type, parentId);
        if (newId == -1 || !place(newId, parentId, afterId))
            return -1;
        // The copy shows the check box of what it copies: its features keep
        // their own show flags.
        QSqlQuery visible = prepare(QStringLiteral(
            "UPDATE layers SET visible = (SELECT visible FROM layers WHERE id = :source) WHERE id = :id"));
        visible.bindValue(QStringLiteral(":source"), id);
        visible.bindValue(QStringLiteral(":id"), newId);
        if (!run(visible))
            return -1;
        if (e.type == KaMapCore::E_KA_LAYERS_FOLDER) {
            int previous = -1;
            for (int child : liveChildren(id)) {
                previous = copyEntry(child, newId, previous, createdDirs);
                if (previous == -1)
                    return -1;
            }
        }
        return newId;
    }

    // Live children in list order, following prev_id links; stops on a loop.
    QList<int> liveChildren(int parentId) const
    {
        QList<int> ids;
        QSet<int> seen;
        bool ok = true;
        for (int id = childAfter(parentId, -1, -1, &ok); ok && id != -1 && !seen.contains(id);
             id = childAfter(parentId, id, -1, &ok)) {
            seen.insert(id);
            ids << id;
        }
        return ids;
    }

    bool unlinkAndMarkDeleted(int id) const
    {
        const CatalogueEntry e = entry(id);
        if (!e.found || e.deleted)
            return false;
        if (!setNext(e.prevId, e.nextId, e.parentId) || !setPrev(e.nextId, e.prevId, e.parentId))
            return false;
        QSqlQuery q = prepare(QStringLiteral("UPDATE layers SET deleted = true WHERE id = :id"));
        q.bindValue(QStringLiteral(":id"), id);
        return run(q);
    }

    // Inside inOneTransaction: changes join its transaction, and the
    // directories they made wait for its end.
    bool joined = false;
    QStringList joinedDirs;
    // Directories of layers deleted inside it, removed once it commits.
    QStringList joinedRemovals;

    static void removeDirs(const QStringList& dirs)
    {
        for (const QString& dir : dirs)
            QDir(dir).removeRecursively();
    }

    // Runs a change in one transaction: committed when it succeeds, rolled
    // back (and its new directories removed) when it fails.
    template <typename Change>
    bool inTransaction(Change change, QStringList* createdDirs = nullptr)
    {
        failed.clear();
        if (!isOpen())
            return false;
        if (joined) {
            if (change()) {
                if (createdDirs)
                    joinedDirs += *createdDirs;
                return true;
            }
            // Told once here; the whole transaction is rolled back by its owner.
            if (!failed.isEmpty())
                tellRefused();
            failed.clear();
            if (createdDirs)
                removeDirs(*createdDirs);
            return false;
        }
        if (!followFileBehind() || (!mendingAtOpen && !changeSeesTheFile())) {
            // A step made before the replacement names entries by the old
            // file's ids: it can no longer run.
            replacement.noteReachedByStep();
            if (createdDirs)
                removeDirs(*createdDirs);
            return false;
        }
        // A change that found nothing to do is no refusal; a statement or
        // the commit the file refused is, and is told.
        bool refused = true;
        if (!db.transaction()) {
            failed = reasonOf(db.lastError());
        } else {
            const bool changed = keepIdsAbove(idsHandedOut) && change();
            if (changed && db.commit()) {
                idsHandedOut = 0;
                return true;
            }
            if (changed)
                failed = reasonOf(db.lastError());
            refused = changed || !failed.isEmpty();
            db.rollback();
        }
        if (refused)
            tellRefused();
        if (createdDirs)
            removeDirs(*createdDirs);
        return false;
    }

    void upgrade()
    {
        const KaVersion stored = KaVersion::fromString(storedVersion());
        if (storedVersion().isEmpty()) {
            QSqlQuery q = prepare(QStringLiteral("INSERT INTO config (version) VALUES (:version)"));
            q.bindValue(QStringLiteral(":version"), QString::fromLatin1(kCurrentVersion));
            run(q);
            return;
        }
        if (!(stored < KaVersion(2, 1, 0)))
            return;
        inTransaction([&] {
            QSqlQuery q(db);
            if (stored < KaVersion(2, 0, 0)
                && !q.exec(QStringLiteral("ALTER TABLE layers ADD COLUMN visible INTEGER DEFAULT 2")))
                return false;
            if (!q.exec(QStringLiteral("ALTER TABLE layers ADD COLUMN deleted BOOLEAN DEFAULT FALSE")))
                return false;
            QSqlQuery update = prepare(QStringLiteral("UPDATE config SET version = :version"));
            update.bindValue(QStringLiteral(":version"), QString::fromLatin1(kCurrentVersion));
            return run(update);
        });
    }

    // Every live entry is shown: the tree lists each parent's children along
    // their prev_id links from the first, so an entry those links miss (a
    // loop, a link into nothing, a parent that is gone or lies in a loop)
    // would be dropped unseen. Such entries are linked in again at the end
    // of their parent (the top level when it is gone) and the fault noted.
    void mendLinks()
    {
        QHash<int, CatalogueOrder::Entry> rows;
        QSet<int> deletedIds;
        if (!readLinks(rows, deletedIds))
            return;
        CatalogueOrder order(std::move(rows));
        order.leaveOutHeldByDeletions(deletedIds);
        order.follow();
        const QList<QPair<int, QList<int>>> rewrite = order.listsToRewrite();
        if (rewrite.isEmpty())
            return;
        noteMendedLinks(writeLinks(rewrite), order.lost());
    }

    // The live entries by id, and the ids of the deleted ones.
    bool readLinks(QHash<int, CatalogueOrder::Entry>& rows, QSet<int>& deletedIds) const
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                "SELECT id, parent_id, prev_id, next_id, type, name, deleted = true, path FROM layers ORDER BY id")))
            return false;
        while (q.next()) {
            CatalogueOrder::Entry row;
            row.parent = q.value(1).isNull() ? -1 : q.value(1).toInt();
            row.prev = q.value(2).isNull() ? -1 : q.value(2).toInt();
            row.next = q.value(3).isNull() ? -1 : q.value(3).toInt();
            row.type = readableKind(q.value(4).toInt(), q.value(7).toString());
            row.name = q.value(5).toString();
            const int id = q.value(0).toInt();
            if (q.value(6).toBool())
                deletedIds.insert(id);
            else
                rows.insert(id, row);
        }
        return true;
    }

    // Links each (parent, list) as listed, in one transaction.
    bool writeLinks(const QList<QPair<int, QList<int>>>& rewrite)
    {
        return inTransaction([&] {
            QSqlQuery link = prepare(QStringLiteral(
                "UPDATE layers SET parent_id = :parent_id, prev_id = :prev_id, next_id = :next_id WHERE id = :id"));
            for (const auto& list : rewrite)
                for (int i = 0; i < list.second.size(); ++i) {
                    link.bindValue(QStringLiteral(":parent_id"), list.first);
                    link.bindValue(QStringLiteral(":prev_id"), i > 0 ? list.second.at(i - 1) : -1);
                    link.bindValue(QStringLiteral(":next_id"), i + 1 < list.second.size() ? list.second.at(i + 1) : -1);
                    link.bindValue(QStringLiteral(":id"), list.second.at(i));
                    if (!run(link))
                        return false;
                }
            return true;
        });
    }

    void noteMendedLinks(bool ok, const QStringList& lost)
    {
        const QString names = lost.isEmpty() ? QString() : QStringLiteral(": %1").arg(lost.join(QStringLiteral(", ")));
        mended << (ok ? KaMapKaLayersProvider::tr("The order of the layer catalogue was broken (its links loop or lead "
                                                  "nowhere); the entries it missed were put back at the end of their "
                                                  "folder%1.")
                            .arg(names)
                      : KaMapKaLayersProvider::tr(
                            "The order of the layer catalogue is broken (its links loop or lead "
                            "nowhere) and could not be mended; the entries it misses are shown at "
                            "the end of their folder%1.")
                            .arg(names));
    }

    // Layer folders beside the catalogue that no entry names (a catalogue
    // lost, emptied or replaced) are filed again at the end of the top level,
    // under the name and kind their files hold.
    void fileUnlistedLayers()
    {
        QSet<QString> named;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT path FROM layers")))
            return;
        while (q.next())
            named.insert(q.value(0).toString());
        QStringList filed;
        QStringList failed;
        const QFileInfoList dirs = QDir(folder()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& dir : dirs) {
            const QFileInfo file(dir.filePath() + QLatin1Char('/') + QLatin1String(kLayerFileName));
            if (dir.isSymLink() || !isLayerDirectoryName(dir.fileName()) || named.contains(dir.fileName())
                || !file.isFile() || file.size() == 0)
                continue;
            QString name = dir.fileName();
            const int type = layerKindOf(file.filePath(), name);
            int newId = -1;
            if (inTransaction([&] {
                    newId = appendRow(name, dir.fileName(), type, -1);
                    return newId != -1;
                }))
                filed << name;
            else
                failed << name;
        }
        if (!filed.isEmpty())
            mended << KaMapKaLayersProvider::tr(
                          "%n layer(s) stored beside the layer catalogue were missing from it and "
                          "were filed again at the end of the tree: %1.",
                          nullptr, filed.size())
                          .arg(filed.join(QStringLiteral(", ")));
        if (!failed.isEmpty())
            mended << KaMapKaLayersProvider::tr("%n layer(s) stored beside the layer catalogue are missing from it and "
                                                "could not be filed again: %1.",
                                                nullptr, failed.size())
                          .arg(failed.join(QStringLiteral(", ")));
    }

    // An entry of a kind no version of this program writes (another
    // program's, a damaged file) is read as what it holds: the kind of the
    // layer file in its folder, else a folder. Its row keeps its number.
    int readableKind(int stored, const QString& path) const
    {
        if (isKnownKind(stored))
            return stored;
        const QString file = folder() + QLatin1Char('/') + path + QLatin1Char('/') + QLatin1String(kLayerFileName);
        QString ignored;
        if (isLayerDirectoryName(path) && QFileInfo(file).isFile())
            return layerKindOf(file, ignored);
        return KaMapCore::E_KA_LAYERS_FOLDER;
    }

    // Entries of a kind this program does not know, said once as the
    // catalogue opens.
    void noteUnknownKinds()
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT name, type FROM layers WHERE deleted = 0 ORDER BY id")))
            return;
        QStringList unknown;
        while (q.next()) {
            if (!q.value(1).isNull() && !isKnownKind(q.value(1).toInt()))
                unknown << q.value(0).toString();
        }
        if (!unknown.isEmpty())
            mended << KaMapKaLayersProvider::tr("%n layer catalogue entry(s) of a kind this program does not know are "
                                                "shown as what they hold: %1.",
                                                nullptr, unknown.size())
                          .arg(unknown.join(QStringLiteral(", ")));
    }

    // The catalogue kind of a layer file and, when it can be read, its name.
    static int layerKindOf(const QString& file, QString& name)
    {
        int kind = KaMapCore::E_KA_LAYERS_MIXED;
        sqlite3* layer = nullptr;
        sqlite3_stmt* stmt = nullptr;
        if (KaSpatialiteHandler::openFile(file, SQLITE_OPEN_READONLY, &layer) == SQLITE_OK
            && sqlite3_prepare_v2(layer, "SELECT name, layer_type FROM properties_schema LIMIT 1", -1, &stmt, nullptr)
                   == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW) {
            const QString stored = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            if (!stored.trimmed().isEmpty())
                name = stored;
            // The flat geometry kind of OGC codes, their Z forms (plus 1000)
            // and their 25D forms (the high bit set).
            switch ((quint32(sqlite3_column_int64(stmt, 1)) & 0x7fffffffu) % 1000u) {
            case KaWkbTypes::Point:
            case KaWkbTypes::MultiPoint:
                kind = KaMapCore::E_KA_LAYERS_POINT;
                break;
            case KaWkbTypes::LineString:
            case KaWkbTypes::MultiLineString:
                kind = KaMapCore::E_KA_LAYERS_LINE;
                break;
            case KaWkbTypes::Polygon:
            case KaWkbTypes::MultiPolygon:
                kind = KaMapCore::E_KA_LAYERS_POLYGON;
                break;
            default:
                break;
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(layer);
        return kind;
    }

    QString storedVersion() const
    {
        if (!isOpen())
            return QString();
        QSqlQuery q(db);
        QString version;
        if (q.exec(QStringLiteral("SELECT version FROM config")))
            while (q.next())
                version = q.value(0).toString();
        return version;
    }
};

KaMapKaLayersProvider::KaMapKaLayersProvider(const QString& path)
    : d(new KaMapKaLayersProviderPrivate)
{
    d->q = this;
    d->path = path;
    d->replacement.join(path, QFileInfo(path).fileName());
    if (path.isEmpty())
        return;
    // Each catalogue keeps a connection of its own, so a second one (a tree
    // built again) never closes the first one's connection under it.
    d->connectionName = QString::fromLatin1(kConnectionName);
    for (int n = 2; QSqlDatabase::contains(d->connectionName); ++n)
        d->connectionName = QStringLiteral("%1_%2").arg(QLatin1String(kConnectionName)).arg(n);
    d->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connectionName);
    if (!d->openConnection())
        return;
    QSqlQuery q(d->db);
    q.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS layers(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, path TEXT, "
                       "type int, created_date DATETIME DEFAULT CURRENT_TIMESTAMP, modified_date DATETIME DEFAULT "
                       "CURRENT_TIMESTAMP, parent_id int, prev_id int, next_id int, visible int DEFAULT 2, deleted "
                       "BOOLEAN DEFAULT FALSE)"));
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS config(version TEXT)"));
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS system_style(id INTEGER PRIMARY KEY, property TEXT)"));
    // A file that is not a catalogue (another file's bytes, damage) opens
    // lazily but answers nothing: say so, and leave it as it is.
    QSqlQuery probe(d->db);
    if (!probe.exec(QStringLiteral("SELECT id, name, path, type, parent_id, prev_id, next_id FROM layers LIMIT 1"))) {
        d->openError = KaMapKaLayersProviderPrivate::reasonOf(probe.lastError());
        if (d->openError.trimmed().isEmpty())
            d->openError = QCoreApplication::translate("KaMapKaLayersProvider", "the file cannot be read");
        return;
    }
    // Readers are not shut out while another program writes, as in the
    // layer files. SQLite converts a file kept in the old journal mode as one
    // step; one another program holds stays as it is until a later open.
    probe.finish();
    q.finish();
    QSqlQuery wal(d->db);
    if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !wal.next()
        || wal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qWarning().noquote() << QStringLiteral("[KaMapKaLayersProvider] %1 stays in its journal mode: %2")
                                    .arg(path, KaMapKaLayersProviderPrivate::reasonOf(wal.lastError()));
    wal.finish();
    d->stampFileBehind();
    d->mendingAtOpen = true;
    d->upgrade();
    d->mendLinks();
    d->fileUnlistedLayers();
    d->mendingAtOpen = false;
    d->noteUnknownKinds();
    for (const QString& note : qAsConst(d->mended))
        qWarning().noquote() << QStringLiteral("[KaMapKaLayersProvider] %1: %2").arg(path, note);
}

KaMapKaLayersProvider::~KaMapKaLayersProvider()
{
    if (d->connectionName.isEmpty())
        return;
    // SQLite leaves the log of a file another was renamed over beside the
    // path when it closes, to be read into that other file at the next start.
    KaSpatialiteHandler::emptyLogOfAMovedFile(d->handle());
    d->db.close();
    d->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(d->connectionName);
}

bool KaMapKaLayersProvider::isValid() const
{
    return true;
}

QString KaMapKaLayersProvider::name() const
{
    return QString();
}

QString KaMapKaLayersProvider::description() const
{
    return QString();
}

QString KaMapKaLayersProvider::lastError() const
{
    return d->openError;
}

QStringList KaMapKaLayersProvider::mended() const
{
    return d->mended;
}

QString KaMapKaLayersProvider::GetVersion() const
{
    return d->storedVersion();
}

int KaMapKaLayersProvider::addFolder(const QString& name, int parentId)
{
    int newId = -1;
    const bool ok = d->inTransaction([&] {
        newId = d->appendRow(name, QString(), KaMapCore::E_KA_LAYERS_FOLDER, parentId);
        return newId != -1;
    });
    return ok ? newId : -1;
}

int KaMapKaLayersProvider::addLayer(const QString& name, KaMapCore::E_KA_LAYERS_TYPE type, int parentId)
{
    return insert(name, type, parentId, d->isOpen() ? d->lastChild(parentId) : -1);
}

int KaMapKaLayersProvider::insert(const QString& name, KaMapCore::E_KA_LAYERS_TYPE type, int parentId, int afterId)
{
    if (!d->isOpen() || (type != KaMapCore::E_KA_LAYERS_FOLDER && !isLayerType(type)))
        return -1;
    QString rowPath;
    QStringList createdDirs;
    if (isLayerType(type)) {
        rowPath = QUuid::createUuid().toString();
        const QString dir = d->folder() + QLatin1Char('/') + rowPath;
        if (!QDir().mkpath(dir))
            return -1;
        createdDirs << dir;
    }
    int newId = -1;
    const bool ok = d->inTransaction(
        [&] {
            newId = d->appendRow(name, rowPath, type, parentId);
            return newId != -1 && d->place(newId, parentId, afterId);
        },
        &createdDirs);
    return ok ? newId : -1;
}

int KaMapKaLayersProvider::copy(int id, int parentId, int afterId)
{
    if (!d->isOpen() || (parentId != -1 && d->isInSubtree(parentId, id)))
        return -1;
    int newId = -1;
    QStringList createdDirs;
    const bool ok = d->inTransaction(
        [&] {
            newId = d->copyEntry(id, parentId, afterId, createdDirs);
            return newId != -1;
        },
        &createdDirs);
    return ok ? newId : -1;
}

bool KaMapKaLayersProvider::UpdateIndex(int id, int parentId, int afterId)
{
    return d->inTransaction([&] { return d->place(id, parentId, afterId); });
}

bool KaMapKaLayersProvider::UpdateName(int id, const QString& name)
{
    if (!d->isOpen())
        return false;
    return d->inTransaction([&] {
        QSqlQuery q = d->prepare(QStringLiteral("UPDATE layers SET name = :name WHERE id = :id"));
        q.bindValue(QStringLiteral(":name"), name);
        q.bindValue(QStringLiteral(":id"), id);
        return d->run(q);
    });
}

bool KaMapKaLayersProvider::inOneTransaction(const std::function<bool()>& write)
{
    if (!write)
        return false;
    if (d->joined)
        return write();
    d->joinedDirs.clear();
    d->joinedRemovals.clear();
    QStringList dirs;
    QStringList removals;
    const bool ok = d->inTransaction(
        [&] {
            d->joined = true;
            const bool done = write();
            d->joined = false;
            dirs = d->joinedDirs;
            removals = d->joinedRemovals;
            d->joinedDirs.clear();
            d->joinedRemovals.clear();
            return done;
        },
        &dirs);
    if (ok)
        KaMapKaLayersProviderPrivate::removeDirs(removals);
    return ok;
}

bool KaMapKaLayersProvider::remove(int id)
{
    return d->inTransaction([&] { return d->unlinkAndMarkDeleted(id); });
}

bool KaMapKaLayersProvider::deleteFolder(int id)
{
    return remove(id);
}

bool KaMapKaLayersProvider::deleteLayer(int id)
{
    if (!d->isOpen())
        return false;
    const CatalogueEntry e = d->entry(id);
    QString directory;
    if (e.deleted || !d->layerDirectory(e, directory)) {
        qDebug() << "[KaMapKaLayersProvider::deleteLayer]: refused entry" << id;
        return false;
    }
    // The entry goes first: a catalogue that refuses it keeps the layer's
    // files. Inside inOneTransaction they go once its commit is taken.
    if (!remove(id))
        return false;
    if (d->joined)
        d->joinedRemovals << directory;
    else if (!QDir(directory).removeRecursively())
        qWarning() << "[KaMapKaLayersProvider::deleteLayer]: files left of deleted entry" << id << directory;
    return true;
}

bool KaMapKaLayersProvider::undoDelete(int id)
{
    bool deleted = false;
    if (!exist(id, deleted) || !deleted)
        return false;
    return d->inTransaction([&] {
        CatalogueEntry e = d->entry(id);
        // The row goes back between its old neighbours only while they still
        // stand next to each other; otherwise (the siblings moved since) it
        // goes last, never into a chain it would break.
        if (!d->isGap(e.parentId, e.prevId, e.nextId)) {
            e.prevId = d->lastChild(e.parentId);
            e.nextId = -1;
            QSqlQuery links =
                d->prepare(QStringLiteral("UPDATE layers SET prev_id = :prev_id, next_id = -1 WHERE id = :id"));
            links.bindValue(QStringLiteral(":prev_id"), e.prevId);
            links.bindValue(QStringLiteral(":id"), id);
            if (!d->run(links))
                return false;
        }
        if (!d->setNext(e.prevId, id, e.parentId) || !d->setPrev(e.nextId, id, e.parentId))
            return false;
        QSqlQuery q = d->prepare(QStringLiteral("UPDATE layers SET deleted = false WHERE id = :id"));
        q.bindValue(QStringLiteral(":id"), id);
        return d->run(q);
    });
}

bool KaMapKaLayersProvider::exist(int id, bool& deleted)
{
    if (!d->isOpen())
        return false;
    QSqlQuery q = d->prepare(QStringLiteral("SELECT deleted FROM layers WHERE id = :id LIMIT 1"));
    q.bindValue(QStringLiteral(":id"), id);
    if (!d->run(q) || !q.next())
        return false;
    deleted = q.value(0).toBool();
    return true;
}

KaMapKaLayers KaMapKaLayersProvider::layer(int id)
{
    if (!d->isOpen())
        return KaMapKaLayers();
    const CatalogueEntry e = d->entry(id);
    if (!e.found)
        return KaMapKaLayers();
    return KaMapKaLayers(e.name, id, layersTypeFromStored(e.type));
}

QList<KaMapKaLayers> KaMapKaLayersProvider::layers(int parentId) const
{
    QList<KaMapKaLayers> result;
    if (!d->isOpen())
        return result;
    for (int id : d->liveChildren(parentId)) {
        const CatalogueEntry e = d->entry(id);
        result << KaMapKaLayers(e.name, id, layersTypeFromStored(e.type));
    }
    return result;
}

QString KaMapKaLayersProvider::folder() const
{
    return d->folder();
}

QString KaMapKaLayersProvider::GetPath(int id)
{
    QString stored;
    if (d->isOpen())
        stored = d->entry(id).path;
    return d->folder() + QLatin1Char('/') + stored;
}

Qt::CheckState KaMapKaLayersProvider::checkState(qint64 id) const
{
    if (!d->isOpen())
        return Qt::Checked;
    QSqlQuery q = d->prepare(QStringLiteral("SELECT visible FROM layers WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), id);
    Qt::CheckState state = Qt::Checked;
    if (d->run(q))
        while (q.next())
            state = checkStateFromStored(q.value(0).toInt());
    return state;
}

bool KaMapKaLayersProvider::setCheckState(qint64 id, Qt::CheckState state)
{
    if (!d->isOpen())
        return false;
    return d->inTransaction([&] {
        QSqlQuery q = d->prepare(QStringLiteral("UPDATE layers SET visible = :visible WHERE id = :id"));
        q.bindValue(QStringLiteral(":visible"), static_cast<int>(state));
        q.bindValue(QStringLiteral(":id"), id);
        return d->run(q);
    });
}

void KaMapKaLayersProvider::replacementShown()
{
    d->replacement.noteShown();
}

bool KaMapKaLayersProvider::isReplacementWatched() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&KaMapKaLayersProvider::sigFileReplaced));
}

int KaMapKaLayersProvider::AddCustomStyle(const QString& property)
{
    if (!d->isOpen())
        return -1;
    int newId = -1;
    const bool ok = d->inTransaction([&] {
        QSqlQuery q = d->prepare(QStringLiteral("INSERT INTO system_style (property) VALUES (:property)"));
        q.bindValue(QStringLiteral(":property"), property);
        if (!d->run(q))
            return false;
        newId = q.lastInsertId().toInt();
        return true;
    });
    return ok ? newId : -1;
}

QString KaMapKaLayersProvider::Style(int id) const
{
    if (!d->isOpen())
        return QString();
    QSqlQuery q = d->prepare(QStringLiteral("SELECT property FROM system_style WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    QString property;
    if (d->run(q))
        while (q.next())
            property = q.value(0).toString();
    return property;
}

QMap<int, QString> KaMapKaLayersProvider::Styles() const
{
    QMap<int, QString> styles;
    if (!d->isOpen())
        return styles;
    QSqlQuery q(d->db);
    if (q.exec(QStringLiteral("SELECT * FROM system_style ORDER BY id ASC")))
        while (q.next())
            styles.insert(q.value(0).toInt(), q.value(1).toString());
    return styles;
}

bool KaMapKaLayersProvider::updateCustomStyle(int id, const QString& property)
{
    if (!d->isOpen())
        return false;
    return d->inTransaction([&] {
        QSqlQuery q = d->prepare(QStringLiteral("UPDATE system_style SET property = :property WHERE id = :id"));
        q.bindValue(QStringLiteral(":property"), property);
        q.bindValue(QStringLiteral(":id"), id);
        return d->run(q);
    });
}

bool KaMapKaLayersProvider::deleteCustomStyle(int id)
{
    if (!d->isOpen())
        return false;
    return d->inTransaction([&] {
        QSqlQuery q = d->prepare(QStringLiteral("DELETE FROM system_style WHERE id = :id"));
        q.bindValue(QStringLiteral(":id"), id);
        return d->run(q);
    });
}
