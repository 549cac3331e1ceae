/*
 * Checks a vector layer against real layer files in temporary folders: tests store features,
 * symbols and labels, render the layer offscreen, probe pixel colours and query the file with SQL
 * to see what was written. Rendering goes from map settings through a job to an image, and the
 * settings the job used turn map points into pixels. Ids registered for labels are gathered in a
 * global list behind a mutex. The provider has to be registered before a test opens a layer by
 * path. The threaded tests order their steps with a one-way flag, and a watchdog ends the process
 * if two threads block each other.
 */
#include "KaTestSupport.h"
#include "KaAbsLabelProvider.h"
#include "KaAbsVectorLayerLabeling.h"
#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaExpression.h"
#include "KaExpressionContext.h"
#include "KaExpressionNode.h"
#include "KaFillSymbol.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerVectorLayer.h"
#include "KaLineSymbol.h"
#include "KaMapRendererJob.h"
#include "KaMapSettings.h"
#include "KaMarkerSymbol.h"
#include "KaMultiGeometryFeature.h"
#include "KaMultiGeometryFeatureRenderer.h"
#include "KaMultiGeometryRenderer.h"
#include "KaProviderRegister.h"
#include "KaRenderContext.h"
#include "KaRuleBasedLabeling.h"
#include "KaSimpleFillSymbolLayer.h"
#include "KaSimpleLineSymbolLayer.h"
#include "KaSimpleMarkerSymbolLayer.h"
#include "KaSingleSymbolContent.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSpatialReference.h"
#include "KaStyleConfig.h"
#include "KaUniqueSymbolContent.h"
#include "KaUniqueValue.h"
#include "KaUniqueValueRenderer.h"
#include "KaVectorLayerSimpleLabeling.h"
#include "ProviderTestUtil.h"

#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace LayerstoreTest;
using namespace ProviderTest;

namespace
{
// On the 200 x 200 output one map unit is 20 pixels, so the point (2, 2) lies 40 pixels in from
// the left and bottom edges.
const KaRectangle kExtent(0, 0, 10, 10);

std::unique_ptr<KaSingleSymbolContent> markerContent(const QColor& color)
{
    KaMarkerSymbol symbol({new KaSimpleMarkerSymbolLayer(KaSimpleMarkerSymbolLayerBase::Circle, 12, 0,
                                                         KaMapping::DEFAULT_SCALE_METHOD, color, color)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

std::unique_ptr<KaSingleSymbolContent> lineContent(const QColor& color)
{
    KaLineSymbol symbol({new KaSimpleLineSymbolLayer(color, 6)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

std::unique_ptr<KaSingleSymbolContent> fillContent(const QColor& color)
{
    KaFillSymbol symbol({new KaSimpleFillSymbolLayer(color, Qt::SolidPattern, color, 1)});
    return std::make_unique<KaSingleSymbolContent>(&symbol);
}

// The layers are passed as plain pointers, so the caller has to keep them alive until the job that
// takes these settings is done.
KaMapSettings settingsFor(const QList<KaLayer*>& layers)
{
    KaMapSettings settings;
    std::unique_ptr<KaSpatialReference> srs(KaSpatialReference::fromEPSG(4326));
    settings.setDestinationSrs(srs.get());
    settings.setOutputSize(QSize(200, 200));
    // Extent and output are both square, so the extent fits the image without being widened on one
    // side.
    settings.setExtent(kExtent);
    settings.setBackgroundColor(Qt::white);
    settings.setLayers(layers);
    return settings;
}

// Blocks until the job has finished, running the event loop meanwhile. On a timeout it returns a
// null image and leaves used untouched, so callers test the image before they probe it.
QImage render(const QList<KaLayer*>& layers, KaMapSettings* used = nullptr)
{
    KaMapRendererJob job(settingsFor(layers));
    // The spy has to exist before the job starts. Its wait() counts a signal that arrives during
    // the wait, not one that came earlier.
    QSignalSpy finished(&job, &KaMapRendererJob::finished);
    job.start();
    if (!finished.wait(KaTest::patienceMs()))
        return QImage();
    // The settings are taken from the job, so that probe() uses the transform that belongs to this
    // image.
    if (used)
        *used = job.mapSettings();
    return job.renderedImage();
}

// The position is cut to whole pixels and has to lie inside the image: x = 10 would give column
// 200, one past the last column, 199.
QColor probe(const QImage& image, const KaMapSettings& settings, double x, double y)
{
    const QPointF p = settings.mapToPixel().locationToScreen(KaPointXY(x, y));
    return image.pixelColor(int(p.x()), int(p.y()));
}

// Compares channel by channel and ignores alpha. With the default tolerance, (0, 160, 0) accepts a
// green from 120 to 200 with red and blue up to 40, so neither white nor blue passes for it.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Records which features a layer registers for labels.
std::mutex g_labelMutex;
// Outlives the single test, so it has to be cleared before a render. Clearing and reading it
// without the lock is right only while no job is running.
QList<qint64> g_labelled;

// Notes the id of a feature handed over for labelling and creates no label for it.
class CountingProvider : public KaAbsLabelProvider
{
public:
    explicit CountingProvider(const QString& layerId)
        : KaAbsLabelProvider(layerId)
    {
    }
    bool prepare(const KaRenderContext&, QSet<QString>&) override { return true; }
    void registerFeature(const KaFeature& feature, KaRenderContext&, const KaGeometry*, const KaGeometry*) override
    {
        // Keeps the append whole when features are registered from a thread other than the test's.
        std::lock_guard<std::mutex> locker(g_labelMutex);
        g_labelled.append(feature.FID());
    }
};

// Has no state of its own, so a clone is simply a new object, and ids from the original and from
// clones meet in the same global list.
class CountingLabeling : public KaAbsVectorLayerLabeling
{
public:
    QString type() const override { return QStringLiteral("counting"); }
    KaAbsVectorLayerLabeling* clone() const override { return new CountingLabeling; }
    KaLabelSettings settings(const QString&) const override { return KaLabelSettings(); }
    // The settings come with ownership and are not used here, so they are freed at once instead of
    // leaking.
    void setSettings(KaLabelSettings* settings, const QString&) override { delete settings; }
    KaAbsLabelProvider* provider(KaVectorLayer* layer) const override { return new CountingProvider(layer->id()); }
};
}

// A flag one thread raises and another waits for.
class Latch
{
public:
    // The flag is never lowered again: raising it twice does no harm, and a wait that begins after
    // the raise returns at once.
    void raise()
    {
        {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_raised = true;
        }
        // Notified after the lock is released, so a woken waiter can take the mutex straight away.
        m_raisedChanged.notify_all();
    }
    // False when the limit passed first.
    bool wait(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        // The condition is tested before sleeping and after each wake-up, so neither an early
        // raise nor a spurious wake-up gives a wrong answer. On a timeout the flag's current value
        // is returned.
        return m_raisedChanged.wait_for(locker, limit, [this] { return m_raised; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_raisedChanged;
    bool m_raised = false;
};

// Ends the process with what when it is not disarmed (destroyed) within
// limit: two threads holding each other for good leave no QTRY to fail.
class Watchdog
{
public:
    // Starts the countdown at once on its own thread. The text is kept as a pointer, so it has to
    // outlive the object; a string literal does.
    Watchdog(const char* what, std::chrono::seconds limit)
        : m_thread([this, what, limit] {
            // A raised latch ends the thread quietly; after the limit, qFatal takes the whole
            // process down, with the text saying which wait hung.
            if (!m_disarmed.wait(limit))
                qFatal("%s: still waiting after %d s", what, int(limit.count()));
        })
    {
    }
    ~Watchdog()
    {
        m_disarmed.raise();
        // A std::thread destroyed while still joinable terminates the program, and the thread also
        // uses the latch, so it has to end before the members go.
        m_thread.join();
    }

private:
    // Declared before the thread, because members are built in this order and the thread waits on
    // the latch as soon as it starts.
    Latch m_disarmed;
    std::thread m_thread;
};

// The native vector layer: styles and labels from the file, the scale range
// from the stored levels, and mixed layers drawn feature by feature with
// their own symbols into offscreen images.
class TestNativeLayer : public QObject
{
    Q_OBJECT

    // A mixed layer: a red point, a green line and a blue polygon, each with
    // its own stored style.
    struct Mixed
    {
        // Declared before the layer, so it is destroyed after it: the layer closes its file before
        // the folder is removed.
        QTemporaryDir dir;
        std::unique_ptr<KaLayerVectorLayer> layer;
        // Borrowed from the layer; it dangles once the layer is reset.
        KaLayerDataProvider* provider = nullptr;
        qint64 point = -1, line = -1, polygon = -1;
    };

    // Builds the file, opens the layer on it and adds the three features; null when the file can't
    // be made or the layer has another kind of provider. A firstId above 0 is put into SQLite's
    // sequence table before the layer opens the file. SQLite then gives an AUTOINCREMENT table ids
    // above that value, so 5000000000 leads to 5000000001 or more.
    std::unique_ptr<Mixed> makeMixed(qint64 firstId = 0)
    {
        auto m = std::make_unique<Mixed>();
        if (!createLayer(m->dir.path(), 7))
            return nullptr;
        const QString path = layerPath(m->dir.path());
        if (firstId > 0)
            sqlite(path, QStringLiteral("INSERT OR REPLACE INTO sqlite_sequence (name, seq) VALUES ('feature', %1);")
                             .arg(firstId));
        m->layer.reset(new KaLayerVectorLayer(path, QStringLiteral("mixed")));
        m->provider = qobject_cast<KaLayerDataProvider*>(m->layer->dataProvider());
        if (!m->provider)
            return nullptr;
        // The features go straight into the store, not through the layer's edit buffer, so no
        // editing session is needed and they have their final ids at once.
        KaLayerSpatialiteDB* store = m->provider->GetSpatialiteDb();
        // Adds the feature first, because the style is tied to it by the id that addFeature puts
        // into f.
        auto add = [&](const QString& wkt, const KaSymbolContent& content) {
            KaFeature f = featureOf(store->featureDefn(), wkt);
            store->addFeature(f);
            m->provider->addSymbolStyle(&content, {f.FID()});
            return f.FID();
        };
        m->point = add(QStringLiteral("POINT (2 2)"), *markerContent(Qt::red));
        m->line = add(QStringLiteral("LINESTRING (1 8,9 8)"), *lineContent(QColor(0, 160, 0)));
        m->polygon = add(QStringLiteral("POLYGON ((5 1,9 1,9 5,5 5,5 1))"), *fillContent(Qt::blue));
        return m;
    }

private slots:
    // Qt Test runs this once before the other slots, so the provider is known by the time the
    // first layer is opened.
    void initTestCase()
    {
        KaTest::resetProgramDir();
        KaCore::initialize();
        KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
    }

    void mixedFeaturesDrawWithTheirOwnSymbols()
    {
        auto m = makeMixed();
        QVERIFY(m);
        KaLayerRenderer* renderer = nullptr;
        {
            KaRenderContext context;
            std::unique_ptr<KaLayerRenderer> made(m->layer->createRenderer(context));
            // A mixed layer has to get the renderer that handles several geometry types, not the
            // one for a single type.
            QVERIFY(dynamic_cast<KaMultiGeometryRenderer*>(made.get()));
            renderer = made.get();
        }
        Q_UNUSED(renderer);
        KaMapSettings used;
        const QImage image = render({m->layer.get()}, &used);
        QVERIFY(!image.isNull());
        // The probes hit the middle of each shape: the marker's centre, a place on the line from
        // (1, 8) to (9, 8), and the centre of the square from (5, 1) to (9, 5).
        QVERIFY(near(probe(image, used, 2, 2), Qt::red));
        QVERIFY(near(probe(image, used, 3, 8), QColor(0, 160, 0)));
        QVERIFY(near(probe(image, used, 7, 3), Qt::blue));
        // Nothing is drawn at (2, 5), and the tolerance of 1 leaves no room for a faint trace of a
        // symbol.
        QVERIFY(near(probe(image, used, 2, 5), Qt::white, 1));

        // Hidden features are not drawn...
        QVERIFY(m->provider->clearFeatureShowFlags(m->point, 0x40000000));
        // The same layer object is drawn again, so the cleared flag has to take effect without
        // reopening the file. The polygon shows that just the point has gone.
        const QImage hidden = render({m->layer.get()}, &used);
        QVERIFY(near(probe(hidden, used, 2, 2), Qt::white, 1));
        QVERIFY(near(probe(hidden, used, 7, 3), Qt::blue));
        // ...except by a flashing renderer.
        KaMultiGeometryFeatureRenderer flash(QStringLiteral("x"), m->provider);
        flash.setIsFlash(true);
        KaRenderContext context;
        // Read after its flag was cleared, so this copy of the feature counts as hidden: the plain
        // renderer returns no symbol for it and the flashing one does.
        const KaFeature point = m->layer->feature(m->point);
        QVERIFY(!KaMultiGeometryFeatureRenderer(QStringLiteral("x"), m->provider).symbolForFeature(point, context));
        QVERIFY(flash.symbolForFeature(point, context));
        // A clone neither flashes nor filters.
        flash.addFilterFeature(m->polygon);
        // Cloned after both the flash state and the filter were set, so a clone that copied either
        // one would fail the checks below.
        std::unique_ptr<KaFeatureRenderer> clone(flash.clone());
        QVERIFY(!static_cast<KaMultiGeometryFeatureRenderer*>(clone.get())->isFlash());
        QVERIFY(clone->symbolForFeature(m->layer->feature(m->polygon), context));
        // The filter outranks flashing: the polygon is visible and the renderer flashes, yet it
        // gets no symbol.
        QVERIFY(!flash.symbolForFeature(m->layer->feature(m->polygon), context));
    }

    // The hidden feature property holds a 64-bit id.
    void filterFeatureTakesLargeIds()
    {
        auto m = makeMixed(qint64(5000000000));
        QVERIFY(m);
        // Makes sure that the seeded id took effect. Cut to 32 bits, 5000000001 would become
        // 705032705, the filter would name no feature of the layer, and the polygon would still be
        // drawn.
        QVERIFY(m->polygon > (qint64(1) << 32));
        m->layer->setCustomProperty(QStringLiteral("Filter_Feature"), QVariant(m->polygon));
        KaMapSettings used;
        QImage image = render({m->layer.get()}, &used);
        QVERIFY(near(probe(image, used, 7, 3), Qt::white, 1));
        QVERIFY(near(probe(image, used, 2, 2), Qt::red));
        m->layer->removeCustomProperty(QStringLiteral("Filter_Feature"));
        // Without the property the polygon has to come back on the same layer object, so the
        // filter must not stay behind from the render before.
        image = render({m->layer.get()}, &used);
        QVERIFY(near(probe(image, used, 7, 3), Qt::blue));
    }

    void labelsOnlyWithTheLabelFlag()
    {
        auto m = makeMixed();
        QVERIFY(m);
        QVERIFY(m->provider->clearFeatureShowFlags(m->line, 2));
        // Replaces the layer's own labeling, so that the ids handed over for labels can be read
        // instead of judging drawn text.
        m->layer->setLabeling(new CountingLabeling);
        m->layer->setLabelsEnabled(true);
        g_labelled.clear();
        QVERIFY(!render({m->layer.get()}).isNull());
        // Both sides are sorted because the order of registration is not part of the test. A
        // feature registered twice would make the lists differ as well.
        QCOMPARE(sorted(g_labelled), sorted({m->point, m->polygon}));
    }

    // Stored label rules draw the labels of the features whose label flag
    // is set, each through the rule of its own label.
    void mixedLabelsAreDrawn()
    {
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), 7, fields({field(QStringLiteral("name"), KaFieldString)})));
        KaLayerVectorLayer layer(layerPath(dir.path()), QStringLiteral("labels"));
        auto* provider = qobject_cast<KaLayerDataProvider*>(layer.dataProvider());
        QList<qint64> ids;
        // Puts P0, P1 and P2 at (2, 2), (5, 5) and (8, 8), far enough apart for their labels not
        // to compete for room.
        for (int i = 0; i < 3; ++i) {
            KaFeature f = featureOf(provider->featureDefn(), QStringLiteral("POINT (%1 %1)").arg(2 + 3 * i),
                                    {{QStringLiteral("name"), QStringLiteral("P%1").arg(i)}});
            QVERIFY(provider->addFeature(f));
            ids.append(f.FID());
        }
        KaLabelSettingsContent other;
        other.setColor(Qt::magenta);
        QVERIFY(provider->addLabelStyle(other, {ids[2]}) > 0);
        QVERIFY(provider->setLabelNameField(QStringLiteral("name")));
        QVERIFY(provider->clearFeatureShowFlags(ids[1], 2));
        // Called after the label styles and the name field are stored, since the rules are built
        // from what the file holds at this moment.
        layer.initLabelSettings();
        layer.setLabelsEnabled(true);
        // The job is run here and not through render(), because the placed label rectangles are
        // read from the job itself.
        KaMapRendererJob job(settingsFor({&layer}));
        QSignalSpy finished(&job, &KaMapRendererJob::finished);
        job.start();
        QVERIFY(finished.wait(KaTest::patienceMs()));
        // P1 lost its label flag, which leaves P0 and P2. P2 has a label style of its own, so a
        // rule set that covers just one label would give 1.
        QCOMPARE(job.placedLabelRects().size(), 2);
    }

    void collectionsDrawPartByPart()
    {
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), 7));
        KaLayerVectorLayer layer(layerPath(dir.path()), QStringLiteral("c"));
        auto* provider = qobject_cast<KaLayerDataProvider*>(layer.dataProvider());
        KaFeature f =
            featureOf(provider->featureDefn(), QStringLiteral("GEOMETRYCOLLECTION (POINT (2 2),POINT (8 8))"));
        QVERIFY(provider->GetSpatialiteDb()->addFeature(f));
        // The one style stored for the collection is a marker, and it has to be applied to both
        // points inside it.
        QVERIFY(provider->addSymbolStyle(markerContent(Qt::red).get(), {f.FID()}) > 0);
        KaMapSettings used;
        const QImage image = render({&layer}, &used);
        QVERIFY(near(probe(image, used, 2, 2), Qt::red));
        QVERIFY(near(probe(image, used, 8, 8), Qt::red));
    }

    void singleLayersTakeTheirStyleFromTheFile()
    {
        QTemporaryDir dir;
        QVERIFY(createLayer(dir.path(), 1));
        const QString path = layerPath(dir.path());
        {
            // Opening the layer is what writes the defaults. The scope closes it again before the
            // rows are counted.
            KaLayerVectorLayer layer(path, QStringLiteral("p"));
            QVERIFY(dynamic_cast<KaSingleSymbolRenderer*>(layer.renderer()));
            QVERIFY(dynamic_cast<KaVectorLayerSimpleLabeling*>(layer.labeling()));
        }
        // The default style and label went into the file at once.
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM style;")), QStringLiteral("1"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT count(*) FROM label;")), QStringLiteral("1"));
        // Kept for comparison: the style text has to change when the unique-value style is stored.
        const QString stored = sqlite(path, QStringLiteral("SELECT sld FROM style;"));

        // A unique-value style survives reopening.
        {
            KaLayerVectorLayer layer(path, QStringLiteral("p"));
            auto* provider = qobject_cast<KaLayerDataProvider*>(layer.dataProvider());
            KaUniqueValueRenderer renderer(QStringLiteral("name"));
            renderer.addValue(
                KaUniqueValue(QStringLiteral("a"), markerContent(Qt::red)->toKaSymbol(), QStringLiteral("a")));
            KaUniqueSymbolContent content;
            QVERIFY(content.fromUniqueValueRenderer(&renderer));
            // Goes through JSON text, the way a stored style is read back, to see that the text
            // alone tells a unique-value style from others.
            QVERIFY(KaUniqueSymbolContent::isUniqueSymbolContent(
                QString::fromUtf8(QJsonDocument(content.toJson()).toJson())));
            provider->updateSymbolStyle(&content);
            // Checked while the layer is still open: the new style has to be in the file right
            // after the update, not when the layer closes.
            QVERIFY(sqlite(path, QStringLiteral("SELECT sld FROM style;")) != stored);
        }
        // A fresh layer object can know the class attribute from the file alone.
        KaLayerVectorLayer reopened(path, QStringLiteral("p"));
        auto* unique = dynamic_cast<KaUniqueValueRenderer*>(reopened.renderer());
        QVERIFY(unique);
        QCOMPARE(unique->classAttribute(), QStringLiteral("name"));
    }

    void creatingLayers()
    {
        // Options left at their defaults name no file, so null is returned instead of a layer.
        QVERIFY(!KaLayerVectorLayer::CreateKaLayerVectorLayer(KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS()));
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("new"));
        KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
        options.path = QDir(dir.path()).filePath(QStringLiteral("new/ka_layer.db"));
        options.properties.name = QStringLiteral("新图层");
        options.properties.layerType = 3;
        options.properties.fields = fields({field(QStringLiteral("ka_name"), KaFieldString)});
        std::unique_ptr<KaLayerVectorLayer> layer(KaLayerVectorLayer::CreateKaLayerVectorLayer(options));
        QVERIFY(layer && layer->isValid());
        QCOMPARE(layer->name(), QStringLiteral("新图层"));
        QCOMPARE(int(layer->wkbType()), 3);
        // Unknown label fields change nothing; an empty undo is done at once.
        const QString field = layer->labeling()->settings().fieldNameOrExpr();
        // The expression read just before has to stay in force, so a mistyped field name doesn't
        // cost the layer its labels.
        layer->setLabelField(QStringLiteral("missing"));
        QCOMPARE(layer->labeling()->settings().fieldNameOrExpr(), field);
        QVERIFY(layer->undoDeleteFields({}));
        // Closes the layer first, so that the bytes read next are the file's settled contents.
        layer.reset();
        // An existing file is opened as it is.
        const QByteArray bytes = [&] {
            QFile f(options.path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Asks for another layer type than the file has. The type is still 3 afterwards, so the
        // existing file wins over the options.
        options.properties.layerType = 1;
        layer.reset(KaLayerVectorLayer::CreateKaLayerVectorLayer(options));
        QVERIFY(layer);
        QCOMPARE(int(layer->wkbType()), 3);
        layer.reset();
        QFile f(options.path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compares whole contents, so even a small write made while opening the file would show.
        QCOMPARE(f.readAll(), bytes);
    }

    void levelsBecomeTheScaleRange_data()
    {
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<int>("maxLevel");
        QTest::addColumn<bool>("always");
        QTest::addColumn<int>("expectedMaxLevel");
        QTest::newRow("3 to 18") << 3 << 18 << false << 18;
        // The top level 22 is expected to give the scale of level 21, so this row also covers a
        // maximum that is not converted as it stands.
        QTest::newRow("0 to 22") << 0 << 22 << true << 21;
    }

    void levelsBecomeTheScaleRange()
    {
        QFETCH(int, minLevel);
        QFETCH(int, maxLevel);
        QFETCH(bool, always);
        QFETCH(int, expectedMaxLevel);
        QTemporaryDir dir;
        auto provider = createProvider(dir.path(), 2);
        provider->setMinLevel(minLevel);
        provider->setMaxLevel(maxLevel);
        provider->setIsAlwaysVisible(always);
        // Closes the provider that wrote the levels, so the layer below has to take them from the
        // file.
        provider.reset();
        KaLayerVectorLayer layer(layerPath(dir.path()), QStringLiteral("l"));
        // A layer that is always visible has its scale range switched off, though both limits are
        // still set, as the next checks show.
        QCOMPARE(layer.isVisibilityOfScaleRange(), !always);
        QVERIFY(layer.minScale() > 0);
        // Levels and limits cross over: minScale comes from the highest level and maxScale from
        // the lowest, so 3 to 18 gives the scale of 18 as minScale and that of 3 as maxScale.
        QCOMPARE(layer.minScale(), KaCoreModule::Instance()->convertKaMapScale(expectedMaxLevel));
        QCOMPARE(layer.maxScale(), KaCoreModule::Instance()->convertKaMapScale(minLevel));
    }

    // One rule per stored label; each rule's filter matches exactly the
    // features that point at its label, whose ids are integers.
    void mixedLabelRules()
    {
        auto m = makeMixed();
        QVERIFY(m);
        KaLabelSettingsContent a;
        KaLabelSettingsContent b;
        b.setColor(Qt::magenta);
        const qint64 idA = m->provider->addLabelStyle(a, {m->point, m->line});
        const qint64 idB = m->provider->addLabelStyle(b, {m->polygon});
        m->layer->initLabelSettings();
        // Borrowed from the layer. It is used again after the refresh further down, so the test
        // relies on the refresh changing this object's rules and not replacing the object.
        auto* labeling = dynamic_cast<KaRuleBasedLabeling*>(m->layer->labeling());
        QVERIFY(labeling);
        QCOMPARE(labeling->rootRule()->children().size(), 2);
        for (KaRuleLabel* rule : labeling->rootRule()->children()) {
            // Evaluates the rule's filter as labelling would: prepared once against the layer's
            // fields, then run on each of the three features.
            KaExpression filter(rule->filterExpression());
            KaExpressionContext context;
            context.setFeatureDefn(m->layer->featureDefn());
            QVERIFY(filter.prepare(&context));
            QList<qint64> matched;
            for (qint64 id : {m->point, m->line, m->polygon}) {
                context.setFeature(m->layer->feature(id));
                if (KaExpressionNode::isTrue(filter.evaluate(&context)))
                    matched.append(id);
            }
            // The rule key is the label's id written as a decimal number. A rule with neither id
            // fails in the other branch.
            if (rule->ruleKey() == QString::number(idA))
                QCOMPARE(sorted(matched), sorted({m->point, m->line}));
            else {
                QCOMPARE(rule->ruleKey(), QString::number(idB));
                QCOMPARE(matched, QList<qint64>{m->polygon});
            }
        }
        // A third label adds exactly one rule; a label for no feature none.
        KaLabelSettingsContent c;
        c.setColor(Qt::cyan);
        // The line moves from label a to c. Label a still has the point and b the polygon, so
        // three labels are in use and none of the old rules goes away.
        m->provider->addLabelStyle(c, {m->line});
        m->layer->refreshLabelSettings();
        QCOMPARE(labeling->rootRule()->children().size(), 3);
        KaLabelSettingsContent d;
        d.setColor(Qt::yellow);
        // With an empty id list the style is stored but no feature points at it, so the count
        // stays at 3.
        QCOMPARE(m->layer->ChangeLabelSettings(&d, {}), KaLayerVectorLayer::LabelChange::Stored);
        QCOMPARE(labeling->rootRule()->children().size(), 3);
    }

    // Everything the file holds comes back when the layer is opened again.
    void reopenedLayerIsTheSame()
    {
        auto m = makeMixed();
        QVERIFY(m);
        qint64 folder = -1;
        addFolder(*m->provider->GetSpatialiteDb(), QStringLiteral("夹"), -1, 0, &folder);
        QVERIFY(m->provider->moveNode(m->line, 0, folder));
        QVERIFY(m->provider->clearFeatureShowFlags(m->polygon, 2));
        const QString path = layerPath(m->dir.path());
        KaMapSettings used;
        const QImage before = render({m->layer.get()}, &used);
        // Frees the provider along with the layer, so m->provider must not be used from here on.
        // The ids in m are plain numbers and stay good.
        m->layer.reset();
        KaLayerVectorLayer reopened(path, QStringLiteral("mixed"));
        auto* provider = qobject_cast<KaLayerDataProvider*>(reopened.dataProvider());
        // Clearing 2 from 0x40000003 leaves 0x40000001: the label bit is gone and the bit that
        // makes the feature draw, 0x40000000, is still set.
        QCOMPARE(provider->featureShowFlags(m->polygon), 0x40000001);
        // The nodes listed are the caller's.
        const std::vector<KaNode*> children = provider->childrenList(folder, -1);
        const auto freeChildren = qScopeGuard([&children] { qDeleteAll(children); });
        QCOMPARE(children.size(), size_t(1));
        const QImage after = render({&reopened});
        // Compares pixel by pixel, so a changed symbol or drawing order shows as well as a lost
        // feature.
        QCOMPARE(after, before);
    }

    // Another thread reads the layer while the GUI thread commits its edits
    // inside one transaction of the file (the add tool's way): the commit,
    // holding the store, wants the layer's lock; the reader, come first,
    // waits for the store. It must not hold the layer's lock meanwhile.
    void readingWhileACommitHoldsTheStore_data()
    {
        // The word picks which read the second thread makes; the commit on the GUI thread is the
        // same for all rows.
        QTest::addColumn<QString>("read");
        QTest::newRow("a full view, the extent stale") << QStringLiteral("view");
        QTest::newRow("every feature of a mixed layer") << QStringLiteral("all");
        QTest::newRow("features by id") << QStringLiteral("ids");
        QTest::newRow("features matching a condition") << QStringLiteral("condition");
        QTest::newRow("the feature count") << QStringLiteral("count");
        QTest::newRow("the extent") << QStringLiteral("extent");
    }
    void readingWhileACommitHoldsTheStore()
    {
        QFETCH(QString, read);
        auto m = makeMixed();
        QVERIFY(m);
        KaLayerSpatialiteDB* store = m->provider->GetSpatialiteDb();
        QVERIFY(m->layer->startEditing());
        // Lies inside the extent of the stored shapes, so the expected extent is the same whether
        // the reader comes before or after the commit.
        KaFeature added = featureOf(m->layer->featureDefn(), QStringLiteral("POINT (3 3)"));
        QVERIFY(m->layer->addFeature(added));
        m->provider->updateExtents();

        // A default id equals that of no running thread, so the hook ignores all callers until the
        // reader has set its own. It is atomic because the hook may compare it on another thread.
        std::atomic<std::thread::id> readerId{std::thread::id()};
        Latch readerQueued;
        KaLayerSpatialiteDB::setOperationWaitHook([&](const QString&) {
            if (std::this_thread::get_id() == readerId.load())
                readerQueued.raise();
        });
        // The hook refers to locals of this function. The guard is declared after them and so runs
        // before they are destroyed, also when a check returns early.
        const auto unhook = qScopeGuard([] { KaLayerSpatialiteDB::setOperationWaitHook(nullptr); });
        // These three are written by the reader and read after it has been joined, so they need no
        // lock.
        QList<qint64> seen;
        qint64 count = -2;
        KaRectangle extent;
        std::thread reader;
        bool committed = false;
        {
            Watchdog watchdog("a commit holding the layer file and a reader of the layer wait for each other",
                              std::chrono::seconds(120));
            // The reader is started inside the transaction, so the store is already held when it
            // makes its first read.
            committed = store->inOneTransaction([&] {
                reader = std::thread([&] {
                    readerId = std::this_thread::get_id();
                    KaFeatureRequest request;
                    if (read == QLatin1String("view"))
                        request.setFilterRect(kExtent);
                    else if (read == QLatin1String("ids"))
                        request.setFilterFIDs({m->point, m->line});
                    else if (read == QLatin1String("condition"))
                        request.setFilterExpression(QStringLiteral("1 = 1"));
                    if (read == QLatin1String("count"))
                        count = m->layer->featureCount();
                    else if (read == QLatin1String("extent"))
                        extent = m->layer->extent();
                    else {
                        // The row "all" sets no filter and comes through here with an unrestricted
                        // request.
                        KaFeatureIterator it = m->layer->features(request);
                        KaFeature f;
                        while (it.next(f))
                            seen.append(f.FID());
                    }
                    // Through without waiting for the store: nothing to hold.
                    readerQueued.raise();
                });
                // The reader waits for the store (or is through) before the
                // commit wants the layer's lock.
                readerQueued.wait(std::chrono::seconds(120));
                return m->layer->commitChanges(false);
            });
            // Joined after the transaction has ended: inside it, a reader waiting for the store
            // could never finish.
            reader.join();
        }
        QVERIFY(committed);
        if (read == QLatin1String("count"))
            QCOMPARE(count, qint64(4));
        else if (read == QLatin1String("extent"))
            QVERIFY2(extent == KaRectangle(1, 1, 9, 8), qPrintable(extent.toString()));
        else if (read == QLatin1String("ids"))
            QCOMPARE(ProviderTest::sorted(seen), ProviderTest::sorted({m->point, m->line}));
        else {
            // The three stored and the one added, each once: as held in the
            // buffer or as committed.
            QCOMPARE(seen.size(), 4);
            // Four entries with four different ids. A feature delivered from both the buffer and
            // the file would repeat an id and make the set smaller.
            QCOMPARE(QSet<qint64>(seen.cbegin(), seen.cend()).size(), 4);
            for (qint64 id : {m->point, m->line, m->polygon})
                QVERIFY(seen.contains(id));
        }
        // Asks the file itself, so the added point has to be stored and not just held by the
        // layer.
        QCOMPARE(sqlite(layerPath(m->dir.path()),
                        QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != 0 AND type != %1;")
                            .arg(int(KaLayer_Spatialite::KA_FEATURE_FOLDER))),
                 QStringLiteral("4"));
    }

    // Another program renames a copy over the layer's file while the layer
    // holds an unwritten edit and a selection, and no layer tree shows it:
    // the layer follows its provider by itself. Its edit and selection,
    // which name rows of the old file, are dropped, its watchers hear that
    // its data changed, the commit of the dropped edit writes nothing and
    // says why, and the next edit goes into the file now there.
    void aLayerFollowsItsReplacedFileWithoutATree()
    {
        auto m = makeMixed();
        QVERIFY(m);
        const QString path = layerPath(m->dir.path());
        const QString copy = m->dir.filePath(QStringLiteral("copy.db"));
        // The shell's .backup command copies a database consistently even while it is open
        // elsewhere, and prints nothing when it succeeds.
        QCOMPARE(sqlite(path, QStringLiteral(".backup '%1'").arg(copy)), QString());
        const QString live = QStringLiteral("SELECT count(*) FROM feature WHERE deleted = 0 AND type != %1;")
                                 .arg(int(KaLayer_Spatialite::KA_FEATURE_FOLDER));
        QCOMPARE(sqlite(path, live), QStringLiteral("3"));
        QVERIFY(m->layer->startEditing());
        // Goes into the edit buffer and not into the file, so the copy and the live file still
        // hold three features.
        QVERIFY(m->layer->deleteFeature(m->line));
        m->layer->selectByIDs({m->point});
        QSignalSpy changed(m->layer.get(), &KaLayer::dataChanged);
        // Within one folder mv is a rename: the path now leads to the copy, while a handle opened
        // before still refers to the old file.
        QCOMPARE(QProcess::execute(QStringLiteral("mv"), {copy, path}), 0);

        // The look a write makes finds it.
        KaLayerSpatialiteDB* store = m->provider->GetSpatialiteDb();
        // The known count is read first. The call below looks at the file, and finding the
        // replacement raises the count by one.
        const quint64 before = store->replacementsKnown();
        QCOMPARE(store->replacements(), before + 1);
        // The signal may arrive through the event loop, so the check retries. It expects one
        // signal for the one replacement.
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(!m->layer->isModified());
        QCOMPARE(m->layer->selectedFeatureCount(), 0);
        // Fails although nothing is left to write, so that whoever commits learns that the edit
        // was dropped.
        QVERIFY(!m->layer->commitChanges(false));
        QCOMPARE(store->failureReason(), QStringLiteral("another program replaced the file"));
        QCOMPARE(sqlite(path, live), QStringLiteral("3"));

        // The copy holds the same rows, so the polygon's id is still good. The line's deletion was
        // dropped, so removing the polygon takes the count from 3 to 2.
        QVERIFY(m->layer->deleteFeature(m->polygon));
        QVERIFY2(m->layer->commitChanges(false), qPrintable(store->failureReason()));
        QCOMPARE(sqlite(path, live), QStringLiteral("2"));
        m->layer->commitChanges(true);
    }

    // Two render jobs draw one mixed layer again and again while the GUI
    // thread adds features and restyles them.
    void renderingWhileEditing()
    {
        auto m = makeMixed();
        QVERIFY(m);
        auto red = markerContent(Qt::red);
        auto green = markerContent(Qt::green);
        QVERIFY(m->layer->startEditing());
        // Keeps the jobs alive after their round. Declared after m, so they are destroyed before
        // the layer they draw.
        std::vector<std::unique_ptr<KaMapRendererJob>> jobs;
        int finished = 0;
        for (int round = 0; round < 20; ++round) {
            for (int v = 0; v < 2; ++v) {
                auto job = std::make_unique<KaMapRendererJob>(settingsFor({m->layer.get()}));
                // With the test object as context the slot runs on its thread, so a plain int is
                // enough for the count.
                connect(job.get(), &KaMapRendererJob::finished, this, [&finished] { ++finished; });
                job->start();
                jobs.push_back(std::move(job));
            }
            // Gives each round its own point inside the extent: round 13 lands on (3, 6), round 19
            // on (9, 9).
            KaFeature f =
                featureOf(m->layer->featureDefn(), QStringLiteral("POINT (%1 %2)").arg(round % 10).arg(round / 2));
            QVERIFY(m->layer->addFeature(f));
            // The argument false keeps the session open, so the next round can add again without a
            // new startEditing().
            QVERIFY(m->layer->commitChanges(false));
            for (qint64 id : {m->point, m->line})
                m->provider->addSymbolStyle(round % 2 ? red.get() : green.get(), {id});
            // Delivers what has finished so far without waiting for the rest, so jobs from several
            // rounds can overlap with the edits.
            QCoreApplication::processEvents();
        }
        // 20 rounds with two jobs each make 40, and every one of them has to finish within a
        // minute.
        QTRY_COMPARE_WITH_TIMEOUT(finished, 40, 60000);
        m->layer->commitChanges(true);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The class is
// declared in a source file, so its meta-object code has to be included below.
QTEST_MAIN(TestNativeLayer)
#include "tst_native_layer.moc"
