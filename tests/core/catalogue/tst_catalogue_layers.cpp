/*
 * Exercises the layer catalogue through KaMapKaLayersProvider and compares its answers with what
 * the sqlite3 command-line tool reads from the same file, so that an order held only in memory
 * can't pass for a stored one. Catalogue paths come from a counter over one shared temporary
 * directory, which keeps each test row in a folder of its own. Where a test needs a given state on
 * disk, it usually builds that in an inner scope, lets the provider go, and opens a second one on
 * the result. Damage is done with plain SQL or file operations, and locks are held by a separate
 * sqlite3 process.
 */
#include "KaLayerSpatialiteDB.h"
#include "KaMapKaLayersProvider.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"
#include "KaWkbTypes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

using Type = KaMapCore::E_KA_LAYERS_TYPE;

// The catalogue checked from outside: sqlite3 walks the stored links.
class tst_catalogue_layers : public QObject
{
    Q_OBJECT

private:
    // Holds the folders of the whole run; QTemporaryDir removes the tree when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Number of the newest case folder. refusedDeletesTouchNothing also reads it to name a
    // matching outside directory, so there it must be read after newCataloguePath() has raised it.
    int m_case = 0;

    // Raises the counter before using it, so the first folder is case1. Only the folder is made:
    // the database file comes into being when a provider or sqlite3 opens the path. A separate
    // folder is needed because layer directories lie beside the catalogue, and those of one test
    // would otherwise be counted, or filed again, by another.
    QString newCataloguePath()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(folder);
        return folder + QStringLiteral("/ka_layers.db");
    }

    // Trimming drops the newline that ends the tool's output, so a single value can be compared
    // directly. Statements that write return no rows; callers that want to check them append
    // SELECT 1 and test that something came back.
    static QString sql(const QString& path, const QString& statement)
    {
        return KaTest::sqliteTool(path, statement).trimmed();
    }

    // Names of the live children of a parent in the order the prev/next links
    // give, walked by sqlite3 itself; also checks both ends and the back links.
    static QStringList walk(const QString& path, int parentId)
    {
        // The chain starts at the live entry whose prev_id is -1, and a step needs both links to
        // agree: the next row's id must equal next_id and its prev_id must point back. With A as
        // id 1 and B as id 2 the rows are "A|2" and "B|-1". A one-sided link or a deleted
        // neighbour ends the walk early. The depth limit bounds the recursion whatever the file
        // holds.
        const QString rows = sql(
            path,
            QStringLiteral(
                "WITH RECURSIVE chain(id, name, next_id, depth) AS ("
                " SELECT id, name, next_id, 0 FROM layers WHERE parent_id = %1 AND prev_id = -1 AND deleted = 0"
                " UNION ALL SELECT l.id, l.name, l.next_id, depth + 1 FROM layers l JOIN chain c ON l.id = c.next_id"
                "   AND l.prev_id = c.id AND l.deleted = 0 WHERE depth < 1000)"
                " SELECT name || '|' || next_id FROM chain ORDER BY depth")
                .arg(parentId));
        QStringList names;
        QString lastNext;
        // The name is what stands before the first bar, so test entries must not have a bar in
        // their names. After the loop lastNext holds the link of the final row.
        for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            names << row.section(QLatin1Char('|'), 0, 0);
            lastNext = row.section(QLatin1Char('|'), 1, 1);
        }
        // A whole chain ends in -1. Any other value means the walk stopped at a link it could not
        // follow, and the marker makes the comparison fail: if A still points to a removed B, the
        // result is "A", "<broken>". A parent without a first entry gives an empty list and no
        // marker.
        if (!names.isEmpty() && lastNext != QLatin1String("-1"))
            names << QStringLiteral("<broken>");
        return names;
    }

    // Keeps the order the provider returned, since the tests compare it with walk() to show that
    // the reported and the stored order agree.
    static QStringList names(const QList<KaMapKaLayers>& entries)
    {
        QStringList result;
        for (const KaMapKaLayers& e : entries)
            result << e.name();
        return result;
    }

private slots:
    // Qt Test runs this first and skips the test functions if it fails, so they can rely on the
    // directory being there.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Opening a path that has no file yet must create a usable, empty catalogue already at the
    // current version.
    void newCatalogueHasTablesAndVersion()
    {
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        QCOMPARE(provider.GetVersion(), QStringLiteral("2.1.0"));
        QVERIFY(provider.layers(-1).isEmpty());
        // The inner query sorts before group_concat joins the names, so the text has a fixed
        // order. sqlite_sequence is left out because SQLite adds that table itself for
        // AUTOINCREMENT columns.
        QCOMPARE(sql(path, QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                                          "WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY name)")),
                 QStringLiteral("config,layers,system_style"));
    }

    // The last two arguments of insert are the parent and the entry to follow, where -1 means the
    // top level and the first place. The list grows as F, then F L1 (L1 follows F), then L2 F L1
    // (L2 goes first), so the order of the ids differs from the order of the entries.
    void insertPlacesEntriesInListOrder()
    {
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        const int folder = provider.insert(QStringLiteral("F"), KaMapCore::E_KA_LAYERS_FOLDER, -1, -1);
        const int first = provider.insert(QStringLiteral("L1"), KaMapCore::E_KA_LAYERS_POINT, -1, folder);
        const int second = provider.insert(QStringLiteral("L2"), KaMapCore::E_KA_LAYERS_POINT, -1, -1);
        QVERIFY(folder > 0 && first > 0 && second > 0);
        const QStringList expected = {QStringLiteral("L2"), QStringLiteral("F"), QStringLiteral("L1")};
        QCOMPARE(names(provider.layers(-1)), expected);
        QCOMPARE(walk(path, -1), expected);

        // A new layer owns a braced-UUID directory beside the catalogue.
        const QString stored = sql(path, QStringLiteral("SELECT path FROM layers WHERE id = %1").arg(first));
        // The stored path is just the directory name, with 36 characters between the braces: 32
        // hex digits and 4 hyphens. GetPath() turns it into a full path.
        QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9a-f-]{36}\\}$")).match(stored).hasMatch());
        QVERIFY(QFileInfo(provider.GetPath(first)).isDir());
        // A folder entry has no directory of its own; GetPath() answers with the catalogue's
        // directory and a closing slash. Code that deletes files must therefore not take this path
        // as belonging to the entry.
        QCOMPARE(provider.GetPath(folder), QFileInfo(path).absolutePath() + QLatin1Char('/'));

        // A kind outside the enumeration stores nothing.
        QCOMPARE(provider.insert(QStringLiteral("bad"), static_cast<Type>(7), -1, -1), -1);
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM layers")), QStringLiteral("3"));
    }

    // The expected text is the top level, a bar, then the children of F. An empty F leaves nothing
    // after the bar, since the result is trimmed. Besides the steps listed below there is
    // i(name,parent,after), which inserts a new folder entry under that name.
    void moveRemoveAndUndo_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        // Entries A, B, C, D at the top level and folder F holding X; steps are
        // m(id,parent,after), r(id), u(id) with names for ids (- for -1).
        QTest::newRow("first to first") << "m(A,-,-)"
                                        << "A B C D F | X";
        QTest::newRow("last to first") << "m(F,-,-)"
                                       << "F A B C D | X";
        // Taking B out must join A to C, and placing it after F must make B the new end: A C D F
        // B.
        QTest::newRow("middle after last") << "m(B,-,F)"
                                           << "A C D F B | X";
        QTest::newRow("into folder first") << "m(C,F,-)"
                                           << "A B D F | C X";
        QTest::newRow("into folder after") << "m(C,F,X)"
                                           << "A B D F | X C";
        // The only child leaves, so F must end up with an empty chain while X is linked in between
        // A and B.
        QTest::newRow("out of folder") << "m(X,-,A)"
                                       << "A X B C D F |";
        QTest::newRow("remove middle") << "r(B)"
                                       << "A C D F | X";
        QTest::newRow("remove and undo") << "r(B) u(B)"
                                         << "A B C D F | X";
        // The head has no entry before it. Removing A makes B the head, and the undo has to give
        // that place back.
        QTest::newRow("remove first, undo") << "r(A) u(A)"
                                            << "A B C D F | X";
        // F is removed while its neighbour is D, then D goes too. Undoing D first puts it back
        // behind C, so that F finds its old neighbour again. The steps run in the reverse order
        // for that reason.
        QTest::newRow("remove last two, undo in reverse") << "r(F) r(D) u(D) u(F)"
                                                          << "A B C D F | X";
        // B was removed from between A and C. Moving D behind A gives A D C F, so A and C no
        // longer touch and B has no old gap to return to; it goes to the end.
        QTest::newRow("undo after the neighbours moved apart goes last") << "r(B) m(D,-,A) u(B)"
                                                                         << "A D C F B | X";
        // X sits between A and B when it is removed. Moving C to the front gives C A B D F, where
        // A and B still touch, so X returns between them although its position counted from the
        // start has changed.
        QTest::newRow("undo where the neighbours still meet") << "m(X,-,A) r(X) m(C,-,-) u(X)"
                                                              << "C A X B D F |";
        // Removing A makes B the head, and inserting N first must then link N to B and not to the
        // removed A.
        QTest::newRow("remove first then insert first") << "r(A) i(N,-,-)"
                                                        << "N B C D F | X";
        // X lies inside F, so this asks for F to become its own child. The loop below ignores the
        // result of a move; the unchanged order is what shows the refusal.
        QTest::newRow("folder into itself refused") << "m(F,F,X)"
                                                    << "A B C D F | X";
        // X is a child of F and so can't be the entry to follow at the top level. Accepting it
        // would link entries across two parents.
        QTest::newRow("after an entry of another parent refused") << "m(A,-,X)"
                                                                  << "A B C D F | X";
    }

    void moveRemoveAndUndo()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        // Maps the names used in the steps to ids, with "-" standing for -1. Looking up an unknown
        // name through operator[] would yield 0, so a step may only use names created before it.
        QMap<QString, int> ids;
        ids[QStringLiteral("-")] = -1;
        // addLayer and addFolder append to the end of their parent, so the starting order is A B C
        // D F, with X inside F.
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
            ids[name] = provider.addLayer(name, KaMapCore::E_KA_LAYERS_MIXED, -1);
        ids[QStringLiteral("F")] = provider.addFolder(QStringLiteral("F"), -1);
        ids[QStringLiteral("X")] = provider.addFolder(QStringLiteral("X"), ids[QStringLiteral("F")]);

        // Captures one letter and the text up to the closing bracket: "m(C,F,X)" gives the
        // operation m and the arguments C, F and X. The blanks between steps are skipped because
        // the search looks for separate matches.
        const QRegularExpression step(QStringLiteral("([mrui])\\(([^)]*)\\)"));
        for (auto it = step.globalMatch(steps); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QStringList args = m.captured(2).split(QLatin1Char(','));
            const QChar op = m.captured(1).at(0);
            // The result is not checked here because some rows expect the move to be refused; the
            // final order decides. Removals and undos must succeed in the rows that use them.
            if (op == QLatin1Char('m'))
                provider.UpdateIndex(ids[args[0]], ids[args[1]], ids[args[2]]);
            else if (op == QLatin1Char('r'))
                QVERIFY(provider.remove(ids[args[0]]));
            else if (op == QLatin1Char('u'))
                QVERIFY(provider.undoDelete(ids[args[0]]));
            else
                ids[args[0]] = provider.insert(args[0], KaMapCore::E_KA_LAYERS_FOLDER, ids[args[1]], ids[args[2]]);
        }
        // Joins both levels into the form of the expected text, such as "A B C D F | X". It is
        // read through sqlite3, so it shows the links as stored.
        const QString got = walk(path, -1).join(QLatin1Char(' ')) + QStringLiteral(" | ")
                            + walk(path, ids[QStringLiteral("F")]).join(QLatin1Char(' '));
        QCOMPARE(got.trimmed(), expected);
        // The provider that made the changes must report the same order as the file, without being
        // opened again.
        QCOMPARE(names(provider.layers(-1)), walk(path, -1));
        bool deleted = true;
        QVERIFY(provider.exist(ids[QStringLiteral("A")], deleted));
        // No row removes C, so it is live here and an undo of it has to be refused.
        QVERIFY(!provider.undoDelete(ids[QStringLiteral("C")]) || steps.contains(QLatin1String("r(C)")));
    }

    // Both old layouts lack the deleted column, and 1.0.0 lacks visible as well, so the two rows
    // ask for different additions on the way to 2.1.0.
    void upgradesOlderCatalogues_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("columns");
        QTest::newRow("1.0.0") << "1.0.0"
                               << "id,name,path,type,created_date,modified_date,parent_id,prev_id,next_id";
        QTest::newRow("2.0.0")
            << "2.0.0"
            << "id,name,path,type,created_date,modified_date,parent_id,prev_id,next_id,visible int DEFAULT 2";
    }

    void upgradesOlderCatalogues()
    {
        QFETCH(QString, version);
        QFETCH(QString, columns);
        const QString path = newCataloguePath();
        // Builds the old file by hand, before a provider has touched it. The single entry has -1
        // in both links, which makes it first and last of the top level. The closing SELECT 1
        // gives the check an output to see.
        QVERIFY(!sql(path, QStringLiteral("CREATE TABLE layers(%1); CREATE TABLE config(version TEXT); "
                                          "INSERT INTO config VALUES ('%2'); "
                                          "INSERT INTO layers (id, name, path, type, parent_id, prev_id, next_id) "
                                          "VALUES (1, 'old', '', 0, -1, -1, -1); SELECT 1")
                               .arg(columns, version))
                     .isEmpty());
        {
            // Opening is what upgrades the file. The inner scope closes the provider before
            // sqlite3 reads the result.
            KaMapKaLayersProvider provider(path);
            QCOMPARE(provider.GetVersion(), QStringLiteral("2.1.0"));
            QCOMPARE(names(provider.layers(-1)), QStringList{QStringLiteral("old")});
            QCOMPARE(provider.checkState(1), Qt::Checked);
        }
        // Existing rows must receive the values for the added columns: 2, which is Qt::Checked,
        // and 0 for not deleted. Without them the old entry would drop out of lists that ask for
        // deleted = 0.
        QCOMPARE(sql(path, QStringLiteral("SELECT visible || ',' || deleted FROM layers")), QStringLiteral("2,0"));
        // Read while another program writes: kept in write-ahead-log mode from then on.
        QCOMPARE(sql(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }

    // A catalogue still in the old journal mode that another program holds
    // at the first open says why in the store's own words and is left as it
    // is; the next open converts it with every entry.
    void oldCatalogueHeldAtOpenSaysWhy()
    {
        const QString path = newCataloguePath();
        {
            KaMapKaLayersProvider provider(path);
            QVERIFY(provider.addLayer(QStringLiteral("L"), KaMapCore::E_KA_LAYERS_POINT, -1) > 0);
        }
        QCOMPARE(sql(path, QStringLiteral("PRAGMA journal_mode=DELETE")), QStringLiteral("delete"));
        // The lock has to belong to another process, as it would with a second program, so an
        // sqlite3 shell is kept running and fed through its input.
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {path});
        QVERIFY(holder.waitForStarted(-1));
        // In the old journal mode an exclusive transaction also shuts out readers. The word is
        // selected after BEGIN, so its arrival tells that the lock is already held. The inserted
        // row is never committed.
        holder.write(".timeout 60000\nBEGIN EXCLUSIVE;\nINSERT INTO config VALUES ('held');\nSELECT 'held';\n");
        QByteArray answer;
        // Output may arrive in pieces, so it is gathered until the word is complete. The loop also
        // ends when the shell exits, which turns a failed start of the lock into a failed check
        // below and not an endless wait.
        while (!answer.contains("held") && holder.state() == QProcess::Running) {
            holder.waitForReadyRead(1000);
            answer += holder.readAllStandardOutput();
        }
        QVERIFY(answer.contains("held"));
        {
            // The constructor must come back with SQLite's own text for a busy database, available
            // from lastError().
            KaMapKaLayersProvider provider(path);
            QCOMPARE(provider.lastError(), QStringLiteral("database is locked"));
        }
        // The rollback discards the inserted row and frees the lock. Waiting for the shell to
        // finish makes sure the next opening meets no lock.
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        holder.waitForFinished(-1);
        // Still the old mode: the refused opening has not converted the file halfway.
        QCOMPARE(sql(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
        {
            KaMapKaLayersProvider provider(path);
            QVERIFY(provider.lastError().isEmpty());
            QCOMPARE(names(provider.layers(-1)), QStringList{QStringLiteral("L")});
        }
        QCOMPARE(sql(path, QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }

    // A layer being written (its rows still in the write-ahead log) is copied
    // as one consistent database; a folder copies its live subtree in order.
    void copyTakesConsistentSnapshots()
    {
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        const int folder = provider.addFolder(QStringLiteral("F"), -1);
        const int first = provider.addLayer(QStringLiteral("F1"), KaMapCore::E_KA_LAYERS_POINT, folder);
        provider.addLayer(QStringLiteral("F2"), KaMapCore::E_KA_LAYERS_LINE, folder);
        // Removed before the copy, so that a copy which took deleted children along would show a
        // third name.
        const int gone = provider.addLayer(QStringLiteral("gone"), KaMapCore::E_KA_LAYERS_LINE, folder);
        QVERIFY(provider.remove(gone));

        sqlite3* writer = nullptr;
        const QByteArray file = (provider.GetPath(first) + QStringLiteral("/ka_layer.db")).toUtf8();
        QCOMPARE(sqlite3_open(file.constData(), &writer), SQLITE_OK);
        // With automatic checkpoints off and the connection left open, the 2000 rows stay in the
        // log beside the database. Copying the bytes of ka_layer.db alone would miss them, so the
        // copy has to go through SQLite to see them. The recursive query counts from 1 to 2000 to
        // produce the rows.
        QCOMPARE(sqlite3_exec(writer,
                              "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE feature(fid INTEGER "
                              "PRIMARY KEY, v TEXT);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                              " INSERT INTO feature(v) SELECT hex(randomblob(32)) FROM n;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);

        // Copies F to the top level, right behind the original. The writer must stay open until
        // this returns, since closing the last connection would move the log into the main file
        // and leave nothing to test.
        const int copied = provider.copy(folder, -1, folder);
        sqlite3_close(writer);
        QVERIFY(copied > 0);
        QCOMPARE(walk(path, -1), (QStringList{QStringLiteral("F"), QStringLiteral("F")}));
        // Order and kinds must carry over from the live children, so F1 comes first and F2 is
        // still a line layer.
        const QList<KaMapKaLayers> children = provider.layers(copied);
        QCOMPARE(names(children), (QStringList{QStringLiteral("F1"), QStringLiteral("F2")}));
        QCOMPARE(children[1].LayersType(), KaMapCore::E_KA_LAYERS_LINE);
        const QString copy = provider.GetPath(children[0].FID()) + QStringLiteral("/ka_layer.db");
        // The copied entry needs a directory of its own; sharing one would let changes to or
        // deletion of the copy reach the original.
        QVERIFY(provider.GetPath(children[0].FID()) != provider.GetPath(first));
        QCOMPARE(sql(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(sql(copy, QStringLiteral("SELECT count(*) FROM feature")), QStringLiteral("2000"));

        // Into its own subtree: refused, nothing filed.
        const QString rowsBefore = sql(path, QStringLiteral("SELECT count(*) FROM layers"));
        QCOMPARE(provider.copy(folder, folder, -1), -1);
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM layers")), rowsBefore);
    }

    // A copy that can't read its source must leave neither a row nor a directory behind.
    void failedCopyFilesNoEntry()
    {
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        const int layer = provider.addLayer(QStringLiteral("L"), KaMapCore::E_KA_LAYERS_POINT, -1);
        QFile garbage(provider.GetPath(layer) + QStringLiteral("/ka_layer.db"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // A block of 4096 equal letters has no SQLite header, so the copy meets a file that is not
        // a database.
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        // Taken after the layer exists, so it includes that layer's directory, and any extra one
        // afterwards must come from the failed copy.
        const int dirsBefore = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        QCOMPARE(provider.copy(layer, -1, layer), -1);
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM layers")), QStringLiteral("1"));
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), dirsBefore);
        QCOMPARE(walk(path, -1), QStringList{QStringLiteral("L")});
    }

    // The text selects the branch that prepares the case. "../outside", "absolute" and "symlink"
    // share the last branch, which rewrites the stored path; the actual directory name gets the
    // case number added there.
    void refusedDeletesTouchNothing_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("folder entry") << "folder";
        QTest::newRow("unknown id") << "unknown";
        QTest::newRow("parent path") << "../outside";
        QTest::newRow("absolute path") << "absolute";
        QTest::newRow("linked directory") << "symlink";
        QTest::newRow("already deleted") << "deleted";
        QTest::newRow("catalogue held by another program") << "held";
    }

    void refusedDeletesTouchNothing()
    {
        QFETCH(QString, tamper);
        const QString path = newCataloguePath();
        const QString folderPath = QFileInfo(path).absolutePath();
        // Lies beside the case folder, not in it: from case7 the stored path "../outside7" leads
        // here. The "keep" directory made inside is the witness that nothing was deleted.
        const QString outside = m_dir.filePath(QStringLiteral("outside%1").arg(m_case));
        QDir().mkpath(outside + QStringLiteral("/keep"));
        KaMapKaLayersProvider provider(path);
        const int folder = provider.addFolder(QStringLiteral("F"), -1);
        const int layer = provider.addLayer(QStringLiteral("L"), KaMapCore::E_KA_LAYERS_POINT, -1);
        int target = layer;
        if (tamper == QLatin1String("folder"))
            target = folder;
        else if (tamper == QLatin1String("unknown"))
            target = 999;
        else if (tamper == QLatin1String("deleted"))
            QVERIFY(provider.remove(layer));
        else if (tamper == QLatin1String("held"))
            QVERIFY(QDir().mkpath(provider.GetPath(layer) + QStringLiteral("/keep")));
        else {
            QString stored = QStringLiteral("../outside%1").arg(m_case);
            if (tamper == QLatin1String("absolute"))
                stored = outside;
            // The stored name has the form of a genuine layer directory, but on disk it is a link
            // that leads outside. A check of the name's form alone would accept it.
            if (tamper == QLatin1String("symlink")) {
                stored = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
                QVERIFY(QFile::link(outside, folderPath + QLatin1Char('/') + stored));
            }
            // Changed through sqlite3 while the provider is open, so the deletion has to deal with
            // the path now stored in the row.
            QVERIFY(!sql(path,
                         QStringLiteral("UPDATE layers SET path = '%1' WHERE id = %2; SELECT 1").arg(stored).arg(layer))
                         .isEmpty());
        }
        // Declared outside the branch because the process, and with it the lock, must last until
        // the deletion has been tried.
        QProcess holder;
        if (tamper == QLatin1String("held")) {
            // sqlite3 holds the catalogue's write lock: the entry stays, and so do the layer's files.
            holder.start(QStringLiteral("sqlite3"), {path});
            QVERIFY(holder.waitForStarted(-1));
            holder.write(".timeout 60000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n");
            QByteArray answer;
            while (!answer.contains("held") && holder.state() == QProcess::Running) {
                holder.waitForReadyRead(1000);
                answer += holder.readAllStandardOutput();
            }
            QVERIFY(answer.contains("held"));
        }
        // Each row must be refused here, for its own reason; the checks that follow show that the
        // refusal came before any file was removed.
        QVERIFY(!provider.deleteLayer(target));
        if (tamper == QLatin1String("held")) {
            holder.write("ROLLBACK;\n.quit\n");
            holder.closeWriteChannel();
            holder.waitForFinished(-1);
            // If files went before the row could be marked, the lock would leave an entry without
            // its data. Both must still be there, and the flag starts as true so that false can
            // only come from exist().
            QVERIFY(QFileInfo(provider.GetPath(layer) + QStringLiteral("/keep")).isDir());
            bool deleted = true;
            QVERIFY(provider.exist(layer, deleted) && !deleted);
        }
        // Holds for each row: the catalogue itself survives, which matters most for the folder
        // entry, whose path is the catalogue's own directory.
        QVERIFY(QFileInfo::exists(folderPath + QStringLiteral("/ka_layers.db")));
        QVERIFY(QFileInfo(outside + QStringLiteral("/keep")).isDir());

        // A genuine layer entry is deleted with its directory.
        const int real = provider.addLayer(QStringLiteral("R"), KaMapCore::E_KA_LAYERS_LINE, -1);
        const QString realDir = provider.GetPath(real);
        QVERIFY(provider.deleteLayer(real));
        QVERIFY(!QFileInfo::exists(realDir));
        bool deleted = false;
        // Deleting marks the row and keeps it, so exist() still finds the id and reports it as
        // deleted.
        QVERIFY(provider.exist(real, deleted) && deleted);
    }

    // A damaged file whose parent links loop: the subtree check still ends.
    void loopingParentsDoNotHang()
    {
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        const int a = provider.addFolder(QStringLiteral("A"), -1);
        const int b = provider.addFolder(QStringLiteral("B"), a);
        const int c = provider.addFolder(QStringLiteral("C"), -1);
        // Makes B the parent of A while A is the parent of B. This is done after opening, because
        // an opening would already mend such a loop.
        QVERIFY(!sql(path, QStringLiteral("UPDATE layers SET parent_id = %1 WHERE id = %2; SELECT 1").arg(b).arg(a))
                     .isEmpty());
        // Both calls ask for A to go below B and must return with a refusal, although following
        // the parents from B never reaches the top level.
        QCOMPARE(provider.copy(a, b, -1), -1);
        QVERIFY(!provider.UpdateIndex(a, b, -1));
        // An entry outside the loop can still be moved, here to the place it already has. A now
        // has B as its parent, so C is the only entry left at the top level.
        QVERIFY(provider.UpdateIndex(c, -1, -1));
        QCOMPARE(names(provider.layers(-1)), QStringList{QStringLiteral("C")});
    }

    // Links that miss live entries (a loop, a link into nothing, a parent
    // that is gone or lies in a loop): opening the catalogue shows every
    // entry, mends the file and says what it found.
    void brokenOrderIsMendedNotDropped_data()
    {
        QTest::addColumn<QString>("damage"); // %1 .. %5: A, B, C, folder F, D inside F
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<QStringList>("inFolder");
        const QStringList all = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("F")};
        // B and C name each other as the entry before them, so neither is reached by back links
        // that agree, although A still points on to B.
        QTest::newRow("links loop")
            << "UPDATE layers SET prev_id = %3 WHERE id = %2; UPDATE layers SET prev_id = %2 WHERE id = %3" << all
            << QStringList{QStringLiteral("D")};
        QTest::newRow("link into nothing")
            << "UPDATE layers SET prev_id = 999 WHERE id = %2" << all << QStringList{QStringLiteral("D")};
        // D loses its folder and must appear at the end of the top level, leaving F empty.
        QTest::newRow("parent gone") << "UPDATE layers SET parent_id = 999 WHERE id = %5"
                                     << (QStringList(all) << QStringLiteral("D")) << QStringList();
        // F becomes its own parent and is no longer reachable from the top. It has to return there
        // with D still inside.
        QTest::newRow("parent loop") << "UPDATE layers SET parent_id = %4 WHERE id = %4" << all
                                     << QStringList{QStringLiteral("D")};
    }

    void brokenOrderIsMendedNotDropped()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, top);
        QFETCH(QStringList, inFolder);
        const QString path = newCataloguePath();
        int folder = -1;
        {
            KaMapKaLayersProvider provider(path);
            const int a = provider.addLayer(QStringLiteral("A"), KaMapCore::E_KA_LAYERS_POINT, -1);
            const int b = provider.addLayer(QStringLiteral("B"), KaMapCore::E_KA_LAYERS_LINE, -1);
            const int c = provider.addLayer(QStringLiteral("C"), KaMapCore::E_KA_LAYERS_MIXED, -1);
            folder = provider.addFolder(QStringLiteral("F"), -1);
            const int d = provider.addLayer(QStringLiteral("D"), KaMapCore::E_KA_LAYERS_POINT, folder);
            QVERIFY(a > 0 && b > 0 && c > 0 && folder > 0 && d > 0);
            QVERIFY(provider.mended().isEmpty());
            const QList<int> ids = {a, b, c, folder, d};
            // "%%1" with the number filled in becomes the literal marker "%1", "%2" and so on,
            // which is then replaced by the real id. The list order must match the one given
            // beside the damage column.
            for (int i = 0; i < ids.size(); ++i)
                damage.replace(QStringLiteral("%%1").arg(i + 1), QString::number(ids.at(i)));
            sql(path, damage);
        }
        {
            KaMapKaLayersProvider provider(path);
            // Opening has to bring back the missed entries, and in these rows the original order
            // too. One message covers the whole repair.
            QCOMPARE(names(provider.layers(-1)), top);
            QCOMPARE(names(provider.layers(folder)), inFolder);
            QCOMPARE(provider.mended().size(), 1);
            // The message names the entries the links missed.
            const QString said = provider.mended().first();
            // The message closes with the name of a missed entry and a full stop. Which one
            // depends on the row, so any top-level name is accepted; in each row a missed entry
            // ends up at that level.
            QVERIFY2(std::any_of(top.cbegin(), top.cend(),
                                 [&](const QString& name) { return said.endsWith(name + QLatin1Char('.')); }),
                     qPrintable(said));
        }
        // Read from the file after the provider is gone: the repair was stored, not just shown.
        QCOMPARE(walk(path, -1), top);
        QCOMPARE(walk(path, folder), inFolder);
        // A second opening must find nothing left to do, or the repair would be repeated and
        // reported each time.
        KaMapKaLayersProvider again(path);
        QVERIFY(again.mended().isEmpty());
        QCOMPARE(names(again.layers(-1)), top);
    }

    // A deleted folder keeps its entries below it for an undo: opening the
    // catalogue again finds nothing to mend, shows none of them, and the
    // undo brings the folder back whole.
    void deletedFolderAwaitsItsUndo()
    {
        const QString path = newCataloguePath();
        int folder = -1;
        int inner = -1;
        {
            KaMapKaLayersProvider provider(path);
            QVERIFY(provider.addLayer(QStringLiteral("A"), KaMapCore::E_KA_LAYERS_POINT, -1) > 0);
            folder = provider.addFolder(QStringLiteral("F"), -1);
            QVERIFY(provider.addLayer(QStringLiteral("D"), KaMapCore::E_KA_LAYERS_POINT, folder) > 0);
            inner = provider.addFolder(QStringLiteral("G"), folder);
            QVERIFY(provider.addLayer(QStringLiteral("E"), KaMapCore::E_KA_LAYERS_LINE, inner) > 0);
            // Only F is removed by name. D, G and E lie below it and must be told apart from
            // entries whose parent no longer exists, which would be moved to the top level.
            QVERIFY(provider.remove(folder));
        }
        KaMapKaLayersProvider provider(path);
        QVERIFY2(provider.mended().isEmpty(), qPrintable(provider.mended().join(QLatin1Char('\n'))));
        QCOMPARE(names(provider.layers(-1)), QStringList{QStringLiteral("A")});
        QVERIFY(provider.undoDelete(folder));
        QCOMPARE(names(provider.layers(-1)), (QStringList{QStringLiteral("A"), QStringLiteral("F")}));
        // Checked at both depths, since G and E must still hang where they were and in the same
        // order.
        QCOMPARE(names(provider.layers(folder)), (QStringList{QStringLiteral("D"), QStringLiteral("G")}));
        QCOMPARE(names(provider.layers(inner)), QStringList{QStringLiteral("E")});
    }

    // Layer folders beside a catalogue that does not list them (lost, emptied
    // or without rows) are filed again under the names and kinds their files
    // hold, whatever the form of the line type (multi, with heights, 2.5D);
    // a folder without a layer file is not.
    void unlistedLayersAreFiledAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("lineType");
        // The type is cast to int because the column is declared as int and Qt Test matches the
        // types when fetching. The damage is either a keyword for a file operation or a statement
        // to run.
        QTest::newRow("catalogue missing") << "remove" << int(KaWkbTypes::LineString);
        QTest::newRow("catalogue empty") << "empty" << int(KaWkbTypes::LineString);
        QTest::newRow("catalogue without rows") << "DELETE FROM layers" << int(KaWkbTypes::LineString);
        QTest::newRow("multi line with heights") << "remove" << int(KaWkbTypes::MultiLineStringZ);
        QTest::newRow("2.5D line") << "remove" << int(KaWkbTypes::LineString25D);
    }

    void unlistedLayersAreFiledAgain()
    {
        QFETCH(QString, damage);
        QFETCH(int, lineType);
        const QString path = newCataloguePath();
        {
            KaMapKaLayersProvider provider(path);
            const QList<QPair<QString, int>> layers = {{QStringLiteral("道路"), lineType},
                                                       {QStringLiteral("Mixed"), 7}};
            for (const auto& layer : layers) {
                // The catalogue is given another name and, for the line layer, another kind than
                // the layer file gets below. Finding the file's values later proves that they were
                // read from there and not from remains of the catalogue.
                const int id = provider.addLayer(QStringLiteral("old name"), KaMapCore::E_KA_LAYERS_MIXED, -1);
                QVERIFY(id > 0);
                KaLayerSpatialiteDB store(provider.GetPath(id) + QStringLiteral("/ka_layer.db"));
                KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
                properties.name = layer.first;
                properties.layerType = layer.second;
                QVERIFY(store.InitKaLayerDbOnCreate(properties));
            }
            // This layer has a directory but no layer file was created in it, so it must be
            // missing from the result.
            QVERIFY(provider.addLayer(QStringLiteral("never opened"), KaMapCore::E_KA_LAYERS_POINT, -1) > 0);
        }
        // Three ways to lose the list: no file, a file of zero length, which SQLite opens as an
        // empty database, and sound tables with no rows.
        if (damage == QLatin1String("remove"))
            QVERIFY(QFile::remove(path));
        else if (damage == QLatin1String("empty"))
            QVERIFY(QFile::resize(path, 0));
        else
            sql(path, damage);
        KaMapKaLayersProvider provider(path);
        QVERIFY(provider.lastError().isEmpty());
        // The test does not fix the order in which directories are filed, so the names are sorted
        // before comparing.
        QStringList filed = names(provider.layers(-1));
        std::sort(filed.begin(), filed.end());
        QCOMPARE(filed, (QStringList{QStringLiteral("Mixed"), QStringLiteral("道路")}));
        for (const KaMapKaLayers& entry : provider.layers(-1))
            QCOMPARE(int(entry.LayersType()), entry.name() == QLatin1String("Mixed")
                                                  ? int(KaMapCore::E_KA_LAYERS_MIXED)
                                                  : int(KaMapCore::E_KA_LAYERS_LINE));
        // Both layers are reported in a single message, and the next opening reports nothing
        // because they are listed again.
        QCOMPARE(provider.mended().size(), 1);
        QVERIFY2(provider.mended().first().contains(QStringLiteral("道路")), qPrintable(provider.mended().first()));
        KaMapKaLayersProvider again(path);
        QVERIFY(again.mended().isEmpty());
    }

    // Entries and check states of numbers no version writes (another
    // program's, damage) are read as what they hold, said once, and the
    // file is left as it is: a layer as its file's kind, anything else as a
    // folder that keeps its children; a check state as checked.
    void unknownKindsAreReadAsWhatTheyHold()
    {
        const QString path = newCataloguePath();
        int layer = -1, folder = -1, child = -1;
        {
            KaMapKaLayersProvider provider(path);
            layer = provider.addLayer(QStringLiteral("线"), KaMapCore::E_KA_LAYERS_MIXED, -1);
            QVERIFY(layer > 0);
            KaLayerSpatialiteDB store(provider.GetPath(layer) + QStringLiteral("/ka_layer.db"));
            KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
            properties.name = QStringLiteral("线");
            properties.layerType = KaWkbTypes::LineString;
            QVERIFY(store.InitKaLayerDbOnCreate(properties));
            folder = provider.addFolder(QStringLiteral("夹"), -1);
            child = provider.addLayer(QStringLiteral("点"), KaMapCore::E_KA_LAYERS_POINT, folder);
            QVERIFY(folder > 0 && child > 0);
        }
        // Takes numbers above and below the known range, for the kind as well as for the check
        // state, on one layer and one folder.
        sql(path, QStringLiteral("UPDATE layers SET type = 99, visible = 7 WHERE id = %1; "
                                 "UPDATE layers SET type = -5, visible = -1 WHERE id = %2;")
                      .arg(layer)
                      .arg(folder));
        // Whole rows are kept as text, so a change to any column during the opening would show in
        // the last comparison.
        const QString before = sql(path, QStringLiteral("SELECT * FROM layers ORDER BY id"));
        {
            KaMapKaLayersProvider provider(path);
            QCOMPARE(names(provider.layers(-1)), (QStringList{QStringLiteral("线"), QStringLiteral("夹")}));
            // The entry was filed as mixed while its layer file says line string; the answer has
            // to be line, taken from the file. The folder has no layer file and is read as a
            // folder, which keeps its child reachable.
            QCOMPARE(int(provider.layer(layer).LayersType()), int(KaMapCore::E_KA_LAYERS_LINE));
            QCOMPARE(int(provider.layer(folder).LayersType()), int(KaMapCore::E_KA_LAYERS_FOLDER));
            QCOMPARE(names(provider.layers(folder)), QStringList{QStringLiteral("点")});
            QCOMPARE(provider.checkState(layer), Qt::Checked);
            QCOMPARE(provider.checkState(folder), Qt::Checked);
            // Both entries share one message, with their names in list order and a comma between.
            QCOMPARE(provider.mended().size(), 1);
            QVERIFY2(provider.mended().first().contains(QStringLiteral("线, 夹")),
                     qPrintable(provider.mended().first()));
        }
        QCOMPARE(sql(path, QStringLiteral("SELECT * FROM layers ORDER BY id")), before);
    }

    // A catalogue deleted on disk while open takes no more changes: they
    // would go into the unlinked file and vanish with it.
    void catalogueDeletedWhileOpenRefusesWrites()
    {
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        const int folder = provider.addFolder(QStringLiteral("F"), -1);
        QVERIFY(folder > 0);
        // The provider still has the file open, so the system would let writes go on. It has to
        // notice that the path is gone.
        QVERIFY(QFile::remove(path));
        // Adding reports the refusal with -1, renaming and setting a check state with false.
        QCOMPARE(provider.addFolder(QStringLiteral("G"), -1), -1);
        QVERIFY(!provider.UpdateName(folder, QStringLiteral("renamed")));
        QVERIFY(!provider.setCheckState(folder, Qt::Unchecked));
    }

    void checkStatesAndStyles()
    {
        const QString path = newCataloguePath();
        KaMapKaLayersProvider provider(path);
        const int layer = provider.addLayer(QStringLiteral("L"), KaMapCore::E_KA_LAYERS_POINT, -1);
        // An id without an entry counts as checked, the same answer a closed provider gives below.
        QCOMPARE(provider.checkState(12345), Qt::Checked);
        QVERIFY(provider.setCheckState(layer, Qt::PartiallyChecked));
        QCOMPARE(provider.checkState(layer), Qt::PartiallyChecked);
        // Single and double quotes together with a character outside ASCII must come back
        // unchanged, which fails if the name is pasted into the SQL text unescaped.
        QVERIFY(provider.UpdateName(layer, QStringLiteral("名 'quoted' \"x\"")));
        QCOMPARE(provider.layer(layer).name(), QStringLiteral("名 'quoted' \"x\""));

        const int s1 = provider.AddCustomStyle(QStringLiteral("{\"a\":1}"));
        const int s2 = provider.AddCustomStyle(QStringLiteral("two"));
        QCOMPARE(provider.Styles().keys(), (QList<int>{s1, s2}));
        QVERIFY(provider.updateCustomStyle(s2, QStringLiteral("2")));
        QCOMPARE(provider.Style(s2), QStringLiteral("2"));
        // Deletes just the first of the two styles, so one must remain.
        QVERIFY(provider.deleteCustomStyle(s1));
        QCOMPARE(provider.Styles().size(), 1);
    }

    void twoCataloguesKeepTheirConnections()
    {
        const QString first = newCataloguePath();
        const QString second = newCataloguePath();
        KaMapKaLayersProvider a(first);
        {
            // The second provider is destroyed while the first is open. If both shared one
            // connection, closing this one would break the next write through a.
            KaMapKaLayersProvider b(second);
            QVERIFY(b.addFolder(QStringLiteral("in b"), -1) > 0);
        }
        QVERIFY(a.addFolder(QStringLiteral("in a"), -1) > 0);
        QCOMPARE(walk(first, -1), QStringList{QStringLiteral("in a")});

        // The extra parentheses keep this an object; without them it would be read as the
        // declaration of a function. With no path to open, adding gives -1, lists are empty and a
        // check state reads as checked.
        KaMapKaLayersProvider closed((QString()));
        QCOMPARE(closed.addFolder(QStringLiteral("x"), -1), -1);
        QVERIFY(closed.layers(-1).isEmpty());
        QCOMPARE(closed.checkState(1), Qt::Checked);
    }
};

// Starts a QCoreApplication without a GUI, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_catalogue_layers)
#include "tst_catalogue_layers.moc"
