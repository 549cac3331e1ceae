/*
 * Checks the shared store of default styles: fixed built-in symbols and labels, and a second,
 * changeable set for mixed layers that is saved as JSON in the Style group of an ini file. Tests
 * take the KaStyleConfig instance and look at the returned content, the stored text or both. An
 * update changes what later calls return and writes the setting, while release() drops the cached
 * content so that the next access reads the file again. The last two tests deal with readers that
 * are still at work when an update comes in.
 */
#include "KaConfigIni.h"
#include "KaFillSymbolLayerContent.h"
#include "KaLabelSettingsContent.h"
#include "KaLineSymbolLayerContent.h"
#include "KaSingleSymbolContent.h"
#include "KaStyleConfig.h"
#include "KaSvgSymbolLayerContent.h"

#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtConcurrentRun>
#include <QTest>
#include <atomic>

class TestStyleConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void builtInDefaults();
    void emptySettingsGiveBuiltIns();
    void updateStoresAndSurvivesRelease();
    void unreadableSettingGivesBuiltIn_data();
    void unreadableSettingGivesBuiltIn();
    void updateWithCachedPointerKeepsIt();
    void dispatchByGeometry();
    void replacedDefaultStaysReadable();
    void importThreadReadsWhileGuiUpdates();

private:
    QString storedText(const QString& key) const;
    // Holds config.ini for the whole run and is removed with the test object, so the user's own
    // settings stay untouched.
    QTemporaryDir m_dir;
};

// QTest calls this before each test function and before each data row. The release() comes after
// the new path is set, so the next instance() call starts without cached content and finds no
// stored styles.
void TestStyleConfig::init()
{
    QFile::remove(m_dir.filePath(QStringLiteral("config.ini")));
    KaConfigIni::setConfigPath(m_dir.filePath(QStringLiteral("config.ini")));
    KaStyleConfig::release();
}

// Runs after a failed test too, so changed styles cannot leak into the next one.
void TestStyleConfig::cleanup()
{
    KaStyleConfig::release();
}

// Asks KaConfigIni and not KaStyleConfig, so a test sees what was written, not what is cached. The
// value is a byte array holding UTF-8 text.
QString TestStyleConfig::storedText(const QString& key) const
{
    return QString::fromUtf8(KaConfigIni::config(QStringLiteral("Style"), key).toByteArray());
}

void TestStyleConfig::builtInDefaults()
{
    KaStyleConfig* config = KaStyleConfig::instance();
    auto* marker = config->defaultMarkerSymbolContent();
    QCOMPARE(int(marker->symbolType()), 0);
    auto* svg = dynamic_cast<KaSvgSymbolLayerContent*>(marker->symbolLayer(0));
    QVERIFY(svg);
    QCOMPARE(svg->path(), QStringLiteral(":/style/toolbar_feature/Point_Default.svg"));
    QCOMPARE(svg->size(), 32.0);
    // With a size of 32 the anchor lies at half of it in x, 32 / 2 = 16, and at 0 in y.
    QCOMPARE(svg->anchor(), QPointF(16, 0));
    QCOMPARE(svg->color(), QColor(0, 0, 0, 0));

    auto* fill = dynamic_cast<KaFillSymbolLayerContent*>(config->defaultPolygonSymbolContent()->symbolLayer(0));
    QVERIFY(fill);
    // An alpha of 63 out of 255 is about a quarter, so the white fill lets most of the map show
    // through.
    QCOMPARE(fill->color(), QColor(255, 255, 255, 63));
    QCOMPARE(fill->strokeColor(), QColor(0, 0, 0));
    auto* line = dynamic_cast<KaLineSymbolLayerContent*>(config->defaultLineSymbolContent()->symbolLayer(0));
    QVERIFY(line && line->color() == QColor(33, 150, 243) && line->width() == 1.0);

    auto* markerLabel = config->defaultMarkerLabelContent();
    QCOMPARE(markerLabel->quadrantPosition(), KaLabeling::QuadrantRight);
    QCOMPARE(markerLabel->distance(), 16.0);
    QCOMPARE(markerLabel->family(), QString::fromUtf8("等线"));
    QCOMPARE(markerLabel->pixelSize(), 10.5);
    QCOMPARE(markerLabel->bufferSize(), 2.0);
    QCOMPARE(int(config->defaultLineLabelContent()->linePlacementFlags()), int(KaLabeling::OnLine));
    QCOMPARE(config->defaultPolygonLabelContent()->placement(), KaLabeling::Free);
    QCOMPARE(config->defaultPolygonLabelContent()->distance(), 0.0);
    QCOMPARE(config->defaultPolygonLabelContent()->quadrantPosition(), KaLabeling::QuadrantOver);
    // A second call returns the same pointer as the first: the content is kept and shared between
    // callers, not built anew.
    QCOMPARE(config->defaultMarkerSymbolContent(), marker);
}

void TestStyleConfig::emptySettingsGiveBuiltIns()
{
    KaStyleConfig* config = KaStyleConfig::instance();
    QCOMPARE(config->mixedLayerMarkerSymbolContent()->toJson(), config->defaultMarkerSymbolContent()->toJson());
    QCOMPARE(config->mixedLayerPolygonSymbolContent()->toJson(), config->defaultPolygonSymbolContent()->toJson());
    QVERIFY(*config->mixedLayerLineLabelContent() == *config->defaultLineLabelContent());
    // The two labels are equal in value but are separate objects, so editing the mixed layer label
    // cannot alter the built-in one.
    QVERIFY(config->mixedLayerLineLabelContent() != config->defaultLineLabelContent());
    // Falling back to the built-in values must not save them: either no file exists or line_label
    // holds no text.
    QVERIFY(!QFile::exists(KaConfigIni::configPath()) || storedText(QStringLiteral("line_label")).isEmpty());
}

void TestStyleConfig::updateStoresAndSurvivesRelease()
{
    KaLabelSettingsContent label;
    label.setPlacement(KaLabeling::PerimeterCurved);
    label.setColor(QColor(1, 2, 3));
    label.setBufferColor(QColor(4, 5, 6));
    // The label is a local variable passed by address, so the configuration has to keep a copy;
    // the local one stays unchanged as the reference for the checks below.
    KaStyleConfig::instance()->updateMixedLayerPolygonLabel(&label);
    const QString text = storedText(QStringLiteral("polygon_label"));
    QVERIFY(!text.contains(QLatin1Char('\n')));
    QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(), label.toJson());

    KaSingleSymbolContent symbol(KaMapping::Line);
    auto* line = new KaLineSymbolLayerContent;
    line->setColor(QColor(9, 9, 9));
    line->setWidth(4);
    symbol.appendSymbolLayer(line);
    KaStyleConfig::instance()->updateMixedLayerLineSymbol(&symbol);

    // Both updated styles differ from the built-in ones, so after the cache is dropped the next
    // two checks can pass only with values read back from the file.
    KaStyleConfig::release();
    QVERIFY(*KaStyleConfig::instance()->mixedLayerPolygonLabelContent() == label);
    QCOMPARE(KaStyleConfig::instance()->mixedLayerLineSymbolContent()->toJson(), symbol.toJson());
    // The group holds just the kinds that were updated.
    QSettings settings(KaConfigIni::configPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Style"));
    QCOMPARE(settings.childKeys().size(), 2);
}

void TestStyleConfig::unreadableSettingGivesBuiltIn_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("label not json") << "point_label"
                                    << "not json";
    // This is valid JSON with a distance in it, but its type is not that of a label. The 3 must
    // not come through: the label keeps the built-in distance of 16.
    QTest::newRow("label of other type") << "point_label"
                                         << R"({"type":"symbol","paint":{"text-distance":3}})";
    QTest::newRow("symbol of other kind") << "point_symbol"
                                          << R"({"render-type":"UniqueValueSymbol"})";
    QTest::newRow("symbol array") << "point_symbol"
                                  << "[1,2]";
}

void TestStyleConfig::unreadableSettingGivesBuiltIn()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // Written before the mixed layer content is first asked for, because content is cached once it
    // has been handed out.
    KaConfigIni::setConfig(QStringLiteral("Style"), key, value.toUtf8());
    KaStyleConfig* config = KaStyleConfig::instance();
    if (key == QLatin1String("point_label"))
        QVERIFY(*config->mixedLayerMarkerLabelContent() == *config->defaultMarkerLabelContent());
    else
        QCOMPARE(config->mixedLayerMarkerSymbolContent()->toJson(), config->defaultMarkerSymbolContent()->toJson());
}

void TestStyleConfig::updateWithCachedPointerKeepsIt()
{
    KaStyleConfig* config = KaStyleConfig::instance();
    KaLabelSettingsContent* cached = config->mixedLayerLineLabelContent();
    cached->setDistance(42);
    // The argument is the cached object itself, already edited in place. The update has to save it
    // without replacing it, or the caller would be left with a stale pointer.
    config->updateMixedLayerLineLabel(cached);
    QCOMPARE(config->mixedLayerLineLabelContent(), cached);
    QVERIFY(storedText(QStringLiteral("line_label")).contains(QLatin1String("\"text-distance\":42")));
    // A null argument is ignored: the cached label stays, with the same address.
    config->updateMixedLayerLineLabel(nullptr);
    QCOMPARE(config->mixedLayerLineLabelContent(), cached);
}

void TestStyleConfig::dispatchByGeometry()
{
    KaStyleConfig* config = KaStyleConfig::instance();
    QCOMPARE(config->defaultFeatureLabelContent(KaWkbTypes::MultiPoint), config->defaultMarkerLabelContent());
    QCOMPARE(config->defaultFeatureLabelContent(KaWkbTypes::MultiPolygon), config->defaultPolygonLabelContent());
    // Labels and symbols treat multi geometries differently: MultiPoint finds the marker label
    // above but has no symbol here, and MultiLineString has none among the mixed layer symbols.
    // Callers of the symbol lookup must be ready for null.
    QVERIFY(!config->defaultFeatureSymbolContent(KaWkbTypes::MultiPoint));
    QCOMPARE(config->defaultFeatureSymbolContent(KaWkbTypes::LineString), config->defaultLineSymbolContent());
    QCOMPARE(config->defaultFeatureSymbolContent(KaWkbTypes::PolygonGeometry), config->defaultPolygonSymbolContent());
    QVERIFY(!config->defaultFeatureSymbolContent(KaWkbTypes::UnknownGeometry));
    QCOMPARE(config->mixedLayerFeatureSymbolContent(KaWkbTypes::Point), config->mixedLayerMarkerSymbolContent());
    QVERIFY(!config->mixedLayerFeatureSymbolContent(KaWkbTypes::MultiLineString));
    QCOMPARE(config->mixedLayerFeatureLabelContent(KaWkbTypes::LineGeometry), config->mixedLayerLineLabelContent());
    // A collection fits none of the three kinds, so even the label lookup gives null.
    QVERIFY(!config->mixedLayerFeatureLabelContent(KaWkbTypes::GeometryCollection));
}

void TestStyleConfig::replacedDefaultStaysReadable()
{
    // A reader that took the pointer before an update keeps a valid object
    // holding the old style until the configuration is released.
    KaStyleConfig* config = KaStyleConfig::instance();
    KaSingleSymbolContent* before = config->mixedLayerLineSymbolContent();
    const QJsonObject oldJson = before->toJson();
    KaSingleSymbolContent other(KaMapping::Line);
    auto* line = new KaLineSymbolLayerContent;
    line->setWidth(6);
    other.appendSymbolLayer(line);
    config->updateMixedLayerLineSymbol(&other);
    QVERIFY(config->mixedLayerLineSymbolContent() != before);
    // The argument ends with this function, so the cache must hold a copy and not its address.
    // This differs from updateWithCachedPointerKeepsIt(), where the argument already belongs to
    // the cache.
    QVERIFY(config->mixedLayerLineSymbolContent() != &other);
    QCOMPARE(before->toJson(), oldJson);
    QCOMPARE(config->mixedLayerLineSymbolContent()->toJson(), other.toJson());
}

void TestStyleConfig::importThreadReadsWhileGuiUpdates()
{
    KaStyleConfig* config = KaStyleConfig::instance();
    // Both variables are used by two threads at once, so they are atomic; with a plain bool the
    // reader might not notice the change of stop.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // The reader captures the local variables by reference, so they have to outlive it.
    QFuture<void> reader = QtConcurrent::run([&] {
        while (!stop.load()) {
            const KaSingleSymbolContent* content = config->mixedLayerFeatureSymbolContent(KaWkbTypes::Polygon);
            if (content && !content->toJson().isEmpty())
                ++reads;
        }
    });
    for (int i = 0; i < 200; ++i) {
        KaSingleSymbolContent polygon(KaMapping::Fill);
        auto* fill = new KaFillSymbolLayerContent;
        // The loop counter serves as the width, so successive updates store different text and the
        // last pass, 199, is the one expected in the file.
        fill->setStrokeWidth(i);
        polygon.appendSymbolLayer(fill);
        config->updateMixedLayerPolygonSymbol(&polygon);
    }
    // The 200 updates may be over before the thread pool has started the reader, so the test waits
    // up to 30 seconds for a first successful read.
    QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 0, 30000);
    // This must come before the wait, or the reader would loop for ever and waitForFinished()
    // would not return.
    stop = true;
    reader.waitForFinished();
    QVERIFY(storedText(QStringLiteral("polygon_symbol")).contains(QLatin1String("\"fill-stroke-width\":199")));
}

QTEST_MAIN(TestStyleConfig)
#include "tst_style_config.moc"
