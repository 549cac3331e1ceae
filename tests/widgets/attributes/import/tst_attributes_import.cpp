#include "KaConfigIni.h"
#include "KaCore.h"
#include "KaExportTask.h"
#include "KaFeatureIterator.h"
#include "KaImportPropertyDialog.h"
#include "KaImportTask.h"
#include "KaKilledChild.h"
#include "KaMapTempLayerItem.h"
#include "KaProviderRegister.h"
#include "KaShapefileBytes.h"
#include "KaSpatialiteHandler.h"
#include "KaTestSupport.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"
#include "ProviderTestUtil.h"
#include "TableWindowTestUtil.h"

#include <QComboBox>
#include <QEventLoop>
#include <QThread>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QThreadPool>
#include <QToolButton>
#include <QTimer>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iconv.h>
#include <ctime>
#include <optional>

using namespace KaTest;

namespace
{
// A shapefile name.shp made by ogr2ogr from CSV text with a WKT column.
QString makeShapefile(const QString& folder, const QString& name, const QByteArray& csv, const QStringList& options)
{
    const QString csvPath = QDir(folder).filePath(name + QStringLiteral(".csv"));
    QFile file(csvPath);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(csv);
    file.close();
    const QString shp = QDir(folder).filePath(name + QStringLiteral(".shp"));
    KaTest::runTool(QStringLiteral("ogr2ogr"), QStringList{shp, csvPath} + options);
    return QFileInfo::exists(shp) ? shp : QString();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// A shapefile made by ogr2ogr from UTF-8 CSV text with its texts stored in
// the encoding, then stripped of what it says of that: no .cpg (or the one
// given) and the code-page byte given (0: none).
QString encodedShapefile(const QString& folder, const QString& name, const QByteArray& csv, const QString& encoding,
                         const QByteArray& cpg, int codePage)
{
    const QString shp =
        makeShapefile(folder, name, csv, {QStringLiteral("-lco"), QStringLiteral("ENCODING=") + encoding});
    if (shp.isEmpty())
        return QString();
    const QString base = QDir(folder).filePath(name);
    QFile::remove(base + QStringLiteral(".cpg"));
    if (!cpg.isEmpty())
        writeFile(base + QStringLiteral(".cpg"), cpg);
    QFile dbf(base + QStringLiteral(".dbf"));
    if (!dbf.open(QIODevice::ReadWrite) || !dbf.seek(29) || dbf.write(QByteArray(1, char(codePage))) != 1)
        return QString();
    return shp;
}

// The numbers of a geometry's text, each polygon of a multi-polygon apart:
// "1 2 3 4" per part, in order, for spatialite's text and GDAL's alike.
QStringList partsOf(const QString& wkt)
{
    QStringList parts;
    for (const QString& part : wkt.split(QRegularExpression(QStringLiteral("\\)\\s*,\\s*\\(\\("))))
        parts
            << part.split(QRegularExpression(QStringLiteral("[^-0-9.e]+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    return parts;
}

// A CSV line as GDAL's writer quotes it, split into its cells.
QStringList csvCells(const QString& line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(',') && !quoted) {
            cells << cell;
            cell.clear();
        } else
            cell += c;
    }
    cells << cell;
    return cells;
}

// Points with texts in the script of the encoding: GBK, Big5, CP932, EUC-TW
// and JOHAB ones with Chinese field names and values, others with latin-1
// letters in a field's name and its values; extra ends each value of the
// first field.
QByteArray scriptCsv(const QString& encoding, int count, const QString& extra = QString())
{
    const bool chinese = QStringList{"CP936", "CP950", "CP932", "EUC-TW", "JOHAB"}.contains(encoding);
    QString csv = chinese ? QStringLiteral("WKT,名字,城市\n") : QStringLiteral("WKT,größe,name\n");
    const QStringList cities{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("天津")};
    for (int i = 0; i < count; ++i) {
        csv += QStringLiteral("\"POINT (%1 30)\",").arg(100 + i);
        csv += chinese ? cities.at(i % 3) + extra + QStringLiteral(",%1市%2\n").arg(cities.at((i + 1) % 3)).arg(i)
                       : QStringLiteral("Ñandú %1%2,x\n").arg(i).arg(extra);
    }
    return csv.toUtf8();
}

// Replaces the bytes from with to (as long) in the records of a .dbf.
bool patchRecords(const QString& shp, const QByteArray& from, const QByteArray& to)
{
    QFile dbf(shp.left(shp.size() - 4) + QStringLiteral(".dbf"));
    if (from.isEmpty())
        return true;
    if (from.size() != to.size() || !dbf.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = dbf.readAll();
    const int header = quint8(bytes.at(8)) | quint8(bytes.at(9)) << 8;
    const QByteArray records = bytes.mid(header);
    if (!records.contains(from))
        return false;
    bytes = bytes.left(header) + QByteArray(records).replace(from, to);
    return dbf.seek(0) && dbf.write(bytes) == bytes.size();
}

// The texts of a shapefile as ogr2ogr converts them, read in the encoding:
// the header and one row per feature, each a list of its fields.
QList<QStringList> ogrTexts(const QString& shp, const QString& encoding)
{
    const QString csv = shp + QStringLiteral(".reference.csv");
    QFile::remove(csv);
    KaTest::runTool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("CSV"), csv, shp,
                                                QStringLiteral("-oo"), QStringLiteral("ENCODING=") + encoding});
    QFile file(csv);
    QList<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.trimmed().remove(QLatin1Char('"')).split(QLatin1Char(','));
    return rows;
}

QByteArray pointsCsv(int count)
{
    QByteArray csv("WKT,idx\n");
    for (int i = 1; i <= count; ++i)
        csv += "\"POINT (" + QByteArray::number(100 + i * 0.001, 'f', 3) + " 30)\"," + QByteArray::number(i) + "\n";
    return csv;
}

// A point layer file in the folder holding three points, closed again.
bool threePoints(const QString& folder)
{
    auto layer = ProviderTest::createProvider(folder, 1);
    for (int i = 0; layer && i < 3; ++i) {
        KaFeature f = ProviderTest::featureOf(layer->featureDefn(), QStringLiteral("POINT (%1 5)").arg(i));
        if (!layer->insertFeature(f, -1, -1))
            return false;
    }
    return layer != nullptr;
}

// What a task reported, in the order the GUI thread received it.
struct Outcome
{
    QStringList events;
    QList<qint64> progress;
    bool ok = false;
    QString message;
};

// Starts the task on the global pool, its signals queued to an object of this
// thread, and waits in a local loop for its finish, as the tree's import does.
Outcome runOnPool(KaImportTask* task, QObject* receiver)
{
    Outcome out;
    QEventLoop loop;
    KaTaskSignalEmitter* emitter = task->kaSignals();
    QObject::connect(
        emitter, &KaTaskSignalEmitter::sigOnStart, receiver,
        [&out](int64_t total) { out.events << QStringLiteral("start %1").arg(total); }, Qt::QueuedConnection);
    QObject::connect(
        emitter, &KaTaskSignalEmitter::sigOnProgress, receiver,
        [&out](int64_t value) {
            out.events << QStringLiteral("progress");
            out.progress << value;
        },
        Qt::QueuedConnection);
    QObject::connect(
        emitter, &KaTaskSignalEmitter::sigOnFinishMessage, receiver,
        [&out](bool, const QString& text) { out.message = text; }, Qt::QueuedConnection);
    QObject::connect(
        emitter, &KaTaskSignalEmitter::sigOnFinish, receiver,
        [&out, &loop](bool ok) {
            out.events << QStringLiteral("finish");
            out.ok = ok;
            loop.exit(0);
        },
        Qt::QueuedConnection);
    QTimer::singleShot(60000, &loop, [&loop]() { loop.exit(1); });
    QThreadPool::globalInstance()->start(task, 0);
    if (loop.exec() != 0)
        out.events << QStringLiteral("timed out");
    // Anything still queued behind the finish would arrive now.
    QCoreApplication::processEvents();
    return out;
}

// One import as the tree runs it, on the pool; the task's own reference
// system and encoding unless given.
Outcome importWith(KaLayerDataProvider* target, KaVectorDataProvider* source, KaFeatureIdRanges& ids,
                   qint64 parent = -1, std::optional<int> epsg = std::nullopt,
                   std::optional<QString> encoding = std::nullopt)
{
    QObject receiver;
    auto* task = new KaImportTask(&receiver);
    task->setTargetProvider(target);
    task->setSourceProvider(source);
    task->setImportParentId(parent);
    if (epsg)
        task->setImportEpsg(*epsg);
    if (encoding)
        task->setImportEncoding(*encoding);
    task->setImportFeatures(&ids);
    return runOnPool(task, &receiver);
}

KaVectorDataProvider* openShapefile(const QString& path)
{
    return qobject_cast<KaVectorDataProvider*>(
        KaProviderRegister::instance()->createProvider(QStringLiteral("OGR"), path));
}

// Imports the shapefile into a new folder of the target as the tree does;
// ids receives the ids written.
Outcome importInto(const QString& shp, KaLayerDataProvider& target, KaFeatureIdRanges& ids)
{
    qint64 parent = -1;
    if (target.wkbType() == KaWkbTypes::GeometryCollection
        && !LayerstoreTest::addFolder(*target.GetSpatialiteDb(), QStringLiteral("imported"), -1, -1, &parent))
        return Outcome();
    std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
    if (!source || !source->isValid())
        return Outcome();
    return importWith(&target, source.get(), ids, parent);
}

// A column of the imported rows as sqlite3 reads it: "type:value" per row,
// in id order.
QString storedColumn(const QString& layerFile, const QString& field, const KaFeatureIdRanges& ids)
{
    QStringList list;
    for (qint64 id : ProviderTest::sorted(ids.values()))
        list << QString::number(id);
    return LayerstoreTest::sqlite(layerFile,
                                  QStringLiteral("SELECT group_concat(v, ',') FROM (SELECT typeof(%1) || ':' || "
                                                 "ifnull(%1, '') AS v FROM attribute WHERE fid IN (%2) ORDER BY fid);")
                                      .arg(ProviderTest::columnOf(layerFile, field), list.join(QLatin1Char(','))));
}

QString layerRows(const QString& layerFile, const QString& where)
{
    return LayerstoreTest::sqlite(
        layerFile, QStringLiteral("SELECT f.fid, f.status, f.style_id, f.label_id, f.deleted, a.* FROM feature f "
                                  "LEFT JOIN attribute a ON a.fid = f.fid WHERE %1 ORDER BY f.fid;")
                       .arg(where));
}
}

// An import that calls replace() once, on its own thread, as the feature
// after the given count is read.
class ReplacingImport : public KaImportTask
{
public:
    ReplacingImport(QObject* parent, qint64 after, std::function<void()> replace)
        : KaImportTask(parent)
        , m_after(after)
        , m_replace(std::move(replace))
    {
    }
    void onProgress(qint64 done, qint64 total) override
    {
        KaImportTask::onProgress(done, total);
        if (done == m_after + 1)
            m_replace();
    }

private:
    const qint64 m_after;
    const std::function<void()> m_replace;
};

// The child of importIsNeverKeptInPartAfterAKill: imports the shapefile
// KA_IMPORT_CHILD names into the point layer file KA_IMPORT_CHILD_LAYER,
// telling its parent as it starts and ends, then waits to be killed.
int importChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    KaCore::initialize();
    KaLayerDataProvider target(qEnvironmentVariable("KA_IMPORT_CHILD_LAYER"));
    std::unique_ptr<KaVectorDataProvider> source(openShapefile(qEnvironmentVariable("KA_IMPORT_CHILD")));
    if (!target.isValid() || !source || !source->isValid())
        return 2;
    KaFeatureIdRanges ids;
    KaImportTask task;
    task.setAutoDelete(false);
    task.setTargetProvider(&target);
    task.setSourceProvider(source.get());
    task.setImportFeatures(&ids);
    std::printf("importing\n");
    std::fflush(stdout);
    task.run();
    std::printf("imported %lld\n", qint64(ids.size()));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

class tst_attributes_import : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_case = 0;

    QString newFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        QDir().mkpath(folder);
        return folder;
    }

    static QComboBox* box(KaImportPropertyDialog& dialog, const char* name)
    {
        return dialog.findChild<QComboBox*>(QLatin1String(name));
    }

    // What the file shows opened as a temporary layer, as the tree opens it:
    // its field names, each feature's values joined by '|', the encoding its
    // reader names.
    struct Shown
    {
        QStringList names;
        QStringList rows;
        QString encoding;
    };
    static Shown temporaryLayerOf(const QString& shp)
    {
        Shown shown;
        KaMapTempLayerItem item(0, shp, nullptr, nullptr);
        KaVectorLayer* layer = item.layer();
        if (!layer)
            return shown;
        shown.names = layer->featureDefn().names();
        shown.encoding = layer->dataProvider()->encoding();
        KaFeatureIterator it = layer->features(KaFeatureRequest());
        KaFeature feature(KA_NULL_FID);
        while (it.next(feature)) {
            QStringList values;
            for (int i = 0; i < shown.names.size(); ++i)
                values << feature.attributeAt(i).toString();
            shown.rows << values.join(QLatin1Char('|'));
        }
        return shown;
    }

    // The file imported with the encoding the dialog proposes into a point
    // layer of the fields it gives, as the tree imports it: the same as
    // Shown, from the layer file, with the finished message.
    Shown importedAsProposed(const QString& folder, const QString& shp, QString* proposed, QString* message)
    {
        Shown stored;
        KaImportPropertyDialog dialog;
        dialog.setFile(shp);
        *proposed = dialog.encoding();
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        if (!source || !source->isValid())
            return stored;
        source->setEncoding(KaDataConvertController::importEncoding(source.get(), *proposed));
        const KaFeatureDefn fields = source->featureDefn();
        auto target = ProviderTest::createProvider(folder, 1, fields);
        if (!target)
            return stored;
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, -1, 4326, *proposed);
        if (!out.ok)
            return stored;
        *message = out.message;
        stored.names = source->featureDefn().names();
        stored.encoding = source->encoding();
        QList<QStringList> columns;
        for (const QString& name : qAsConst(stored.names)) {
            QStringList column;
            for (const QString& cell :
                 storedColumn(LayerstoreTest::layerPath(folder), name, ids).split(QStringLiteral(",text:")))
                column << QString(cell).remove(QRegularExpression(QStringLiteral("^text:")));
            columns << column;
        }
        for (int row = 0; !columns.isEmpty() && row < columns.first().size(); ++row) {
            QStringList values;
            for (const QStringList& column : qAsConst(columns))
                values << column.value(row);
            stored.rows << values.join(QLatin1Char('|'));
        }
        return stored;
    }

private slots:
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        QVERIFY(m_dir.isValid());
        KaConfigIni::setConfigPath(m_dir.filePath(QStringLiteral("config.ini")));
    }

    // The dialog pre-selects the reference system and encoding the file names, and
    // shows a system the choices lack as what the import will use; it keeps the
    // encoding choice for what it does not know.
    void guessesFromTheFile_data()
    {
        QTest::addColumn<QString>("srs");
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<int>("startSrs");
        QTest::addColumn<int>("startEncoding");
        QTest::addColumn<int>("epsg");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("shown"); // the reference system the dialog shows
        QTest::newRow("EPSG:4326 with authority") << "EPSG:4326" << QByteArray("UTF-8") << 1 << 1 << 4326 << "UTF-8"
                                                  << "WGS84";
        QTest::newRow("Web Mercator as GDAL writes it")
            << "EPSG:3857" << QByteArray("GB2312") << 0 << 0 << 3857 << "GB2312"
            << "Mercator";
        QTest::newRow("no .prj") << "" << QByteArray("UTF-8") << 1 << 0 << 4326 << "UTF-8"
                                 << "WGS84";
        // -1: read in the file's own system, as long as the user picks none.
        QTest::newRow("national grid after Mercator") << "EPSG:27700" << QByteArray("UTF-8") << 1 << 0 << -1 << "UTF-8"
                                                      << "OSGB36 / British National Grid";
        QTest::newRow("national grid after WGS84") << "EPSG:27700" << QByteArray("UTF-8") << 0 << 0 << -1 << "UTF-8"
                                                   << "OSGB36 / British National Grid";
        QTest::newRow("UTM zone") << "EPSG:32650" << QByteArray("UTF-8") << 0 << 0 << -1 << "UTF-8"
                                  << "WGS 84 / UTM zone 50N";
        QTest::newRow(".cpg GBK") << "EPSG:4326" << QByteArray("GBK") << 0 << 0 << 4326 << "GB2312"
                                  << "WGS84";
        QTest::newRow(".cpg 936") << "EPSG:4326" << QByteArray("936") << 0 << 0 << 4326 << "GB2312"
                                  << "WGS84";
        QTest::newRow(".cpg gb2312 in lower case") << "EPSG:4326" << QByteArray("gb2312") << 0 << 0 << 4326 << "GB2312"
                                                   << "WGS84";
        QTest::newRow("unreadable file") << "broken" << QByteArray() << 1 << 1 << 3857 << "GB2312"
                                         << "Mercator";
        // A .prj GDAL cannot read is no WGS 84: the import refuses the file.
        QTest::newRow("unreadable .prj") << "unreadable" << QByteArray("UTF-8") << 0 << 0 << -1 << "UTF-8"
                                         << "The file's system is not understood";
    }

    void guessesFromTheFile()
    {
        QFETCH(QString, srs);
        QFETCH(QByteArray, cpg);
        QFETCH(int, startSrs);
        QFETCH(int, startEncoding);
        QFETCH(int, epsg);
        QFETCH(QString, encoding);
        QFETCH(QString, shown);
        const QString folder = newFolder();
        QString shp;
        if (srs == QLatin1String("broken")) {
            shp = QDir(folder).filePath(QStringLiteral("broken.shp"));
            writeFile(shp, QByteArray(200, 'x'));
        } else {
            const bool unreadable = srs == QLatin1String("unreadable");
            if (unreadable)
                srs.clear();
            QStringList options{QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8")};
            if (!srs.isEmpty())
                options << QStringLiteral("-a_srs") << srs;
            shp = makeShapefile(folder, QStringLiteral("guess"), "WKT,name\n\"POINT (1 2)\",a\n", options);
            QVERIFY(!shp.isEmpty());
            QFile::remove(QDir(folder).filePath(QStringLiteral("guess.prj")));
            if (!srs.isEmpty())
                KaTest::runTool(QStringLiteral("ogr2ogr"),
                                {QDir(folder).filePath(QStringLiteral("srs.shp")), shp, QStringLiteral("-a_srs"), srs});
            if (!srs.isEmpty())
                QVERIFY(QFile::copy(QDir(folder).filePath(QStringLiteral("srs.prj")),
                                    QDir(folder).filePath(QStringLiteral("guess.prj"))));
            writeFile(QDir(folder).filePath(QStringLiteral("guess.cpg")), cpg);
            if (unreadable)
                writeFile(QDir(folder).filePath(QStringLiteral("guess.prj")), "PROJCS[\"x\",GEOGCS[garbage");
        }
        KaImportPropertyDialog dialog;
        box(dialog, "comboBox_SRS")->setCurrentIndex(startSrs);
        box(dialog, "comboBox_Encoding")->setCurrentIndex(startEncoding);
        dialog.setFile(shp);
        QCOMPARE(dialog.file(), shp);
        QCOMPARE(dialog.epsg(), epsg);
        QCOMPARE(dialog.encoding(), encoding);
        QCOMPARE(box(dialog, "comboBox_SRS")->currentText(), shown);
        if (epsg != -1)
            return;
        // Once the user picks one of the choices, it is the one used.
        box(dialog, "comboBox_SRS")->setCurrentIndex(startSrs);
        emit box(dialog, "comboBox_SRS")->activated(startSrs);
        QCOMPARE(dialog.epsg(), startSrs == 1 ? 3857 : 4326);
        // A file in a system of the choices is guessed again as before; the
        // last file's system is no choice any more.
        dialog.setFile(shp);
        dialog.setFile(makeShapefile(newFolder(), QStringLiteral("wgs"), "WKT,name\n\"POINT (1 2)\",a\n",
                                     {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")}));
        QCOMPARE(dialog.epsg(), 4326);
        QCOMPARE(box(dialog, "comboBox_SRS")->count(), 2);
    }

    // A projection without an EPSG code is used as its .prj defines it; only
    // a true Web Mercator, whatever its name, is taken for EPSG:3857.
    void guessesAProjectionWithoutACode_data()
    {
        QTest::addColumn<QString>("projection"); // PROJECTION and its parameters
        QTest::addColumn<int>("epsg");
        QTest::newRow("Mercator at 110°E") << "PROJECTION[\"Mercator\"],PARAMETER[\"False_Easting\",0.0],"
                                              "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",110.0],"
                                              "PARAMETER[\"Standard_Parallel_1\",0.0]"
                                           << -1;
        QTest::newRow("Mercator on the ellipsoid at 0°")
            << "PROJECTION[\"Mercator\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
               "PARAMETER[\"Central_Meridian\",0.0],PARAMETER[\"Standard_Parallel_1\",0.0]"
            << -1;
        QTest::newRow("Lambert conformal conic")
            << "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",500000.0],"
               "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",105.0],"
               "PARAMETER[\"Standard_Parallel_1\",25.0],PARAMETER[\"Standard_Parallel_2\",47.0],"
               "PARAMETER[\"Latitude_Of_Origin\",0.0]"
            << -1;
        QTest::newRow("Web Mercator by another name")
            << "PROJECTION[\"Mercator_Auxiliary_Sphere\"],PARAMETER[\"False_Easting\",0.0],"
               "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",0.0],"
               "PARAMETER[\"Standard_Parallel_1\",0.0],PARAMETER[\"Auxiliary_Sphere_Type\",0.0]"
            << 3857;
    }

    void guessesAProjectionWithoutACode()
    {
        QFETCH(QString, projection);
        QFETCH(int, epsg);
        const QString folder = newFolder();
        const QString shp = makeShapefile(folder, QStringLiteral("own"), "WKT,name\n\"POINT (1 2)\",a\n",
                                          {QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8")});
        QVERIFY(!shp.isEmpty());
        writeFile(QDir(folder).filePath(QStringLiteral("own.prj")),
                  "PROJCS[\"own\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                  "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
                      + projection.toUtf8() + ",UNIT[\"Meter\",1.0]]");
        for (int start : {0, 1}) {
            KaImportPropertyDialog dialog;
            box(dialog, "comboBox_SRS")->setCurrentIndex(start);
            dialog.setFile(shp);
            QCOMPARE(dialog.epsg(), epsg);
        }
    }

    // A latin-1 shapefile with a Mercator .prj of its own, through the
    // dialog as the user leaves it (its own encoding shown) and the task: the texts,
    // field names and places are the ones ogr2ogr and cs2cs give, and the
    // finished message has nothing to name.
    void importsWhatTheFileDeclares_data()
    {
        QTest::addColumn<bool>("cpg"); // else the .dbf's code page byte says it
        QTest::newRow(".cpg ISO-8859-1") << true;
        QTest::newRow("code page byte, no .cpg") << false;
    }

    void importsWhatTheFileDeclares()
    {
        QFETCH(bool, cpg);
        const QString folder = newFolder();
        writeFile(QDir(folder).filePath(QStringLiteral("merc.prj")),
                  "PROJCS[\"Mercator_110\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
                  "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
                  "PROJECTION[\"Mercator\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
                  "PARAMETER[\"Central_Meridian\",110.0],PARAMETER[\"Standard_Parallel_1\",0.0],UNIT[\"Meter\",1.0]]");
        const QString shp = makeShapefile(
            folder, QStringLiteral("latin"),
            QStringLiteral("WKT,name,straße,größe\n\"POINT (110 0)\",Müller,café crème,groß\n\"POINT (120 "
                           "30)\",Zoë,Ærø,\n")
                .toUtf8(),
            {QStringLiteral("-oo"), QStringLiteral("KEEP_GEOM_COLUMNS=NO"), QStringLiteral("-s_srs"),
             QStringLiteral("EPSG:4326"), QStringLiteral("-t_srs"), QDir(folder).filePath(QStringLiteral("merc.prj")),
             QStringLiteral("-lco"), QStringLiteral("ENCODING=ISO-8859-1")});
        QVERIFY(!shp.isEmpty());
        QFile::remove(QDir(folder).filePath(QStringLiteral("latin.prj")));
        QVERIFY(QFile::copy(QDir(folder).filePath(QStringLiteral("merc.prj")),
                            QDir(folder).filePath(QStringLiteral("latin.prj"))));
        if (!cpg) {
            QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("latin.cpg"))));
            QFile dbf(QDir(folder).filePath(QStringLiteral("latin.dbf")));
            QVERIFY(dbf.open(QIODevice::ReadWrite));
            dbf.seek(29);
            dbf.write(QByteArray(1, char(0x57)));
        }
        // What GDAL makes of the file: the yardstick.
        const QString gdal = KaTest::runTool(
            QStringLiteral("ogr2ogr"),
            {QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"), shp, QStringLiteral("-t_srs"),
             QStringLiteral("EPSG:4326"), QStringLiteral("-lco"), QStringLiteral("GEOMETRY=AS_XY")});
        QVERIFY2(gdal.contains(QStringLiteral("Müller,café crème,groß")), qPrintable(gdal));

        KaImportPropertyDialog dialog;
        dialog.setFile(shp);
        QCOMPARE(box(dialog, "comboBox_Encoding")->currentText(), QStringLiteral("ISO-8859-1"));
        auto target = ProviderTest::createProvider(
            folder, 1,
            LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("name"), KaFieldString),
                                    LayerstoreTest::field(QStringLiteral("straße"), KaFieldString),
                                    LayerstoreTest::field(QStringLiteral("größe"), KaFieldString)}));
        QVERIFY(target);
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, -1, dialog.epsg(), dialog.encoding());
        QVERIFY(out.ok);
        QCOMPARE(out.message, QString());

        const QString layerFile = LayerstoreTest::layerPath(folder);
        QCOMPARE(storedColumn(layerFile, QStringLiteral("name"), ids), QStringLiteral("text:Müller,text:Zoë"));
        QCOMPARE(storedColumn(layerFile, QStringLiteral("straße"), ids), QStringLiteral("text:café crème,text:Ærø"));
        QCOMPARE(storedColumn(layerFile, QStringLiteral("größe"), ids), QStringLiteral("text:groß,null:"));
        const QStringList lines = gdal.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        const QStringList points =
            LayerstoreTest::spatialite(layerFile, QStringLiteral("SELECT printf('%.9f,%.9f', ST_X(geom), ST_Y(geom)) "
                                                                 "FROM feature WHERE type != 100 ORDER BY fid;"))
                .split(QLatin1Char('\n'));
        QCOMPARE(points.size(), 2);
        const QList<QPair<double, double>> placed{{110, 0}, {120, 30}};
        for (int i = 0; i < 2; ++i) {
            const QStringList ours = points[i].split(QLatin1Char(','));
            const QStringList theirs = lines.value(i).split(QLatin1Char(','));
            QVERIFY(ours.size() == 2 && theirs.size() >= 2);
            QVERIFY2(std::fabs(ours[0].toDouble() - theirs[0].toDouble()) < 1e-7
                         && std::fabs(ours[1].toDouble() - theirs[1].toDouble()) < 1e-7,
                     qPrintable(points[i] + QLatin1Char(' ') + lines.value(i)));
            QVERIFY2(std::fabs(ours[0].toDouble() - placed[i].first) < 1e-6
                         && std::fabs(ours[1].toDouble() - placed[i].second) < 1e-6,
                     qPrintable(points[i]));
        }
    }

    // A file in a system the choices lack, through the dialog as the user
    // leaves it and the task: the dialog shows that system, and each point
    // lands where ogr2ogr's conversion and PROJ's cs2cs put it.
    void importsInTheFilesOwnSystem_data()
    {
        QTest::addColumn<QByteArray>("prj");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<QPointF>>("points"); // in the file's system
        QTest::newRow("Pacific-centred Web Mercator")
            << QByteArray("PROJCS[\"WGS_1984_Web_Mercator_Auxiliary_Sphere\",GEOGCS[\"GCS_WGS_1984\",DATUM["
                          "\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],"
                          "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Mercator_Auxiliary_Sphere\"],"
                          "PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],PARAMETER["
                          "\"Central_Meridian\",150.0],PARAMETER[\"Standard_Parallel_1\",0.0],PARAMETER["
                          "\"Auxiliary_Sphere_Type\",0.0],UNIT[\"Meter\",1.0]]")
            << QStringLiteral("WGS 84 / Pseudo-Mercator (as the file defines it)")
            << QList<QPointF>{{12956000, 4853000}, {-3339585, -2000000}, {3000000, 0}};
        QTest::newRow("UTM zone 50N") << QByteArray(
            "PROJCS[\"WGS_1984_UTM_Zone_50N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID["
            "\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
            "0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\","
            "500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",117.0],"
            "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\","
            "1.0]]") << QStringLiteral("WGS 84 / UTM zone 50N")
                                      << QList<QPointF>{{500000, 4400000}, {441000.5, 4427000.25}};
    }

    void importsInTheFilesOwnSystem()
    {
        QFETCH(QByteArray, prj);
        QFETCH(QString, shown);
        QFETCH(QList<QPointF>, points);
        const QString folder = newFolder();
        QByteArray csv("WKT,idx\n");
        for (int i = 0; i < points.size(); ++i)
            csv += QStringLiteral("\"POINT (%1 %2)\",%3\n")
                       .arg(points[i].x(), 0, 'f', 3)
                       .arg(points[i].y(), 0, 'f', 3)
                       .arg(i)
                       .toUtf8();
        const QString shp = makeShapefile(folder, QStringLiteral("own"), csv,
                                          {QStringLiteral("-lco"), QStringLiteral("ENCODING=UTF-8")});
        QVERIFY(!shp.isEmpty());
        const QString prjPath = QDir(folder).filePath(QStringLiteral("own.prj"));
        writeFile(prjPath, prj);

        // The dialog shows the system the import will use, whichever choice was shown before.
        KaImportPropertyDialog dialog;
        box(dialog, "comboBox_SRS")->setCurrentIndex(1);
        dialog.setFile(shp);
        QCOMPARE(box(dialog, "comboBox_SRS")->currentText(), shown);
        QCOMPARE(dialog.epsg(), -1);

        auto target = ProviderTest::createProvider(folder, 1, KaFeatureDefn());
        QVERIFY(target);
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, -1, dialog.epsg(), dialog.encoding());
        QVERIFY(out.ok);
        QCOMPARE(ids.size(), points.size());

        // GDAL's conversion of the file, and PROJ's of the coordinates from the .prj's text.
        const QStringList gdal =
            KaTest::runTool(QStringLiteral("ogr2ogr"),
                            {QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"), shp,
                             QStringLiteral("-t_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-lco"),
                             QStringLiteral("GEOMETRY=AS_XY")})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                .mid(1);
        QTemporaryFile input;
        QVERIFY(input.open());
        for (const QPointF& p : points)
            input.write(QStringLiteral("%1 %2\n").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3).toUtf8());
        input.close();
        const QStringList proj = KaTest::runTool(QStringLiteral("cs2cs"),
                                                 {QStringLiteral("-f"), QStringLiteral("%.10f"), QString::fromUtf8(prj),
                                                  QStringLiteral("OGC:CRS84"), input.fileName()})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString layerFile = LayerstoreTest::layerPath(folder);
        const QStringList stored =
            LayerstoreTest::spatialite(layerFile, QStringLiteral("SELECT printf('%.10f,%.10f', ST_X(geom), ST_Y(geom)) "
                                                                 "FROM feature WHERE type != 100 ORDER BY fid;"))
                .split(QLatin1Char('\n'));
        QCOMPARE(stored.size(), points.size());
        QCOMPARE(gdal.size(), points.size());
        QCOMPARE(proj.size(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            const QStringList ours = stored[i].split(QLatin1Char(','));
            const QStringList theirs = gdal[i].split(QLatin1Char(','));
            const QStringList oracle = proj[i].split(QRegularExpression(QStringLiteral("\\s+")));
            QVERIFY(ours.size() == 2 && theirs.size() >= 2 && oracle.size() >= 2);
            const QString where = stored[i] + QLatin1Char(' ') + gdal[i] + QLatin1Char(' ') + proj[i];
            QVERIFY2(std::fabs(ours[0].toDouble() - theirs[0].toDouble()) < 1e-7
                         && std::fabs(ours[1].toDouble() - theirs[1].toDouble()) < 1e-7,
                     qPrintable(where));
            QVERIFY2(std::fabs(ours[0].toDouble() - oracle[0].toDouble()) < 1e-7
                         && std::fabs(ours[1].toDouble() - oracle[1].toDouble()) < 1e-7,
                     qPrintable(where));
        }
    }

    // Refused paths keep the dialog open with the text as entered; a shapefile with
    // the suffix in capitals is taken and its folder remembered.
    void refusesWhatItCannotImport()
    {
        const QString folder = newFolder();
        const QString csv = QDir(folder).filePath(QStringLiteral("table.csv"));
        writeFile(csv, "a\n1\n");
        const QString upper = QDir(folder).filePath(QStringLiteral("POINTS.SHP"));
        writeFile(upper, "x");
        const QList<QPair<QString, QString>> refused{
            {QString(), QStringLiteral("Please choose a path to import the file")},
            {QDir(folder).filePath(QStringLiteral("missing.shp")),
             QStringLiteral("The target file does not exist. Please verify that the path is correct")},
            {csv, QStringLiteral("Importing the current file type is not supported")}};
        KaImportPropertyDialog dialog;
        dialog.show();
        for (const auto& entry : refused) {
            dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(entry.first);
            QString told;
            TableTest::answerMessage(&told);
            dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
            QVERIFY2(told.contains(entry.second), qPrintable(told));
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.file(), entry.first);
        }
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(upper);
        dialog.findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(KaConfigIni::config(QStringLiteral("Import"), QStringLiteral("OpenPath")).toString(), folder);
    }

    // Browsing starts on the desktop until a file was chosen, then in that file's
    // folder (also in a new dialog); a remembered folder with backslashes is read with
    // slashes. A chosen file is guessed from.
    void browsesFromTheRememberedFolder()
    {
        const QString desktop = newFolder();
        const QString xdg = newFolder();
        writeFile(QDir(xdg).filePath(QStringLiteral("user-dirs.dirs")),
                  QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n").arg(desktop).toUtf8());
        qputenv("XDG_CONFIG_HOME", xdg.toLocal8Bit());
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktop);
        const QString start = newFolder();
        const QString other = newFolder();
        const QString shp = makeShapefile(other, QStringLiteral("mercator"), "WKT,name\n\"POINT (1 2)\",a\n",
                                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:3857")});
        QVERIFY(!shp.isEmpty());

        // Opens the file dialog through the button; chooses the file, or cancels when
        // there is none. The folder the dialog showed first.
        auto browse = [](KaImportPropertyDialog& dialog, const QString& file) {
            QString shownFolder;
            QTimer poll;
            poll.setInterval(50);
            connect(&poll, &QTimer::timeout, [&shownFolder, file]() {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* files = qobject_cast<QFileDialog*>(top);
                    if (!files || !files->isVisible())
                        continue;
                    if (shownFolder.isEmpty())
                        shownFolder = files->directory().absolutePath();
                    if (file.isEmpty())
                        return files->reject();
                    // Typed as a user would, again until the dialog takes it.
                    if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        name->setText(file);
                    QMetaObject::invokeMethod(files, "accept");
                    return;
                }
            });
            poll.start();
            dialog.findChild<QToolButton*>(QStringLiteral("toolButton_Open"))->click();
            return shownFolder;
        };

        KaConfigIni::removeKey(QStringLiteral("Import"), QStringLiteral("OpenPath"));
        {
            KaImportPropertyDialog dialog;
            QCOMPARE(browse(dialog, shp), desktop);
            QCOMPARE(dialog.file(), shp);
            QCOMPARE(dialog.epsg(), 3857);
            QCOMPARE(KaConfigIni::config(QStringLiteral("Import"), QStringLiteral("OpenPath")).toString(), other);
        }
        {
            KaImportPropertyDialog dialog;
            QCOMPARE(browse(dialog, QString()), other);
            QCOMPARE(dialog.file(), QString());
        }
        KaConfigIni::setConfig(QStringLiteral("Import"), QStringLiteral("OpenPath"),
                               QString(start).replace(QLatin1Char('/'), QLatin1Char('\\')));
        KaImportPropertyDialog dialog;
        QCOMPARE(browse(dialog, QString()), start);
    }

    // Three source features (one of two parts) into a folder of a mixed layer: the
    // rows, their SRID, coordinates and decoded texts as spatialite reads them;
    // progress 333, 666, 1000 and one finish after it.
    void importsIntoAFolderOfAMixedLayer_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<int>("epsg");
        QTest::addColumn<QString>("encoding");
        const QStringList base{QStringLiteral("-nlt"), QStringLiteral("MULTIPOLYGON")};
        QTest::newRow("UTF-8, EPSG:4326")
            << (base + QStringList{"-a_srs", "EPSG:4326", "-lco", "ENCODING=UTF-8"}) << QByteArray() << 4326 << "UTF-8";
        QTest::newRow("GBK named GBK") << (base + QStringList{"-a_srs", "EPSG:4326", "-lco", "ENCODING=GBK"})
                                       << QByteArray("GBK") << 4326 << "GB2312";
        QTest::newRow("GBK text named GB2312") << (base + QStringList{"-a_srs", "EPSG:4326", "-lco", "ENCODING=GBK"})
                                               << QByteArray("GB2312") << 4326 << "GB2312";
        QTest::newRow("GBK text named GB2312, file's own encoding")
            << (base + QStringList{"-a_srs", "EPSG:4326", "-lco", "ENCODING=GBK"}) << QByteArray("GB2312") << -1 << "";
        QTest::newRow("EPSG:3857 chosen")
            << (base + QStringList{"-a_srs", "EPSG:3857", "-lco", "ENCODING=UTF-8"}) << QByteArray() << 3857 << "UTF-8";
        QTest::newRow("no .prj, EPSG:3857 chosen")
            << (base + QStringList{"-lco", "ENCODING=UTF-8"}) << QByteArray() << 3857 << "UTF-8";
    }

    void importsIntoAFolderOfAMixedLayer()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, cpg);
        QFETCH(int, epsg);
        QFETCH(QString, encoding);
        const QString folder = newFolder();
        // Coordinates in the chosen system: degrees, or metres for Mercator.
        const double scale = epsg == 3857 ? 100000.0 : 1.0;
        auto c = [scale](double v) { return QByteArray::number(v * scale, 'f', 3); };
        const QStringList names{QStringLiteral("北京王喆"), QStringLiteral("上海堃"), QStringLiteral("镕 \"quoted\"")};
        QByteArray csv("WKT,name\n");
        csv += "\"MULTIPOLYGON (((" + c(1) + " " + c(1) + "," + c(2) + " " + c(1) + "," + c(2) + " " + c(2) + "," + c(1)
               + " " + c(1) + ")),((" + c(5) + " " + c(5) + "," + c(6) + " " + c(5) + "," + c(6) + " " + c(6) + ","
               + c(5) + " " + c(5) + ")))\"," + names[0].toUtf8() + "\n";
        csv += "\"POLYGON ((" + c(10) + " " + c(20) + "," + c(11) + " " + c(20) + "," + c(11) + " " + c(21) + ","
               + c(10) + " " + c(20) + "))\"," + names[1].toUtf8() + "\n";
        csv += "\"POLYGON ((" + c(-30) + " " + c(-40) + "," + c(-29) + " " + c(-40) + "," + c(-29) + " " + c(-39) + ","
               + c(-30) + " " + c(-40) + "))\",\""
               + QString(names[2]).replace(QStringLiteral("\""), QStringLiteral("\"\"")).toUtf8() + "\"\n";
        const QString shp = makeShapefile(folder, QStringLiteral("source"), csv, options);
        QVERIFY(!shp.isEmpty());
        if (!cpg.isEmpty()) {
            // The file really holds GBK bytes, as iconv writes them.
            const QByteArray gbk =
                KaTest::runTool(QStringLiteral("sh"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("printf '%s' '%1' | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \\n'")
                                     .arg(names[1])})
                    .toLatin1();
            QFile dbf(QDir(folder).filePath(QStringLiteral("source.dbf")));
            QVERIFY(dbf.open(QIODevice::ReadOnly));
            QVERIFY(dbf.readAll().toHex().contains(gbk));
            writeFile(QDir(folder).filePath(QStringLiteral("source.cpg")), cpg);
        }

        auto target = ProviderTest::createProvider(
            folder, 7, LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("name"), KaFieldString)}));
        QVERIFY(target);
        qint64 parent = -1;
        QVERIFY(LayerstoreTest::addFolder(*target->GetSpatialiteDb(), QStringLiteral("imported"), -1, -1, &parent));
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());

        KaFeatureIdRanges ids;
        QObject receiver;
        auto* task = new KaImportTask(&receiver);
        task->setTargetProvider(target.get());
        task->setSourceProvider(source.get());
        task->setImportParentId(parent);
        task->setImportEpsg(epsg);
        task->setImportEncoding(encoding);
        task->setImportFeatures(&ids);
        QCOMPARE(task->importEncoding(), encoding);
        const Outcome out = runOnPool(task, &receiver);
        QCOMPARE(out.events, (QStringList{"start 1000", "progress", "progress", "progress", "finish"}));
        QCOMPARE(out.progress, (QList<qint64>{333, 666, 1000}));
        QVERIFY(out.ok);
        // The shapefile keeps its CSV's geometry text as a field too, which the layer lacks.
        QCOMPARE(out.message, QStringLiteral("4 features imported; fields the layer lacks were left out: WKT"));

        const QString layerFile = LayerstoreTest::layerPath(folder);
        const QString column = ProviderTest::columnOf(layerFile, QStringLiteral("name"));
        const QString inFolder =
            QStringLiteral("SELECT f.fid FROM feature f JOIN index_data i ON i.fid = f.fid WHERE i.parent_fid = %1 "
                           "AND f.deleted = 0 AND f.type != 100")
                .arg(parent);
        QCOMPARE(ProviderTest::idsOf(LayerstoreTest::sqlite(layerFile, inFolder)), ProviderTest::sorted(ids.values()));
        QCOMPARE(ids.size(), 4);
        QCOMPARE(LayerstoreTest::spatialite(
                     layerFile,
                     QStringLiteral("SELECT DISTINCT ST_SRID(geom) FROM feature WHERE fid IN (%1);").arg(inFolder)),
                 QStringLiteral("4326"));
        const QStringList rows =
            LayerstoreTest::spatialite(
                layerFile,
                QStringLiteral(
                    "SELECT printf('%.10f %.10f', ST_X(ST_PointN(ST_ExteriorRing(f.geom), 1)), "
                    "ST_Y(ST_PointN(ST_ExteriorRing(f.geom), 1))), "
                    "a.%1 FROM feature f JOIN attribute a ON a.fid = f.fid WHERE f.fid IN (%2) ORDER BY f.fid;")
                    .arg(column, inFolder))
                .split(QLatin1Char('\n'));
        QCOMPARE(rows.size(), 4);
        const QList<QPair<double, double>> first{{1, 1}, {5, 5}, {10, 20}, {-30, -40}};
        const QStringList expectedNames{names[0], names[0], names[1], names[2]};
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList parts = rows[i].split(QLatin1Char('|'));
            QCOMPARE(parts.size(), 2);
            QCOMPARE(parts[1], expectedNames[i]);
            const QStringList xy = parts[0].split(QLatin1Char(' '));
            double x = first[i].first;
            double y = first[i].second;
            if (epsg == 3857) {
                // cs2cs answers in the authority's order: latitude, then longitude.
                const QStringList ll =
                    KaTest::runTool(
                        QStringLiteral("sh"),
                        {QStringLiteral("-c"), QStringLiteral("echo '%1 %2' | cs2cs -f %.12f EPSG:3857 EPSG:4326")
                                                   .arg(x * scale, 0, 'f', 3)
                                                   .arg(y * scale, 0, 'f', 3)})
                        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
                QVERIFY(ll.size() >= 2);
                y = ll[0].toDouble();
                x = ll[1].toDouble();
            }
            QVERIFY2(std::fabs(xy[0].toDouble() - x) < 1e-7 && std::fabs(xy[1].toDouble() - y) < 1e-7,
                     qPrintable(rows[i]));
        }
    }

    // A target that refuses an insert refuses the file's import whole, in
    // whichever batch the refusal falls: nothing of it is kept (the batches
    // written before are taken back), no id comes back, the box says why,
    // and the features, flags and styles that were in the layer stay as they
    // were, with no style row left behind.
    void refusedInsertsLeaveTheLayerAsItWas_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("count"); // features of the source
        QTest::addColumn<QString>("message");
        QTest::newRow("the 500th insert") << "= 500" << 1000 << "refused";
        QTest::newRow("every insert from the 500th") << ">= 500" << 1000 << "refused";
        QTest::newRow("every insert") << ">= 0" << 1000 << "refused";
        // After a first batch of 16,384 was written.
        QTest::newRow("an insert of the second batch") << "= 19000" << 20000 << "refused";
    }

    void refusedInsertsLeaveTheLayerAsItWas()
    {
        QFETCH(QString, when);
        QFETCH(int, count);
        QFETCH(QString, message);
        const QString folder = newFolder();
        const QString shp = makeShapefile(folder, QStringLiteral("points"), pointsCsv(count),
                                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")});
        QVERIFY(!shp.isEmpty());
        auto target = ProviderTest::createProvider(
            folder, 7, LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("idx"), KaFieldInteger64)}));
        QVERIFY(target);
        qint64 parent = -1;
        QVERIFY(LayerstoreTest::addFolder(*target->GetSpatialiteDb(), QStringLiteral("old"), -1, -1, &parent));
        QList<qint64> old;
        for (int i = 0; i < 3; ++i) {
            KaFeature f = ProviderTest::featureOf(target->featureDefn(), QStringLiteral("POINT (%1 1)").arg(i),
                                                  {{QStringLiteral("idx"), 500}});
            QVERIFY(target->insertFeature(f, parent, -1));
            old << f.FID();
        }
        QVERIFY(target->clearFeatureShowFlags(old[1], 0x40000000));
        const QString layerFile = LayerstoreTest::layerPath(folder);
        const QString column = ProviderTest::columnOf(layerFile, QStringLiteral("idx"));
        // A style and a label of the layer's own, in use by the old features.
        LayerstoreTest::sqlite(layerFile,
                               QStringLiteral("INSERT INTO style(style_md5, sld) VALUES('own', '{}'); "
                                              "INSERT INTO label(label_md5, json) VALUES('own', '{}'); "
                                              "UPDATE feature SET style_id = 1, label_id = 1 WHERE fid = %1;")
                                   .arg(old[0]));
        const QString styles = QStringLiteral("SELECT * FROM style WHERE id = 1; SELECT * FROM label WHERE id = 1; "
                                              "SELECT * FROM index_data WHERE fid <= %1;")
                                   .arg(old.last());
        const QString stylesBefore = LayerstoreTest::sqlite(layerFile, styles);
        const QString allStyles = QStringLiteral("SELECT * FROM style; SELECT * FROM label;");
        const QString allStylesBefore = LayerstoreTest::sqlite(layerFile, allStyles);
        const QString before = layerRows(layerFile, QStringLiteral("1"));
        LayerstoreTest::sqlite(layerFile,
                               QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON attribute WHEN NEW.%1 %2 "
                                              "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                   .arg(column, when));

        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, parent);
        QCOMPARE(out.events.last(), QStringLiteral("finish"));
        QVERIFY(!out.ok);
        QCOMPARE(out.message, message);

        QCOMPARE(layerRows(layerFile, QStringLiteral("f.fid <= %1").arg(old.last())), before);
        QCOMPARE(LayerstoreTest::sqlite(layerFile, styles), stylesBefore);
        const QList<qint64> added = ProviderTest::idsOf(LayerstoreTest::sqlite(
            layerFile, QStringLiteral("SELECT fid FROM feature WHERE fid > %1;").arg(old.last())));
        QVERIFY(ids.isEmpty());
        QCOMPARE(added, QList<qint64>());
        // No style row is left that no feature uses; a failed import adds none.
        QCOMPARE(
            LayerstoreTest::sqlite(
                layerFile,
                QStringLiteral(
                    "SELECT count(*) FROM style WHERE NOT EXISTS (SELECT 1 FROM feature WHERE style_id = style.id); "
                    "SELECT count(*) FROM label WHERE NOT EXISTS (SELECT 1 FROM feature WHERE label_id = label.id);")),
            QStringLiteral("0\n0"));
        QCOMPARE(LayerstoreTest::sqlite(layerFile, allStyles), allStylesBefore);
    }

    // Another program puts another layer file in the import's place once
    // the first batch (16,384 features) is on its way, by a rename or a
    // copy over it: the import ends whole in the file as it now stands or
    // refused whole with that reason, never with a feature left out, and
    // writes in one go, not feature by feature. sqlite3 reads the file.
    void importAcrossAReplacementIsWholeOrRefused_data()
    {
        QTest::addColumn<bool>("copied"); // else renamed over
        QTest::newRow("renamed over") << false;
        QTest::newRow("copied over") << true;
    }

    void importAcrossAReplacementIsWholeOrRefused()
    {
        QFETCH(bool, copied);
        const int count = 20000;
        const QString folder = newFolder();
        const QString shp = makeShapefile(folder, QStringLiteral("points"), pointsCsv(count),
                                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")});
        QVERIFY(!shp.isEmpty());
        const QString otherFolder = newFolder();
        QVERIFY(threePoints(otherFolder));
        const QString otherFile = LayerstoreTest::layerPath(otherFolder);
        auto target = ProviderTest::createProvider(folder, 1);
        QVERIFY(target);
        const QString layerFile = LayerstoreTest::layerPath(folder);
        // Neither log holds a change the other file would be read with.
        for (const QString& file : {otherFile, layerFile})
            LayerstoreTest::sqlite(file, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
        const QString counted =
            QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != 100; PRAGMA integrity_check;");
        QCOMPARE(LayerstoreTest::sqlite(otherFile, counted), QStringLiteral("3\nok"));

        std::atomic<int> writes{0};
        // Write transactions begun on the file, the opening of the import's
        // own connection included: feature by feature would be thousands.
        KaSpatialiteHandler::setWriteBeginHook([&writes](const QString&) {
            ++writes;
            return -1;
        });
        const auto unhook = qScopeGuard([] { KaSpatialiteHandler::setWriteBeginHook(nullptr); });
        bool replaced = false;
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        QObject receiver;
        auto* task = new ReplacingImport(&receiver, 16384, [&] {
            if (copied) {
                QFile from(otherFile);
                QFile to(layerFile);
                replaced = from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly)
                           && to.write(from.readAll()) == from.size();
            } else {
                replaced =
                    std::rename(QFile::encodeName(otherFile).constData(), QFile::encodeName(layerFile).constData())
                    == 0;
            }
        });
        task->setTargetProvider(target.get());
        task->setSourceProvider(source.get());
        task->setImportFeatures(&ids);
        const Outcome out = runOnPool(task, &receiver);
        QVERIFY(replaced);
        QCOMPARE(out.events.last(), QStringLiteral("finish"));
        target.reset();
        const QString stored = LayerstoreTest::sqlite(layerFile, counted);
        if (out.ok) {
            QCOMPARE(out.message, QString());
            QCOMPARE(stored, QStringLiteral("%1\nok").arg(3 + count));
            QCOMPARE(ids.size(), count);
        } else {
            QCOMPARE(out.message, QStringLiteral("another program replaced the file"));
            QCOMPARE(stored, QStringLiteral("3\nok"));
            QVERIFY(ids.isEmpty());
        }
        QVERIFY2(writes < 100, qPrintable(QString::number(writes)));
    }

    void importIsNeverKeptInPartAfterAKill_data()
    {
        QTest::addColumn<bool>("atTheFirstRows"); // else at a random moment
        QTest::newRow("killed as rows show in the file") << true;
        for (int round = 1; round <= 3; ++round)
            QTest::addRow("killed at random, round %d", round) << false;
    }

    // An import of 40,000 points (more than one batch) into a layer of
    // three, killed part way: sqlite3 finds the file whole with none or all
    // of them, never a part, and its spatial index sound.
    void importIsNeverKeptInPartAfterAKill()
    {
        QFETCH(bool, atTheFirstRows);
        const int count = 40000;
        const QString folder = newFolder();
        const QString shp = makeShapefile(folder, QStringLiteral("points"), pointsCsv(count),
                                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")});
        QVERIFY(!shp.isEmpty());
        QVERIFY(threePoints(folder));
        const QString layerFile = LayerstoreTest::layerPath(folder);
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != 100;");
        QCOMPARE(LayerstoreTest::sqlite(layerFile, live), QStringLiteral("3"));

        KaTest::KilledChild child;
        QVERIFY(child.start(
            {{QStringLiteral("KA_IMPORT_CHILD"), shp}, {QStringLiteral("KA_IMPORT_CHILD_LAYER"), layerFile}}, 120000));
        QVERIFY2(child.waitFor("importing"), child.output().constData());
        quint64 killAfter = 0;
        if (atTheFirstRows) {
            // As soon as the file shows more rows than it had, or the import ended.
            QElapsedTimer looked;
            looked.start();
            child.waitFor("imported", [&]() {
                if (looked.elapsed() < 20)
                    return false;
                looked.restart();
                return LayerstoreTest::sqlite(layerFile, live) != QLatin1String("3");
            });
        } else {
            // Somewhere in the import, which takes about a second.
            killAfter = QRandomGenerator::global()->bounded(1, 1000) * 1000;
        }
        QVERIFY2(child.killAfter(killAfter), child.output().constData());
        QCOMPARE(LayerstoreTest::sqlite(layerFile, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        // The spatial index as whole as the rows: none or all of theirs.
        QCOMPARE(LayerstoreTest::spatialIndexCheck(layerFile), QStringLiteral("ok"));
        const int kept = LayerstoreTest::sqlite(layerFile, live).toInt() - 3;
        QVERIFY2(kept == 0 || kept == count, qPrintable(QStringLiteral("%1 of %2 kept").arg(kept).arg(count)));
    }

    // Progress on the scale of 1000 whatever the count: nothing for an empty source
    // (no division by zero), at most 1000 rising values ending at 1000 for 5000.
    void reportsProgressOnAScaleOf1000_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("empty source") << 0;
        QTest::newRow("5000 features") << 5000;
    }

    void reportsProgressOnAScaleOf1000()
    {
        QFETCH(int, count);
        const QString folder = newFolder();
        QStringList options{QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-nlt"),
                            QStringLiteral("POINT")};
        const QString shp = makeShapefile(folder, QStringLiteral("points"), pointsCsv(count), options);
        QVERIFY(!shp.isEmpty());
        auto target = ProviderTest::createProvider(folder, 1);
        QVERIFY(target);
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        QCOMPARE(source->featureCount(), qint64(count));
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids);
        QVERIFY(out.ok);
        QCOMPARE(out.events.first(), QStringLiteral("start 1000"));
        QCOMPARE(out.events.last(), QStringLiteral("finish"));
        QCOMPARE(out.events.count(QStringLiteral("finish")), 1);
        QCOMPARE(ids.size(), count);
        if (count == 0) {
            QVERIFY(out.progress.isEmpty());
            return;
        }
        QVERIFY(out.progress.size() <= 1000);
        QCOMPARE(out.progress.last(), qint64(1000));
        for (int i = 1; i < out.progress.size(); ++i)
            QVERIFY(out.progress[i] > out.progress[i - 1]);
        QVERIFY(out.progress.first() > 0);
    }

    // Only fields of equal names carry over; the finished message names every source
    // field that did not (a tree field's name counts as the import renames it), and
    // the layer keeps the fields it had.
    void namesTheSourceFieldsItLeavesOut_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QStringList>("layerFields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("features"); // in the source
        QTest::newRow("two of three missing")
            << QByteArray("id,name,val") << QStringList{"name"}
            << "3 features imported; fields the layer lacks were left out: id, val" << 3;
        QTest::newRow("every field there")
            << QByteArray("id,name,val") << QStringList{"val", "name", "id"} << QString() << 3;
        QTest::newRow("a name differing in case")
            << QByteArray("NAME,val") << QStringList{"name", "val"}
            << "3 features imported; fields the layer lacks were left out: NAME" << 3;
        QTest::newRow("a tree field's name")
            << QByteArray("ka_label,name") << QStringList{"name"}
            << "3 features imported; fields the layer lacks were left out: ka_label" << 3;
        // The layer made by an import of such a file has the new names.
        QTest::newRow("tree fields' names, stored under new ones")
            << QByteArray("ka_label,ka_symbol,ka_visible,name")
            << QStringList{"ka_label_1", "ka_symbol_1", "ka_visible_1", "name"}
            << "3 features imported; fields stored under another name: ka_label as ka_label_1, ka_symbol as "
               "ka_symbol_1, ka_visible as ka_visible_1"
            << 3;
        QTest::newRow("one renamed, one left out")
            << QByteArray("ka_visible,ka_symbol,val") << QStringList{"ka_visible_1", "val"}
            << "3 features imported; fields the layer lacks were left out: ka_symbol; fields stored under another "
               "name: ka_visible as ka_visible_1"
            << 3;
        // Without a feature the fields are what they are: said all the same.
        QTest::newRow("a tree field's name, no features")
            << QByteArray("ka_label,name") << QStringList{"ka_label_1", "name"}
            << "0 features imported; fields stored under another name: ka_label as ka_label_1" << 0;
        QTest::newRow("two of three missing, no features")
            << QByteArray("id,name,val") << QStringList{"name"}
            << "0 features imported; fields the layer lacks were left out: id, val" << 0;
    }

    void namesTheSourceFieldsItLeavesOut()
    {
        QFETCH(QByteArray, header);
        QFETCH(QStringList, layerFields);
        QFETCH(QString, message);
        QFETCH(int, features);
        const QString folder = newFolder();
        QByteArray csv("WKT," + header + "\n");
        const int columns = header.count(',') + 1;
        for (int i = 1; i <= features; ++i) {
            csv += "\"POINT (" + QByteArray::number(100 + i) + " 30)\"";
            for (int c = 0; c < columns; ++c)
                csv += ",v" + QByteArray::number(i) + QByteArray::number(c);
            csv += "\n";
        }
        // Points also where the file has none to tell.
        const QString shp =
            makeShapefile(folder, QStringLiteral("points"), csv,
                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-oo"),
                           QStringLiteral("KEEP_GEOM_COLUMNS=NO"), QStringLiteral("-nlt"), QStringLiteral("POINT")});
        QVERIFY(!shp.isEmpty());
        QList<KaFieldDefn> fields;
        for (const QString& name : layerFields)
            fields << LayerstoreTest::field(name, KaFieldString);
        auto target = ProviderTest::createProvider(folder, 7, LayerstoreTest::fields(fields));
        QVERIFY(target);
        qint64 parent = -1;
        QVERIFY(LayerstoreTest::addFolder(*target->GetSpatialiteDb(), QStringLiteral("imported"), -1, -1, &parent));
        const QString layerFile = LayerstoreTest::layerPath(folder);
        const QString listed = QStringLiteral("SELECT name, mapping FROM attribute_field ORDER BY name;");
        const QString fieldsBefore = LayerstoreTest::sqlite(layerFile, listed);

        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, parent);
        QVERIFY(out.ok);
        QCOMPARE(ids.size(), features);
        QCOMPARE(out.message, message);
        QCOMPARE(LayerstoreTest::sqlite(layerFile, listed), fieldsBefore);
        if (features == 0)
            return;
        // What carried over holds the source's values.
        const QList<QByteArray> names = header.split(',');
        for (const QString& name : layerFields) {
            int c = names.indexOf(name.toUtf8());
            if (c < 0 && name.endsWith(QLatin1String("_1")))
                c = names.indexOf(name.chopped(2).toUtf8());
            if (c < 0)
                continue;
            QCOMPARE(LayerstoreTest::sqlite(layerFile, QStringLiteral("SELECT group_concat(%1) FROM attribute WHERE "
                                                                      "fid IN (%2);")
                                                           .arg(ProviderTest::columnOf(layerFile, name))
                                                           .arg(ProviderTest::sorted(ids.values()).first())),
                     QStringLiteral("v1%1").arg(c));
        }
    }

    // A value goes in as the layer's field holds it when it converts without
    // loss, else it is left empty and the finished message counts it per
    // field; sqlite3 finds each stored value of the field's type.
    void valuesTheFieldCannotHoldAreLeftEmpty_data()
    {
        QTest::addColumn<QString>("field"); // of the source, s (text) or r (real)
        QTest::addColumn<int>("type");      // of the layer's field of that name; the other is as the source's
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("texts into an integer field")
            << "s" << int(KaFieldInteger) << "null:,integer:12,integer:3,null:"
            << "4 features imported; values the field cannot hold were left empty: s (1)";
        QTest::newRow("texts into a 64-bit integer field")
            << "s" << int(KaFieldInteger64) << "null:,integer:12,integer:3,null:"
            << "4 features imported; values the field cannot hold were left empty: s (1)";
        QTest::newRow("texts into a real field")
            << "s" << int(KaFieldReal) << "null:,real:12.0,real:3.0,null:"
            << "4 features imported; values the field cannot hold were left empty: s (1)";
        QTest::newRow("texts into a date field")
            << "s" << int(KaFieldDateTime) << "null:,null:,null:,null:"
            << "4 features imported; values the field cannot hold were left empty: s (3)";
        QTest::newRow("reals into an integer field")
            << "r" << int(KaFieldInteger) << "integer:3,null:,null:,integer:-4"
            << "4 features imported; values the field cannot hold were left empty: r (2)";
        QTest::newRow("reals into a 64-bit integer field")
            << "r" << int(KaFieldInteger64) << "integer:3,null:,integer:5000000000,integer:-4"
            << "4 features imported; values the field cannot hold were left empty: r (1)";
        QTest::newRow("reals into a text field") << "r" << int(KaFieldString) << "text:3,text:2.5,text:5e+09,text:-4"
                                                 << "";
    }

    void valuesTheFieldCannotHoldAreLeftEmpty()
    {
        QFETCH(QString, field);
        QFETCH(int, type);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        const QString folder = newFolder();
        writeFile(QDir(folder).filePath(QStringLiteral("values.csvt")), "WKT,String,Real\n");
        const QString shp = makeShapefile(folder, QStringLiteral("values"),
                                          "WKT,s,r\n"
                                          "\"POINT (1 1)\",北京市朝阳区,3.0\n"
                                          "\"POINT (2 2)\",12,2.5\n"
                                          "\"POINT (3 3)\",3.0,5000000000\n"
                                          "\"POINT (4 4)\",,-4\n",
                                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-oo"),
                                           QStringLiteral("KEEP_GEOM_COLUMNS=NO"), QStringLiteral("-lco"),
                                           QStringLiteral("ENCODING=UTF-8")});
        QVERIFY(!shp.isEmpty());
        QVERIFY(KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-so"), QStringLiteral("-al"), shp})
                    .contains(QLatin1String("r: Real")));
        // The other field keeps the source's type.
        const bool text = field == QLatin1String("s");
        auto target = ProviderTest::createProvider(
            folder, 7,
            LayerstoreTest::fields(
                {LayerstoreTest::field(QStringLiteral("s"), text ? KaFieldType(type) : KaFieldString),
                 LayerstoreTest::field(QStringLiteral("r"), text ? KaFieldReal : KaFieldType(type))}));
        QVERIFY(target);
        KaFeatureIdRanges ids;
        const Outcome out = importInto(shp, *target, ids);
        QVERIFY(out.ok);
        QCOMPARE(out.message, message);
        QCOMPARE(storedColumn(LayerstoreTest::layerPath(folder), field, ids), stored);
    }

    // A date with no time of day stays that day at midnight in every time
    // zone, also where that midnight does not exist locally (Sao Paulo on
    // 2018-11-04): read back from the layer, in its CSV export and in its
    // shapefile export, whose note names only the field that had times.
    void datesKeepTheirDayInEveryTimeZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Sao Paulo, a day without midnight") << QByteArray("America/Sao_Paulo");
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai");
    }

    void datesKeepTheirDayInEveryTimeZone()
    {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        auto restore = qScopeGuard([before] {
            qputenv("TZ", before);
            tzset();
        });
        const QString folder = newFolder();
        writeFile(QDir(folder).filePath(QStringLiteral("dates.csvt")), "WKT,Date,String\n");
        const QString shp =
            makeShapefile(folder, QStringLiteral("dates"),
                          "WKT,d,t\n\"POINT (1 1)\",2018-11-04,2018-11-05 10:30:00\n\"POINT (2 2)\",2018-11-05,\n",
                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-oo"),
                           QStringLiteral("KEEP_GEOM_COLUMNS=NO")});
        QVERIFY(!shp.isEmpty());
        QVERIFY(KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), shp})
                    .contains(QLatin1String("d (Date) = 2018/11/04")));
        // Date fields become date-time fields in a layer the import makes.
        auto target = ProviderTest::createProvider(
            folder, 1,
            LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("d"), KaFieldDateTime),
                                    LayerstoreTest::field(QStringLiteral("t"), KaFieldDateTime)}));
        QVERIFY(target);
        KaFeatureIdRanges ids;
        const Outcome out = importInto(shp, *target, ids);
        QVERIFY(out.ok);
        QCOMPARE(out.message, QString());
        const QString layerFile = LayerstoreTest::layerPath(folder);
        QCOMPARE(storedColumn(layerFile, QStringLiteral("d"), ids), QStringLiteral("text:2018-11-04,text:2018-11-05"));

        target->reloadDB();
        KaFeatureIterator it = target->features(KaFeatureRequest());
        KaFeature feature;
        QList<QDate> days;
        while (it.next(feature)) {
            const QVariant value = feature.attribute(QStringLiteral("d"));
            if (value.userType() == QMetaType::QDate) {
                days << value.toDate();
            } else {
                QCOMPARE(value.toDateTime().time(), QTime(0, 0));
                days << value.toDateTime().date();
            }
        }
        QCOMPARE(days, (QList<QDate>{QDate(2018, 11, 4), QDate(2018, 11, 5)}));

        auto exported = [&](const QString& name, QStringList* lostTimes) {
            KaExportTask task;
            task.setAutoDelete(false);
            task.setExportName(QDir(folder).filePath(QStringLiteral("out/") + name));
            task.setExportEpsg(4326);
            task.setSourceProvider(target.get());
            QSignalSpy finished(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
            task.run();
            if (lostTimes)
                *lostTimes = task.fieldsWithoutTime();
            return finished.count() == 1 && finished.at(0).at(0).toBool();
        };
        QVERIFY(exported(QStringLiteral("dates.csv"), nullptr));
        const QString csv = KaTest::runTool(
            QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QDir(folder).filePath(QStringLiteral("out/dates.csv"))});
        QVERIFY2(csv.contains(QLatin1String("d (DateTime) = 2018/11/04 00:00:00")), qPrintable(csv));
        QVERIFY2(csv.contains(QLatin1String("t (DateTime) = 2018/11/05 10:30:00")), qPrintable(csv));
        QStringList lostTimes;
        QVERIFY(exported(QStringLiteral("dates.shp"), &lostTimes));
        const QString dbf = KaTest::runTool(
            QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QDir(folder).filePath(QStringLiteral("out/dates.shp"))});
        QVERIFY2(dbf.contains(QLatin1String("d (Date) = 2018/11/04")), qPrintable(dbf));
        QVERIFY2(dbf.contains(QLatin1String("t (Date) = 2018/11/05")), qPrintable(dbf));
        QCOMPARE(lostTimes, QStringList{QStringLiteral("t")});
    }

    // Without a provider the task only reports failure; a target that is no layer file
    // fails after its start and nothing is written.
    void failsWithoutUsableProviders()
    {
        const QString folder = newFolder();
        const QString shp = makeShapefile(folder, QStringLiteral("points"), pointsCsv(3),
                                          {QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326")});
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());

        KaImportTask bare;
        bare.setAutoDelete(false);
        QSignalSpy started(bare.kaSignals(), &KaTaskSignalEmitter::sigOnStart);
        QSignalSpy finished(bare.kaSignals(), &KaTaskSignalEmitter::sigOnFinish);
        bare.setSourceProvider(source.get());
        bare.run();
        QCOMPARE(started.count(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(bare.finish());

        KaLayerDataProvider notALayer(QDir(folder).filePath(QStringLiteral("points.dbf")));
        KaFeatureIdRanges ids;
        const Outcome out = importWith(&notALayer, source.get(), ids);
        QCOMPARE(out.events, (QStringList{"start 1000", "finish"}));
        QVERIFY(!out.ok);
        QVERIFY(ids.isEmpty());
    }

    // Texts whose file declares no encoding, or one no decoder here knows,
    // come in as the chosen encoding reads them, every field with its
    // values, read back by GDAL: equal to what ogr2ogr reads in the file's
    // real encoding, or,
    // where the choice cannot decode them, kept as far as they decode and
    // counted by field in the finished message. A declaration that can be
    // decoded is used whatever the choice.
    void importsTextsTheFileDoesNotDeclare_data()
    {
        QTest::addColumn<QString>("bytes"); // the encoding the file's texts are in
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("lossy");
        QTest::addColumn<QString>("extra");           // ends each value of the first field
        QTest::addColumn<QList<QByteArray>>("patch"); // bytes written, then put in their place
        QTest::newRow("GBK, GB2312 chosen")
            << "CP936" << QByteArray() << 0 << "GB2312" << false << QString() << QList<QByteArray>();
        QTest::newRow("GBK, UTF-8 chosen")
            << "CP936" << QByteArray() << 0 << "UTF-8" << true << QString() << QList<QByteArray>();
        QTest::newRow("latin-1, ISO-8859-1 chosen")
            << "ISO-8859-1" << QByteArray() << 0 << "ISO-8859-1" << false << QString() << QList<QByteArray>();
        QTest::newRow("latin-1, UTF-8 chosen")
            << "ISO-8859-1" << QByteArray() << 0 << "UTF-8" << true << QString() << QList<QByteArray>();
        QTest::newRow(".cpg garbage") << "CP936" << QByteArray("garbage") << 0 << "GB2312" << false << QString()
                                      << QList<QByteArray>();
        QTest::newRow(".cpg System") << "CP936" << QByteArray("System") << 0 << "GB2312" << false << QString()
                                     << QList<QByteArray>();
        QTest::newRow(".cpg Кириллица") << "CP936" << QStringLiteral("Кириллица").toUtf8() << 0 << "GB2312" << false
                                        << QString() << QList<QByteArray>();
        QTest::newRow(".cpg bytes ff fe 00 01")
            << "CP936" << QByteArray::fromHex("fffe0001") << 0 << "GB2312" << false << QString() << QList<QByteArray>();
        // Code pages GDAL names but no converter knows.
        QTest::newRow("code page 0x04") << "CP936" << QByteArray() << 0x04 << "GB2312" << false << QString()
                                        << QList<QByteArray>();
        QTest::newRow("code page 0x68") << "CP936" << QByteArray() << 0x68 << "GB2312" << false << QString()
                                        << QList<QByteArray>();
        QTest::newRow("code page 0x69") << "CP936" << QByteArray() << 0x69 << "GB2312" << false << QString()
                                        << QList<QByteArray>();
        QTest::newRow("code page 0x97") << "CP936" << QByteArray() << 0x97 << "GB2312" << false << QString()
                                        << QList<QByteArray>();
        QTest::newRow("code page 0x57 (latin-1) over UTF-8 chosen")
            << "ISO-8859-1" << QByteArray() << 0x57 << "UTF-8" << false << QString() << QList<QByteArray>();
        QTest::newRow(".cpg 950 (Big5) over UTF-8 chosen")
            << "CP950" << QByteArray("950") << 0 << "UTF-8" << false << QString() << QList<QByteArray>();
        QTest::newRow(".cpg GB2312") << "CP936" << QByteArray("GB2312") << 0 << "UTF-8" << false << QString()
                                     << QList<QByteArray>();
        QTest::newRow(".cpg EUC-CN") << "CP936" << QByteArray("EUC-CN") << 0 << "UTF-8" << false << QString()
                                     << QList<QByteArray>();
        // Characters with a second code, which encodes back to the first.
        const QList<QByteArray> big5Ten{QByteArray::fromHex("a451"), QByteArray::fromHex("a2cc")};
        QTest::newRow(".cpg 950, 十 by its second code")
            << "CP950" << QByteArray("950") << 0 << "UTF-8" << false << QStringLiteral("十一") << big5Ten;
        QTest::newRow("code page 0x4F (Big5), 十 by its second code")
            << "CP950" << QByteArray() << 0x4F << "UTF-8" << false << QStringLiteral("十一") << big5Ten;
        QTest::newRow(".cpg 932, ≒ by its second code")
            << "CP932" << QByteArray("932") << 0 << "UTF-8" << false << QStringLiteral("≒")
            << QList<QByteArray>{QByteArray::fromHex("81e0"), QByteArray::fromHex("8790")};
        // A UTF-7 run cut short at the end of a text: GDAL's writer leaves
        // "+AP" for a last "ú" (the bytes are put back as they are).
        QTest::newRow(".cpg UTF-7, a run cut at the end") << "UTF-7" << QByteArray("UTF-7") << 0 << "UTF-8" << true
                                                          << QStringLiteral("ú") << QList<QByteArray>{"0+AP ", "0+AP "};
        // Encodings only the system's converter knows.
        QTest::newRow(".cpg EUC-TW") << "EUC-TW" << QByteArray("EUC-TW") << 0 << "UTF-8" << false << QString()
                                     << QList<QByteArray>();
        QTest::newRow(".cpg EUC-TW, bytes it cannot decode")
            << "EUC-TW" << QByteArray("EUC-TW") << 0 << "UTF-8" << true << QString()
            << QList<QByteArray>{QByteArray::fromHex("c5b2"), QByteArray::fromHex("ffff")};
        QTest::newRow(".cpg JOHAB, bytes it cannot decode")
            << "JOHAB" << QByteArray("JOHAB") << 0 << "UTF-8" << true << QString()
            << QList<QByteArray>{QByteArray::fromHex("f548"), QByteArray::fromHex("ffff")};
    }

    void importsTextsTheFileDoesNotDeclare()
    {
        QFETCH(QString, bytes);
        QFETCH(QByteArray, cpg);
        QFETCH(int, codePage);
        QFETCH(QString, chosen);
        QFETCH(bool, lossy);
        QFETCH(QString, extra);
        QFETCH(QList<QByteArray>, patch);
        const QString folder = newFolder();
        const int count = 22;
        const QByteArray csv = scriptCsv(bytes, count, extra);
        const QString shp = encodedShapefile(folder, QStringLiteral("source"), csv, bytes, cpg, codePage);
        QVERIFY(!shp.isEmpty());
        QVERIFY(patchRecords(shp, patch.value(0), patch.value(1)));
        // ogr2ogr, told the real encoding, reads the texts written, unless
        // bytes were put in that do not decode.
        const QList<QStringList> reference = ogrTexts(shp, bytes);
        QCOMPARE(reference.size(), count + 1);
        const QStringList written = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (int i = 0; i <= count && !(lossy && !patch.isEmpty()); ++i)
            QCOMPARE(reference.at(i).join(QLatin1Char(',')), QString(written.at(i)).remove(QLatin1Char('"')));

        // As the tree does: the new layer takes the names read in the
        // encoding the import uses.
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        source->setEncoding(KaDataConvertController::importEncoding(source.get(), chosen));
        const KaFeatureDefn fields = source->featureDefn();
        QCOMPARE(fields.count(), 3);
        auto target = ProviderTest::createProvider(folder, 7, fields);
        QVERIFY(target);
        qint64 parent = -1;
        QVERIFY(LayerstoreTest::addFolder(*target->GetSpatialiteDb(), QStringLiteral("imported"), -1, -1, &parent));
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, parent, 4326, chosen);
        QVERIFY(out.ok);
        QCOMPARE(ids.size(), count);

        QStringList list;
        for (qint64 id : ProviderTest::sorted(ids.values()))
            list << QString::number(id);
        const QString layerFile = LayerstoreTest::layerPath(folder);
        int differing = 0;
        for (int f = 0; f < fields.count(); ++f) {
            const QString name = fields.at(f).name();
            // Read back by GDAL: the header, then one value a line.
            QStringList stored =
                KaTest::runTool(QStringLiteral("ogr2ogr"),
                                {QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"), layerFile,
                                 QStringLiteral("-sql"),
                                 QStringLiteral("SELECT ifnull(%1, '') AS v FROM attribute WHERE fid IN (%2) "
                                                "ORDER BY fid")
                                     .arg(ProviderTest::columnOf(layerFile, name), list.join(QLatin1Char(',')))})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(stored.size(), count + 1);
            stored.removeFirst();
            for (QString& value : stored)
                value = value.trimmed().remove(QLatin1Char('"'));
            int differ = 0;
            for (int i = 0; i < count; ++i) {
                const QString& expected = reference.at(i + 1).at(f);
                // Never emptied: what the encoding cannot decode stays, marked.
                QVERIFY2(!stored.at(i).isEmpty(), qPrintable(name));
                if (stored.at(i) != expected) {
                    ++differ;
                    QVERIFY2(stored.at(i).contains(QChar(QChar::ReplacementCharacter)), qPrintable(stored.at(i)));
                }
            }
            differing += differ;
            if (differ > 0)
                QVERIFY2(out.message.contains(QStringLiteral("%1 (%2)").arg(name).arg(differ)),
                         qPrintable(out.message));
            if (name.contains(QChar(QChar::ReplacementCharacter)))
                QVERIFY2(out.message.contains(QStringLiteral("field names %1 cannot decode").arg(chosen))
                             && out.message.contains(name),
                         qPrintable(out.message));
            else
                QCOMPARE(name, reference.first().at(f));
        }
        QCOMPARE(differing > 0, lossy);
        QCOMPARE(out.message.contains(QLatin1String("cannot decode")), lossy);
    }

    // A point shapefile in a code page, opened as a temporary layer (no
    // encoding chosen), shows every text as an import of it stores it, read
    // whole as from the records or through a filter, and the import keeps
    // every letter written, combining marks included (code pages whose
    // converter holds a letter back for a mark that may follow, too).
    void temporaryLayerShowsWhatTheImportStores_data()
    {
        QTest::addColumn<QString>("encoding"); // the texts' bytes
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("1258") << "CP1258" << QByteArray("1258")
                              << QStringList{"Hanoi", "Việt Nam", "Hà Nội", "Thành phố Hồ Chí Minh", "a"};
        QTest::newRow("1255") << "CP1255" << QByteArray("1255")
                              << QStringList{"שלום", "שלום 1", "שָׁלוֹם", "ירושלים", "ש"};
        QTest::newRow("1250") << "CP1250" << QByteArray("1250") << QStringList{"Łódź", "Žluťoučký kůň"};
        QTest::newRow("1251") << "CP1251" << QByteArray("1251") << QStringList{"Москва", "Київ"};
        QTest::newRow("1252") << "CP1252" << QByteArray("1252") << QStringList{"café crème", "Ñandú €"};
        QTest::newRow("1253") << "CP1253" << QByteArray("1253") << QStringList{"Αθήνα", "Ελλάδα"};
        QTest::newRow("1254") << "CP1254" << QByteArray("1254") << QStringList{"İstanbul", "Şişli ğ"};
        QTest::newRow("1256") << "CP1256" << QByteArray("1256") << QStringList{"القاهرة", "بيروت"};
        QTest::newRow("1257") << "CP1257" << QByteArray("1257") << QStringList{"Rīga", "Šiauliai ąž"};
        QTest::newRow("ISO-8859-2") << "ISO-8859-2" << QByteArray("88592") << QStringList{"Łódź", "Žluťoučký"};
        QTest::newRow("ISO-8859-5") << "ISO-8859-5" << QByteArray("88595") << QStringList{"Москва", "Софія"};
        QTest::newRow("ISO-8859-7") << "ISO-8859-7" << QByteArray("88597") << QStringList{"Αθήνα", "Ελλάδα"};
        QTest::newRow("ISO-8859-8") << "ISO-8859-8" << QByteArray("88598") << QStringList{"שלום", "שלום 1"};
        QTest::newRow("ISO-8859-15") << "ISO-8859-15" << QByteArray("885915") << QStringList{"€uro", "œuvre Ÿ"};
        QTest::newRow("437") << "CP437" << QByteArray("437") << QStringList{"Ñandú ½", "░ é"};
        QTest::newRow("850") << "CP850" << QByteArray("850") << QStringList{"Ñandú Øre", "© é"};
    }

    void temporaryLayerShowsWhatTheImportStores()
    {
        QFETCH(QString, encoding);
        QFETCH(QByteArray, cpg);
        QFETCH(QStringList, texts);
        const QString folder = newFolder();
        QString csv = QStringLiteral("WKT,name\n");
        for (int i = 0; i < texts.size(); ++i)
            csv += QStringLiteral("\"POINT (%1 30)\",%2\n").arg(100 + i).arg(texts.at(i));
        const QString shp = encodedShapefile(folder, QStringLiteral("source"), csv.toUtf8(), encoding, cpg, 0);
        QVERIFY(!shp.isEmpty());

        // The temporary layer: every record as read whole, then through GDAL
        // (a filter leaves each feature to it).
        std::unique_ptr<KaVectorDataProvider> temporary(openShapefile(shp));
        QVERIFY(temporary && temporary->isValid());
        const int name = temporary->featureDefn().indexOf(QStringLiteral("name"));
        QVERIFY(name >= 0);
        auto shown = [&](const KaFeatureRequest& request) {
            QStringList values;
            KaFeatureIterator it = temporary->features(request);
            KaFeature feature(KA_NULL_FID);
            while (it.next(feature))
                values << QStringLiteral("text:") + feature.attributeAt(name).toString();
            return values.join(QLatin1Char(','));
        };
        const QString whole = shown(KaFeatureRequest());
        const QString filtered = shown(KaFeatureRequest().setFilterExpression(QStringLiteral("1 = 1")));

        // The import, in the encoding the file declares.
        auto target = ProviderTest::createProvider(
            folder, 1, LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("name"), KaFieldString)}));
        QVERIFY(target);
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, -1, 4326, QStringLiteral("UTF-8"));
        QVERIFY(out.ok);
        QCOMPARE(ids.size(), texts.size());
        const QString stored = storedColumn(LayerstoreTest::layerPath(folder), QStringLiteral("name"), ids);
        QStringList written;
        for (const QString& text : qAsConst(texts))
            written << QStringLiteral("text:") + text;
        QCOMPARE(stored.normalized(QString::NormalizationForm_C),
                 written.join(QLatin1Char(',')).normalized(QString::NormalizationForm_C));
        QCOMPARE(whole, stored);
        QCOMPARE(filtered, stored);
    }

    // The dialog proposes the encoding the import will use: the file's own
    // when it can be decoded (and fixed then), else the first choice its
    // bytes fit, UTF-8 only for valid UTF-8.
    void proposesTheEncodingTheImportUses_data()
    {
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("choosable");
        QTest::addColumn<QString>("extra"); // ends each value of the first field
        QTest::newRow("GBK") << "CP936" << QByteArray() << 0 << "GB2312" << true << QString();
        QTest::newRow("latin-1") << "ISO-8859-1" << QByteArray() << 0 << "ISO-8859-1" << true << QString();
        QTest::newRow("UTF-8") << "UTF-8" << QByteArray() << 0 << "UTF-8" << true << QString();
        QTest::newRow("latin-1 declared by its code page")
            << "ISO-8859-1" << QByteArray() << 0x57 << "ISO-8859-1" << false << QString();
        QTest::newRow("GBK, .cpg garbage") << "CP936" << QByteArray("garbage") << 0 << "GB2312" << true << QString();
        QTest::newRow("GBK, code page 0x04") << "CP936" << QByteArray() << 0x04 << "GB2312" << true << QString();
        QTest::newRow("GBK, .cpg GB2312") << "CP936" << QByteArray("GB2312") << 0 << "GB2312" << false << QString();
        QTest::newRow("GBK, .cpg EUC-CN") << "CP936" << QByteArray("EUC-CN") << 0 << "GB2312" << false << QString();
        QTest::newRow("UTF-8 holding U+FFFD")
            << "UTF-8" << QByteArray() << 0 << "UTF-8" << true << QStringLiteral("\uFFFD");
        // Names no decoder knows, which the system's converter would take
        // for the locale's charset or refuse: the file is undeclared.
        QTest::newRow("GBK, .cpg Кириллица in UTF-8")
            << "CP936" << QStringLiteral("Кириллица").toUtf8() << 0 << "GB2312" << true << QString();
        QTest::newRow("GBK, .cpg Кириллица in CP1251")
            << "CP936" << QByteArray::fromHex("cae8f0e8ebebe8f6e0") << 0 << "GB2312" << true << QString();
        QTest::newRow("GBK, .cpg bytes ff fe 00 01")
            << "CP936" << QByteArray::fromHex("fffe0001") << 0 << "GB2312" << true << QString();
        QTest::newRow("GBK, .cpg a UTF-8 BOM alone")
            << "CP936" << QByteArray::fromHex("efbbbf") << 0 << "GB2312" << true << QString();
        QTest::newRow("GBK, .cpg a UTF-16 BOM, then 1252")
            << "CP936" << QByteArray::fromHex("fffe") + "1252" << 0 << "GB2312" << true << QString();
        // The signature of UTF-8 text, then its name: UTF-8, as GDAL reads it.
        QTest::newRow("UTF-8, .cpg UTF-8 after a UTF-8 BOM")
            << "UTF-8" << QByteArray::fromHex("efbbbf") + "UTF-8" << 0 << "UTF-8" << false << QString();
        QTest::newRow("GBK, .cpg !!!") << "CP936" << QByteArray("!!!") << 0 << "GB2312" << true << QString();
        QTest::newRow("GBK, .cpg CP99999") << "CP936" << QByteArray("CP99999") << 0 << "GB2312" << true << QString();
        QTest::newRow("latin-1, .cpg Кириллица")
            << "ISO-8859-1" << QStringLiteral("Кириллица").toUtf8() << 0 << "ISO-8859-1" << true << QString();
    }

    void proposesTheEncodingTheImportUses()
    {
        QFETCH(QString, bytes);
        QFETCH(QByteArray, cpg);
        QFETCH(int, codePage);
        QFETCH(QString, shown);
        QFETCH(bool, choosable);
        QFETCH(QString, extra);
        const QString shp =
            encodedShapefile(newFolder(), QStringLiteral("source"), scriptCsv(bytes, 3, extra), bytes, cpg, codePage);
        QVERIFY(!shp.isEmpty());
        for (int start : {0, 1}) {
            KaImportPropertyDialog dialog;
            box(dialog, "comboBox_Encoding")->setCurrentIndex(start);
            dialog.setFile(shp);
            QCOMPARE(box(dialog, "comboBox_Encoding")->currentText(), shown);
            QCOMPARE(dialog.encoding(), shown);
            QCOMPARE(box(dialog, "comboBox_Encoding")->isEnabled(), choosable);
            // Another file, undeclared, leaves the two choices, both open to the user.
            dialog.setFile(encodedShapefile(newFolder(), QStringLiteral("plain"), "WKT,name\n\"POINT (1 2)\",a\n",
                                            QStringLiteral("UTF-8"), QByteArray(), 0));
            QCOMPARE(box(dialog, "comboBox_Encoding")->count(), 2);
            QCOMPARE(dialog.encoding(), QStringLiteral("UTF-8"));
            QVERIFY(box(dialog, "comboBox_Encoding")->isEnabled());
        }
    }

    // One file reads alike as a temporary layer (whole from its records,
    // and through GDAL under a filter) and imported: every byte 0x80-0xFF of
    // a code page of one byte a character as its table has it (python's
    // codecs, made from the published tables, agree with the system's
    // converter on every one), a byte it does not define and a double-byte
    // letter the field's width cut as U+FFFD, which the finished message
    // names; GDAL's own reading gives the same letters, less the marks.
    void aFileReadsAlikeAsALayerAndAnImport_data()
    {
        QTest::addColumn<QByteArray>("cpg");   // empty: none
        QTest::addColumn<int>("codePage");     // the .dbf's code page byte
        QTest::addColumn<QByteArray>("value"); // the field's bytes
        QTest::addColumn<QString>("oracle");   // python's name of the encoding
        QTest::addColumn<bool>("gdal");        // GDAL's reading is compared too
        QByteArray high;
        for (int b = 0x80; b <= 0xff; ++b)
            high += char(b);
        const struct
        {
            const char* cpg;
            const char* python;
        } pages[] = {{"1250", "cp1250"},       {"1251", "cp1251"},     {"1252", "cp1252"},     {"1253", "cp1253"},
                     {"1254", "cp1254"},       {"1255", "cp1255"},     {"1256", "cp1256"},     {"1257", "cp1257"},
                     {"1258", "cp1258"},       {"437", "cp437"},       {"850", "cp850"},       {"852", "cp852"},
                     {"857", "cp857"},         {"866", "cp866"},       {"874", "cp874"},       {"88592", "iso8859_2"},
                     {"88593", "iso8859_3"},   {"88596", "iso8859_6"}, {"88597", "iso8859_7"}, {"88598", "iso8859_8"},
                     {"885911", "iso8859_11"}, {"KOI8-R", "koi8_r"}};
        for (const auto& page : pages) {
            // GDAL's converter holds back a letter for a mark that may
            // follow, and loses the last one: not compared.
            const bool held = QByteArray(page.cpg) == "1255" || QByteArray(page.cpg) == "1258";
            QTest::newRow(QByteArray(".cpg ") + page.cpg) << QByteArray(page.cpg) << 0 << high << page.python << !held;
        }
        QTest::newRow("code page 0x01 (437)") << QByteArray() << 0x01 << high << "cp437" << true;
        QTest::newRow("code page 0x03 (1252)") << QByteArray() << 0x03 << high << "cp1252" << true;
        QTest::newRow("code page 0xC8 (1250)") << QByteArray() << 0xC8 << high << "cp1250" << true;
        QTest::newRow("code page 0xCB (1253)") << QByteArray() << 0xCB << high << "cp1253" << true;
        QTest::newRow("code page 0x7C (874)") << QByteArray() << 0x7C << high << "cp874" << true;
        // A letter of two bytes whose second the field's width cut.
        QTest::newRow(".cpg 932, a letter cut")
            << QByteArray("932") << 0 << QByteArray::fromHex("616282a082") << "cp932" << true;
        QTest::newRow(".cpg 936, a letter cut")
            << QByteArray("936") << 0 << QByteArray::fromHex("6162b1b1b1") << "gbk" << true;
        QTest::newRow(".cpg 949, a letter cut")
            << QByteArray("949") << 0 << QByteArray::fromHex("6162b0a1b0") << "cp949" << true;
        QTest::newRow(".cpg 950, a letter cut")
            << QByteArray("950") << 0 << QByteArray::fromHex("6162a451a4") << "cp950" << true;
        QTest::newRow("code page 0x7A (936), a letter cut")
            << QByteArray() << 0x7A << QByteArray::fromHex("6162b1b1b1") << "gbk" << true;
        // A name no decoder knows: the bytes as they stand, as UTF-8 (GDAL
        // takes one that is not ASCII for the locale's charset: not compared).
        const QByteArray city = QStringLiteral("Город").toUtf8();
        QTest::newRow(".cpg Кириллица") << QStringLiteral("Кириллица").toUtf8() << 0 << city << "utf_8" << false;
        QTest::newRow(".cpg garbage") << QByteArray("garbage") << 0 << city << "utf_8" << true;
    }

    void aFileReadsAlikeAsALayerAndAnImport()
    {
        QFETCH(QByteArray, cpg);
        QFETCH(int, codePage);
        QFETCH(QByteArray, value);
        QFETCH(QString, oracle);
        QFETCH(bool, gdal);
        const QString folder = newFolder();
        const QString base = QDir(folder).filePath(QStringLiteral("source"));
        writeShapes(base, 1, {pointShape(1, 2), pointShape(3, 4)});
        QByteArray dbf = dbfBytes({{"t", 'C', int(value.size())}}, {{value}, {"plain"}});
        dbf[29] = char(codePage);
        writeFile(base + QStringLiteral(".dbf"), dbf);
        if (!cpg.isEmpty())
            writeFile(base + QStringLiteral(".cpg"), cpg);
        const QString shp = base + QStringLiteral(".shp");

        // The outside reading: python's codec, undefined bytes replaced.
        const QString points =
            KaTest::runTool(QStringLiteral("python3"),
                            {QStringLiteral("-c"),
                             QStringLiteral("import sys; print(' '.join('%04X' % ord(c) for c in "
                                            "bytes.fromhex(sys.argv[1]).decode(sys.argv[2], 'replace')))"),
                             QString::fromLatin1(value.toHex()), oracle})
                .trimmed();
        QVERIFY(!points.isEmpty());
        QString expected;
        for (const QString& point : points.split(QLatin1Char(' ')))
            expected += QChar(point.toUShort(nullptr, 16));
        const bool marked = expected.contains(QChar(QChar::ReplacementCharacter));

        std::unique_ptr<KaVectorDataProvider> temporary(openShapefile(shp));
        QVERIFY(temporary && temporary->isValid());
        const int field = temporary->featureDefn().indexOf(QStringLiteral("t"));
        QVERIFY(field >= 0);
        auto shown = [&](const KaFeatureRequest& request) {
            QStringList values;
            KaFeatureIterator it = temporary->features(request);
            KaFeature feature(KA_NULL_FID);
            while (it.next(feature))
                values << feature.attributeAt(field).toString();
            return values;
        };
        const QStringList whole = shown(KaFeatureRequest());
        QCOMPARE(whole, (QStringList{expected, QStringLiteral("plain")}));
        QCOMPARE(shown(KaFeatureRequest().setFilterExpression(QStringLiteral("1 = 1"))), whole);

        if (gdal) {
            // GDAL drops what it cannot decode; the rest is the same.
            const QString info =
                KaTest::runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), shp});
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("t \\(String\\) = ([^\\n]*)")).match(info);
            QVERIFY2(m.hasMatch(), qPrintable(info));
            QCOMPARE(m.captured(1), QString(expected).remove(QChar(QChar::ReplacementCharacter)));
        }

        auto target = ProviderTest::createProvider(
            folder, 1, LayerstoreTest::fields({LayerstoreTest::field(QStringLiteral("t"), KaFieldString)}));
        QVERIFY(target);
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, -1, 4326, QStringLiteral("UTF-8"));
        QVERIFY(out.ok);
        QCOMPARE(ids.size(), 2);
        QCOMPARE(storedColumn(LayerstoreTest::layerPath(folder), QStringLiteral("t"), ids),
                 QStringLiteral("text:%1,text:plain").arg(expected));
        QCOMPARE(out.message.contains(QLatin1String("cannot decode were kept as far as they decode: t (1)")), marked);
        QCOMPARE(out.message.contains(QLatin1String("cannot decode")), marked);
    }

    // An undeclared file opened as a temporary layer shows what an import
    // with the encoding the dialog proposes stores, under the same name of
    // that encoding; where the proposal fits the bytes, their texts as written.
    void temporaryLayerReadsUndeclaredTextsAsTheImport_data()
    {
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<bool>("written"); // the texts read are those written
        QTest::newRow("GBK") << "CP936" << QByteArray() << "GB2312" << true;
        QTest::newRow("GBK, .cpg bytes ff fe 00 01") << "CP936" << QByteArray::fromHex("fffe0001") << "GB2312" << true;
        // GBK reads Big5's bytes whole, as other letters: both alike.
        QTest::newRow("Big5") << "CP950" << QByteArray() << "GB2312" << false;
        QTest::newRow("UTF-8") << "UTF-8" << QByteArray() << "UTF-8" << true;
        QTest::newRow("latin-1") << "ISO-8859-1" << QByteArray() << "ISO-8859-1" << true;
        QTest::newRow("ASCII") << "ASCII" << QByteArray() << "UTF-8" << true;
    }

    void temporaryLayerReadsUndeclaredTextsAsTheImport()
    {
        QFETCH(QString, bytes);
        QFETCH(QByteArray, cpg);
        QFETCH(QString, proposed);
        QFETCH(bool, written);
        const QString folder = newFolder();
        QByteArray csv = bytes == QLatin1String("ASCII") ? QByteArray("WKT,name,city\n\"POINT (100 30)\",Beijing,"
                                                                      "x1\n\"POINT (101 30)\",Shanghai Pudong,x2\n")
                                                         : scriptCsv(bytes, 3);
        const QString shp = encodedShapefile(folder, QStringLiteral("source"), csv,
                                             bytes == QLatin1String("ASCII") ? QStringLiteral("UTF-8") : bytes, cpg, 0);
        QVERIFY(!shp.isEmpty());

        const Shown temporary = temporaryLayerOf(shp);
        QString proposal;
        QString message;
        const Shown imported = importedAsProposed(folder, shp, &proposal, &message);
        QCOMPARE(proposal, proposed);
        QCOMPARE(temporary.names, imported.names);
        QCOMPARE(temporary.rows, imported.rows);
        QCOMPARE(temporary.encoding, imported.encoding);
        QVERIFY2(!message.contains(QLatin1String("cannot decode")), qPrintable(message));
        if (written) {
            const QStringList lines = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The geometry's text stays a field of its own.
            QCOMPARE(temporary.names.join(QLatin1Char(',')), lines.first());
            for (int i = 1; i < lines.size(); ++i)
                QCOMPARE(temporary.rows.value(i - 1), QString(lines.at(i)).remove(QLatin1Char('"')).replace(',', '|'));
        }
    }

    // A file that declares its code page (.cpg or code-page byte) with one
    // byte it does not define, in a field name or a value: that byte is
    // marked and named, every other name and value read by the declaration,
    // alike as a temporary layer and imported.
    void declarationHoldsPastAnUndefinedByte_data()
    {
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("codec");      // writes the texts' bytes
        QTest::addColumn<QStringList>("names");  // three
        QTest::addColumn<QStringList>("values"); // three, one feature
        QTest::addColumn<QByteArray>("undefined");
        QTest::addColumn<bool>("inName"); // the byte ends the last name, else the last value
        const QStringList latin{QStringLiteral("étà"), QStringLiteral("n"), QStringLiteral("x")};
        const QStringList latinValues{QStringLiteral("café"), QStringLiteral("naïve"), QStringLiteral("€uro")};
        const QStringList cyrillic{QStringLiteral("Город"), QStringLiteral("n"), QStringLiteral("x")};
        const QStringList cyrillicValues{QStringLiteral("Москва"), QStringLiteral("Київ"), QStringLiteral("Ж")};
        const QStringList chinese{QStringLiteral("名字"), QStringLiteral("n"), QStringLiteral("x")};
        const QStringList chineseValues{QStringLiteral("北京市"), QStringLiteral("上海浦东"), QStringLiteral("广州")};
        const QStringList japanese{QStringLiteral("名前"), QStringLiteral("n"), QStringLiteral("x")};
        const QStringList japaneseValues{QStringLiteral("東京都"), QStringLiteral("ｱｲｳ"), QStringLiteral("大阪")};
        const QStringList taiwanese{QStringLiteral("名字"), QStringLiteral("n"), QStringLiteral("x")};
        const QStringList taiwaneseValues{QStringLiteral("臺北市"), QStringLiteral("高雄"), QStringLiteral("台中")};
        for (bool inName : {true, false}) {
            const QByteArray where = inName ? " in a name" : " in a value";
            QTest::newRow(".cpg 1252" + where)
                << QByteArray("1252") << 0 << "windows-1252" << latin << latinValues << QByteArray("\x81") << inName;
            QTest::newRow("code page 0x03 (1252)" + where)
                << QByteArray() << 0x03 << "windows-1252" << latin << latinValues << QByteArray("\x8d") << inName;
            QTest::newRow("code page 0xC9 (1251)" + where)
                << QByteArray() << 0xC9 << "windows-1251" << cyrillic << cyrillicValues << QByteArray("\x98") << inName;
            QTest::newRow(".cpg GB2312" + where)
                << QByteArray("GB2312") << 0 << "GBK" << chinese << chineseValues << QByteArray("\xff") << inName;
            QTest::newRow("code page 0x7A (936)" + where)
                << QByteArray() << 0x7A << "GBK" << chinese << chineseValues << QByteArray("\xff") << inName;
            QTest::newRow(".cpg 950" + where)
                << QByteArray("950") << 0 << "Big5" << taiwanese << taiwaneseValues << QByteArray("\xff") << inName;
            QTest::newRow("code page 0x13 (932)" + where)
                << QByteArray() << 0x13 << "Shift_JIS" << japanese << japaneseValues << QByteArray("\xfd") << inName;
        }
    }

    void declarationHoldsPastAnUndefinedByte()
    {
        QFETCH(QByteArray, cpg);
        QFETCH(int, codePage);
        QFETCH(QString, codec);
        QFETCH(QStringList, names);
        QFETCH(QStringList, values);
        QFETCH(QByteArray, undefined);
        QFETCH(bool, inName);
        QTextCodec* writer = QTextCodec::codecForName(codec.toLatin1());
        QVERIFY(writer);
        QList<DbfField> fields;
        QList<QByteArray> row;
        for (int i = 0; i < 3; ++i) {
            QByteArray name = writer->fromUnicode(names.at(i));
            QByteArray value = writer->fromUnicode(values.at(i));
            if (i == 2)
                (inName ? name : value) += undefined;
            fields << DbfField{name, 'C', 20};
            row << value;
        }
        const QString folder = newFolder();
        const QString base = QDir(folder).filePath(QStringLiteral("source"));
        writeShapes(base, 1, {pointShape(1, 2)});
        QByteArray dbf = dbfBytes(fields, {row});
        dbf[29] = char(codePage);
        writeFile(base + QStringLiteral(".dbf"), dbf);
        if (!cpg.isEmpty())
            writeFile(base + QStringLiteral(".cpg"), cpg);
        const QString shp = base + QStringLiteral(".shp");
        QStringList expectedNames = names;
        QStringList expectedValues = values;
        (inName ? expectedNames : expectedValues)[2] += QChar(QChar::ReplacementCharacter);

        // The file's reader alone, before any encoding is set, holds to the
        // declaration as well.
        std::unique_ptr<KaVectorDataProvider> reader(openShapefile(shp));
        QVERIFY(reader && reader->isValid());
        QCOMPARE(reader->featureDefn().names(), expectedNames);
        const Shown temporary = temporaryLayerOf(shp);
        QCOMPARE(temporary.names, expectedNames);
        QCOMPARE(temporary.rows, QStringList{expectedValues.join(QLatin1Char('|'))});
        QString proposal;
        QString message;
        const Shown imported = importedAsProposed(folder, shp, &proposal, &message);
        QCOMPARE(imported.names, expectedNames);
        QCOMPARE(imported.rows, temporary.rows);
        QCOMPARE(imported.encoding, temporary.encoding);
        const QString named =
            inName ? QStringLiteral("cannot decode were kept as far as they decode: %1").arg(expectedNames.at(2))
                   : QStringLiteral("cannot decode were kept as far as they decode: x (1)");
        QVERIFY2(message.contains(named), qPrintable(message));
    }

    // Every byte of Shift_JIS that is a character alone, in each way a file
    // declares it: read as the system's converter (as GDAL) reads it, alike
    // as a temporary layer and imported, a byte it does not define marked;
    // exported to CSV, in UTF-8 and in the file's own encoding, each comes
    // back as it was.
    void shiftJisBytesReadAsThemselves_data()
    {
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("converter"); // the system's converter's name
        QTest::newRow(".cpg SJIS") << QByteArray("SJIS") << 0 << QByteArray("SJIS");
        QTest::newRow(".cpg Shift_JIS") << QByteArray("Shift_JIS") << 0 << QByteArray("SHIFT_JIS");
        QTest::newRow(".cpg CP932") << QByteArray("CP932") << 0 << QByteArray("CP932");
        QTest::newRow("code page 0x13") << QByteArray() << 0x13 << QByteArray("CP932");
    }

    void shiftJisBytesReadAsThemselves()
    {
        QFETCH(QByteArray, cpg);
        QFETCH(int, codePage);
        QFETCH(QByteArray, converter);
        // The bytes that begin no longer character, each between two letters
        // (NUL ends a text in a .dbf, and a trailing blank is cut).
        QList<int> bytes;
        for (int b = 0x01; b <= 0xff; ++b) {
            if (!((b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc)))
                bytes << b;
        }
        // The reference: glibc's converter, byte by byte.
        iconv_t cd = iconv_open("UTF-8", converter.constData());
        QVERIFY(cd != iconv_t(-1));
        QStringList expected;
        QList<QList<QByteArray>> rows;
        QList<QByteArray> points;
        for (int b : qAsConst(bytes)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char in[1] = {char(b)};
            char out[8] = {};
            char* from = in;
            size_t left = 1;
            char* to = out;
            size_t room = sizeof(out);
            const bool read = iconv(cd, &from, &left, &to, &room) != size_t(-1);
            expected << QStringLiteral("a%1b").arg(read ? QString::fromUtf8(out, int(sizeof(out) - room))
                                                        : QString(QChar(QChar::ReplacementCharacter)));
            rows << QList<QByteArray>{"a" + QByteArray(1, char(b)) + "b"};
            points << pointShape(b, 2);
        }
        iconv_close(cd);
        QCOMPARE(expected.at(0x1a - 1), QStringLiteral("a\x1a"
                                                       "b"));
        const QString folder = newFolder();
        const QString base = QDir(folder).filePath(QStringLiteral("source"));
        writeShapes(base, 1, points);
        QByteArray dbf = dbfBytes({{"t", 'C', 3}}, rows);
        dbf[29] = char(codePage);
        writeFile(base + QStringLiteral(".dbf"), dbf);
        if (!cpg.isEmpty())
            writeFile(base + QStringLiteral(".cpg"), cpg);
        const QString shp = base + QStringLiteral(".shp");

        const Shown temporary = temporaryLayerOf(shp);
        QCOMPARE(temporary.rows, expected);
        QString proposal;
        QString message;
        const Shown imported = importedAsProposed(newFolder(), shp, &proposal, &message);
        QCOMPARE(imported.rows, expected);

        // Exported from the file's reader as the tree exports a temporary
        // layer: in UTF-8 the characters read, in the file's encoding its bytes.
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        for (const QByteArray& encoding : {QByteArray("UTF-8"), cpg.isEmpty() ? QByteArray("CP932") : cpg}) {
            const QString csv = QDir(folder).filePath(QStringLiteral("out-%1.csv").arg(QString::fromLatin1(encoding)));
            KaExportTask task;
            task.setAutoDelete(false);
            task.setExportName(csv);
            task.setExportEpsg(4326);
            task.setExportEncoding(QString::fromLatin1(encoding));
            task.setSourceProvider(source.get());
            QSignalSpy finished(task.kaSignals(), &KaExportTaskSignalEmitter::sigOnFinish);
            task.run();
            QVERIFY(finished.count() == 1 && finished.at(0).at(0).toBool());
            QFile file(csv);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray written = file.readAll();
            for (int i = 0; i < bytes.size(); ++i) {
                if (expected.at(i).contains(QChar(QChar::ReplacementCharacter)))
                    continue;
                QByteArray back =
                    encoding == "UTF-8" ? expected.at(i).toUtf8() : "a" + QByteArray(1, char(bytes.at(i))) + "b";
                // Quoted as CSV quotes a cell (a quote in it doubled).
                if (back.contains('"') || back.contains(',') || back.contains('\n') || back.contains('\r'))
                    back = '"' + back.replace("\"", "\"\"") + '"';
                QVERIFY2(written.contains(back),
                         qPrintable(QStringLiteral("byte %1 in %2").arg(bytes.at(i), 2, 16).arg(encoding.constData())));
            }
        }
    }

    // Files GDAL reads otherwise than its own writer makes them, each with
    // the encoding the dialog proposes, into a layer of the fields the file
    // gives (as the tree makes one): every stored shape and value is the
    // file's and what ogr2ogr converts it to, part by part; what is not,
    // the finished message names.
    void bringsInWhatTheFileHolds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("proposed"); // by the dialog
        QTest::addColumn<QStringList>("rows"); // per stored part: its coordinates, then each value
        QTest::addColumn<QString>("message");
        QTest::newRow("two fields of one name") << "twins"
                                                << "GB2312" << QStringList{"1 2|北京|7|a", "3 4|上海|8|b"}
                                                << "2 features imported; fields stored under another name: x as x_2";
        QTest::newRow("three blank names")
            << "blanks"
            << "UTF-8" << QStringList{"1 2|a1|b1|c1", "3 4|a2|b2|c2"}
            << "2 features imported; fields stored under another name: \"\" as _2, \"\" as _3";
        QTest::newRow("triangle strips and fans")
            << "patches"
            << "UTF-8"
            << QStringList{"0 0 1 0 0 1 0 0|1",     "1 0 0 1 1 1 1 0|1", "5 5 6 5 6 6 5 5|2",   "5 5 6 6 5 6 5 5|2",
                           "0 0 0 2 2 2 2 0 0 0|3", "7 7 8 7 7 8 7 7|4", "9 9 9 10 10 10 9 9|4"}
            << QString();
        // GDAL reads the line, with its coordinate that is not a number.
        QTest::newRow("a coordinate that is not a number")
            << "nan"
            << "UTF-8" << QStringList{"1 2 3 4|1"}
            << "1 features imported, 1 skipped; shapes the layer cannot hold were left out: LINESTRING (1)";
        QTest::newRow("more shapes than records")
            << "unrecorded"
            << "UTF-8" << QStringList{"1 2|1", "3 4|2", "5 6|3"}
            << "3 features imported; shapes without a record in the .dbf were left out: 1";
    }

    void bringsInWhatTheFileHolds()
    {
        QFETCH(QString, file);
        QFETCH(QString, proposed);
        QFETCH(QStringList, rows);
        QFETCH(QString, message);
        const QString folder = newFolder();
        const QString base = QDir(folder).filePath(file);
        const QList<QByteArray> points{pointShape(1, 2), pointShape(3, 4)};
        const QString dbf = base + QStringLiteral(".dbf");
        QStringList polygons;
        if (file == QLatin1String("twins")) {
            writeShapes(base, 1, points);
            // GBK texts in the first of the two, which the dialog reads alone.
            QTextCodec* gbk = QTextCodec::codecForName("GBK");
            writeFile(dbf, dbfBytes({{"x", 'C', 10}, {"x", 'N', 5}, {"v", 'C', 10}},
                                    {{gbk->fromUnicode(QStringLiteral("北京")), "7", "a"},
                                     {gbk->fromUnicode(QStringLiteral("上海")), "8", "b"}}));
        } else if (file == QLatin1String("blanks")) {
            writeShapes(base, 1, points);
            writeFile(dbf,
                      dbfBytes({{"", 'C', 5}, {"", 'C', 5}, {"", 'C', 5}}, {{"a1", "b1", "c1"}, {"a2", "b2", "c2"}}));
        } else if (file == QLatin1String("patches")) {
            // A strip, a fan, a ring, and a strip beside a fan in one shape.
            writeShapes(
                base, 31,
                {multiPatchShape({{0, {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2}}}}),
                 multiPatchShape({{1, {{5, 5, 0}, {6, 5, 0}, {6, 6, 0}, {5, 6, 0}}}}),
                 multiPatchShape({{2, {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}, {0, 0, 0}}}}),
                 multiPatchShape({{0, {{7, 7, 3}, {8, 7, 3}, {7, 8, 3}}}, {1, {{9, 9, 1}, {9, 10, 1}, {10, 10, 1}}}})});
            writeFile(dbf, dbfBytes({{"id", 'N', 5}}, {{"1"}, {"2"}, {"3"}, {"4"}}));
            polygons = QStringList{QStringLiteral("-nlt"), QStringLiteral("MULTIPOLYGON")};
        } else if (file == QLatin1String("nan")) {
            const QByteArray line =
                doubles({0, 0, 10, 10}) + littleEndian(1, 4) + littleEndian(2, 4) + littleEndian(0, 4);
            writeShapes(base, 3, {line + doubles({1, 2, 3, 4}), line + doubles({1, 2, std::nan(""), 4})});
            writeFile(dbf, dbfBytes({{"id", 'N', 5}}, {{"1"}, {"2"}}));
        } else {
            writeShapes(base, 1, {pointShape(1, 2), pointShape(3, 4), pointShape(5, 6), pointShape(7, 8)});
            writeFile(dbf, dbfBytes({{"id", 'N', 5}}, {{"1"}, {"2"}, {"3"}}));
        }
        const QString shp = base + QStringLiteral(".shp");

        KaImportPropertyDialog dialog;
        dialog.setFile(shp);
        QCOMPARE(dialog.encoding(), proposed);
        std::unique_ptr<KaVectorDataProvider> source(openShapefile(shp));
        QVERIFY(source && source->isValid());
        source->setEncoding(dialog.encoding() == QLatin1String("GB2312") ? QStringLiteral("GBK") : dialog.encoding());
        KaFeatureDefn fields;
        for (const KaFieldDefn& field : source->featureDefn().fields())
            fields.addFieldDefn(LayerstoreTest::field(field.name(), field.type()));
        auto target = ProviderTest::createProvider(folder, 7, fields);
        QVERIFY(target);
        KaFeatureIdRanges ids;
        const Outcome out = importWith(target.get(), source.get(), ids, -1, dialog.epsg(), dialog.encoding());
        QVERIFY(out.ok);
        QCOMPARE(out.message, message);

        // Ours: each stored part with its values, in the order written.
        const QString layerFile = LayerstoreTest::layerPath(folder);
        QStringList list;
        for (qint64 id : ProviderTest::sorted(ids.values()))
            list << QString::number(id);
        QStringList ours;
        for (const QString& wkt :
             LayerstoreTest::spatialite(layerFile, QStringLiteral("SELECT AsText(geom) FROM feature WHERE fid IN (%1) "
                                                                  "ORDER BY fid;")
                                                       .arg(list.join(QLatin1Char(','))))
                 .split(QLatin1Char('\n')))
            ours << partsOf(wkt).join(QLatin1Char('/'));
        for (int f = 0; f < fields.count(); ++f) {
            const QStringList values = storedColumn(layerFile, fields.at(f).name(), ids).split(QLatin1Char(','));
            QCOMPARE(values.size(), ours.size());
            for (int i = 0; i < ours.size(); ++i)
                ours[i] += QLatin1Char('|') + values[i].section(QLatin1Char(':'), 1);
        }
        QCOMPARE(ours, rows);

        // GDAL's: what ogr2ogr converts the file to, each polygon a part;
        // but for the shape the message named, which no layer can hold.
        const QStringList lines =
            KaTest::runTool(QStringLiteral("ogr2ogr"),
                            QStringList{QStringLiteral("-f"), QStringLiteral("CSV"), QStringLiteral("/vsistdout/"), shp,
                                        QStringLiteral("-oo"), QStringLiteral("ENCODING=GBK"), QStringLiteral("-lco"),
                                        QStringLiteral("GEOMETRY=AS_WKT"), QStringLiteral("-dim"), QStringLiteral("XY")}
                                + polygons)
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                .mid(1);
        QStringList gdal;
        for (const QString& line : lines) {
            const QStringList cells = csvCells(line.trimmed());
            if (cells.first().contains(QLatin1String("nan")))
                continue;
            for (const QString& part : partsOf(cells.first()))
                gdal << (QStringList{part} + cells.mid(1)).join(QLatin1Char('|'));
        }
        QCOMPARE(gdal, rows);
    }
};

KA_TEST_MAIN_WITH_CHILD(tst_attributes_import, "KA_IMPORT_CHILD", importChild)
#include "tst_attributes_import.moc"
