#include "KaTestSupport.h"
#include "TstMapTree.h"

#include "KaAbsVectorLayerLabeling.h"
#include "KaAttributeTableModel.h"
#include "KaCore.h"
#include "KaExportPropertyDialog.h"
#include "KaFieldDefnEditDialog.h"
#include "KaImportPropertyDialog.h"
#include "KaLayerDataMetadata.h"
#include "KaMapCreateFolderOrLayer.h"
#include "KaMapLayerItem.h"
#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMapViewManager.h"
#include "KaMapWidget.h"
#include "KaMessageBox.h"
#include "KaProDbDataProvider.h"
#include "KaProgressManagerBar.h"
#include "KaProviderRegister.h"
#include "KaShapefileBytes.h"
#include "KaSmallDisk.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerItem.h"
#include "KaWriteLockAfter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QProcess>
#include <QRandomGenerator>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>

#include <functional>

using namespace TstMapTree;

namespace
{
// Runs fn once on the next visible modal widget of type T (polling, so
// dialogs inside nested loops are reached too).
template <typename T>
void whenModal(std::function<void(T*)> fn)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn]() {
        auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!widget || !widget->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        fn(widget);
    });
    timer->start();
}

// Every message box shown until the returned guard goes: its text, and
// its check box text in brackets after it when the box offered that box;
// ticked when asked.
class BoxWatcher
{
public:
    BoxWatcher()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            texts << box->text()
                         + (box->checkBoxVisible() ? QStringLiteral("[%1]").arg(box->checkBoxText()) : QString());
            if (tick && box->checkBoxVisible()) {
                if (auto* check = box->findChild<QCheckBox*>())
                    check->setChecked(true);
            }
            box->button(KaMessageBox::Ok)->click();
        });
        m_timer.start();
    }
    QStringList texts;
    bool tick = false;

private:
    QTimer m_timer;
    QPointer<KaMessageBox> m_last;
};

QString tool(const QString& program, const QStringList& arguments)
{
    return KaTest::runTool(program, arguments).trimmed();
}
}

// The tree's commands on real files: shapefiles written by ogr2ogr, layer
// files read back with sqlite3 and spatialite, exports with ogrinfo, and the
// file dialogs and boxes answered from the test.
class TestMapTreeCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<TstTreeWidget> m_widget;
    QTemporaryDir m_files;
    QHash<QString, int> m_ids;

    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    KaMapTreeDataItem* vectorRoot() const { return model()->rootItems().value(0); }
    KaMapTempLayerRootItem* tempRoot() const
    {
        return dynamic_cast<KaMapTempLayerRootItem*>(model()->rootItems().value(1));
    }
    KaMapTreeDataItem* item(const QString& name) const { return findItem(model(), name); }
    QUndoStack* stack() const { return KaCoreModule::undoStackInstance(); }

    // The catalogue from its text; point layers named P... hold features
    // a,b, a mixed layer M a folder F with c.
    void start(const QString& catalogueText)
    {
        closeWidget(m_widget);
        resetProgram();
        m_ids = buildCatalogue(catalogueText);
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it) {
            if (it.key().trimmed().startsWith('P'))
                QVERIFY(fillLayer(it.value(), KaMapCore::E_KA_LAYERS_POINT, QStringLiteral("a,b")));
        }
        if (m_ids.contains("M"))
            QVERIFY(fillLayer(m_ids.value("M"), KaMapCore::E_KA_LAYERS_MIXED, QStringLiteral("F[c]")));
        m_widget = newWidget();
    }

    // A shapefile from a GeoJSON text of features, written by ogr2ogr in the
    // encoding and reference system; a name in upper case makes an upper-case
    // set (FOO.SHP, FOO.SHX, ...).
    QString shapefile(const QString& name, const QString& features, const QString& srs = QStringLiteral("EPSG:4326"),
                      const QString& encoding = QStringLiteral("UTF-8"))
    {
        const QString json = m_files.filePath(name + QStringLiteral(".geojson"));
        QFile file(json);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[%1]}").arg(features).toUtf8());
        file.close();
        const QString shp = m_files.filePath(name.toLower() + QStringLiteral(".shp"));
        tool(QStringLiteral("ogr2ogr"),
             {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp, json, QStringLiteral("-s_srs"), srs,
              QStringLiteral("-t_srs"), srs, QStringLiteral("-lco"), QStringLiteral("ENCODING=") + encoding});
        if (name == name.toLower())
            return shp;
        for (const QString& part : {QStringLiteral("shp"), QStringLiteral("shx"), QStringLiteral("dbf"),
                                    QStringLiteral("prj"), QStringLiteral("cpg")})
            QFile::rename(m_files.filePath(name.toLower() + QLatin1Char('.') + part),
                          m_files.filePath(name + QLatin1Char('.') + part.toUpper()));
        return m_files.filePath(name + QStringLiteral(".SHP"));
    }

    static QString point(double x, double y, const QString& name, int id)
    {
        return QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"ID\":%4,\"NAME\":\"%3\"},"
                              "\"geometry\":{\"type\":\"Point\",\"coordinates\":[%1,%2]}}")
            .arg(x, 0, 'f', 3)
            .arg(y, 0, 'f', 3)
            .arg(name)
            .arg(id);
    }

    // The named fixtures: points in degrees (UTF-8 and GBK), points in
    // metres (Web Mercator, UTM), a polygon and an upper-case set.
    QString fixture(const QString& name)
    {
        const QString existing = m_files.filePath(name + (name == name.toLower() ? ".shp" : ".SHP"));
        if (QFileInfo::exists(existing))
            return existing;
        if (name == QLatin1String("pts"))
            return shapefile(name, point(116.4, 39.9, QStringLiteral("北京"), 1) + ","
                                       + point(121.5, 31.2, QStringLiteral("上海"), 2));
        if (name == QLatin1String("gbk"))
            return shapefile(name, point(117.2, 39.1, QStringLiteral("天津"), 3), QStringLiteral("EPSG:4326"),
                             QStringLiteral("GBK"));
        if (name == QLatin1String("merc"))
            return shapefile(name,
                             point(12958000, 4853000, QStringLiteral("m1"), 4) + ","
                                 + point(13522000, 3662000, QStringLiteral("m2"), 5),
                             QStringLiteral("EPSG:3857"));
        // 116.391 E, 39.907 N in metres of UTM zone 50N, as cs2cs gives them.
        if (name == QLatin1String("utm"))
            return shapefile(name, point(447945.313, 4417612.696, QStringLiteral("u"), 7),
                             QStringLiteral("EPSG:32650"));
        if (name == QLatin1String("FOO"))
            return shapefile(name, point(100, 30, QStringLiteral("foo"), 6));
        // Enough points for the store to write them as a batch in bulk.
        if (name == QLatin1String("many")) {
            QStringList points;
            for (int i = 0; i < 1500; ++i)
                points << point(100 + (i % 50) * 0.1, 20 + (i / 50) * 0.1, QStringLiteral("n%1").arg(i), i);
            return shapefile(name, points.join(QLatin1Char(',')));
        }
        // Features without a geometry: nothing of them can be imported.
        if (name == QLatin1String("nogeom")) {
            const QString json = m_files.filePath(name + QStringLiteral(".geojson"));
            QFile file(json);
            if (!file.open(QIODevice::WriteOnly))
                return QString();
            file.write("{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":"
                       "{\"NAME\":\"n\"},\"geometry\":null}]}");
            file.close();
            tool(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), existing, json,
                                             QStringLiteral("-nlt"), QStringLiteral("POINT")});
            return existing;
        }
        // GBK names and texts, 22 points, the file saying nothing of its
        // encoding: no .cpg, code-page byte 0.
        if (name == QLatin1String("gbk0")) {
            const QStringList cities{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("天津")};
            QStringList points;
            for (int i = 0; i < 22; ++i)
                points << QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"名称\":\"%1\",\"城市\":\"%2市\"},"
                                         "\"geometry\":{\"type\":\"Point\",\"coordinates\":[%3,30]}}")
                              .arg(cities.at(i % 3), cities.at((i + 1) % 3))
                              .arg(100 + i);
            const QString shp =
                shapefile(name, points.join(QLatin1Char(',')), QStringLiteral("EPSG:4326"), QStringLiteral("CP936"));
            QFile::remove(m_files.filePath(name + QStringLiteral(".cpg")));
            QFile dbf(m_files.filePath(name + QStringLiteral(".dbf")));
            if (!dbf.open(QIODevice::ReadWrite) || !dbf.seek(29) || dbf.write(QByteArray(1, '\0')) != 1)
                return QString();
            return shp;
        }
        // 20,000 points: more than a disk with 300 KB left takes.
        if (name == QLatin1String("big")) {
            QStringList points;
            for (int i = 0; i < 20000; ++i)
                points << point(100 + i * 0.001, 30, QStringLiteral("n%1").arg(i), i);
            return shapefile(name, points.join(QLatin1Char(',')));
        }
        // 250,000 points, written byte by byte: their pages outgrow the
        // store's page cache, so SQLite spills them into the log part way
        // through the import instead of at its commit.
        if (name == QLatin1String("huge")) {
            const int count = 250000;
            QList<QByteArray> shapes;
            QList<QList<QByteArray>> records;
            shapes.reserve(count);
            records.reserve(count);
            for (int i = 0; i < count; ++i) {
                shapes << KaTest::pointShape(100 + (i % 1000) * 0.001, 30 + (i / 1000) * 0.001);
                records << QList<QByteArray>{QByteArray::number(i)};
            }
            const QString base = m_files.filePath(name);
            KaTest::writeShapes(base, 1, shapes);
            QFile dbf(base + QStringLiteral(".dbf"));
            if (!dbf.open(QIODevice::WriteOnly) || dbf.write(KaTest::dbfBytes({{"ID", 'N', 9}}, records)) <= 0)
                return QString();
            return existing;
        }
        if (name == QLatin1String("poly"))
            return shapefile(name,
                             QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"NAME\":\"p\"},\"geometry\":"
                                            "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}}"));
        return QString();
    }

    // A copy of a fixture set under another name without the given parts.
    QString brokenCopy(const QString& fixtureName, const QString& name, const QStringList& missing)
    {
        const QFileInfo source(fixture(fixtureName));
        for (const QFileInfo& old : QDir(m_files.path()).entryInfoList({name + ".*"}, QDir::Files))
            QFile::remove(old.filePath());
        for (const QFileInfo& part : source.dir().entryInfoList({source.completeBaseName() + ".*"}, QDir::Files)) {
            if (part.suffix() == QLatin1String("geojson") || missing.contains(part.suffix(), Qt::CaseInsensitive))
                continue;
            const QString suffix = name == name.toLower() ? part.suffix().toLower() : part.suffix().toUpper();
            QFile::copy(part.filePath(), m_files.filePath(name + QLatin1Char('.') + suffix));
        }
        return m_files.filePath(name + (name == name.toLower() ? ".shp" : ".SHP"));
    }

    // Drops the files on the item as the file manager would and waits for
    // the import the drop starts.
    bool dropAndWait(KaMapTreeDataItem* target, const QStringList& files, int row = -1)
    {
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        // A single file is confirmed in the import dialog.
        if (files.size() == 1) {
            whenModal<KaImportPropertyDialog>([](KaImportPropertyDialog* dialog) {
                dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
            });
        }
        if (!target->dropData(&data, row, Qt::CopyAction))
            return false;
        return ended.wait(KaTest::patienceMs());
    }

    // The live features of a layer file in id order as "folder/name@x,y"
    // (the folder's name for features of a mixed layer's folders, the name
    // from the field), the coordinates as spatialite reads them.
    static QString features(const QString& path, const QString& nameField = QStringLiteral("NAME"), int decimals = 3)
    {
        const QString column =
            QStringLiteral("field_")
            + sql(path, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = '%1' AND field_deleted = 0")
                            .arg(nameField));
        const QString folder =
            sql(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'index_data'"))
                    == QLatin1String("1")
                ? QStringLiteral("(SELECT coalesce(fe.name, '') FROM index_data i LEFT JOIN folder_extent fe "
                                 "ON fe.fid = i.parent_fid WHERE i.fid = f.fid)")
                : QStringLiteral("''");
        return tool(
            QStringLiteral("spatialite"),
            {path, QStringLiteral("SELECT group_concat(n, ';') FROM (SELECT coalesce(%1, '') || '/' || "
                                  "coalesce(a.%2, '') || '@' || printf('%.%3f,%.%3f', X(f.geom), Y(f.geom)) AS n "
                                  "FROM feature f JOIN attribute a ON a.fid = f.fid WHERE f.deleted = 0 "
                                  "AND f.geom IS NOT NULL ORDER BY f.fid)")
                       .arg(folder, column)
                       .arg(decimals)});
    }

    QString layerPathOf(const QString& name) const
    {
        KaMapTreeDataItem* found = item(name);
        return found ? layerFile(int(found->id())) : QString();
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
        KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata);
        KaMapTreeItemKinds::registerMetaTypes();
        QVERIFY(m_files.isValid());
    }

    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone();
        closeWidget(m_widget);
    }

    // Imports into a point layer undone and redone at random, against a
    // model of the layer's live features: every step takes back or brings
    // back exactly the features its import added, as sqlite3 reads them,
    // and the spatial index stays sound. One file is big enough for the
    // store to write it in bulk.
    void importUndoAndRedoTakeExactlyItsFeatures_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 3; ++seed)
            QTest::addRow("seed %d", seed) << seed;
    }

    void importUndoAndRedoTakeExactlyItsFeatures()
    {
        QFETCH(int, seed);
        start(QStringLiteral("A[A1],p:P,m:M"));
        const QMap<QString, int> sizes{{fixture(QStringLiteral("pts")), 2},
                                       {fixture(QStringLiteral("gbk")), 1},
                                       {fixture(QStringLiteral("many")), 1500}};
        const QStringList files = sizes.keys();
        const QString path = layerPathOf(QStringLiteral("P"));
        auto live = [&]() {
            QSet<qint64> ids;
            const QString text =
                tool(QStringLiteral("sqlite3"),
                     {path, QStringLiteral("SELECT fid FROM feature WHERE NOT deleted AND type != 100;")});
            for (const QString& id : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                ids.insert(id.toLongLong());
            return ids;
        };
        QSet<qint64> model = live();
        QCOMPARE(model.size(), 2);
        // The features each step on the stack added, by its place there.
        const int base = stack()->index();
        QVector<QSet<qint64>> added;
        QRandomGenerator random{quint32(seed)};
        BoxWatcher boxes;
        for (int i = 0; i < 14; ++i) {
            const int action = random.bounded(3);
            QString what;
            if (action == 1 && stack()->canUndo() && stack()->index() > base) {
                stack()->undo();
                model.subtract(added.at(stack()->index() - base));
                what = QStringLiteral("undo");
            } else if (action == 2 && stack()->canRedo()) {
                model.unite(added.at(stack()->index() - base));
                stack()->redo();
                what = QStringLiteral("redo");
            } else {
                QStringList chosen;
                int expected = 0;
                for (const QString& file : files) {
                    if (random.bounded(2) == 0) {
                        chosen << file;
                        expected += sizes.value(file);
                    }
                }
                if (chosen.isEmpty()) {
                    chosen << files.at(random.bounded(files.size()));
                    expected = sizes.value(chosen.first());
                }
                const int index = stack()->index();
                QVERIFY(dropAndWait(item(QStringLiteral("P")), chosen));
                QCOMPARE(stack()->index(), index + 1);
                QCOMPARE(stack()->count(), index + 1);
                const QSet<qint64> now = live();
                QSet<qint64> imported = now;
                imported.subtract(model);
                QCOMPARE(imported.size(), expected);
                QCOMPARE(now.size(), model.size() + expected);
                added.resize(index - base);
                added.append(imported);
                model.unite(imported);
                what = QStringLiteral("import %1").arg(chosen.size());
            }
            const QSet<qint64> stored = live();
            QVERIFY2(stored == model, qPrintable(QStringLiteral("step %1, %2: %3 live, %4 expected")
                                                     .arg(i)
                                                     .arg(what)
                                                     .arg(stored.size())
                                                     .arg(model.size())));
            QCOMPARE(tool(QStringLiteral("sqlite3"), {path, QStringLiteral("SELECT rtreecheck('idx_feature_geom');")}),
                     QStringLiteral("ok"));
        }
    }

    // Dropped shapefiles are imported in list order at the drop row, into
    // new layers of the file's kind, new feature folders of a mixed layer,
    // or the features of a point layer; one step that undo and redo apply.
    void importByDrop_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("announcedItems");
        QTest::addColumn<QString>("told"); // the box after the import, empty for none

        QTest::newRow("root") << "" << QStringList{"pts", "gbk", "merc"} << 1 << "A[A1],p:pts,p:gbk,p:merc,p:P,m:M"
                              << "pts=/北京@116.400,39.900;/上海@121.500,31.200 gbk=/天津@117.200,39.100 "
                                 "merc=/m1@116.404,39.911;/m2@121.470,31.225"
                              << "pts@2:NAME gbk@1:NAME merc@2:NAME"
                              << "";
        // One file goes through the import dialog, whose choices lack the
        // file's system: read in its own.
        QTest::newRow("one file in a UTM zone") << "" << QStringList{"utm"} << 1 << "A[A1],p:utm,p:P,m:M"
                                                << "utm=/u@116.391,39.907"
                                                << "utm@1:NAME"
                                                << "";
        QTest::newRow("folder, upper-case set")
            << "A" << QStringList{"FOO", "pts"} << 0 << "A[p:FOO,p:pts,A1],p:P,m:M"
            << "FOO=/foo@100.000,30.000 pts=/北京@116.400,39.900;/上海@121.500,31.200"
            << "FOO@1:NAME pts@2:NAME"
            << "";
        QTest::newRow("point layer")
            << "P" << QStringList{"pts", "gbk"} << -1 << "A[A1],p:P,m:M"
            << "P=/a@1.000,1.000;/b@2.000,2.000;/@116.400,39.900;/@121.500,31.200;/@117.200,39.100"
            << ""
            << "pts.shp was imported: 2 features imported; fields the layer lacks were left out: ID, NAME\n\n"
               "gbk.shp was imported: 1 features imported; fields the layer lacks were left out: ID, NAME";
        QTest::newRow("mixed layer")
            << "M" << QStringList{"gbk", "pts"} << 0 << "A[A1],p:P,m:M"
            << "M=F/c@1.000,1.000;gbk/@117.200,39.100;pts/@116.400,39.900;pts/@121.500,31.200"
            << "gbk@4 pts@4"
            << "gbk.shp was imported: 1 features imported; fields the layer lacks were left out: ID, NAME\n\n"
               "pts.shp was imported: 2 features imported; fields the layer lacks were left out: ID, NAME";
        QTest::newRow("feature folder")
            << "F" << QStringList{"pts", "gbk"} << -1 << "A[A1],p:P,m:M"
            << "M=F/c@1.000,1.000;pts/@116.400,39.900;pts/@121.500,31.200;gbk/@117.200,39.100"
            << "pts@4 gbk@4"
            << "pts.shp was imported: 2 features imported; fields the layer lacks were left out: ID, NAME\n\n"
               "gbk.shp was imported: 1 features imported; fields the layer lacks were left out: ID, NAME";
    }

    void importByDrop()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, files);
        QFETCH(int, row);
        QFETCH(QString, tree);
        QFETCH(QString, contents);
        QFETCH(QString, announcedItems);
        QFETCH(QString, told);

        start(QStringLiteral("A[A1],p:P,m:M"));
        QStringList paths;
        for (const QString& name : files)
            paths << fixture(name);
        KaMapTreeDataItem* into = target.isEmpty() ? vectorRoot() : item(target);
        if (target == QLatin1String("F")) {
            item("M")->fetchMore();
            into = item("M")->child(0);
        }
        QVERIFY(into);

        const QString treeBefore = treeDump(model());
        const QString catalogueBefore = catalogueDump();
        auto dumpContents = [&]() {
            QStringList parts;
            for (const QString& part : contents.split(' ')) {
                const QString name = part.section('=', 0, 0);
                const QString path = layerPathOf(name);
                const bool own = name == QLatin1String("P") || name == QLatin1String("M");
                parts << name + "=" + features(path, own ? QStringLiteral("ka_name") : QStringLiteral("NAME"));
            }
            return parts.join(' ');
        };
        const QString ownBefore =
            QStringLiteral("P=%1 M=%2")
                .arg(features(layerPathOf("P"), "ka_name"), features(layerPathOf("M"), "ka_name"));

        // An attribute table open on a layer imported into shows the rows the file holds.
        std::unique_ptr<KaAttributeTableModel> table;
        QString tableLayer;
        if (target == QLatin1String("P") || target == QLatin1String("M") || target == QLatin1String("F")) {
            tableLayer = target == QLatin1String("P") ? QStringLiteral("P") : QStringLiteral("M");
            auto* layerItem = dynamic_cast<KaVectorTreeItem*>(item(tableLayer));
            QVERIFY(layerItem && layerItem->layer());
            table.reset(new KaAttributeTableModel(layerItem->layer()));
            QSignalSpy thawed(table.get(), &KaAttributeTableModel::sigFrozenEnd);
            table->startLoading();
            QVERIFY(thawed.wait(10000));
        }
        auto tableFollows = [&]() {
            return !table
                   || table->rowCount()
                          == KaTest::sqliteTool(
                                 layerPathOf(tableLayer),
                                 QStringLiteral("SELECT count(*) FROM feature WHERE NOT deleted AND type != 100;"))
                                 .trimmed()
                                 .toInt();
        };

        QSignalSpy began(m_widget.get(), &KaMapTreeWidget::sigBeginImport);
        // Each item the import makes is announced once it holds its
        // features, and a new layer labels with the field the import chose.
        QStringList announced;
        connect(m_widget.get(), &KaMapTreeWidget::sigOnAddItem, this, [&](KaMapTreeDataItem* added) {
            auto* vectorItem = dynamic_cast<KaVectorTreeItem*>(added);
            KaVectorLayer* layer = vectorItem ? vectorItem->layer() : nullptr;
            QString text = added->name() + QLatin1Char('@') + QString::number(layer ? layer->featureCount() : -1);
            if (layer && layer->labeling() && dynamic_cast<KaMapLayerItem*>(added))
                text += QLatin1Char(':') + layer->labeling()->settings().fieldNameOrExpr();
            announced << text;
        });
        const int steps = stack()->count();
        BoxWatcher boxes;
        QVERIFY(dropAndWait(into, paths, row));
        QTRY_VERIFY(tableFollows());
        // What the import left out stays in a box until read.
        QTRY_COMPARE(boxes.texts.join('|'), told);
        QCOMPARE(began.count(), 1);
        QCOMPARE(announced.join(' '), announcedItems);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Import File"));
        QCOMPARE(treeDump(model()), tree);
        QCOMPARE(catalogueDump(), tree);
        QCOMPARE(dumpContents(), contents);
        if (files.contains("merc")) {
            // Metres brought into degrees as PROJ's cs2cs brings them.
            const QStringList expected =
                tool(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("printf '12958000 4853000\\n13522000 3662000\\n' | "
                                                           "cs2cs -f %.10f EPSG:3857 EPSG:4326")})
                    .split('\n');
            const QStringList stored = features(layerPathOf("merc"), "NAME", 10).split(';');
            QCOMPARE(stored.size(), 2);
            for (int i = 0; i < 2; ++i) {
                const QStringList latLon = expected.value(i).simplified().split(' ');
                const QStringList xy = stored.at(i).section('@', 1).split(',');
                QVERIFY2(qAbs(xy.value(0).toDouble() - latLon.value(1).toDouble()) < 1e-7, qPrintable(stored.at(i)));
                QVERIFY2(qAbs(xy.value(1).toDouble() - latLon.value(0).toDouble()) < 1e-7, qPrintable(stored.at(i)));
            }
        }

        stack()->undo();
        QCOMPARE(treeDump(model()), treeBefore);
        QCOMPARE(catalogueDump(), catalogueBefore);
        QCOMPARE(QStringLiteral("P=%1 M=%2")
                     .arg(features(layerPathOf("P"), "ka_name"), features(layerPathOf("M"), "ka_name")),
                 ownBefore);
        QTRY_VERIFY(tableFollows());
        stack()->redo();
        QCOMPARE(treeDump(model()), tree);
        QCOMPARE(catalogueDump(), tree);
        QCOMPARE(dumpContents(), contents);
        QTRY_VERIFY(tableFollows());
    }

    // A bad file stops the import: what came before keeps its one step, the
    // box names the file and what is missing; companions match in any case.
    void badFileStopsTheImport_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("message");

        QTest::newRow("no shx") << QStringList{"pts", "broken:pts:shx", "gbk"} << "p:pts,A"
                                << "broken.shp缺少shx必要文件，请确认文件完整后再导入";
        QTest::newRow("no dbf") << QStringList{"pts", "broken:pts:dbf", "gbk"} << "p:pts,A"
                                << "broken.shp缺少dbf必要文件，请确认文件完整后再导入";
        QTest::newRow("neither") << QStringList{"pts", "broken:pts:shx,dbf"} << "p:pts,A"
                                 << "broken.shp缺少shx、dbf必要文件，请确认文件完整后再导入";
        QTest::newRow("upper-case set without SHX") << QStringList{"pts", "BROKEN:FOO:shx"} << "p:pts,A"
                                                    << "BROKEN.shp缺少shx必要文件，请确认文件完整后再导入";
        QTest::newRow("damaged") << QStringList{"pts", "junk:pts:"} << "p:pts,A"
                                 << "junk.shp无法导入，请确认文件完整后再导入";
        QTest::newRow("bad first") << QStringList{"broken:pts:dbf", "pts"} << "A"
                                   << "broken.shp缺少dbf必要文件，请确认文件完整后再导入";
        // Never placed on a guess: a .prj GDAL cannot read, and one whose
        // projection PROJ has no way to undo.
        QTest::newRow("unreadable .prj") << QStringList{"pts", "badprj:pts:", "gbk"} << "p:pts,A"
                                         << "badprj.shp cannot be imported: the projection its .prj file gives "
                                            "cannot be understood.";
        // A file that opens but whose import writes nothing leaves no layer
        // behind, and the box says why.
        QTest::newRow("nothing written") << QStringList{"pts", "nogeom"} << "p:pts,A"
                                         << "nogeom.shp could not be imported: 0 features imported, 1 skipped";
        QTest::newRow("unknown projection") << QStringList{"pts", "oddprj:pts:"} << "p:pts,A"
                                            << "oddprj.shp cannot be imported: the projection its .prj file gives "
                                               "cannot be understood.";
    }

    void badFileStopsTheImport()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, tree);
        QFETCH(QString, message);

        start(QStringLiteral("A"));
        QStringList paths;
        for (const QString& file : files) {
            const QStringList parts = file.split(':');
            if (parts.size() == 1) {
                paths << fixture(file);
                continue;
            }
            const QString path = brokenCopy(parts.at(1), parts.at(0), parts.at(2).split(',', Qt::SkipEmptyParts));
            if (parts.at(0).endsWith(QLatin1String("prj"))) {
                QFile prj(QFileInfo(path).path() + QLatin1Char('/') + parts.at(0) + QStringLiteral(".prj"));
                QVERIFY(prj.open(QIODevice::WriteOnly | QIODevice::Truncate));
                prj.write(parts.at(0) == QLatin1String("badprj")
                              ? "PROJCS[\"x\",GEOGCS[garbage"
                              : "PROJCS[\"Strange\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID["
                                "\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\","
                                "0.0174532925199433]],PROJECTION[\"Foo_Bar_Projection\"],PARAMETER[\"False_Easting\","
                                "0.0],PARAMETER[\"Central_Meridian\",110.0],UNIT[\"Meter\",1.0]]");
            }
            if (parts.at(0) == QLatin1String("junk")) {
                QFile shp(path);
                QVERIFY(shp.open(QIODevice::WriteOnly | QIODevice::Truncate));
                shp.write("not a shapefile at all, but long enough to be read as one......................");
            }
            paths << path;
        }
        const int steps = stack()->count();
        BoxWatcher boxes;
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        QVERIFY(dropAndWait(vectorRoot(), paths, 0));
        QTRY_COMPARE(boxes.texts, QStringList{message});
        QCOMPARE(ended.count(), 1);
        QCOMPARE(treeDump(model()), tree);
        QCOMPARE(catalogueDump(), tree);
        // On disk too: a folder for each layer the catalogue lists, no more.
        QStringList layerFiles;
        QDirIterator found(QFileInfo(catalogue()).path(), {QStringLiteral("ka_layer.db")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext())
            layerFiles << found.next();
        QCOMPARE(layerFiles.size(), tree.count(QStringLiteral("p:")));
        QCOMPARE(stack()->count(), steps + (tree == QLatin1String("A") ? 0 : 1));
        if (stack()->count() > steps) {
            QCOMPARE(stack()->undoText(), QStringLiteral("Import File"));
            stack()->undo();
            QCOMPARE(catalogueDump(), QStringLiteral("A"));
        }
    }

    // A file whose features have no shape (nothing of it can be imported)
    // dropped on a point layer, a mixed layer or a folder of it: the layer's
    // file stays as it was, without a folder made for them and deleted
    // again, no step is pushed, and one box says why. sqlite3 reads the file
    // before and after.
    void importWritingNothingLeavesTheFileAsItWas_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("point layer") << "P";
        QTest::newRow("mixed layer") << "M";
        QTest::newRow("feature folder") << "F";
    }

    void importWritingNothingLeavesTheFileAsItWas()
    {
        QFETCH(QString, target);
        start(QStringLiteral("p:P,m:M"));
        KaMapTreeDataItem* into = item(target == QLatin1String("P") ? QStringLiteral("P") : QStringLiteral("M"));
        if (target == QLatin1String("F")) {
            into->fetchMore();
            into = into->child(0);
        }
        QVERIFY(into);
        const QString path = layerPathOf(target == QLatin1String("P") ? QStringLiteral("P") : QStringLiteral("M"));
        // Every row, deleted ones too, and the schema.
        auto digest = [&path]() {
            return tool(QStringLiteral("sqlite3"), {path, QStringLiteral(".sha3sum --schema")});
        };
        auto folders = [&path]() {
            return tool(QStringLiteral("sqlite3"), {path, QStringLiteral("SELECT count(*), sum(deleted) FROM feature "
                                                                         "WHERE type = 100")});
        };
        const QString whole = digest();
        const QString foldersBefore = folders();
        const QString treeBefore = treeDump(model());
        const int steps = stack()->count();
        BoxWatcher boxes;
        QVERIFY(dropAndWait(into, {fixture(QStringLiteral("nogeom"))}));
        QTRY_COMPARE(boxes.texts,
                     QStringList{QStringLiteral("nogeom.shp could not be imported: 0 features imported, 1 skipped")});
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(treeDump(model()), treeBefore);
        QCOMPARE(folders(), foldersBefore);
        QCOMPARE(digest(), whole);
    }

    // Shapefiles dropped on the layer list with its disk full: the box names
    // the full disk as the cause, and no layer is left behind.
    void importOnAFullDiskSaysSo()
    {
        KaTest::SmallDisk disk;
        if (disk.path().isEmpty())
            QSKIP(disk.skipReason());
        const QByteArray program = qgetenv("KALMORA_PROGRAM_DIR");
        const auto restore = qScopeGuard([&] {
            closeWidget(m_widget);
            qputenv("KALMORA_PROGRAM_DIR", program);
        });
        qputenv("KALMORA_PROGRAM_DIR", QFile::encodeName(disk.path() + QStringLiteral("/program")));
        start(QStringLiteral("A"));
        const QStringList files{fixture(QStringLiteral("pts")), fixture(QStringLiteral("gbk"))};
        // The layer list's log keeps room for the new entry, as one that took
        // changes before does: only the new layer's file finds none.
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"),
                                   {catalogue(), QStringLiteral("CREATE TABLE pad(x); INSERT INTO pad VALUES "
                                                                "(zeroblob(262144)); DROP TABLE pad; PRAGMA "
                                                                "wal_checkpoint;")}),
                 0);
        disk.fill();
        BoxWatcher boxes;
        QVERIFY(dropAndWait(vectorRoot(), files, 0));
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("pts.shp could not be imported: the disk is full")});
        QCOMPARE(treeDump(model()), QStringLiteral("A"));
        disk.free();
        // Read by a sqlite3 of its own: one started before the disk was
        // mounted does not see it.
        QCOMPARE(tool(QStringLiteral("sqlite3"),
                      {catalogue(), QStringLiteral("SELECT group_concat(name) FROM layers WHERE deleted = 0")}),
                 QStringLiteral("A"));
        QDirIterator layerFiles(QFileInfo(catalogue()).path(), {QStringLiteral("ka_layer.db")}, QDir::Files,
                                QDirIterator::Subdirectories);
        QVERIFY(!layerFiles.hasNext());
    }

    // Source columns named like the fields the store keeps for styles and
    // show flags arrive under free names with every value; the store's own
    // values work as for any import. A temporary layer shows them as they are.
    void keepsColumnsNamedLikeTreeFields()
    {
        start(QStringLiteral("A"));
        const QString path =
            shapefile(QStringLiteral("own"),
                      QStringLiteral("{\"type\":\"Feature\",\"properties\":{\"ka_symbol\":\"s\",\"ka_visible\":7,"
                                     "\"ka_label\":\"l\",\"ka_label_1\":\"t\",\"ka_name\":\"n\"},"
                                     "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}"));
        BoxWatcher boxes;
        QVERIFY(dropAndWait(vectorRoot(), {path}, 0));
        // The user is told which columns arrive under other names.
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("own.shp was imported: "))
                     && boxes.texts.first().contains(QStringLiteral("ka_symbol as ka_symbol_1")),
                 qPrintable(boxes.texts.first()));
        const QString layer = layerPathOf(QStringLiteral("own"));
        QVERIFY(!layer.isEmpty());
        const QString fields =
            sql(layer, QStringLiteral("SELECT group_concat(name || '=' || mapping, ',') FROM "
                                      "(SELECT name, mapping FROM attribute_field WHERE field_deleted = 0 "
                                      "ORDER BY mapping)"));
        QStringList values;
        for (const QString& field : fields.split(','))
            values << field.section('=', 0, 0) + '='
                          + sql(layer,
                                QStringLiteral("SELECT a.field_%1 FROM attribute a JOIN feature f ON f.fid = a.fid "
                                               "WHERE f.deleted = 0 AND f.geom IS NOT NULL")
                                    .arg(field.section('=', 1)));
        QCOMPARE(values.join(','), QStringLiteral("ka_symbol_1=s,ka_visible_1=7,ka_label_2=l,ka_label_1=t,ka_name=n"));
        QCOMPARE(sql(layer, QStringLiteral("SELECT status FROM feature WHERE deleted = 0 AND geom IS NOT NULL")),
                 QString::number(0x40000003));
        auto* layerItem = dynamic_cast<KaMapLayerItem*>(item(QStringLiteral("own")));
        QVERIFY(layerItem && layerItem->layer());
        KaFeature feature;
        QVERIFY(layerItem->layer()->features().next(feature));
        QCOMPARE(feature.attribute(QStringLiteral("ka_visible")).toLongLong(), qint64(0x40000003));
        QCOMPARE(feature.attribute(QStringLiteral("ka_visible_1")).toString(), QStringLiteral("7"));
        QCOMPARE(feature.attribute(QStringLiteral("ka_symbol_1")).toString(), QStringLiteral("s"));

        KaMapTempLayerItem temp(0, path, nullptr, model());
        QVERIFY(temp.layer());
        QVERIFY(temp.layer()->features().next(feature));
        QCOMPARE(QStringList({feature.attribute(QStringLiteral("ka_symbol")).toString(),
                              feature.attribute(QStringLiteral("ka_visible")).toString(),
                              feature.attribute(QStringLiteral("ka_label")).toString()}),
                 QStringList({"s", "7", "l"}));
    }

    // Files dropped on a point layer (P, holding two points) or a mixed one
    // (M, holding one) on a disk with 300 KB left: a file whose features do
    // not fit is refused whole and its box names the cause, nothing of it
    // kept, no folder of it in a mixed layer either; a file before it keeps
    // its part, told and pushed. A file of 20,000 points is refused at the
    // commit; one of 250,000 part way, where SQLite ends the transaction
    // itself. sqlite3 reads the layer file before and after.
    void importOnAFullDiskIsWholeOrRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("kept"); // features of the layer afterwards
        QTest::addColumn<QStringList>("told");
        const QString refused = QStringLiteral("big.shp could not be imported: the disk is full");
        const QString huge = QStringLiteral("huge.shp could not be imported: the disk is full");
        QTest::newRow("one big file") << "P" << QStringList{"big"} << 2 << QStringList{refused};
        QTest::newRow("a file outgrowing the page cache") << "P" << QStringList{"huge"} << 2 << QStringList{huge};
        QTest::newRow("the big file first") << "P" << QStringList{"big", "gbk"} << 2 << QStringList{refused};
        QTest::newRow("a small file first")
            << "P" << QStringList{"gbk", "big"} << 3
            << QStringList{"gbk.shp was imported: 1 features imported; fields the layer lacks were left out: ID, NAME",
                           refused};
        QTest::newRow("mixed layer, one big file") << "M" << QStringList{"big"} << 1 << QStringList{refused};
        QTest::newRow("mixed layer, a file outgrowing the page cache")
            << "M" << QStringList{"huge"} << 1 << QStringList{huge};
        QTest::newRow("mixed layer, a small file first")
            << "M" << QStringList{"gbk", "big"} << 2
            << QStringList{"gbk.shp was imported: 1 features imported; fields the layer lacks were left out: ID, NAME",
                           refused};
    }

    void importOnAFullDiskIsWholeOrRefused()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, files);
        QFETCH(int, kept);
        QFETCH(QStringList, told);
        KaTest::SmallDisk disk;
        if (disk.path().isEmpty())
            QSKIP(disk.skipReason());
        QStringList paths;
        for (const QString& file : files)
            paths << fixture(file);
        // The program's folder, with the catalogue and the layer files, on the small disk.
        const QByteArray programDir = qgetenv("KALMORA_PROGRAM_DIR");
        qputenv("KALMORA_PROGRAM_DIR", QFile::encodeName(disk.path() + QStringLiteral("/program")));
        const auto restore = qScopeGuard([this, programDir] {
            closeWidget(m_widget);
            qputenv("KALMORA_PROGRAM_DIR", programDir);
        });
        start(target == QLatin1String("P") ? QStringLiteral("p:P") : QStringLiteral("m:M"));
        // The settings stay where they have room: only the layer's file is refused.
        KaConfigIni::setConfigPath(m_files.filePath(QStringLiteral("config.ini")));
        const QString path = layerPathOf(target);
        QVERIFY(path.startsWith(disk.path()));
        // The live features and whether the file is whole, as sqlite3 reads
        // them: started anew each time, inside the test's own view of the
        // mounts (a tool kept from before the small disk would not see it).
        auto counted = [&path]() {
            return tool(QStringLiteral("sqlite3"),
                        {path, QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 "
                                              "AND type != 100; PRAGMA integrity_check;")});
        };
        // Every row and the schema: a refused file leaves no change behind,
        // down to the time of the last insert.
        auto digest = [&path]() {
            return tool(QStringLiteral("sqlite3"), {path, QStringLiteral(".sha3sum --schema")});
        };
        const QString whole = digest();
        const QString before = counted();
        QCOMPARE(before, target == QLatin1String("P") ? QStringLiteral("2\nok") : QStringLiteral("1\nok"));
        disk.fill();
        const QString filler = disk.path() + QStringLiteral("/filler");
        QVERIFY(QFile::resize(filler, QFileInfo(filler).size() - 300 * 1024));

        const int steps = stack()->count();
        BoxWatcher boxes;
        QVERIFY(dropAndWait(item(target), paths));
        QTRY_COMPARE(boxes.texts, told);
        const bool pushed = told.size() > 1;
        QCOMPARE(stack()->count(), steps + (pushed ? 1 : 0));
        disk.free();
        const QString after = QStringLiteral("%1\nok").arg(kept);
        QCOMPARE(counted(), after);
        if (!pushed) {
            QCOMPARE(digest(), whole);
            return;
        }
        stack()->undo();
        QCOMPARE(counted(), before);
        stack()->redo();
        QCOMPARE(counted(), after);
    }

    // A point layer takes only points: another kind is refused with a box
    // and nothing is written; points before it stay imported in one step.
    void otherKindRefusedByASingleKindLayer_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("contents");
        QTest::newRow("alone") << QStringList{"poly"} << "/a@1.000,1.000;/b@2.000,2.000";
        QTest::newRow("after points") << QStringList{"pts", "poly"}
                                      << "/a@1.000,1.000;/b@2.000,2.000;/@116.400,39.900;/@121.500,31.200";
    }

    void otherKindRefusedByASingleKindLayer()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, contents);
        start(QStringLiteral("p:P"));
        const QString path = layerPathOf("P");
        const QString digest = tool("md5sum", {path});
        QStringList paths;
        for (const QString& file : files)
            paths << fixture(file);
        const int steps = stack()->count();
        BoxWatcher boxes;
        QVERIFY(dropAndWait(item("P"), paths));
        // The points' fields the layer lacks are told before the refusal.
        QTRY_COMPARE(boxes.texts.size(), files.size());
        QVERIFY2(boxes.texts.last().startsWith("poly.shp ") && boxes.texts.last().contains("another kind"),
                 qPrintable(boxes.texts.last()));
        if (files.size() == 2)
            QVERIFY2(boxes.texts.first().startsWith("pts.shp was imported: "), qPrintable(boxes.texts.first()));
        QCOMPARE(features(path, "ka_name"), contents);
        if (files.size() == 1) {
            QCOMPARE(stack()->count(), steps);
            QCOMPARE(tool("md5sum", {path}), digest);
            return;
        }
        QCOMPARE(stack()->count(), steps + 1);
        stack()->undo();
        QCOMPARE(features(path, "ka_name"), QStringLiteral("/a@1.000,1.000;/b@2.000,2.000"));
        stack()->redo();
        QCOMPARE(features(path, "ka_name"), contents);
    }

    // Shapefiles dropped on a layer kept in a single-geometry layer file: the
    // drop is taken, and the one box names every file and the true reason;
    // the layer's file and the layer list stay as they were.
    void proLayerRefusesImports_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("point, one file") << int(E_KA_TREE_ITEM_POINT_LAYER) << QStringList{"pts"};
        QTest::newRow("point, two files") << int(E_KA_TREE_ITEM_POINT_LAYER) << QStringList{"pts", "gbk"};
        QTest::newRow("mixed") << int(E_KA_TREE_ITEM_MIXED_LAYER) << QStringList{"pts", "poly"};
    }

    void proLayerRefusesImports()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, files);
        start(QStringLiteral("A"));
        auto* pro = new KaVectorLayerItem(-1, QStringLiteral("PP"), TreeItemType(kind));
        QVERIFY(vectorRoot()->insertItems(vectorRoot()->childCount(), {pro}));
        const QString path = layerFile(int(pro->id()));
        QVERIFY(QFileInfo::exists(path));
        QStringList paths;
        QStringList expected;
        for (const QString& file : files) {
            paths << fixture(file);
            expected << file
                            + QStringLiteral(".shp could not be imported: the layer \"PP\" does not take "
                                             "imported features");
        }
        const QString layerBefore = tool(QStringLiteral("sqlite3"), {path, QStringLiteral(".dump")});
        const QString listBefore = tool(QStringLiteral("sqlite3"), {catalogue(), QStringLiteral(".dump")});
        const QString treeBefore = treeDump(model());
        const int steps = stack()->count();
        BoxWatcher boxes;
        QVERIFY(dropAndWait(pro, paths));
        QTRY_COMPARE(boxes.texts, QStringList{expected.join(QLatin1Char('\n'))});
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(treeDump(model()), treeBefore);
        QCOMPARE(tool(QStringLiteral("sqlite3"), {path, QStringLiteral(".dump")}), layerBefore);
        QCOMPARE(tool(QStringLiteral("sqlite3"), {catalogue(), QStringLiteral(".dump")}), listBefore);
    }

    // One file, or none, goes through the import dialog; a cancelled dialog
    // starts nothing. The bar shows the import and its one outcome.
    void oneFileAsksTheImportDialog()
    {
        start(QStringLiteral("p:P"));
        QSignalSpy began(m_widget.get(), &KaMapTreeWidget::sigBeginImport);
        whenModal<KaImportPropertyDialog>([](KaImportPropertyDialog* dialog) {
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"))->click();
        });
        m_widget->slotImportLayerActionTriggered(item("P"), -1, {});
        QCOMPARE(began.count(), 0);

        const QString pts = fixture("pts");
        QString offered;
        whenModal<KaImportPropertyDialog>([&offered](KaImportPropertyDialog* dialog) {
            offered = dialog->file();
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
        });
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        BoxWatcher boxes;
        m_widget->slotImportLayerActionTriggered(item("P"), -1, {pts});
        QCOMPARE(offered, pts);
        QCOMPARE(began.count(), 1);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(features(layerPathOf("P"), "ka_name"),
                 QStringLiteral("/a@1.000,1.000;/b@2.000,2.000;/@116.400,39.900;/@121.500,31.200"));
        // The layer has no fields of the file's names: the bar says which were left out.
        auto* bar = KaProgressManagerBar::instance()->findChild<QProgressBar*>();
        QTRY_COMPARE(bar->format(),
                     QStringLiteral("2 features imported; fields the layer lacks were left out: ID, NAME"));
        // And a box, which stays until read, says it whole.
        QCOMPARE(
            boxes.texts,
            QStringList{"pts.shp was imported: 2 features imported; fields the layer lacks were left out: ID, NAME"});
    }

    // A MultiPatch of a triangle strip and a fan, with two fields of one
    // name in its .dbf, dropped on the root: a new layer holding each
    // triangle as a polygon, both fields with their own values, and the bar
    // and a box name the field stored under another name.
    void bringsInAMultiPatchWithFieldsOfOneName()
    {
        start(QStringLiteral("A"));
        const QString base = m_files.filePath(QStringLiteral("patches"));
        KaTest::writeShapes(base, 31,
                            {KaTest::multiPatchShape({{0, {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2}}}}),
                             KaTest::multiPatchShape({{1, {{5, 5, 0}, {6, 5, 0}, {6, 6, 0}}}})});
        QFile dbf(base + QStringLiteral(".dbf"));
        QVERIFY(dbf.open(QIODevice::WriteOnly));
        dbf.write(KaTest::dbfBytes({{"name", 'C', 10}, {"name", 'C', 10}}, {{"a", "b"}, {"c", "d"}}));
        dbf.close();
        BoxWatcher boxes;
        QVERIFY(dropAndWait(vectorRoot(), {base + QStringLiteral(".shp")}, 0));
        // The renamed field is told in a box that stays until read.
        QTRY_COMPARE(boxes.texts, QStringList{"patches.shp was imported: 3 features imported; fields stored under "
                                              "another name: name as name_2"});
        const QString layer = layerPathOf(QStringLiteral("patches"));
        QVERIFY(!layer.isEmpty());
        QCOMPARE(sql(layer, QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM attribute_field "
                                           "WHERE field_deleted = 0 ORDER BY mapping)")),
                 QStringLiteral("name,name_2"));
        const QString first = QStringLiteral("field_")
                              + sql(layer, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = 'name'"));
        const QString second =
            QStringLiteral("field_")
            + sql(layer, QStringLiteral("SELECT mapping FROM attribute_field WHERE name = 'name_2'"));
        QCOMPARE(tool(QStringLiteral("spatialite"),
                      {layer, QStringLiteral("SELECT AsText(f.geom) || ' ' || a.%1 || a.%2 FROM feature f JOIN "
                                             "attribute a ON a.fid = f.fid WHERE f.deleted = 0 AND f.geom IS NOT NULL "
                                             "ORDER BY f.fid")
                                  .arg(first, second)}),
                 QStringLiteral("POLYGON((0 0, 1 0, 0 1, 0 0)) ab\nPOLYGON((1 0, 0 1, 1 1, 1 0)) ab\n"
                                "POLYGON((5 5, 6 5, 6 6, 5 5)) cd"));
        auto* bar = KaProgressManagerBar::instance()->findChild<QProgressBar*>();
        QTRY_COMPARE(bar->format(),
                     QStringLiteral("3 features imported; fields stored under another name: name as name_2"));
    }

    // A GBK file that says nothing of its encoding, imported with GB2312
    // chosen, comes in whole: its fields under their names and all features.
    void importsUndeclaredGbkAsChosen()
    {
        start(QStringLiteral("A"));
        const QString path = fixture(QStringLiteral("gbk0"));
        QVERIFY(!path.isEmpty());
        whenModal<KaImportPropertyDialog>([](KaImportPropertyDialog* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("comboBox_Encoding"))
                ->setCurrentText(QStringLiteral("GB2312"));
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
        });
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        m_widget->slotImportLayerActionTriggered(vectorRoot(), 0, {path});
        QCOMPARE(ended.count(), 1);
        QCOMPARE(catalogueDump(), QStringLiteral("p:gbk0,A"));
        const QString layer = layerPathOf(QStringLiteral("gbk0"));
        QVERIFY(QFileInfo::exists(layer));
        QCOMPARE(sql(layer, QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM attribute_field "
                                           "WHERE field_deleted = 0 AND name IN ('名称', '城市') ORDER BY name)")),
                 QStringLiteral("名称,城市"));
        const QStringList cities{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("天津")};
        QStringList names, towns;
        for (int i = 0; i < 22; ++i) {
            names << QStringLiteral("/%1@%2.000,30.000").arg(cities.at(i % 3)).arg(100 + i);
            towns << QStringLiteral("/%1市@%2.000,30.000").arg(cities.at((i + 1) % 3)).arg(100 + i);
        }
        QCOMPARE(features(layer, QStringLiteral("名称")), names.join(QLatin1Char(';')));
        QCOMPARE(features(layer, QStringLiteral("城市")), towns.join(QLatin1Char(';')));
    }

    // The status bar hears of each file's import in turn: added once with
    // the import's scale, moved on at least once, finished once with success,
    // and nothing after the finish.
    void barFollowsEachImport_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("one file") << QStringList{"pts"};
        QTest::newRow("several files") << QStringList{"pts", "gbk", "merc"};
    }

    void barFollowsEachImport()
    {
        QFETCH(QStringList, files);
        start(QStringLiteral("A"));
        QStringList paths;
        for (const QString& name : files)
            paths << fixture(name);

        KaProgressManagerBar* bar = KaProgressManagerBar::instance();
        QList<int> tasks;
        QHash<int, QStringList> heard;
        QObject listener;
        auto note = [&](int id, const QString& what) {
            if (!tasks.contains(id))
                tasks << id;
            heard[id] << what;
        };
        connect(
            bar, &KaProgressManagerBar::sigTaskAdded, &listener,
            [&](int id, int total) { note(id, QStringLiteral("start:%1").arg(total)); }, Qt::DirectConnection);
        connect(
            bar, &KaProgressManagerBar::sigTaskProgress, &listener,
            [&](int id, int value) { note(id, QStringLiteral("progress:%1").arg(value)); }, Qt::DirectConnection);
        connect(
            bar, &KaProgressManagerBar::sigTaskFinished, &listener,
            [&](int id, bool ok) { note(id, QStringLiteral("finish:%1").arg(ok)); }, Qt::DirectConnection);

        QVERIFY(dropAndWait(vectorRoot(), paths));
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:") + files.join(QStringLiteral(",p:")));
        QCOMPARE(tasks.size(), files.size());
        for (int id : tasks) {
            const QStringList events = heard.value(id);
            const QString said = QString::number(id) + QLatin1Char(' ') + events.join(QLatin1Char(' '));
            QVERIFY2(events.size() >= 3, qPrintable(said));
            QVERIFY2(events.first() == QLatin1String("start:1000"), qPrintable(said));
            QVERIFY2(events.last() == QLatin1String("finish:1"), qPrintable(said));
            QVERIFY2(events.filter(QStringLiteral("start:")).size() == 1, qPrintable(said));
            QVERIFY2(events.filter(QStringLiteral("finish:")).size() == 1, qPrintable(said));
            // Every step in between moves forward within the scale.
            int last = 0;
            for (int i = 1; i < events.size() - 1; ++i) {
                const int value = events.at(i).section(QLatin1Char(':'), 1).toInt();
                QVERIFY2(events.at(i).startsWith(QLatin1String("progress:")) && value > last && value <= 1000,
                         qPrintable(said));
                last = value;
            }
        }
        auto* shown = bar->findChild<QProgressBar*>();
        QTRY_COMPARE(shown->format(), QStringLiteral("Import Completed"));
    }

    // While an import waits for its task the tree takes no changes; a drop
    // made meanwhile is imported after it, as a step of its own.
    void importsWaitTheirTurn()
    {
        start(QStringLiteral("A"));
        const QString pts = fixture("pts");
        const QString gbk = fixture("gbk");
        m_widget->setCurrentItem(item("A"));
        bool enabledWhileRunning = true;
        bool importing = false;
        bool secondDropTaken = false;
        QSignalSpy ended(m_widget.get(), &KaMapTreeWidget::sigEndImport);
        connect(m_widget.get(), &KaMapTreeWidget::sigBeginImport, this, [&]() {
            if (ended.count() > 0)
                return;
            QTimer::singleShot(0, this, [&]() {
                enabledWhileRunning = m_widget->isEnabled();
                importing = m_widget->isImporting();
                QTest::keyClick(m_widget.get(), Qt::Key_Delete);
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(gbk), QUrl::fromLocalFile(fixture("merc"))});
                secondDropTaken = item("A")->dropData(&data, -1, Qt::CopyAction);
            });
        });
        const int steps = stack()->count();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(pts), QUrl::fromLocalFile(fixture("FOO"))});
        QVERIFY(vectorRoot()->dropData(&data, -1, Qt::CopyAction));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 20000);
        QVERIFY(!enabledWhileRunning);
        QVERIFY(importing);
        QVERIFY(secondDropTaken);
        QVERIFY(m_widget->isEnabled());
        QVERIFY(!m_widget->isImporting());
        QCOMPARE(catalogueDump(), QStringLiteral("A[p:gbk,p:merc],p:pts,p:FOO"));
        QCOMPARE(stack()->count(), steps + 2);
        stack()->undo();
        QCOMPARE(catalogueDump(), QStringLiteral("A,p:pts,p:FOO"));
        stack()->undo();
        QCOMPARE(catalogueDump(), QStringLiteral("A"));
    }

    // Open: Qt's file dialog, the files below the current temporary layer in
    // one step; the notice three times plain, then with its check box until
    // it is ticked.
    void openShowsTheReadOnlyNotice()
    {
        start(QStringLiteral("A"));
        const QStringList names{"pts", "gbk", "FOO", "merc", "poly", "pts"};
        QStringList expectedBoxes;
        const QString notice = QStringLiteral("Temporary layer is in read-only mode and cannot edit features.");
        // The check box says what ticking it does.
        const QString checked = notice + QStringLiteral("[Don't show this again]");
        expectedBoxes << notice << notice << notice << checked << checked;
        BoxWatcher boxes;
        for (int round = 0; round < 6; ++round) {
            QStringList chosen{fixture(names.at(round))};
            // Two names in the dialog's own (alphabetical) order: once its
            // folder is read it answers in that order, before in the typed one.
            if (round == 0)
                chosen.prepend(fixture("gbk"));
            QString startFolder;
            whenModal<QFileDialog>([&chosen, &startFolder](QFileDialog* dialog) {
                startFolder = dialog->directory().absolutePath();
                QStringList quoted;
                for (const QString& file : chosen)
                    quoted << '"' + QFileInfo(file).fileName() + '"';
                dialog->setDirectory(QFileInfo(chosen.first()).absolutePath());
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(' '));
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            });
            // The fifth box gets its check box ticked.
            boxes.tick = round == 4;
            const int steps = stack()->count();
            const int rows = tempRoot()->childCount();
            m_widget->slotOpenLayerActionTriggered();
            QCOMPARE(stack()->count(), steps + 1);
            QCOMPARE(stack()->undoText(), QStringLiteral("created temp layer"));
            QCOMPARE(tempRoot()->childCount(), rows + chosen.size());
            if (round == 0) {
                QCOMPARE(startFolder, QDir::homePath());
                QCOMPARE(tempRoot()->child(0)->name(), QStringLiteral("gbk"));
                QCOMPARE(tempRoot()->child(1)->name(), QStringLiteral("pts"));
                QCOMPARE(tempRoot()->child(1)->id(), 1);
                // The next file goes right below the current temporary layer.
                m_widget->setCurrentItem(tempRoot()->child(0));
            } else if (round == 1) {
                QCOMPARE(startFolder, m_files.path());
                QCOMPARE(tempRoot()->child(1)->name(), QStringLiteral("gbk"));
                QCOMPARE(tempRoot()->child(1)->id(), 2);
                QCOMPARE(tempRoot()->child(2)->id(), 1);
            }
            QTRY_COMPARE(boxes.texts.size(), qMin(round + 1, 5));
        }
        QCOMPARE(boxes.texts, expectedBoxes);
        QCOMPARE(KaConfigIni::config("TempLayer", "OpenPath").toString(), m_files.path());
        QCOMPARE(KaConfigIni::config("TempLayer", "OpenNumber").toInt(), 3);
        QCOMPARE(KaConfigIni::config("TempLayer", "NotShowTip").toBool(), true);
    }

    // Files dropped from outside on empty space become temporary layers in
    // one step; the notice follows.
    void filesDroppedOnEmptySpaceOpenAsTemporaryLayers()
    {
        start(QStringLiteral("A"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(fixture("gbk")), QUrl::fromLocalFile(fixture("pts"))});
        const QPoint below(20, m_widget->viewport()->height() - 5);
        QVERIFY(!m_widget->indexAt(below).isValid());
        BoxWatcher boxes;
        const int steps = stack()->count();
        QDragEnterEvent enter(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_widget->viewport(), &enter);
        QDragMoveEvent move(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_widget->viewport(), &move);
        QDropEvent drop(below, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_widget->viewport(), &drop);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("created temp layer"));
        QCOMPARE(tempRoot()->childCount(), 2);
        QCOMPARE(tempRoot()->child(0)->name(), QStringLiteral("gbk"));
        QCOMPARE(tempRoot()->child(1)->name(), QStringLiteral("pts"));
        QTRY_COMPARE(boxes.texts, QStringList{"Temporary layer is in read-only mode and cannot edit features."});
        QCOMPARE(catalogueDump(), QStringLiteral("A"));
    }

    // A damaged shapefile (garbage, cut short, without its .shx or .dbf)
    // gets no temporary layer item: a box names it, and a whole file beside
    // it opens as usual. Through the open command and through a drop.
    void damagedFilesOpenNoTemporaryLayer_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("alone");
        QTest::newRow("garbage, opened") << false << "junk" << false;
        QTest::newRow("cut short, dropped") << true << "cut" << false;
        QTest::newRow("no dbf, opened") << false << "nodbf" << false;
        QTest::newRow("no shx, dropped") << true << "noshx" << false;
        QTest::newRow("no dbf alone, opened") << false << "nodbf" << true;
        QTest::newRow("garbage alone, dropped") << true << "junk" << true;
        // Files of another kind, typed into the dialog past its filter.
        QTest::newRow("kml alone, opened") << false << "kml" << true;
        QTest::newRow("kml named .shp alone, opened") << false << "kmlshp" << true;
    }

    void damagedFilesOpenNoTemporaryLayer()
    {
        QFETCH(bool, drop);
        QFETCH(QString, damage);
        QFETCH(bool, alone);

        start(QStringLiteral("A"));
        QString bad = brokenCopy(QStringLiteral("pts"), damage,
                                 damage.startsWith(QLatin1String("no")) ? QStringList{damage.mid(2)} : QStringList());
        const bool kml = damage.startsWith(QLatin1String("kml"));
        if (kml) {
            // A KML file beside a whole shapefile set of the same name.
            if (damage == QLatin1String("kml"))
                bad = m_files.filePath(QStringLiteral("kml.kml"));
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write("<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark>"
                               "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>")
                    > 0);
        }
        if (damage == QLatin1String("junk") || damage == QLatin1String("cut")) {
            QFile shp(bad);
            QVERIFY(shp.open(QIODevice::ReadWrite));
            if (damage == QLatin1String("cut"))
                QVERIFY(shp.resize(120));
            else
                QVERIFY(shp.write("not a shapefile at all, but long enough to be read as one......................")
                        > 0);
        }
        QStringList files{bad};
        if (!alone)
            files.prepend(fixture(QStringLiteral("gbk")));

        BoxWatcher boxes;
        const int steps = stack()->count();
        if (drop) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString& file : files)
                urls << QUrl::fromLocalFile(file);
            data.setUrls(urls);
            QCOMPARE(tempRoot()->dropData(&data, -1, Qt::CopyAction), !alone);
        } else {
            whenModal<QFileDialog>([files](QFileDialog* dialog) {
                QStringList quoted;
                for (const QString& file : files)
                    quoted << '"' + QFileInfo(file).fileName() + '"';
                dialog->setDirectory(QFileInfo(files.first()).absolutePath());
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(' '));
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            });
            m_widget->slotOpenLayerActionTriggered();
        }
        // A file whose suffix or first bytes are not a shapefile's is named as none.
        QStringList expected{
            kml || damage == QLatin1String("junk")
                ? QStringLiteral("%1 is not a shapefile; only shapefiles (.shp) can be opened.")
                      .arg(QFileInfo(bad).fileName())
                : QStringLiteral("%1.shp could not be opened. Make sure each shapefile is whole and has its .shx and "
                                 ".dbf files beside it.")
                      .arg(damage)};
        // A direct drop has no notice; the open command's follows the box.
        if (!alone && !drop)
            expected << QStringLiteral("Temporary layer is in read-only mode and cannot edit features.");
        QTRY_VERIFY(boxes.texts.size() >= expected.size());
        QCOMPARE(boxes.texts, expected);
        QCOMPARE(stack()->count(), steps + (alone ? 0 : 1));
        QCOMPARE(tempRoot()->childCount(), alone ? 0 : 1);
        if (!alone) {
            auto* opened = dynamic_cast<KaMapTempLayerItem*>(tempRoot()->child(0));
            QVERIFY(opened && opened->layer());
            QCOMPARE(opened->name(), QStringLiteral("gbk"));
        }
    }

    // Export writes the current layer where the dialog says; ogrinfo reads
    // back what the layer holds. The proposal is the trimmed, cleaned name.
    void exportWritesTheCurrentLayer()
    {
        start(QStringLiteral("p: P:1/x "));
        KaMapTreeDataItem* layerItem = item(" P:1/x ");
        QVERIFY(layerItem);
        auto* layer = static_cast<KaMapLayerItem*>(layerItem)->layer();
        QVERIFY(layer);
        // The current layer is the one of the maps.
        std::unique_ptr<KaMapWidget> map(KaMapViewManager::instance()->createMapWidget(nullptr));
        KaMapViewManager::instance()->setCurrentLayer(layer);
        const QString out = m_files.filePath(QStringLiteral("exported.shp"));
        QString proposed;
        whenModal<KaExportPropertyDialog>([&](KaExportPropertyDialog* dialog) {
            proposed = QFileInfo(dialog->saveFile()).fileName();
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(out);
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
        });
        m_widget->slotExportLayerActionTriggered();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(proposed, QStringLiteral("P1x.shp"));
        const QString read = tool(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-q"), out});
        QStringList found;
        for (const QString& line : read.split('\n')) {
            const QString text = line.trimmed();
            if (text.startsWith(QLatin1String("ka_name")) || text.startsWith(QLatin1String("POINT")))
                found << text.section(QLatin1Char('='), -1).trimmed();
        }
        QCOMPARE(found.join(';'), QStringLiteral("a;POINT (1 1);b;POINT (2 2)"));
        auto* bar = KaProgressManagerBar::instance()->findChild<QProgressBar*>();
        QTRY_COMPARE(bar->format(), QStringLiteral("Export Completed"));
        KaMapViewManager::instance()->setCurrentLayer(nullptr);
    }

    // The create command puts the new layer above the current layer or the
    // branch that holds the current item, else at the end of the current
    // folder or of the root; chosen fields go into the new file.
    // Another program holds the layer catalogue's write lock (sqlite3, BEGIN
    // EXCLUSIVE): a tree opened meanwhile shows every layer; creating,
    // renaming, importing and deleting a layer is refused with one box in the
    // store's own words and leaves the tree, the catalogue and layer files
    // (sqlite3), the layers and the undo stack as they were.
    void lockedCatalogue_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("open the tree") << "open";
        QTest::newRow("create a layer") << "create";
        QTest::newRow("rename a layer") << "rename";
        QTest::newRow("import into a new layer") << "import";
        QTest::newRow("delete a layer") << "delete";
        QTest::newRow("uncheck a layer") << "uncheck";
        QTest::newRow("uncheck a folder") << "uncheck folder";
    }

    void lockedCatalogue()
    {
        QFETCH(QString, step);
        const QString tree = QStringLiteral("A[A1,p:L,m:M],p:P");
        start(tree);
        const QString pts = fixture(QStringLiteral("pts"));
        const auto files = [this]() {
            return sql(catalogue(), QStringLiteral("SELECT * FROM layers ORDER BY id")) + '\n'
                   + QDir(QFileInfo(catalogue()).absolutePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(',')
                   + '\n' + layerDump(layerPathOf(QStringLiteral("P")));
        };
        const auto layers = [this]() {
            QStringList names;
            for (KaLayer* layer : m_widget->layers(false))
                names << (layer ? layer->name() : QStringLiteral("?"));
            names.sort();
            return names.join(',');
        };
        const QString filesBefore = files();
        const QString layersBefore = layers();
        const int count = stack()->count();
        const int index = stack()->index();
        QProcess holder;
        QVERIFY(KaTest::WriteLockAfter::hold(holder, catalogue()));
        const auto release = [&holder]() {
            holder.write("ROLLBACK;\n.quit\n");
            holder.closeWriteChannel();
            holder.waitForFinished(-1);
        };
        BoxWatcher boxes;
        if (step == QLatin1String("open")) {
            closeWidget(m_widget);
            m_widget = newWidget();
        } else if (step == QLatin1String("create")) {
            m_widget->setCurrentItem(item(QStringLiteral("P")));
            whenModal<KaMapCreateFolderOrLayer>([](KaMapCreateFolderOrLayer* dialog) {
                dialog->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
            });
            m_widget->slotCreateLayerActionTriggered();
        } else if (step == QLatin1String("rename")) {
            m_widget->setCurrentItem(item(QStringLiteral("P")));
            QTest::keyClick(m_widget.get(), Qt::Key_F2);
            auto* editor = m_widget->viewport()->findChild<QLineEdit*>();
            QVERIFY(editor);
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("Wells"));
            QTest::keyClick(editor, Qt::Key_Return);
        } else if (step == QLatin1String("import")) {
            whenModal<KaImportPropertyDialog>([](KaImportPropertyDialog* dialog) {
                dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Ok"))->click();
            });
            m_widget->slotImportLayerActionTriggered(vectorRoot(), 1, {pts});
        } else if (step.startsWith(QLatin1String("uncheck"))) {
            const QString name = step == QLatin1String("uncheck") ? QStringLiteral("P") : QStringLiteral("A");
            QVERIFY(model()->setData(item(name)->index(), Qt::Unchecked, Qt::CheckStateRole));
        } else {
            m_widget->setCurrentItem(item(QStringLiteral("P")));
            QTest::keyClick(m_widget.get(), Qt::Key_Delete);
        }
        QCOMPARE(treeDump(model()), tree);
        QCOMPARE(layers(), layersBefore);
        if (step == QLatin1String("open")) {
            release();
            QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('|')));
            return;
        }
        QTRY_VERIFY(!boxes.texts.isEmpty());
        QCoreApplication::processEvents();
        release();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("The change to the layer list could not be written to "
                                                         "\"ka_layers.db\": another program holds the file locked.")});
        QCOMPARE(stack()->count(), count);
        QCOMPARE(stack()->index(), index);
        QCOMPARE(files(), filesBefore);
        QCOMPARE(catalogueDump(), tree);
    }

    void createPlacesTheNewLayer_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<bool>("addField");
        QTest::addColumn<QString>("catalogue");

        QTest::newRow("nothing current") << "" << 1 << false << "A[A1,p:L,m:M],p:P,p:New Point Layer";
        QTest::newRow("layer in a folder") << "L" << 0 << true << "A[A1,m:New Mixed Layer,p:L,m:M],p:P";
        QTest::newRow("folder") << "A" << 2 << false << "A[A1,p:L,m:M,l:New Line Layer],p:P";
        QTest::newRow("feature deep in a mixed layer") << "c" << 3 << true << "A[A1,p:L,g:New Polygon Layer,m:M],p:P";
        QTest::newRow("root") << "root" << 1 << false << "A[A1,p:L,m:M],p:P,p:New Point Layer";
    }

    void createPlacesTheNewLayer()
    {
        QFETCH(QString, current);
        QFETCH(int, kindIndex);
        QFETCH(bool, addField);
        QFETCH(QString, catalogue);

        start(QStringLiteral("A[A1,p:L,m:M],p:P"));
        if (current == QLatin1String("c")) {
            item("M")->fetchMore();
            KaMapTreeDataItem* folder = item("M")->child(0);
            folder->fetchMore();
            m_widget->setCurrentItem(folder->child(0));
            QCOMPARE(m_widget->currentItem()->name(), QStringLiteral("c"));
        } else if (current == QLatin1String("root")) {
            m_widget->setCurrentItem(vectorRoot());
        } else if (!current.isEmpty()) {
            m_widget->setCurrentItem(item(current));
        } else {
            m_widget->setCurrentIndex(QModelIndex());
        }
        QString fieldName;
        whenModal<KaMapCreateFolderOrLayer>([&](KaMapCreateFolderOrLayer* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("comboBox_layerType"))->setCurrentIndex(kindIndex);
            if (addField) {
                whenModal<KaFieldDefnEditDialog>([&](KaFieldDefnEditDialog* fields) {
                    fields->addButton()->click();
                    fieldName = fields->featureDefn().names().last();
                    fields->okButton()->click();
                });
                dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Attribute"))->click();
            }
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton_ok"))->click();
        });
        QSignalSpy created(m_widget.get(), &KaMapTreeWidget::sigOnCreateLayer);
        const int steps = stack()->count();
        m_widget->slotCreateLayerActionTriggered();
        QCOMPARE(created.count(), 1);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("created layer"));
        QCOMPARE(catalogueDump(), catalogue);
        QCOMPARE(treeDump(model()), catalogue);
        const QString name = catalogue.section(QLatin1String("New "), 1).section(QRegularExpression("[],]"), 0, 0);
        const QString path = layerPathOf(QStringLiteral("New ") + name);
        const QString fields =
            sql(path, QStringLiteral("SELECT group_concat(name) FROM attribute_field WHERE field_deleted = 0"));
        QVERIFY2(fields.contains(QLatin1String("ka_name")), qPrintable(fields));
        QCOMPARE(!fieldName.isEmpty() && fields.split(',').contains(fieldName), addField);
        stack()->undo();
        QCOMPARE(catalogueDump(), QStringLiteral("A[A1,p:L,m:M],p:P"));
    }
};

QTEST_MAIN(TestMapTreeCommands)
#include "tst_maptree_commands.moc"
