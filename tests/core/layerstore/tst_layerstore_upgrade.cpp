/*
 * Builds layer files in the layout of older versions and checks what opening them with
 * KaLayerSpatialiteDB does to them. writeOldFile() writes the tables and three features with plain
 * SQL, the store upgrades the file as it opens, and the results are read back both through the
 * store and with the sqlite helper. The store is closed in an inner block before the file is
 * looked at from outside. dump() gives the tables as text, so that two states of a file can be
 * compared as a whole.
 */
#include "KaSpatialiteHandler.h"
#include "KaSqliteShell.h"
#include "LayerstoreTestUtil.h"

#include <QTemporaryDir>
#include <QTest>

using namespace LayerstoreTest;

namespace
{
// Writes a layer file as an older version of the program left it: fields
// stored in columns named by the field names, fewer property columns.
bool writeOldFile(const QString& path, const QString& version, const QStringList& fieldNames,
                  bool dropSecondColumn = false)
{
    // The handler lives only in this function, so the file is closed again before a test opens a
    // store on it. Statements are run one by one without a surrounding transaction; after a false
    // return the file may be half written and is of no use.
    KaSpatialiteHandler handler(path);
    QString error;
    if (!handler.OpenDb(error))
        return false;
    // Encloses a name or value in the given quote and doubles that quote inside it, so y") becomes
    // "y"")" as a column name. This is what lets field names contain SQL.
    auto quoted = [](QString s, QChar q) {
        s.replace(q, QString(q) + q);
        return q + s + q;
    };
    QString properties =
        QStringLiteral("name TEXT NOT NULL, layer_type INTEGER NOT NULL, name_filed TEXT, lable_filed TEXT, "
                       "bubble_filed TEXT, bubble_type INTEGER, level_min INTEGER, level_max INTEGER");
    // Versions are compared as text, which gives the right order while each part has one digit;
    // 1.0.10 would sort before 1.0.2.
    if (version >= QLatin1String("1.0.1"))
        properties += QStringLiteral(", created_time DATETIME");
    if (version >= QLatin1String("1.0.2"))
        properties += QStringLiteral(", always_visible BOOLEAN DEFAULT TRUE, label_visible BOOLEAN DEFAULT FALSE");
    // The order matters: the geometry column needs the feature table, and the spatial index needs
    // the geometry column.
    QStringList sql{
        QStringLiteral(
            "CREATE TABLE feature(fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, status INTEGER DEFAULT 1073741827, "
            "created_time TIMESTAMP DEFAULT CURRENT_TIMESTAMP, modified_time TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
            "attachments TEXT, type INTEGER NOT NULL, deleted BOOLEAN DEFAULT FALSE, style_id INTEGER, label_id "
            "INTEGER)"),
        QStringLiteral("SELECT AddGeometryColumn('feature', 'geom', 4326, 'POINT', 2)"),
        QStringLiteral("SELECT CreateSpatialIndex('feature', 'geom')"),
        QStringLiteral("CREATE TABLE attribute_field( name TEXT NOT NULL, type INTEGER NOT NULL, default_value TEXT)"),
        QStringLiteral("CREATE TABLE properties_schema(%1)").arg(properties),
        QStringLiteral(
            "INSERT INTO properties_schema (name, layer_type, level_min, level_max) VALUES ('old', 1, 3, 18)"),
        QStringLiteral("CREATE TABLE style(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, style_md5 TEXT NOT NULL, sld "
                       "TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE label(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, label_md5 TEXT NOT NULL, "
                       "json TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE config(version TEXT PRIMARY KEY NOT NULL)"),
        QStringLiteral("INSERT INTO config (version) VALUES (%1)").arg(quoted(version, QLatin1Char('\'')))};
    // Only now does the properties row exist, and only from 1.0.1 on does it have this column. The
    // fixed time lets the test check that the upgrade keeps it.
    if (version >= QLatin1String("1.0.1"))
        sql << QStringLiteral("UPDATE properties_schema SET created_time = '2024-03-01 08:00:00'");
    QStringList columns{QStringLiteral("fid INTEGER PRIMARY KEY NOT NULL")};
    for (int i = 0; i < fieldNames.size(); ++i) {
        // The first field is text and a second one integer, here and in the columns below. The
        // field list names every field, even one whose column is left out by dropSecondColumn;
        // that mismatch is what makes the file impossible to upgrade.
        sql << QStringLiteral("INSERT INTO attribute_field VALUES (%1, %2, '')")
                   .arg(quoted(fieldNames.at(i), QLatin1Char('\'')))
                   .arg(i == 0 ? 5 : 11);
        if (!(dropSecondColumn && i == 1))
            columns << QStringLiteral("%1 %2").arg(quoted(fieldNames.at(i), QLatin1Char('"')),
                                                   i == 0 ? QStringLiteral("TEXT") : QStringLiteral("INTEGER"));
    }
    sql << QStringLiteral("CREATE TABLE attribute(%1)").arg(columns.join(QStringLiteral(", ")));
    // The gap between 2 and 5 shows whether rows keep their fid. Feature 5 gets the text it's 5
    // and the number 5 * 10 = 50. Values are made for two fields at most, so a third name would
    // make the INSERT fail.
    for (int fid : {1, 2, 5}) {
        sql << QStringLiteral(
                   "INSERT INTO feature (fid, type, geom) VALUES (%1, 1, GeomFromText('POINT(%1 %1)', 4326))")
                   .arg(fid);
        QStringList values{QString::number(fid), QStringLiteral("'it''s %1'").arg(fid)};
        if (fieldNames.size() > 1 && !dropSecondColumn)
            values << QString::number(fid * 10);
        sql << QStringLiteral("INSERT INTO attribute VALUES (%1)").arg(values.join(QLatin1Char(',')));
    }
    for (const QString& statement : sql) {
        if (!handler.ExecuteSql(statement, error)) {
            qWarning() << statement << error;
            return false;
        }
    }
    return true;
}

// Structure and rows of the named tables as SQL text. Tables that are not in the list do not
// appear, so leftovers need a check of their own.
QString dump(const QString& path)
{
    return KaTest::sqliteTool(
        path, QStringLiteral(".dump feature attribute attribute_field properties_schema config style label"));
}
}

// Files of every older version are brought to 1.0.3 when opened, in one
// transaction; a file that cannot be upgraded stays exactly as it was.
class TestLayerstoreUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void upgradesOldVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("1.0.0") << "1.0.0" << QStringList{"x", "y"};
        QTest::newRow("1.0.1") << "1.0.1" << QStringList{"x", "y"};
        QTest::newRow("1.0.2") << "1.0.2" << QStringList{"x", "y"};
        // The second name would end a badly quoted column name and drop the feature table; the
        // first has a space and letters outside ASCII.
        QTest::newRow("names that are not identifiers")
            << "1.0.2" << QStringList{"名 称", "y\"); DROP TABLE feature; --"};
    }

    void upgradesOldVersions()
    {
        QFETCH(QString, version);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ka_layer.db"));
        QVERIFY(writeOldFile(path, version, names));

        {
            // The constructor does the upgrade. Fields are still asked for by their old names
            // afterwards, although their columns are now called something else.
            KaLayerSpatialiteDB store(path);
            QVERIFY(store.isValid());
            QCOMPARE(store.GetProviderVersion(), QStringLiteral("1.0.3"));
            QCOMPARE(store.featureCount(), qint64(3));
            KaFeature f(store.featureDefn());
            QVERIFY(store.getFeature(f, 5));
            QCOMPARE(f.attribute(names.at(0)).toString(), QStringLiteral("it's 5"));
            QCOMPARE(f.attribute(names.at(1)).toLongLong(), qint64(50));
            QCOMPARE(store.minLevel(), 3);
            QCOMPARE(store.maxLevel(), 18);
            // The file holds the time in UTC and the store returns it in local time. A 1.0.0 file
            // has no time to keep, so any valid one will do.
            if (version >= QLatin1String("1.0.1"))
                QCOMPARE(store.createTime(), QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC).toLocalTime());
            else
                QVERIFY(store.createTime().isValid());
        }
        QCOMPARE(sqlite(path, QStringLiteral("SELECT version FROM config")), QStringLiteral("1.0.3"));
        // Each field now has a number in mapping, and its values are in the column field_ plus
        // that number: x:1:0,y:2:0 goes with field_1 and field_2. No field is marked as deleted.
        QCOMPARE(
            sqlite(
                path,
                QStringLiteral(
                    "SELECT group_concat(name || ':' || mapping || ':' || field_deleted, ',') FROM attribute_field")),
            QStringLiteral("%1:1:0,%2:2:0").arg(names.at(0), names.at(1)));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT group_concat(name, ',') FROM pragma_table_info('attribute')")),
                 QStringLiteral("fid,field_1,field_2"));
        QCOMPARE(sqlite(path, QStringLiteral(
                                  "SELECT group_concat(fid || '=' || field_1 || '/' || field_2, ',') FROM attribute")),
                 QStringLiteral("1=it's 1/10,2=it's 2/20,5=it's 5/50"));
        // The two replaced tables stay in the file under names ending in 1_0_2, whichever version
        // it came from. The third hit is feature, which also shows that the DROP TABLE in the
        // field name was not run.
        QCOMPARE(sqlite(path, QStringLiteral(
                                  "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('_attribute_field_old_1_0_2', "
                                  "'_attribute_old_1_0_2', 'feature')")),
                 QStringLiteral("3"));
        // In SQL || joins text, so 11 means that both flags are set. A 1.0.2 file already has its
        // own values, with label_visible false, and is left out here.
        if (version < QLatin1String("1.0.2"))
            QCOMPARE(sqlite(path, QStringLiteral("SELECT always_visible || label_visible FROM properties_schema")),
                     QStringLiteral("11"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT created_time IS NOT NULL FROM properties_schema")),
                 QStringLiteral("1"));
        QCOMPARE(sqlite(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

        // A second opening finds nothing to do.
        const QString before = dump(path);
        {
            KaLayerSpatialiteDB again(path);
            QVERIFY(again.isValid());
        }
        QCOMPARE(dump(path), before);
    }

    void leavesUnupgradableFilesUnchanged_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("dropColumn");
        QTest::addColumn<bool>("usable");
        // Usable although the upgrade fails: the store opens the file and goes on with the old
        // version.
        QTest::newRow("field without its column") << "1.0.2" << true << true;
        // A file written by a later version is refused, never rewritten.
        QTest::newRow("later version") << "1.0.4" << false << false;
    }

    void leavesUnupgradableFilesUnchanged()
    {
        QFETCH(QString, version);
        QFETCH(bool, dropColumn);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ka_layer.db"));
        QVERIFY(writeOldFile(path, version, {QStringLiteral("x"), QStringLiteral("z")}, dropColumn));
        const QString before = dump(path);
        // Two empty dumps would also be equal, so this makes sure there is something to compare.
        QVERIFY(before.contains(QStringLiteral("CREATE TABLE attribute")));
        {
            KaLayerSpatialiteDB store(path);
            // A file that could not be upgraded still reports its old version; a refused one names
            // its version in the error.
            QCOMPARE(store.isValid(), usable);
            if (usable)
                QCOMPARE(store.GetProviderVersion(), version);
            else
                QVERIFY(store.openError().contains(version));
        }
        QCOMPARE(dump(path), before);
        // No renamed table may be left from an attempt that was undone. The underscore is escaped
        // because LIKE takes a bare one for any character, and a name such as folder_extent would
        // then match too.
        QCOMPARE(
            sqlite(path, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '\\_%old%' ESCAPE '\\'")),
            QStringLiteral("0"));
    }
};

// Runs without a GUI. The moc output is included below because the Q_OBJECT class is defined in
// this .cpp.
QTEST_GUILESS_MAIN(TestLayerstoreUpgrade)
#include "tst_layerstore_upgrade.moc"
