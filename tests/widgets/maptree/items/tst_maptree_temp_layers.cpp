/*
 * Makes small shapefiles in a temporary folder, opens them through the tree's second root and
 * checks what the user would see: names, icons, label fields, undo steps and files left untouched.
 * Each test starts on a fresh widget from init(), while the folder and the files in it are shared
 * by the whole run, so file names must differ between tests. Files reach the tree in two ways: as
 * an item built directly, or as a drop on the root that ends on the undo stack. Icons are compared
 * as drawn pixels, and files by their checksums.
 */
#include "TstMapTree.h"

#include "KaCore.h"
#include "KaItemDelCommand.h"
#include "KaLabelSettings.h"
#include "KaMapTempLayerItem.h"
#include "KaMapTreeItemKinds.h"
#include "KaMessageBox.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleCommandSupport.h"
#include "KaSymbol.h"
#include "KaUniqueValue.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <QCryptographicHash>
#include <QAbstractButton>
#include <QApplication>
#include <QMimeData>
#include <QTimer>
#include <QTemporaryDir>
#include <QUrl>

using namespace TstMapTree;

// Temporary layers: shapefiles made here with ogr2ogr, opened read-only under
// the second root of a real tree widget.
class TestMapTreeTempLayers : public QObject
{
    Q_OBJECT

    std::unique_ptr<TstTreeWidget> m_widget;
    // Lives as long as the test object and is not emptied between tests, so digests() also sees
    // the files that earlier tests made.
    QTemporaryDir m_files;

    // Asked of the current widget at each call, because init() replaces m_widget and a model
    // pointer kept from before would dangle.
    KaMapTreeModel* model() const { return m_widget->mapTreeModel(); }
    KaMapTempLayerRootItem* root() const
    {
        // Null when there is no second root or when it is of another kind; init() checks this
        // once, so the tests use the result unchecked.
        return dynamic_cast<KaMapTempLayerRootItem*>(model()->rootItems().value(1));
    }

    // A shapefile of one feature with the given properties (a JSON object
    // text), written by ogr2ogr in the encoding; the name's suffix is used as
    // given, so "FOO.SHP" makes an upper-case set.
    QString shapefile(const QString& name, const QString& geometry, const QString& properties,
                      const QString& encoding = QStringLiteral("UTF-8"))
    {
        // The source keeps the full name, as in "pts.shp.geojson", so its suffix tells it apart
        // from the shapefile parts and digests() can skip it.
        const QString source = m_files.filePath(name + QStringLiteral(".geojson"));
        QFile json(source);
        if (!json.open(QIODevice::WriteOnly))
            return QString();
        // Both texts go in through one arg() call, so a percent sign within the properties is not
        // taken for a place marker. The JSON is UTF-8 whatever the encoding asked for; only the
        // shapefile's text is converted.
        json.write(QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                                  "\"properties\":%1,\"geometry\":%2}]}")
                       .arg(properties, geometry)
                       .toUtf8());
        // Closing flushes the text to disk before ogr2ogr, a separate process, reads it.
        json.close();
        const QString base = QFileInfo(name).completeBaseName();
        const QString lower = m_files.filePath(base + QStringLiteral(".shp"));
        // The tool's result is not looked at here: a failed run shows when the caller finds no
        // file at the returned path or cannot open it.
        KaTest::runTool(QStringLiteral("ogr2ogr"),
                        {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), lower, source, QStringLiteral("-lco"),
                         QStringLiteral("ENCODING=") + encoding});
        const QString suffix = QFileInfo(name).suffix();
        if (suffix != QLatin1String("shp")) {
            // The parts are renamed together so that the set has one case: "FOO.SHP" gives
            // FOO.SHP, FOO.SHX, FOO.DBF and so on. A part that ogr2ogr did not write just fails to
            // rename. Only "shp" and "SHP" give a path that exists; with another suffix the parts
            // keep their lower-case names.
            for (const QString& part : {QStringLiteral("shp"), QStringLiteral("shx"), QStringLiteral("dbf"),
                                        QStringLiteral("prj"), QStringLiteral("cpg")})
                QFile::rename(m_files.filePath(base + QLatin1Char('.') + part),
                              m_files.filePath(base + QLatin1Char('.')
                                               + (suffix == QLatin1String("SHP") ? part.toUpper() : part)));
        }
        return m_files.filePath(name);
    }

    QString pointFile(const QString& name, const QString& encoding = QStringLiteral("UTF-8"))
    {
        // The name is two Chinese characters, six bytes in UTF-8 and four in GBK, so reading with
        // the wrong encoding cannot give the same text.
        return shapefile(name, QStringLiteral("{\"type\":\"Point\",\"coordinates\":[116.4,39.9]}"),
                         QStringLiteral("{\"ID\":7,\"NAME\":\"北京\"}"), encoding);
    }

    // Drops the paths as a file manager would, as a list of URLs. The data is on the stack, so the
    // target must be done with it when dropData returns. Row -1 names no position among the
    // children.
    static bool dropFiles(KaMapTreeDataItem* target, const QStringList& paths, int row = -1)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        return target->dropData(&data, row, Qt::CopyAction);
    }

    // QIcon has no comparison of its own, so icons are drawn at one fixed size and compared pixel
    // by pixel.
    static QImage image(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

    static QImage symbolImage(const KaSymbol* symbol)
    {
        return image(KaSingleSymbolContent(symbol).asIcon(QSize(16, 16)));
    }

    // File name to MD5 sum, for every file but the GeoJSON sources. Comparing two such maps finds
    // changed contents and also files added or removed, since the names are the keys.
    QMap<QString, QByteArray> digests() const
    {
        QMap<QString, QByteArray> sums;
        for (const QFileInfo& info : QDir(m_files.path()).entryInfoList(QDir::Files)) {
            if (info.suffix() == QLatin1String("geojson"))
                continue;
            // md5sum prints the sum, blanks and then the path; the part before the first blank is
            // the sum.
            sums.insert(info.fileName(), KaTest::runTool(QStringLiteral("md5sum"), {info.filePath()})
                                             .section(QLatin1Char(' '), 0, 0)
                                             .toLatin1());
        }
        return sums;
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaMapTreeItemKinds::registerMetaTypes();
        QVERIFY(m_files.isValid());
    }

    void init()
    {
        // The old widget goes before the program state it works on is reset. On the first call
        // m_widget is still empty, so closeWidget must accept that.
        closeWidget(m_widget);
        resetProgram();
        m_widget = newWidget();
        QVERIFY(root());
    }

    // init() closes the widget of the test before it, which leaves the last one to be closed here.
    void cleanupTestCase() { closeWidget(m_widget); }

    void rootIsTheSecondRowAndDefaultDropTarget()
    {
        QCOMPARE(model()->rootItems().size(), 2);
        QCOMPARE(root()->type(), E_KA_TREE_ITEM_TEMP_ROOT);
        // Layers under this root count their ids from 0, so -1 cannot be mistaken for one of them.
        QCOMPARE(root()->id(), qint64(-1));
        QCOMPARE(root()->checkState(), Qt::Checked);
        QVERIFY(!(root()->flags() & Qt::ItemIsDragEnabled));
        QCOMPARE(root()->mimeType(), QStringLiteral("application/x-kalmora-templayerrootitem"));
        QVERIFY(!root()->icon().isNull());
    }

    void opensReadOnlyWithDefaultStyleAndLabels_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("labelField");
        QTest::addColumn<QString>("icon");

        const QString point = QStringLiteral("{\"type\":\"Point\",\"coordinates\":[116.4,39.9]}");
        const QString line = QStringLiteral("{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,1]]}");
        const QString polygon = QStringLiteral("{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1],[0,0]]]}");
        const QString idName = QStringLiteral("{\"ID\":7,\"NAME\":\"北京\"}");
        QTest::newRow("points, UTF-8") << "pts.shp" << point << idName << "UTF-8"
                                       << "NAME"
                                       << "point_layer";
        QTest::newRow("points, GBK") << "gbk.shp" << point << idName << "GBK"
                                     << "NAME"
                                     << "point_layer";
        // The same point as in the first row, yet the icon expected for an upper-case set is the
        // general one, not the point one.
        QTest::newRow("upper-case set") << "FOO.SHP" << point << idName << "UTF-8"
                                        << "NAME"
                                        << "layer";
        // The plain "name" comes first and holds "x", so choosing by position would fail both the
        // label check and the text check.
        QTest::newRow("lines, ka_name before name")
            << "lines.shp" << line << QStringLiteral("{\"name\":\"x\",\"ka_name\":\"北京\"}") << "UTF-8"
            << "ka_name"
            << "line_layer";
        QTest::newRow("polygons, only ID") << "polys.shp" << polygon << QStringLiteral("{\"ID\":7}") << "UTF-8"
                                           << "ID"
                                           << "polygon_layer";
    }

    void opensReadOnlyWithDefaultStyleAndLabels()
    {
        QFETCH(QString, file);
        QFETCH(QString, geometry);
        QFETCH(QString, properties);
        QFETCH(QString, encoding);
        QFETCH(QString, labelField);
        QFETCH(QString, icon);

        const QString path = shapefile(file, geometry, properties, encoding);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // Built directly and not put under the root, so this test leaves the undo stack alone. The
        // item ends with the function, before the next init() closes the widget whose model it was
        // given.
        KaMapTempLayerItem item(root()->nextLayerId(), path, nullptr, model());
        QCOMPARE(item.name(), QFileInfo(file).completeBaseName());
        QCOMPARE(item.checkState(), Qt::Checked);
        QCOMPARE(item.mimeType(), QStringLiteral("application/x-kalmora-templayeritem"));
        QVERIFY(!(item.flags() & Qt::ItemIsDropEnabled));
        QVERIFY(item.flags() & Qt::ItemIsDragEnabled);

        KaVectorLayer* layer = item.layer();
        QVERIFY(layer && layer->isValid());
        QVERIFY(!layer->isSupportsEditing());
        QCOMPARE(KaMapTreeItemKinds::layerTreeItem(layer), static_cast<KaMapTreeDataItem*>(&item));
        QCOMPARE(item.layerItem(), &item);

        // Chinese text of either encoding reads right.
        KaFeature feature;
        QVERIFY(layer->features().next(feature));
        // The label field holds the Chinese name in every row but the last, whose only field is
        // the number 7, compared as text.
        QCOMPARE(feature.attribute(labelField == QLatin1String("ID") ? QStringLiteral("ID") : labelField).toString(),
                 labelField == QLatin1String("ID") ? QStringLiteral("7") : QStringLiteral("北京"));

        QVERIFY(layer->labelsIsEnabled());
        QVERIFY(layer->labeling());
        QCOMPARE(layer->labeling()->settings().fieldNameOrExpr(), labelField);

        auto* renderer = dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer());
        QVERIFY(renderer);
        // The default compared with is a marker, so only point layers can be checked against it;
        // lines and polygons are checked through their symbol child below.
        if (renderer->symbol()->symbolType() == KaMapping::Marker)
            QCOMPARE(symbolImage(renderer->symbol()),
                     image(KaStyleConfig::instance()->defaultMarkerSymbolContent()->asIcon(QSize(16, 16))));

        QCOMPARE(image(item.icon()), image(QIcon(QStringLiteral(":/Resource/%1.png").arg(icon))));
        QCOMPARE(item.childCount(), 1);
        QCOMPARE(item.child(0)->type(), E_KA_TREE_ITEM_SYMBOL);
        QCOMPARE(item.childRow(item.child(0)), 0);
        QCOMPARE(item.childViaId(0), item.child(0));
        QVERIFY(!item.child(1));
        QCOMPARE(image(item.child(0)->icon()), symbolImage(renderer->symbol()));
    }

    void labelField_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ID and NAME") << QStringList{"ID", "NAME"} << "NAME";
        QTest::newRow("ka_name wins over name") << QStringList{"name", "ka_name"} << "ka_name";
        // Matching ignores case but the answer keeps the field's own spelling, and the earlier of
        // two equal matches wins: "x" is passed over, "Name" is taken and "NAME" is not reached.
        QTest::newRow("first name-like field keeps its case") << QStringList{"x", "Name", "NAME"} << "Name";
        QTest::newRow("only ID") << QStringList{"ID"} << "ID";
        QTest::newRow("no fields") << QStringList{} << "";
    }

    void labelField()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QCOMPARE(KaMapTempLayerItem::labelField(names), expected);
    }

    void dropOpensShapefilesInOneUndoStep()
    {
        const QString first = pointFile(QStringLiteral("first.shp"));
        const QString second = pointFile(QStringLiteral("second.shp"), QStringLiteral("GBK"));
        // Has the right suffix but no shapefile inside. notes.txt is a copy of the same bytes, so
        // the two differ only by name: this one is tried and reported, the text file is passed
        // over.
        const QString broken = m_files.filePath(QStringLiteral("broken.shp"));
        QFile garbage(broken);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a shapefile at all");
        garbage.close();
        const QString text = m_files.filePath(QStringLiteral("notes.txt"));
        QFile::copy(broken, text);

        QUndoStack* stack = KaCoreModule::undoStackInstance();
        // Later counts are measured from here, so the test does not depend on the stack being
        // empty at the start.
        const int steps = stack->count();
        // Of five paths two open, and they keep their order in the drop: "first" gets row 0 and id
        // 0, "second" row 1 and id 1, with no gaps for the files between them.
        QVERIFY(dropFiles(root(), {first, text, second, m_files.filePath(QStringLiteral("missing.shp")), broken}));
        QCOMPARE(stack->count(), steps + 1);
        QCOMPARE(stack->text(stack->count() - 1), QStringLiteral("created temp layer"));
        QCOMPARE(root()->childCount(), 2);
        QCOMPARE(root()->child(0)->name(), QStringLiteral("first"));
        QCOMPARE(root()->child(1)->name(), QStringLiteral("second"));
        QCOMPARE(root()->child(0)->id(), qint64(0));
        QCOMPARE(root()->child(1)->id(), qint64(1));

        // A file that does not open gets no item; a box names it once the
        // drop is over.
        QString told;
        // A modal box would hold up the test until somebody answers it, but timers still fire
        // meanwhile. Every 10 ms this one looks for such a box, keeps its text and presses Ok. It
        // is declared after the string it writes to, so it is destroyed first.
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&told] {
            if (auto* box = qobject_cast<KaMessageBox*>(QApplication::activeModalWidget())) {
                told = box->text();
                box->button(KaMessageBox::Ok)->click();
            }
        });
        watcher.start();
        QTRY_VERIFY2(told.startsWith(QLatin1String("broken.shp is not a shapefile")), qPrintable(told));
        KaMapTempLayerItem bad(99, broken, nullptr, model());
        QVERIFY(!bad.layer());
        QCOMPARE(bad.childCount(), 0);
        QVERIFY(bad.icon().isNull());
        // There is no result to check: the call only has to return for an item without a layer.
        bad.refreshSymbolItems();

        // Nothing that is not a shapefile: refused, no step.
        QVERIFY(!dropFiles(root(), {text}));
        QCOMPARE(stack->count(), steps + 1);

        // Delete and undo give back the same item with its layer.
        auto* item = dynamic_cast<KaMapTempLayerItem*>(root()->child(1));
        KaVectorLayer* layer = item->layer();
        // push() runs the command at once, so the item is already out of the tree on the next
        // line. The pointers compared after the undo show that the command keeps the item and its
        // layer rather than opening the file again.
        stack->push(new KaItemDelCommand(item));
        QCOMPARE(root()->childCount(), 1);
        stack->undo();
        QCOMPARE(root()->child(1), static_cast<KaMapTreeDataItem*>(item));
        QCOMPARE(item->layer(), layer);

        // Undo of the drop removes both; redo brings them back.
        stack->undo();
        QCOMPARE(root()->childCount(), 0);
        // Redoes the drop only; the deletion stays undone above it. The next drop pushes a new
        // step, which makes the stack destroy that undone command, and the item must outlive it
        // because it is used again below.
        stack->redo();
        QCOMPARE(root()->childCount(), 2);

        // Ids keep counting (a file that is no shapefile takes none); a row
        // beyond the end appends.
        QVERIFY(dropFiles(root(), {first}, 99));
        QCOMPARE(root()->childCount(), 3);
        QCOMPARE(root()->child(2)->id(), qint64(2));
        // Ids follow the order of creation, not the rows: after this drop the rows hold ids 3, 0,
        // 1 and 2.
        QVERIFY(dropFiles(root(), {second}, 0));
        QCOMPARE(root()->child(0)->id(), qint64(3));

        // A temporary layer takes no drop of any kind.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(first)});
        QVERIFY(!item->canDropMimeData(&files));
        QVERIFY(item->acceptDropMimeTypes().isEmpty());
        QVERIFY(root()->canDropMimeData(&files));

        // A copy drag of tree items onto the root is refused; a move is taken.
        std::unique_ptr<QMimeData> dragged(model()->mimeData({root()->child(1)->index()}));
        QVERIFY(!root()->dropData(dragged.get(), 0, Qt::CopyAction));
        QCOMPARE(root()->childCount(), 4);
    }

    void neverWritesItsFiles()
    {
        const QString points = pointFile(QStringLiteral("safe.shp"));
        const QString lines = shapefile(QStringLiteral("safelines.shp"),
                                        QStringLiteral("{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,1]]}"),
                                        QStringLiteral("{\"NAME\":\"北京\"}"), QStringLiteral("GBK"));
        // Taken before the layers are opened, so a write made by merely opening them would show as
        // well.
        const QMap<QString, QByteArray> before = digests();
        // Two sets of five parts each (shp, shx, dbf, prj, cpg) make ten; files from earlier tests
        // may add to that. With fewer, the comparison at the end would cover too little.
        QVERIFY(before.size() >= 10);

        QVERIFY(dropFiles(root(), {points, lines}));
        auto* item = dynamic_cast<KaMapTempLayerItem*>(root()->child(0));
        QVERIFY(item && item->layer());
        KaVectorLayer* layer = item->layer();

        // Styling: unique values show their first class on the one symbol
        // child, through the signal and through the style pannels' hook.
        KaSymbol* red = KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry);
        red->setColor(Qt::red);
        // Drawn before the symbol is handed to the renderer, so the test need not touch it
        // afterwards.
        const QImage redImage = symbolImage(red);
        layer->setRenderer(
            new KaUniqueValueRenderer(QStringLiteral("NAME"), {KaUniqueValue(QStringLiteral("北京"), red)}));
        QCOMPARE(item->childCount(), 1);
        QCOMPARE(image(item->child(0)->icon()), redImage);
        KaSymbol* blue = KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry);
        blue->setColor(Qt::blue);
        const QImage blueImage = symbolImage(blue);
        auto* single = new KaSingleSymbolRenderer(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry));
        single->setSymbol(blue);
        {
            // With the layer's signals blocked the tree does not hear of the new renderer, so the
            // blue icon can only come from the explicit refresh below. The block ends with the
            // braces, before that call.
            const QSignalBlocker quiet(layer);
            layer->setRenderer(single);
        }
        KaStyleCommandSupport::refreshLayerTreeItem(layer);
        QCOMPARE(image(item->child(0)->icon()), blueImage);

        // Labels.
        KaLabelSettings settings;
        settings.setFieldNameOrExpr(QStringLiteral("ID"));
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(false);

        // Attempted edits are all refused.
        KaFeature feature;
        // A feature that really exists is used, so the refusals below cannot be put down to an
        // unknown id.
        QVERIFY(layer->features().next(feature));
        QVERIFY(!layer->startEditing());
        QVERIFY(!layer->deleteFeature(feature.id()));
        QVERIFY(!layer->changeFieldValue(feature.id(), 0, QStringLiteral("changed")));
        // The result is left unchecked, since the checksums at the end show whether anything
        // reached the files.
        layer->commitChanges();

        // Delete and undo, then the tree goes with its layers.
        QUndoStack* stack = KaCoreModule::undoStackInstance();
        stack->push(new KaItemDelCommand(root(), 0, 2));
        stack->undo();
        QCOMPARE(root()->childCount(), 2);
        // Closed before the sums are taken, so that anything written while layers shut down is
        // counted too. The item and layer pointers above must not be used from here on.
        closeWidget(m_widget);

        QCOMPARE(digests(), before);
        m_widget = newWidget();
    }
};

QTEST_MAIN(TestMapTreeTempLayers)
#include "tst_maptree_temp_layers.moc"
