/*
 * Checks the base services of the core library: type registration, logging, environment values,
 * exception text, the arithmetic on WKB types and the unit conversions. Most tests are tables of
 * exact numbers and names, because the values themselves are what is being pinned down. The WKB
 * tables carry enum values as int and cast them back before each call. Logger, log level and
 * environment are process-wide, so the logging test puts in a default logger again before it ends.
 */
#include "KaCore.h"
#include "KaEnvionment.h"
#include "KaException.h"
#include "KaMapping.h"
#include "KaRenderContext.h"
#include "KaStoredWkbType.h"
#include "KaUnitTypes.h"
#include "KaWkbTypes.h"

#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

class TestKaCoreFoundation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        KaCore::initialize();
        KaCore::initialize(); // idempotent
    }

    void metaTypesAreRegistered_data()
    {
        QTest::addColumn<QByteArray>("name");
        // The spelling matters, since the lookup below goes by text. A newly registered type is
        // covered only once its name is added here.
        const char* names[] = {
            "KaFeature",      "KaFeatureList", "KaFeatureID",     "KaFeatureIDs",  "KaFeatureIDList",
            "KaFieldIndexes", "KaFieldDefn",   "KaFieldDefnList", "KaFeatureDefn", "KaFeatureChangedFieldsMap",
            "KaTileKey",      "KaPointXY",     "KaRectangle",     "KaLogLevel"};
        for (const char* name : names)
            QTest::newRow(name) << QByteArray(name);
    }
    void metaTypesAreRegistered()
    {
        QFETCH(QByteArray, name);
        // QMetaType::type() returns UnknownType for a name nobody registered; such a type could
        // not be looked up by name for a queued signal argument.
        QVERIFY(QMetaType::type(name.constData()) != QMetaType::UnknownType);
    }

    void loggerFiltersByLevel()
    {
        // The logger below captures the list and the mutex by reference, so both have to outlive
        // its installation.
        QList<QPair<QString, int>> lines;
        QMutex mutex;
        KaCore::installLogger([&](const QString& text, KaLogLevel level) {
            // Protects the list in case a message arrives from another thread.
            QMutexLocker locker(&mutex);
            lines.append(qMakePair(text, int(level)));
        });
        KaCore::setLoggerLevel(KaLogInfo);
        // Debug ranks below the Info threshold, so the message is dropped. Warn ranks above it and
        // passes; once the threshold is lowered to Debug, the same level gets through.
        KaCore::log(KaLogDebug, QStringLiteral("hidden"));
        KaCore::log(KaLogWarn, QStringLiteral("shown"));
        KaCore::setLoggerLevel(KaLogDebug);
        KaCore::log(KaLogDebug, QStringLiteral("now shown"));
        // Takes the lambda out before the list and mutex it refers to are destroyed. This comes
        // before the comparisons because a failing QCOMPARE returns at once and would skip it.
        KaCore::installLogger(KaCore::LoggerFunction());
        KaCore::setLoggerLevel(KaLogInfo);

        QCOMPARE(lines.size(), 2);
        // The level reaches the logger as given: Warn is 3 and Debug is 1.
        QCOMPARE(lines[0], qMakePair(QStringLiteral("shown"), 3));
        QCOMPARE(lines[1], qMakePair(QStringLiteral("now shown"), 1));
    }

    void environmentStoresValues()
    {
        KaEnvionment* env = KaEnvionment::instance();
        // Every caller gets the same object, which is why a value set here is visible elsewhere.
        QCOMPARE(env, KaEnvionment::instance());
        env->setEnv(QStringLiteral("SOME_NAME"), QStringLiteral("value"));
        QCOMPARE(env->env(QStringLiteral("SOME_NAME")), QStringLiteral("value"));
        // A folder without proj.db keeps the system's PROJ data working.
        env->setEnv(QStringLiteral("KA_PROJ_SEARCH_PATHS"), QStringLiteral("/nonexistent/proj"));
        // The value is kept as set even though the folder does not exist.
        QCOMPARE(env->env(QStringLiteral("KA_PROJ_SEARCH_PATHS")), QStringLiteral("/nonexistent/proj"));
    }

    void exceptionCarriesUtf8Text()
    {
        // These characters take several bytes each in UTF-8, so a detour through Latin-1 or a
        // local code page would damage them. what() has to return the UTF-8 bytes of the same
        // text.
        const QString text = QString::fromUtf8("坐标无法转换");
        const KaException e(text);
        QCOMPARE(e.message(), text);
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }

    // Each row lists, for one type, the family it belongs to, its form without z and m, its
    // dimensions, its single and multi counterparts, its form with z added, and its name.
    void wkbTypeMappings_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("geometryType");
        QTest::addColumn<int>("flat");
        QTest::addColumn<bool>("hasZ");
        QTest::addColumn<bool>("hasM");
        QTest::addColumn<bool>("isMulti");
        QTest::addColumn<int>("single");
        QTest::addColumn<int>("multi");
        QTest::addColumn<int>("withZ");
        QTest::addColumn<QString>("text");
        using namespace KaWkbTypes;
        QTest::newRow("point") << int(Point) << int(PointGeometry) << int(Point) << false << false << false
                               << int(Point) << int(MultiPoint) << int(PointZ) << "Point";
        // Already multi and already with z: multiType() and addZ() return the type unchanged, and
        // singleType() keeps both dimensions.
        QTest::newRow("multipoint zm") << int(MultiPointZM) << int(PointGeometry) << int(MultiPoint) << true << true
                                       << true << int(PointZM) << int(MultiPointZM) << int(MultiPointZM)
                                       << "MultiPointZM";
        // 2.5D types stay in their own family. The counterpart is MultiPoint25D, not MultiPointZ,
        // and adding z does not turn the type into PointZ.
        QTest::newRow("point 25d") << int(Point25D) << int(PointGeometry) << int(Point) << true << false << false
                                   << int(Point25D) << int(MultiPoint25D) << int(Point25D) << "Point25D";
        // Adding z keeps the m that is there, so LineStringM becomes LineStringZM.
        QTest::newRow("linestring m") << int(LineStringM) << int(LineGeometry) << int(LineString) << false << true
                                      << false << int(LineStringM) << int(MultiLineStringM) << int(LineStringZM)
                                      << "LineStringM";
        // The curve mappings do not undo each other: a circular string goes to MultiCurve, but the
        // single form of MultiCurve is CompoundCurve, as the next row shows with z.
        QTest::newRow("circular string") << int(CircularString) << int(LineGeometry) << int(CircularString) << false
                                         << false << false << int(CircularString) << int(MultiCurve)
                                         << int(CircularStringZ) << "CircularString";
        QTest::newRow("multicurve z") << int(MultiCurveZ) << int(LineGeometry) << int(MultiCurve) << true << false
                                      << true << int(CompoundCurveZ) << int(MultiCurveZ) << int(MultiCurveZ)
                                      << "MultiCurveZ";
        QTest::newRow("multilinestring 25d")
            << int(MultiLineString25D) << int(LineGeometry) << int(MultiLineString) << true << false << true
            << int(LineString25D) << int(MultiLineString25D) << int(MultiLineString25D) << "MultiLineString25D";
        QTest::newRow("polygon z") << int(PolygonZ) << int(PolygonGeometry) << int(Polygon) << true << false << false
                                   << int(PolygonZ) << int(MultiPolygonZ) << int(PolygonZ) << "PolygonZ";
        // Here the pair does go both ways: CurvePolygon and MultiSurface are each other's
        // counterpart.
        QTest::newRow("curve polygon") << int(CurvePolygon) << int(PolygonGeometry) << int(CurvePolygon) << false
                                       << false << false << int(CurvePolygon) << int(MultiSurface) << int(CurvePolygonZ)
                                       << "CurvePolygon";
        QTest::newRow("multisurface") << int(MultiSurface) << int(PolygonGeometry) << int(MultiSurface) << false
                                      << false << true << int(CurvePolygon) << int(MultiSurface) << int(MultiSurfaceZ)
                                      << "MultiSurface";
        QTest::newRow("multipolygon") << int(MultiPolygon) << int(PolygonGeometry) << int(MultiPolygon) << false
                                      << false << true << int(Polygon) << int(MultiPolygon) << int(MultiPolygonZ)
                                      << "MultiPolygon";
        // A collection counts as multi but has no family and no single form, because its parts may
        // be of different kinds. Both answers are unknown.
        QTest::newRow("collection") << int(GeometryCollection) << int(UnknownGeometry) << int(GeometryCollection)
                                    << false << false << true << int(Unknown) << int(GeometryCollection)
                                    << int(GeometryCollectionZ) << "GeometryCollection";
        QTest::newRow("collection 25d") << int(GeometryCollection25D) << int(UnknownGeometry) << int(GeometryCollection)
                                        << true << false << true << int(Unknown) << int(GeometryCollection25D)
                                        << int(GeometryCollection25D) << "GeometryCollection25D";
        // The multi form of the unknown type is a collection, the one container that takes mixed
        // parts.
        QTest::newRow("unknown") << int(Unknown) << int(UnknownGeometry) << int(Unknown) << false << false << false
                                 << int(Unknown) << int(GeometryCollection) << int(Unknown) << "Unknown";
        // Having no geometry is different from not knowing it: the family is NullGeometry, and
        // each mapping returns the type itself.
        QTest::newRow("no geometry") << int(NoGeometry) << int(NullGeometry) << int(NoGeometry) << false << false
                                     << false << int(NoGeometry) << int(NoGeometry) << int(NoGeometry) << "NoGeometry";
    }
    void wkbTypeMappings()
    {
        QFETCH(int, type);
        QFETCH(int, geometryType);
        QFETCH(int, flat);
        QFETCH(bool, hasZ);
        QFETCH(bool, hasM);
        QFETCH(bool, isMulti);
        QFETCH(int, single);
        QFETCH(int, multi);
        QFETCH(int, withZ);
        QFETCH(QString, text);
        const auto t = KaWkbTypes::Type(type);
        QCOMPARE(int(KaWkbTypes::geometryType(t)), geometryType);
        QCOMPARE(int(KaWkbTypes::flatType(t)), flat);
        QCOMPARE(KaWkbTypes::hasZ(t), hasZ);
        QCOMPARE(KaWkbTypes::hasM(t), hasM);
        QCOMPARE(KaWkbTypes::isMultiType(t), isMulti);
        QCOMPARE(int(KaWkbTypes::singleType(t)), single);
        QCOMPARE(int(KaWkbTypes::multiType(t)), multi);
        QCOMPARE(int(KaWkbTypes::addZ(t)), withZ);
        QCOMPARE(KaWkbTypes::toString(t), text);
        // Parsing undoes toString() and ignores case, so an all-capitals name leads to the same
        // type.
        QCOMPARE(int(KaWkbTypes::parseType(text)), type);
        QCOMPARE(int(KaWkbTypes::parseType(text.toUpper())), type);
        // As a file keeps it, the 2.5D types through a signed 32-bit column too.
        for (const qint64 code : {qint64(quint32(type)), qint64(type)}) {
            // The two codes differ only for 2.5D types, whose top bit is set. Point25D is
            // 0x80000001: 2147483649 when read as unsigned, -2147483647 when it passed through a
            // signed column. Both must give the same type.
            KaWkbTypes::Type stored = KaWkbTypes::Unknown;
            QVERIFY(kaWkbTypeFromStored(code, &stored));
            QCOMPARE(int(stored), type);
        }
    }

    // Another program's numbers, or a damaged file's: no type.
    void storedNumbersNoTypeHas_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::newRow("between the flat types and none") << qint64(99);
        QTest::newRow("past the curved types") << qint64(13);
        // The thousands carry the dimensions, as in 1001 for a point with z. No geometry has no
        // such variant, so 1100 is refused.
        QTest::newRow("none with z") << qint64(1100);
        QTest::newRow("a fourth dimension") << qint64(4001);
        // Negative numbers are not wrong as such, since signed 2.5D codes are negative too. This
        // one has no type behind its flag bit.
        QTest::newRow("negative") << qint64(-1);
        QTest::newRow("2.5D past the collection") << qint64(0x80000008);
        // The 2.5D flag alone, over type 0: the unknown type has no 2.5D form.
        QTest::newRow("2.5D of no type") << qint64(0x80000000);
        // This is 2^32 + 1. Cut to 32 bits it would become 1 and pass for a point, so the range
        // has to be checked before narrowing.
        QTest::newRow("beyond 32 bits") << qint64(4294967297);
        QTest::newRow("below 32 bits") << qint64(-2147483649);
    }
    void storedNumbersNoTypeHas()
    {
        QFETCH(qint64, code);
        // Starts as a real type, so the last comparison shows that a refused code leaves the
        // output untouched.
        KaWkbTypes::Type stored = KaWkbTypes::Point;
        QVERIFY(!kaWkbTypeFromStored(code, &stored));
        QCOMPARE(int(stored), int(KaWkbTypes::Point));
    }

    // The numbers are those layer files hold: a mixed layer is stored as 7.
    void storedLayerKinds_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<bool>("singleKind");
        // Only the flat collection number means mixed; the same collection with z, 1007, is
        // neither mixed nor a single kind.
        QTest::newRow("mixed") << 7 << true << false;
        QTest::newRow("point") << 1 << false << true;
        QTest::newRow("line") << 2 << false << true;
        QTest::newRow("polygon") << 3 << false << true;
        // Single kind covers the flat point, line and polygon only. Multi types and types with z
        // fall outside it.
        QTest::newRow("multipoint") << 4 << false << false;
        QTest::newRow("point z") << 1001 << false << false;
        QTest::newRow("collection z") << 1007 << false << false;
        QTest::newRow("unknown") << 0 << false << false;
    }
    void storedLayerKinds()
    {
        QFETCH(int, stored);
        QFETCH(bool, mixed);
        QFETCH(bool, singleKind);
        QCOMPARE(KaWkbTypes::isMixed(KaWkbTypes::Type(stored)), mixed);
        QCOMPARE(KaWkbTypes::isSingleKind(KaWkbTypes::Type(stored)), singleKind);
    }

    void parseTypeRejectsUnknownText()
    {
        QCOMPARE(int(KaWkbTypes::parseType(QStringLiteral("Triangle"))), int(KaWkbTypes::Unknown));
        // The base name parses and the suffix is used by other types, but the combination does not
        // exist and must not pass as NoGeometry.
        QCOMPARE(int(KaWkbTypes::parseType(QStringLiteral("NoGeometryZ"))), int(KaWkbTypes::Unknown));
        // Unknown is also what the text "Unknown" gives, so a caller cannot tell bad text from
        // that type by the result alone.
        QCOMPARE(int(KaWkbTypes::parseType(QString())), int(KaWkbTypes::Unknown));
    }

    void symbolLayerTypeKeys()
    {
        const QMetaEnum e = QMetaEnum::fromType<KaMapping::SymbolLayerType>();
        // Five keys take the values 1, 2, 3, 4 and 6, so 5 is unused and a loop over consecutive
        // numbers would hit a gap.
        QCOMPARE(e.keyCount(), 5);
        QCOMPARE(e.keyToValue("SimpleMarker"), 1);
        QCOMPARE(e.keyToValue("SvgMarker"), 2);
        QCOMPARE(e.keyToValue("RasterMarker"), 3);
        QCOMPARE(e.keyToValue("SimpleLine"), 4);
        QCOMPARE(e.keyToValue("SimpleFill"), 6);
        QCOMPARE(QByteArray(e.valueToKey(6)), QByteArray("SimpleFill"));
        // The enum's owner must report the plain name, without any namespace in front.
        QVERIFY(QByteArray(KaMapping::staticMetaObject.className()) == "KaMapping");
    }

    void unitFactors_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<double>("factor");
        using namespace KaUnitTypes;
        QTest::newRow("km to m") << int(DistanceKilometers) << int(DistanceMeters) << 1000.0;
        QTest::newRow("m to km") << int(DistanceMeters) << int(DistanceKilometers) << 0.001;
        // One degree along the equator of the WGS 84 ellipsoid: 6378137 * pi / 180 metres.
        QTest::newRow("degree to m") << int(DistanceDegrees) << int(DistanceMeters) << 111319.49079327357;
        QTest::newRow("nm to m") << int(DistanceNauticalMiles) << int(DistanceMeters) << 1852.0;
        QTest::newRow("feet to m") << int(DistanceFeet) << int(DistanceMeters) << 0.3048;
        // An unknown unit gives the factor 1, so a value passes through unchanged.
        QTest::newRow("unknown") << int(DistanceUnknownUnit) << int(DistanceMeters) << 1.0;
    }
    void unitFactors()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(double, factor);
        // The factor is multiplied onto a value in the first unit: 2 km * 1000 = 2000 m. QCOMPARE
        // allows a tiny relative difference between doubles, so the last bit need not match.
        QCOMPARE(KaUnitTypes::unitToUnitFactor(KaUnitTypes::DistanceUnit(from), KaUnitTypes::DistanceUnit(to)), factor);
    }

    void renderUnits_data()
    {
        QTest::addColumn<int>("unit");
        // Physical sizes go through the inch, with 25.4 mm or 72 points to each: 10 mm come to
        // about 37.8 pixels and 10 points to about 13.3.
        QTest::addColumn<double>("pixels");
        using namespace KaUnitTypes;
        // 10 units at the default 96 dpi.
        QTest::newRow("millimetres") << int(RenderMillimeters) << 10 * 96 / 25.4;
        QTest::newRow("inches") << int(RenderInches) << 960.0;
        QTest::newRow("points") << int(RenderPoints) << 10 * 96 / 72.0;
        QTest::newRow("pixels") << int(RenderPixels) << 10.0;
        // A percentage has no reference size here, so its number is taken as pixels.
        QTest::newRow("percentage as pixels") << int(RenderPercentage) << 10.0;
    }
    void renderUnits()
    {
        QFETCH(int, unit);
        QFETCH(double, pixels);
        // Left as constructed, so the conversion uses the default resolution the table is worked
        // out for.
        const KaRenderContext context;
        QCOMPARE(KaUnitTypes::renderUnitToPixels(KaUnitTypes::RenderUnit(unit), 10.0, context), pixels);
    }
};

QTEST_GUILESS_MAIN(TestKaCoreFoundation)
#include "tst_kacore_foundation.moc"
