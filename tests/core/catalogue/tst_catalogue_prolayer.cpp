/*
 * Checks single-geometry layer files by changing them through KaProDbDataProvider or
 * KaProVectorLayer and then reading them back with separate sqlite3 and spatialite processes, so
 * that what is stored is compared and not only what the provider reports. initTestCase has to run
 * first: it initializes the core and registers the provider metadata that the createProvider
 * lookups depend on. Layers made by create() get their features from feature(); addFeature() then
 * gives a feature its FID, which later requests, changes and SQL checks use. The tests share one
 * temporary directory and a counter, and a test's files lie in numbered folders of their own.
 */
#include "KaColorEffect.h"
#include "KaCore.h"
#include "KaFailureNotice.h"
#include "KaFileReplacements.h"
#include "KaFeatureIterator.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaProDbDataProvider.h"
#include "KaProVectorLayer.h"
#include "KaProviderRegister.h"
#include "KaCoreModule.h"
#include "KaEffectStack.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaStyleConfig.h"
#include "KaSymbol.h"
#include "KaSymbolLayer.h"
#include "KaUniqueValueRenderer.h"
#include "KaSqliteShell.h"
#include "KaTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using Properties = KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES;

// The single-geometry layer file through its provider, checked with sqlite3
// and spatialite from outside.
class tst_catalogue_prolayer : public QObject
{
    Q_OBJECT

private:
    // Deleted with everything below it when the test object goes; initTestCase checks that it
    // could be made.
    QTemporaryDir m_dir;
    // Goes up at each newPath() call and is never reset, so the data rows of one test get separate
    // folders too and cannot meet side files left by an earlier row.
    int m_case = 0;

    static KaFieldDefn field(const QString& name, KaFieldType type) { return KaFieldDefn(name, type); }

    // Makes the folder but not the file. The provider, or sqlite3 in the test of foreign files,
    // creates the database at the returned path.
    QString newPath()
    {
        const QString folder = m_dir.filePath(QStringLiteral("layer%1").arg(++m_case));
        QDir().mkpath(folder);
        return folder + QStringLiteral("/ka_layer.db");
    }

    // Returns null when the file cannot be set up, so callers check the pointer before using it.
    // The order of fields matters: the field at index i is stored in the attribute table as column
    // field_(i+1), which the SQL checks rely on.
    std::unique_ptr<KaProDbDataProvider> create(int layerType, const QList<KaFieldDefn>& fields,
                                                QString* path = nullptr)
    {
        const QString file = newPath();
        // Set before the file is created, so the caller has the path even when null is returned or
        // the provider is dropped at once.
        if (path)
            *path = file;
        Properties properties;
        properties.name = QStringLiteral("layer");
        properties.layerType = layerType;
        for (const KaFieldDefn& f : fields)
            properties.fields.addFieldDefn(f);
        std::unique_ptr<KaProDbDataProvider> provider(new KaProDbDataProvider(file));
        if (!provider->initKaLayerDbOnCreate(properties))
            return nullptr;
        return provider;
    }

    // The field list is taken from the provider at the time of the call, so a feature built before
    // addFeatureDefn() does not have the new field. Values are set by field name, and fields not
    // named in values are left unset.
    static KaFeature feature(KaProDbDataProvider& provider, const QString& wkt,
                             const QVariantMap& values = QVariantMap())
    {
        KaFeature f(provider.featureDefn());
        KaGeometry* geometry = KaGeometryFactory::fromWKT(wkt);
        f.setGeometry(geometry);
        // The geometry still belongs to this function after setGeometry(), so it is destroyed here
        // while the feature goes on to be used.
        KaGeometryFactory::destroyGeometry(geometry);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            f.setField(it.key(), it.value());
        f.setValid(true);
        return f;
    }

    // Sorts the FIDs so that comparisons do not depend on the order in which the provider returns
    // features. Expected lists must therefore be in ascending order.
    static QList<qint64> ids(KaProDbDataProvider& provider, const KaFeatureRequest& request = KaFeatureRequest())
    {
        QList<qint64> result;
        KaFeatureIterator it = provider.features(request);
        KaFeature f;
        while (it.next(f))
            result << f.FID();
        std::sort(result.begin(), result.end());
        return result;
    }

    // Statements that call spatial functions, such as ST_Area or X, need spatialite as the tool;
    // plain sqlite3 does not have them. The output is trimmed, so a statement that returns no rows
    // gives an empty string.
    static QString sql(const QString& path, const QString& statement, const QString& tool = QStringLiteral("sqlite3"))
    {
        if (tool == QLatin1String("sqlite3"))
            return KaTest::sqliteTool(path, statement).trimmed();
        return KaTest::runTool(tool, {path, statement}).trimmed();
    }

    // Counts this process's descriptors through /proc, so it needs Linux. QDir::System keeps
    // sockets, pipes and the like in the list. The descriptor that reads the folder can be counted
    // as well, so only the difference between two calls means anything.
    static int openFiles()
    {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
            .size();
    }

private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaProDbMetadata());
        QVERIFY(m_dir.isValid());
    }

    void createsTheSchema_data()
    {
        QTest::addColumn<int>("layerType");
        QTest::addColumn<QString>("column");
        // The expected text is geometry type, dimension and SRID. Type 1002 is a line with 1000
        // added for Z, hence three dimensions, and layer type 7 is stored as 0, the code for any
        // geometry.
        QTest::newRow("point") << 1 << "1|2|4326";
        QTest::newRow("line 3d") << 1002 << "1002|3|4326";
        QTest::newRow("any") << 7 << "0|2|4326";
    }

    void createsTheSchema()
    {
        QFETCH(int, layerType);
        QFETCH(QString, column);
        QString path;
        auto provider = create(
            layerType, {field(QStringLiteral("A"), KaFieldInteger), field(QStringLiteral("B"), KaFieldString)}, &path);
        QVERIFY(provider);
        // The dimension may come back as a number or as text, so XY and XYZ are turned into 2 and
        // 3. XYZ has to go first: replacing XY first would turn it into 2Z.
        QCOMPARE(sql(path, QStringLiteral(
                               "SELECT geometry_type || '|' || coord_dimension || '|' || srid FROM geometry_columns "
                               "WHERE f_table_name = 'feature'"))
                     .replace(QLatin1String("XYZ"), QLatin1String("3"))
                     .replace(QLatin1String("XY"), QLatin1String("2")),
                 column);
        // Field ids count from 1 while idx, the position, counts from 0.
        QCOMPARE(
            sql(path, QStringLiteral("SELECT group_concat(id || ':' || idx || ':' || name, ' ') FROM attribute_field")),
            QStringLiteral("1:0:A 2:1:B"));
        QCOMPARE(sql(path, QStringLiteral("SELECT version FROM config")), QStringLiteral("1.0.3"));
        QCOMPARE(provider->version(), QStringLiteral("1.0.3"));
        QCOMPARE(sql(path, QStringLiteral("SELECT label_visible FROM properties_schema")), QStringLiteral("1"));
        QVERIFY(!provider->initKaLayerDbOnCreate(Properties()));
    }

    // System fields are filled from the geometry; values a caller set stay.
    void addFillsSystemFields()
    {
        QString path;
        auto provider =
            create(3,
                   {field(QStringLiteral("ka_name"), KaFieldString), field(QStringLiteral("ka_length"), KaFieldReal),
                    field(QStringLiteral("ka_area"), KaFieldReal), field(QStringLiteral("n"), KaFieldInteger64)},
                   &path);
        QVERIFY(provider);
        // A square of 0.01 degrees at 39 degrees north, about 1110 m by 866 m or 0.96 square
        // kilometres. The relative tolerance of 1e-6 below therefore allows a difference of about
        // one square metre.
        const QString wkt = QStringLiteral("POLYGON ((116 39, 116.01 39, 116.01 39.01, 116 39.01, 116 39))");
        KaFeature plain = feature(*provider, wkt);
        QVERIFY(provider->addFeature(plain));
        KaFeature named = feature(*provider, wkt,
                                  {{QStringLiteral("ka_name"), QStringLiteral("mine")},
                                   {QStringLiteral("n"), QVariant(qint64(5000000000LL))}});
        QVERIFY(provider->addFeature(named));
        QCOMPARE(sql(path, QStringLiteral("SELECT field_1 FROM attribute ORDER BY fid")),
                 QStringLiteral("未命名面\nmine"));
        // The second argument makes ST_Area measure on the ellipsoid in square metres instead of
        // square degrees. The last line of the output is taken, so anything the tool prints ahead
        // of the result is dropped.
        const double area =
            sql(path, QStringLiteral("SELECT ST_Area(geom, 1) FROM feature WHERE fid = %1").arg(plain.FID()),
                QStringLiteral("spatialite"))
                .section(QLatin1Char('\n'), -1)
                .toDouble();
        const double stored =
            sql(path, QStringLiteral("SELECT field_3 FROM attribute WHERE fid = %1").arg(plain.FID())).toDouble();
        QVERIFY2(qAbs(stored - area) <= 1e-6 * area, qPrintable(QStringLiteral("%1 vs %2").arg(stored).arg(area)));
        // 5000000000 is above 2147483647, the largest signed 32-bit value, so the comparison fails
        // if the number is cut on its way in. The typeof prefix shows that it is stored as an
        // integer and not as text or a real.
        QCOMPARE(
            sql(path,
                QStringLiteral("SELECT typeof(field_4) || field_4 FROM attribute WHERE fid = %1").arg(named.FID())),
            QStringLiteral("integer5000000000"));

        // A line does not fit a polygon layer. The count afterwards shows that the refused feature
        // left no row behind.
        KaFeature line = feature(*provider, QStringLiteral("LINESTRING (0 0, 1 1)"));
        QVERIFY(!provider->addFeature(line));
        QCOMPARE(provider->featureCount(), qint64(2));
    }

    // NULL stays NULL, large ids stay 64-bit, field 64 and beyond are kept,
    // and features written before the first field survive a field's arrival.
    void valuesAreKeptAsWritten()
    {
        QString path;
        QList<KaFieldDefn> many;
        // Even indexes are 64-bit integers and odd ones reals, so f3 is the real column field_4
        // and f69 the real column field_70.
        for (int i = 0; i < 70; ++i)
            many << field(QStringLiteral("f%1").arg(i), i % 2 ? KaFieldReal : KaFieldInteger64);
        auto provider = create(1, many, &path);
        QVERIFY(provider);
        // Sets the id counter to 8589934592, which is 2 to the power 33, so the next feature gets
        // an id that does not fit in 32 bits. This has to come before the first feature is added.
        // The trailing SELECT 1 gives the statement an output to check.
        QVERIFY(!sql(path,
                     QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('feature', 8589934592); SELECT 1"))
                     .isEmpty());
        QVariantMap values;
        // Each field gets its own index as value, so a shifted column shows up as a wrong number.
        // The invalid QVariant at index 3 stands for NULL.
        for (int i = 0; i < 70; ++i)
            values.insert(QStringLiteral("f%1").arg(i), i == 3 ? QVariant() : QVariant(i));
        KaFeature f = feature(*provider, QStringLiteral("POINT (1 2)"), values);
        QVERIFY(provider->addFeature(f));
        QVERIFY(f.FID() > 8589934592LL);

        KaFeature read;
        KaFeatureIterator it = provider->features(KaFeatureRequest(f.FID()));
        QVERIFY(it.next(read));
        QCOMPARE(read.FID(), f.FID());
        QCOMPARE(read.attribute(QStringLiteral("f69")).toInt(), 69);
        QVERIFY(read.attribute(QStringLiteral("f3")).isNull());
        // 69 reads back as 69.0 because field_70 is a real column, and typeof tells a true NULL
        // from a 0 or an empty text.
        QCOMPARE(sql(path, QStringLiteral("SELECT typeof(field_4) || '|' || field_70 FROM attribute")),
                 QStringLiteral("null|69.0"));

        // The inner keys are field indexes from 0: 68 goes to field_69, an integer column, and 3
        // to field_4, a real one, where it reads as 3.0 and takes the place of the NULL.
        QVERIFY(provider->changeFieldValues({{f.FID(), {{68, QVariant(68000)}, {3, QVariant(qint64(3))}}}}));
        QCOMPARE(sql(path, QStringLiteral("SELECT field_69 || '|' || field_4 FROM attribute")),
                 QStringLiteral("68000|3.0"));

        auto bare = create(1, {}, &path);
        KaFeature early = feature(*bare, QStringLiteral("POINT (3 4)"));
        QVERIFY(bare->addFeature(early));
        KaFeatureDefn added;
        added.addFieldDefn(field(QStringLiteral("later"), KaFieldString));
        QVERIFY(bare->addFeatureDefn(added));
        QCOMPARE(ids(*bare), QList<qint64>{early.FID()});
        // Index 0 is the field that arrived after this feature was written, so the change has to
        // work for a feature that never had a value there.
        QVERIFY(bare->changeFieldValues({{early.FID(), {{0, QStringLiteral("now")}}}}));
        KaFeatureIterator again = bare->features();
        QVERIFY(again.next(read));
        QCOMPARE(read.attribute(QStringLiteral("later")).toString(), QStringLiteral("now"));
    }

    void requestsNeverReturnDeletedFeatures()
    {
        // The first field name holds double quotes and a %2, so a name put into SQL without
        // quoting, or into a template filled by arg(), would break the requests below.
        auto provider = create(
            1, {field(QStringLiteral("name \"q\" %2"), KaFieldString), field(QStringLiteral("v"), KaFieldInteger)});
        QVERIFY(provider);
        QList<qint64> all;
        for (int i = 0; i < 6; ++i) {
            KaFeature f =
                feature(*provider, QStringLiteral("POINT (%1 %1)").arg(i),
                        {{QStringLiteral("name \"q\" %2"), QStringLiteral("n%1'").arg(i)}, {QStringLiteral("v"), i}});
            QVERIFY(provider->addFeature(f));
            all << f.FID();
        }
        QVERIFY(provider->deleteFeatures({all[1], all[4]}));
        const QList<qint64> live = {all[0], all[2], all[3], all[5]};
        QCOMPARE(ids(*provider), live);
        // Asking for a deleted feature by its id does not bring it back: of the two ids, the live
        // one is returned.
        QCOMPARE(ids(*provider, KaFeatureRequest().setFilterFIDs({all[1], all[2]})), QList<qint64>{all[2]});
        // The rectangle covers the points at 1, 2, 3 and 4; those at 1 and 4 are deleted, which
        // leaves 2 and 3.
        QCOMPARE(ids(*provider, KaFeatureRequest(KaRectangle(0.5, 0.5, 4.5, 4.5))), (QList<qint64>{all[2], all[3]}));
        QCOMPARE(ids(*provider, KaFeatureRequest().setFilterExpression(QStringLiteral("\"v\" >= 3"))),
                 (QList<qint64>{all[3], all[5]}));
        // Quotes in a field name and value stay data.
        QCOMPARE(
            ids(*provider, KaFeatureRequest().setFilterExpression(QStringLiteral("\"name \"\"q\"\" %2\" = 'n2'''"))),
            QList<qint64>{all[2]});
        // Not translatable to SQL: checked on each feature instead.
        QCOMPARE(ids(*provider, KaFeatureRequest().setFilterExpression(QStringLiteral("\"v\" % 2 = 1"))),
                 (QList<qint64>{all[3], all[5]}));
        // An empty id list matches no feature; it must not be taken for a request without a
        // filter.
        QCOMPARE(ids(*provider, KaFeatureRequest().setFilterFIDs({})), QList<qint64>());
        QCOMPARE(provider->featureCount(), qint64(4));

        bool deleted = false;
        // Deleting keeps the row, so exist() still finds the feature and reports the deletion
        // through its second argument. An id that was never given out returns false. The kept row
        // is what undoDeleteFeatures() restores, taking the live count from 4 to 5.
        QVERIFY(provider->exist(all[1], deleted) && deleted);
        QVERIFY(!provider->exist(999, deleted));
        QVERIFY(provider->undoDeleteFeatures({all[1]}));
        QCOMPARE(ids(*provider).size(), 5);
    }

    void geometryChangesAreAllOrNothing()
    {
        QString path;
        auto provider = create(1, {field(QStringLiteral("v"), KaFieldInteger)}, &path);
        KaFeature a = feature(*provider, QStringLiteral("POINT (1 1)"));
        KaFeature b = feature(*provider, QStringLiteral("POINT (2 2)"));
        QVERIFY(provider->addFeature(a) && provider->addFeature(b));
        // The change maps hold plain pointers and these owners outlive the calls, so moved can be
        // passed a second time after the first call has failed.
        std::unique_ptr<KaGeometry> moved(KaGeometryFactory::fromWKT(QStringLiteral("POINT (5 5)")));
        std::unique_ptr<KaGeometry> polygon(
            KaGeometryFactory::fromWKT(QStringLiteral("POLYGON ((0 0, 1 0, 1 1, 0 0))")));
        // The move of a is valid by itself, but the polygon for b does not fit a point layer, so
        // the whole call fails. The X values staying at 1.0 and 2.0 prove that a was not moved
        // either.
        QVERIFY(!provider->changeGeometryValues({{a.FID(), moved.get()}, {b.FID(), polygon.get()}}));
        QCOMPARE(
            sql(path, QStringLiteral("SELECT group_concat(X(geom), ',') FROM feature"), QStringLiteral("spatialite")),
            QStringLiteral("1.0,2.0"));
        QVERIFY(provider->changeGeometryValues({{a.FID(), moved.get()}}));
        QCOMPARE(
            sql(path, QStringLiteral("SELECT group_concat(X(geom), ',') FROM feature"), QStringLiteral("spatialite")),
            QStringLiteral("5.0,2.0"));
        // A call with nothing to change returns false, not success.
        QVERIFY(!provider->changeGeometryValues({}));
    }

    void fieldsSoftDeleteAndComeBack()
    {
        QString path;
        auto provider =
            create(1, {field(QStringLiteral("A"), KaFieldInteger), field(QStringLiteral("B"), KaFieldInteger)}, &path);
        KaFeatureDefn c;
        c.addFieldDefn(field(QStringLiteral("C"), KaFieldString));
        QVERIFY(provider->addFeatureDefn(c));
        // The user type name carries the id of the field's row in attribute_field; A and B took 1
        // and 2, so C gets 3.
        QCOMPARE(provider->attributeDefn().at(2).userTypeName(), QStringLiteral("3"));
        // Copied before the deletion, because afterwards the provider's definition no longer lists
        // B and undoDeleteFields() needs this definition to find it.
        const KaFieldDefn b = provider->attributeDefn().at(1);
        QVERIFY(provider->deleteFields(QSet<int>{1}));
        QCOMPARE(provider->attributeDefn().names(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
        // C moves from idx 2 to 1 to close the gap, so an index held from before a deletion may
        // point to another field.
        QCOMPARE(sql(path, QStringLiteral("SELECT idx FROM attribute_field WHERE name = 'C'")), QStringLiteral("1"));
        QVERIFY(provider->undoDeleteFields({b}));
        QCOMPARE(provider->attributeDefn().count(), 3);
        QVERIFY(provider->deleteFields(
            QList<KaFieldDefn>{provider->attributeDefn().at(0), provider->attributeDefn().at(1)}));
        // Two of the three fields are gone by now, and deleting the last one left is refused.
        QVERIFY(!provider->deleteFields(QList<KaFieldDefn>{provider->attributeDefn().at(0)}));
    }

    void styleFlagsAndProperties()
    {
        QString path;
        auto provider = create(1, {field(QStringLiteral("v"), KaFieldInteger)}, &path);
        // A file set up by the provider alone has no styles stored.
        // KaProVectorLayer::CreateKaProVectorLayer(), used in layerStoresWhatItDraws, stores the
        // default ones.
        QVERIFY(!provider->symbolStyle());
        QVERIFY(!provider->hasLabelStyle());
        KaLabelSettingsContent label;
        QVERIFY(provider->updateLabelStyle(label));
        QVERIFY(provider->hasLabelStyle());
        QCOMPARE(sql(path, QStringLiteral("SELECT count(*) FROM label")), QStringLiteral("1"));

        for (int i = 0; i < 2; ++i) {
            KaFeature f = feature(*provider, QStringLiteral("POINT (1 1)"));
            QVERIFY(provider->addFeature(f));
        }
        QVERIFY(provider->deleteFeatures({1}));
        QVERIFY(provider->clearFeatureShowFlags(0x40000000));
        QCOMPARE(provider->visibleCheckState(), Qt::Unchecked);
        QVERIFY(provider->toggleFeatureShowFlags(0x40000000));
        QCOMPARE(provider->visibleCheckState(), Qt::Checked);
        // 0x40000000 is 1073741824, so 1073741827 is that flag plus 3 in the lower bits. Both rows
        // carry it, so the flag calls reach the deleted feature as well and its status does not
        // show the deletion.
        QCOMPARE(sql(path, QStringLiteral("SELECT group_concat(status, ',') FROM feature ORDER BY fid")),
                 QStringLiteral("1073741827,1073741827"));
        QVERIFY(provider->setLabelingField(QStringLiteral("v")));
        QVERIFY(!provider->setLabelingField(QStringLiteral("missing")));
        QVERIFY(provider->setLayerName(QStringLiteral("它's %1")));
        // Closes the file first, so that the values checked next come from the file and not from
        // this provider's memory.
        provider.reset();

        KaDataProvider* reopened = KaProviderRegister::instance()->createProvider(QStringLiteral("KA_PRO_LAYER"), path);
        QVERIFY(reopened);
        auto* pro = qobject_cast<KaProDbDataProvider*>(reopened);
        QCOMPARE(pro->layerName(), QStringLiteral("它's %1"));
        QCOMPARE(pro->labelingField(), QStringLiteral("v"));
        // No encoding is set in this test, so this is what a new layer file has by itself.
        QCOMPARE(pro->encoding(), QStringLiteral("GBK"));
        delete reopened;
    }

    // A new file gets the default style and labels stored; a unique-value
    // style keeps its classes through a symbol change and a reopen.
    void layerStoresWhatItDraws()
    {
        KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
        options.path = newPath();
        options.properties.name = QStringLiteral("points");
        options.properties.layerType = 1;
        options.properties.fields.addFieldDefn(field(QStringLiteral("kind"), KaFieldString));
        options.properties.minLevel = 5;
        options.properties.maxLevel = 15;
        // The level range has to be in force for the scale checks below, so the layer must not be
        // visible at all levels.
        options.properties.alwaysVisible = false;
        std::unique_ptr<KaProVectorLayer> layer(KaProVectorLayer::CreateKaProVectorLayer(options));
        QVERIFY(layer && layer->isValid());
        QVERIFY(dynamic_cast<KaSingleSymbolRenderer*>(layer->renderer()));
        QVERIFY(!sql(options.path, QStringLiteral("SELECT sld FROM style")).isEmpty());
        QVERIFY(!sql(options.path, QStringLiteral("SELECT json FROM label")).isEmpty());
        QVERIFY(layer->isVisibilityOfScaleRange());
        // The two ends swap: the minimum scale comes from the highest level, 15, and the maximum
        // scale from the lowest, 5.
        QCOMPARE(layer->minScale(), KaCoreModule::Instance()->convertKaMapScale(15));
        QCOMPARE(layer->maxScale(), KaCoreModule::Instance()->convertKaMapScale(5));

        QList<KaUniqueValue> classes;
        const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i) {
            KaSymbol* symbol = KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry);
            symbol->setColor(colours[i]);
            classes << KaUniqueValue(QStringLiteral("v%1").arg(i), symbol, QStringLiteral("v%1").arg(i));
        }
        // This pointer is read again after updateSymbol(), so the test also relies on the layer
        // changing this renderer in place and not putting a new one in its stead.
        auto* unique = new KaUniqueValueRenderer(QStringLiteral("kind"), classes);
        unique->setDefaultSymbol(KaSymbol::defaultSymbol(KaWkbTypes::PointGeometry));
        layer->setRenderer(unique);

        // One updateSymbol() call must give one signal, although it changes the symbols of three
        // classes.
        QSignalSpy changed(layer.get(), &KaProVectorLayer::symbolChanged);
        QSharedPointer<KaSymbolContent> content(
            KaStyleConfig::instance()->defaultFeatureSymbolContent(KaWkbTypes::Point)->clone());
        QVERIFY(layer->updateSymbol(content));
        QCOMPARE(changed.count(), 1);
        // The new symbol's pin shows each class's colour through its tint.
        for (int i = 0; i < 3; ++i) {
            auto* tint = dynamic_cast<KaEffectStack*>(unique->uniqueSymbolRef(i)->symbolLayer(0)->paintEffect());
            QVERIFY(tint && tint->enabled());
            QCOMPARE(static_cast<KaColorEffect*>(tint->at(0))->colorizeColor(), colours[i]);
        }
        QVERIFY(!layer->updateSingleSymbol({1}, content));
        layer->setLabelsEnabled(false);
        // Read while the layer is still open: switching labels off is written to the file at once,
        // not when the layer closes.
        QCOMPARE(sql(options.path, QStringLiteral("SELECT label_visible FROM properties_schema")), QStringLiteral("0"));
        // The renderer behind unique must not be used from here on. What the reopened layer draws
        // can come only from the file.
        layer.reset();

        KaProVectorLayer reopened(options.path, QStringLiteral("points"));
        auto* drawn = dynamic_cast<KaUniqueValueRenderer*>(reopened.renderer());
        QVERIFY(drawn);
        QCOMPARE(drawn->classAttribute(), QStringLiteral("kind"));
        QCOMPARE(drawn->uniqueValues().size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(drawn->uniqueSymbolRef(i)->color(), colours[i]);
        QVERIFY(!reopened.labelsIsEnabled());
    }

    // A file that is not a pro layer is refused and left byte for byte.
    // A layer file deleted on disk while open takes no more changes: they
    // would go into the unlinked file and vanish with it.
    void layerDeletedWhileOpenRefusesWrites()
    {
        QString path;
        auto provider = create(1, {field(QStringLiteral("A"), KaFieldInteger)}, &path);
        QVERIFY(provider);
        KaFeature first = feature(*provider, QStringLiteral("POINT (1 1)"), {{QStringLiteral("A"), 1}});
        QVERIFY(provider->addFeature(first));
        // Unix removes the name while the provider keeps its descriptor open, which is the state
        // in which both kinds of write below, a feature and a property, have to be refused.
        QVERIFY(QFile::remove(path));
        KaFeature second = feature(*provider, QStringLiteral("POINT (2 2)"), {{QStringLiteral("A"), 2}});
        QVERIFY(!provider->addFeature(second));
        QVERIFY(!provider->setLayerName(QStringLiteral("renamed")));
    }

    // Two providers of one layer file (the layer's and an export's, say)
    // when another program renames an older copy over it: the write of the
    // first finds it, is refused and tells. The second meets the same
    // replacement: no number of its own, and its write goes into the file
    // as it now stands, told no more.
    void aReplacementFoundByOneProviderIsTheOthersToo()
    {
        QString path;
        {
            auto created = create(1, {field(QStringLiteral("A"), KaFieldInteger)}, &path);
            QVERIFY(created);
            for (int a : {1, 2}) {
                KaFeature f = feature(*created, QStringLiteral("POINT (%1 1)").arg(a), {{QStringLiteral("A"), a}});
                QVERIFY(created->addFeature(f));
            }
        }
        const QString copy = path + QStringLiteral(".copy");
        auto first = std::make_unique<KaProDbDataProvider>(path);
        QVERIFY(first->open());
        // The backup goes through SQLite and so includes rows that are still in the log. It is
        // taken before row 3 is added, which makes it the older copy.
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(copy)}), 0);
        KaFeature made = feature(*first, QStringLiteral("POINT (3 1)"), {{QStringLiteral("A"), 3}});
        QVERIFY(first->addFeature(made));
        KaProDbDataProvider second(path);
        QVERIFY(second.open());
        QCOMPARE(second.featureCount(), qint64(3));
        // The rename puts a different file at the path while both providers still have the old one
        // open. The replacement number is read after it and before any write, so the first write
        // can be shown to raise it by exactly one.
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {copy, path}), 0);
        const quint64 numbered = KaFileReplacements::current();

        KaFeature refused = feature(*first, QStringLiteral("POINT (4 1)"), {{QStringLiteral("A"), 4}});
        QVERIFY(!first->addFeature(refused));
        QCOMPARE(first->writeRefusal(), KaFailureNotice::replacedReason());
        QCOMPARE(KaFileReplacements::current(), numbered + 1);
        KaFeature added = feature(second, QStringLiteral("POINT (5 1)"), {{QStringLiteral("A"), 5}});
        QVERIFY2(second.addFeature(added), qPrintable(second.writeRefusal()));
        QCOMPARE(second.writeRefusal(), QString());
        QCOMPARE(KaFileReplacements::current(), numbered + 1);
        // Row 3 went with the replaced file, row 4 was refused and row 5 was written after the
        // switch. The count is 3 both before and after the replacement, so only the values tell
        // the two files apart.
        QCOMPARE(sql(path, QStringLiteral("SELECT group_concat(field_1) FROM (SELECT field_1 FROM attribute "
                                          "ORDER BY fid)")),
                 QStringLiteral("1,2,5"));
        QCOMPARE(second.featureCount(), qint64(3));
    }

    void foreignFilesAreRefusedUnchanged()
    {
        const QString path = newPath();
        // A sound SQLite database without the tables of a layer, so the refusal has to come from
        // what the file holds and not from a failure to read it.
        QVERIFY(!sql(path, QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES (1); SELECT 1")).isEmpty());
        auto digest = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
        };
        const QByteArray before = digest();
        QVERIFY(!KaProviderRegister::instance()->createProvider(QStringLiteral("KA_PRO_LAYER"), path));
        QCOMPARE(digest(), before);
        QVERIFY(!KaProviderRegister::instance()->createProvider(QStringLiteral("KA_PRO_LAYER"),
                                                                path + QStringLiteral(".missing")));
        // SQLite by default creates a database that is missing when it is opened, so a refused
        // path must be shown to have left no new file.
        QVERIFY(!QFile::exists(path + QStringLiteral(".missing")));
    }

    // A field type or layer type no version writes (another program's,
    // damage) refuses the file with a line naming what is wrong, and the file
    // stays as it is.
    void storedKindNoVersionWritesRefusesTheFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("line");
        const QString field = QStringLiteral("UPDATE attribute_field SET type = %1 WHERE name = 'w'");
        // The expected line is used as a regular expression, hence the escaped parentheses around
        // the value.
        const QString fieldLine = QStringLiteral("field \"w\" is of a type this program does not know \\(%1\\)");
        QTest::newRow("field type no type has") << field.arg(99) << fieldLine.arg(99);
        QTest::newRow("field type below every type") << field.arg(-1) << fieldLine.arg(-1);
        // 4294967297 is 2 to the power 32 plus 1, so a reader that cuts it to 32 bits would see 1
        // and could take it for a known type. For the layer type, 1 is even the point type the
        // file was made with.
        QTest::newRow("field type beyond 32 bits") << field.arg(4294967297) << fieldLine.arg(4294967297);
        const QString layer = QStringLiteral("UPDATE properties_schema SET layer_type = %1");
        const QString layerLine = QStringLiteral("the layer is of a geometry type this program does not know \\(%1\\)");
        QTest::newRow("layer type no type has") << layer.arg(99) << layerLine.arg(99);
        QTest::newRow("layer type beyond 32 bits") << layer.arg(4294967297) << layerLine.arg(4294967297);
        // SQLite keeps text that is not a number as text even in an integer column. The quotes
        // belong to the SQL literal, so the message shows the bare word.
        QTest::newRow("layer type as text") << layer.arg(QStringLiteral("'lines'")) << layerLine.arg("lines");
    }

    void storedKindNoVersionWritesRefusesTheFile()
    {
        QFETCH(QString, change);
        QFETCH(QString, line);
        QString path;
        // The returned provider is dropped at once, which closes the file before sqlite3 changes
        // it and before the digest is taken.
        create(1, {field(QStringLiteral("v"), KaFieldInteger), field(QStringLiteral("w"), KaFieldString)}, &path);
        sql(path, change + QStringLiteral("; SELECT 1"));
        auto digest = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
        };
        const QByteArray before = digest();
        // Has to be set before the call that warns. Qt Test fails the test if the expected message
        // does not arrive, so this also checks the wording.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(line));
        QVERIFY(!KaProviderRegister::instance()->createProvider(QStringLiteral("KA_PRO_LAYER"), path));
        QCOMPARE(digest(), before);
    }

    void requestsLeaveNoOpenFiles()
    {
        auto provider = create(1, {field(QStringLiteral("v"), KaFieldInteger)});
        KaFeature f = feature(*provider, QStringLiteral("POINT (1 1)"));
        QVERIFY(provider->addFeature(f));
        // Warm up once so lazily opened library files do not count.
        QCOMPARE(ids(*provider).size(), 1);
        const int before = openFiles();
        // A descriptor left open by each request would add 2000 to the count. Every iterator is
        // dropped after a single next() without being read to its end, so its destruction alone
        // has to release what it holds.
        for (int i = 0; i < 2000; ++i) {
            KaFeatureIterator it = provider->features(KaFeatureRequest(f.FID()));
            KaFeature g;
            QVERIFY(it.next(g));
        }
        QCOMPARE(openFiles(), before);
    }
};

// Runs without a GUI application, so refusals are checked through return values, writeRefusal()
// and log messages, not through message boxes.
QTEST_GUILESS_MAIN(tst_catalogue_prolayer)
#include "tst_catalogue_prolayer.moc"
