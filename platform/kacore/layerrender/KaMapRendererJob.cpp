#include "KaMapRendererJob.h"

#include "KaCore.h"
#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaLabelingEngine.h"
#include "KaLayer.h"
#include "KaLayerRenderer.h"
#include "KaRenderContext.h"
#include "KaRenderImagePool.h"
#include "KaSpatialReference.h"
#include "KaVectorDataProvider.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerRenderer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <cstring>

Q_GLOBAL_STATIC(QThreadPool, g_renderPool)

struct KaMapRendererJob::LayerJob
{
    KaLayer* layer = nullptr;
    QString layerId;
    std::unique_ptr<KaRenderContext> context;
    std::unique_ptr<KaCoordinateTransformation> transform;
    KaLayerRenderer* renderer = nullptr;
    std::unique_ptr<QRunnable> task;
    QImage image;
    // The labels of a cached layer, placed again by this job.
    QVector<KaLabelFeature> cachedLabels;
    bool cached = false;
    bool completed = false;
    // The bottom layer is drawn straight onto the background, which spares
    // filling and composing one full image.
    bool onBackground = false;
    // A large layer is drawn by several workers, each into its own rows of
    // one image (the first band's); the others hold no image of their own.
    LayerJob* firstBand = nullptr;
    int bandTop = 0;
    int bandHeight = 0;
    // The band's first row in the first band's image, taken on the GUI
    // thread (QImage::bits() writes to the image).
    uchar* bandBits = nullptr;
};

namespace
{
// Marks a layer image that holds the background under the layer.
const char* const kOnBackground = "ka-on-background";

// Hands the labels a cached layer registered when it was drawn to the
// engine again.
class CachedLabelProvider : public KaAbsLabelProvider
{
public:
    CachedLabelProvider(const QString& layerId, const QVector<KaLabelFeature>& labels)
        : KaAbsLabelProvider(layerId)
    {
        for (const KaLabelFeature& label : labels) {
            m_symbolBounds = label.symbolBounds;
            addLabelFeature(label);
        }
    }
    bool prepare(const KaRenderContext&, QSet<QString>&) override { return true; }
    void registerFeature(const KaFeature&, KaRenderContext&, const KaGeometry*, const KaGeometry*) override {}
};
}

class KaMapRendererJob::Task : public QRunnable
{
public:
    Task(KaMapRendererJob* job, LayerJob* layer) : m_job(job), m_layer(layer) { setAutoDelete(false); }
    void run() override { m_job->runTask(m_layer); }

private:
    KaMapRendererJob* m_job;
    LayerJob* m_layer;
};

namespace
{
// The pool's threads end with the application, before Qt's per-thread
// storage goes away.
void stopRenderThreads()
{
    if (g_renderPool.exists())
        g_renderPool()->waitForDone();
}
}

QThreadPool* KaMapRendererJob::threadPool()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(stopRenderThreads);
    });
    return g_renderPool();
}

KaMapRendererJob::KaMapRendererJob(const KaMapSettings& settings, const LayerCache& cache, QObject* parent)
    : QObject(parent), m_settings(settings), m_cache(cache)
{
}

KaMapRendererJob::~KaMapRendererJob()
{
    if (isActive()) {
        blockSignals(true);
        cancel();
    }
    // A finished job may still have a worker leaving runTask (its queued
    // workersDone ran first): wait until none touches the job.
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [this] { return m_running == 0; });
    }
    for (auto& layer : m_layers)
        delete layer->renderer;
}

bool KaMapRendererJob::usesLayer(const KaLayer* layer) const
{
    for (const auto& job : m_layers) {
        if (job->layer == layer && !job->cached)
            return true;
    }
    return false;
}

namespace
{
// Layers with fewer features are drawn by one worker: below this, splitting
// costs more than it gains.
const qint64 kFeaturesPerBand = 50000;
const qint64 kExtraHandleBytes = 24 * 1000 * 1000;
}

int KaMapRendererJob::bandCount(KaLayer* layer) const
{
    // Only KaCore's own vector layer of points without labels: its renderer
    // copies one marker image per point, so rows drawn apart give the same
    // pixels (antialiased lines and fills cut at a row do not).
    auto* vector = qobject_cast<KaVectorLayer*>(layer);
    if (!vector || vector->metaObject() != &KaVectorLayer::staticMetaObject || !vector->renderer()
        || (vector->labelsIsEnabled() && vector->labeling())
        || vector->geometryType() != KaWkbTypes::PointGeometry)
        return 1;
    const int threads = threadPool()->maxThreadCount();
    KaVectorDataProvider* provider = vector->dataProvider();
    // A count that reads the whole file is not worth asking.
    if (threads < 2 || !provider || provider->storageType().compare(QLatin1String("CSV"), Qt::CaseInsensitive) == 0)
        return 1;
    // A GeoPackage is not split: read whole it comes in columns, through
    // a band's rectangle it walks its spatial index, ten times slower per
    // feature; each band would read it whole or slower, and reading, not
    // copying markers, is most of its drawing.
    if (provider->storageType() == QLatin1String("GPKG"))
        return 1;
    const qint64 count = vector->featureCount();
    if (count < 2 * kFeaturesPerBand)
        return 1;
    qint64 bands = qMin<qint64>(qMin(threads, 8), count / kFeaturesPerBand);
    // Every band of a file layer reads through a dataset handle of its own,
    // and GDAL holds a shapefile's whole record index per handle (about 10
    // bytes a feature): the extra handles stay within kExtraHandleBytes.
    if (provider->name() == QLatin1String("OGR"))
        bands = qMin(bands, 1 + kExtraHandleBytes / (count * 10));
    return int(qMax<qint64>(1, bands));
}

namespace
{
// True when no layer under index i will be drawn.
bool isBottomLayer(const QList<KaLayer*>& layers, int i, double scale)
{
    for (int j = 0; j < i; ++j) {
        KaLayer* below = layers.at(j);
        if (below && below->isValid() && below->isInScaleRange(scale))
            return false;
    }
    return true;
}
}

void KaMapRendererJob::start()
{
    if (m_started)
        return;
    m_started = true;
    m_startTime = QDateTime::currentMSecsSinceEpoch();
    const KaMapSettings& settings = m_settings;
    const double scale = settings.scale();
    const QList<KaLayer*> layers = settings.layers();
    m_engine = std::make_unique<KaLabelingEngine>();

    // Top layer first: its renderer registers its label provider first.
    for (int i = layers.count() - 1; i >= 0; --i) {
        KaLayer* layer = layers.at(i);
        if (!layer || !layer->isValid() || !layer->isInScaleRange(scale))
            continue;
        auto job = std::make_unique<LayerJob>();
        job->layer = layer;
        job->layerId = layer->id();
        auto cached = m_cache.constFind(job->layerId);
        // An image drawn on the background can stand only at the bottom.
        const bool canReuse = cached != m_cache.constEnd()
            && (cached.value().image.text(QLatin1String(kOnBackground)).isEmpty() || isBottomLayer(layers, i, scale));
        if (canReuse) {
            job->image = cached.value().image;
            job->cachedLabels = cached.value().labels;
            job->cached = true;
            job->completed = true;
            // In layer order, like the providers of the drawn layers.
            if (!job->cachedLabels.isEmpty())
                m_engine->addProvider(new CachedLabelProvider(job->layerId, job->cachedLabels));
            m_layers.insert(m_layers.begin(), std::move(job));
            continue;
        }
        job->context = std::make_unique<KaRenderContext>(KaRenderContext::fromMapSettings(settings));
        job->context->setLabelingEngine(m_engine.get());
        const KaSpatialReference* layerSrs = layer->spatialReference();
        const KaSpatialReference* viewSrs = settings.destinationSrs();
        if (layerSrs && viewSrs && !layerSrs->isNull() && !viewSrs->isNull() && !layerSrs->isSame(viewSrs)) {
            job->transform.reset(KaCoordinateTransformation::create(layerSrs, viewSrs));
            if (!job->transform) {
                KaCore::log(KaLogWarn, QStringLiteral("[Render]:no transformation from the layer '%1' to the map")
                                           .arg(layer->name()));
                continue;
            }
            job->context->setCoordinateTransform(job->transform.get());
            // The render extent in the layer's system; a view reaching past
            // the layer system's domain reads the whole layer.
            KaRectangle extent;
            try {
                extent = job->transform->transformBoundingBox(settings.mapExtent(), true);
            } catch (const KaException&) {
                extent = KaRectangle();
            }
            job->context->setExtent(extent);
        }
        const int bands = bandCount(layer);
        std::vector<std::unique_ptr<LayerJob>> extra;
        for (int band = 1; band < bands; ++band) {
            auto other = std::make_unique<LayerJob>();
            other->layer = layer;
            other->layerId = job->layerId;
            other->context = std::make_unique<KaRenderContext>(*job->context);
            if (job->transform) {
                other->transform.reset(job->transform->clone());
                other->context->setCoordinateTransform(other->transform.get());
            }
            extra.push_back(std::move(other));
        }
        if (!extra.empty()) {
            const int height = int(settings.outputSize().height() * settings.devicePixelRatio());
            const int rows = (height + bands - 1) / bands;
            job->firstBand = job.get();
            job->bandHeight = qMin(rows, height);
            for (size_t band = 0; band < extra.size(); ++band) {
                extra[band]->firstBand = job.get();
                extra[band]->bandTop = int(band + 1) * rows;
                extra[band]->bandHeight = qMax(0, qMin(rows, height - extra[band]->bandTop));
            }
            // bandCount() takes only KaCore's own vector layer, whose
            // renderer can read just the features of its rows.
            auto* vector = static_cast<KaVectorLayer*>(layer);
            job->renderer = new KaVectorLayerRenderer(vector, *job->context, 0, job->bandHeight);
            for (auto& other : extra)
                other->renderer = new KaVectorLayerRenderer(vector, *other->context, other->bandTop,
                                                            other->bandTop + other->bandHeight);
        } else {
            job->renderer = layer->createRenderer(*job->context);
            if (!job->renderer)
                continue;
        }
        // In drawing order: the first band stands for the layer.
        for (auto it = extra.rbegin(); it != extra.rend(); ++it)
            m_layers.insert(m_layers.begin(), std::move(*it));
        m_layers.insert(m_layers.begin(), std::move(job));
    }

    if (!m_layers.empty() && !m_layers.front()->cached) {
        m_layers.front()->onBackground = true;
        for (const auto& job : m_layers) {
            if (job->firstBand && job->firstBand == m_layers.front().get())
                job->onBackground = true;
        }
    }
    // The bands of a layer paint into one image made here, before any of
    // them starts; each band fills its own rows.
    for (const auto& job : m_layers) {
        if (job->firstBand != job.get())
            continue;
        const double ratio = settings.devicePixelRatio();
        job->image = KaRenderImagePool::take(
            QSize(int(settings.outputSize().width() * ratio), int(settings.outputSize().height() * ratio)),
            QImage::Format_ARGB32_Premultiplied);
        if (job->onBackground)
            job->image.setText(QLatin1String(kOnBackground), QStringLiteral("1"));
        uchar* bits = job->image.bits();
        for (const auto& band : m_layers) {
            if (band->firstBand == job.get())
                band->bandBits = bits + qsizetype(band->bandTop) * job->image.bytesPerLine();
        }
    }

    int toRun = 0;
    for (const auto& job : m_layers) {
        if (!job->cached)
            ++toRun;
    }
    if (toRun == 0 && m_engine->providers().isEmpty()) {
        // Nothing to draw on a worker: end on the next turn of the event loop
        // so that finished() never comes from inside start().
        QMetaObject::invokeMethod(this, "workersDone", Qt::QueuedConnection);
        return;
    }
    // Workers take the lock first thing, so everything made here is
    // visibly theirs (also to ThreadSanitizer, which cannot see into Qt's
    // own locks).
    std::lock_guard<std::mutex> lock(m_lock);
    if (toRun == 0) {
        // Every layer is cached, but their labels still need placing.
        m_remainingLayers = 1;
        m_running = 1;
        m_labelTask = std::make_unique<Task>(this, nullptr);
        threadPool()->start(m_labelTask.get());
        return;
    }
    m_remainingLayers = toRun;
    m_running = toRun;
    for (const auto& job : m_layers) {
        if (job->cached)
            continue;
        job->task = std::make_unique<Task>(this, job.get());
        threadPool()->start(job->task.get());
    }
}

void KaMapRendererJob::runTask(LayerJob* job)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
    }
    const double ratio = m_settings.devicePixelRatio();
    const QSize size(int(m_settings.outputSize().width() * ratio), int(m_settings.outputSize().height() * ratio));
    if (job && job->firstBand) {
        // Its rows of the layer's image, as an image of their own over the
        // same pixels: no two bands write the same memory. The rows are
        // filled even when the job is stopping, so that a band that ran
        // never leaves rows of an earlier render behind.
        KaRenderContext& context = *job->context;
        const QImage& whole = job->firstBand->image;
        QImage rows(job->bandBits, whole.width(), job->bandHeight, whole.bytesPerLine(), whole.format());
        if (job->bandHeight > 0)
            rows.fill(job->onBackground ? m_settings.backgroundColor() : QColor(Qt::transparent));
        bool complete = true;
        if (job->bandHeight > 0 && !context.renderingStoped()) {
            QPainter painter(&rows);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.translate(0, -job->bandTop);
            context.setPainter(&painter);
            complete = job->renderer->render();
            context.setPainter(nullptr);
            painter.end();
        }
        job->completed = complete && !context.renderingStoped();
    } else if (job && !job->context->renderingStoped()) {
        KaRenderContext& context = *job->context;
        QImage image = KaRenderImagePool::take(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(job->onBackground ? m_settings.backgroundColor() : QColor(Qt::transparent));
        if (job->onBackground)
            image.setText(QLatin1String(kOnBackground), QStringLiteral("1"));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        context.setPainter(&painter);
        const bool complete = job->renderer->render();
        context.setPainter(nullptr);
        painter.end();
        image.setDevicePixelRatio(ratio);
        job->image = image;
        job->completed = complete && !context.renderingStoped();
    }

    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        last = --m_remainingLayers == 0;
    }
    if (last) {
        // Labels go on top of every layer, so they are placed once all
        // layers have registered theirs.
        bool stopped = false;
        for (const auto& other : m_layers)
            stopped = stopped || (other->context && other->context->renderingStoped());
        if (!stopped)
            m_composed = composeImage();
        QMetaObject::invokeMethod(this, "workersDone", Qt::QueuedConnection);
    }
    {
        // Notified under the lock: once m_running is 0 the job may be
        // destroyed, condition variable included.
        std::lock_guard<std::mutex> lock(m_lock);
        --m_running;
        m_done.notify_all();
    }
}

void KaMapRendererJob::workersDone()
{
    if (m_finished)
        return;
    {
        // What the workers wrote is visible after their last release.
        std::lock_guard<std::mutex> lock(m_lock);
    }
    bool stopped = false;
    for (const auto& job : m_layers)
        stopped = stopped || (job->context && job->context->renderingStoped());
    for (const auto& job : m_layers) {
        if (job->firstBand && job->firstBand != job.get()) {
            job->firstBand->completed = job->firstBand->completed && job->completed;
            job->completed = false; // the first band stands for the layer
        }
    }
    endJob(stopped);
}

void KaMapRendererJob::cancel()
{
    if (!m_started || m_finished)
        return;
    for (const auto& job : m_layers) {
        if (job->context)
            job->context->setRenderingStopped(true);
    }
    // Tasks still queued behind other jobs never start.
    for (const auto& job : m_layers) {
        if (job->task && threadPool()->tryTake(job->task.get())) {
            std::lock_guard<std::mutex> lock(m_lock);
            --m_remainingLayers;
            --m_running;
        }
    }
    if (m_labelTask && threadPool()->tryTake(m_labelTask.get())) {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_remainingLayers;
        --m_running;
    }
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [this] { return m_running == 0; });
    }
    endJob(true);
}

QImage KaMapRendererJob::composeImage()
{
    const double ratio = m_settings.devicePixelRatio();
    const QSize size(int(m_settings.outputSize().width() * ratio), int(m_settings.outputSize().height() * ratio));
    const bool labels = m_engine && !m_engine->providers().isEmpty();
    // The bottom layer's image holds the background under it. Bands after a
    // layer's first hold no image.
    size_t first = 0;
    QImage bottom;
    if (!m_layers.empty() && !m_layers.front()->image.isNull()
        && !m_layers.front()->image.text(QLatin1String(kOnBackground)).isEmpty()) {
        bottom = m_layers.front()->image;
        first = 1;
    }
    bool more = labels;
    for (size_t i = first; i < m_layers.size() && !more; ++i)
        more = !m_layers.at(i)->image.isNull();
    if (!more && !bottom.isNull()) {
        // Used as it is: the layer cache shares it.
        bottom.setDevicePixelRatio(ratio);
        return bottom;
    }
    // Never a painter on an image the layer cache shares (it would copy the
    // whole image first): the layers and the labels go onto an image of
    // the map's own.
    QImage image = KaRenderImagePool::take(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    if (!bottom.isNull() && bottom.size() == image.size() && bottom.format() == image.format()) {
        const size_t rowBytes = size_t(image.width()) * 4;
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), bottom.constScanLine(y), rowBytes);
    } else {
        image.fill(m_settings.backgroundColor());
        first = 0;
    }
    QPainter painter(&image);
    for (size_t i = first; i < m_layers.size(); ++i) {
        QImage layerImage = m_layers.at(i)->image;
        if (layerImage.isNull())
            continue;
        layerImage.setDevicePixelRatio(1.0);
        painter.drawImage(QPoint(0, 0), layerImage);
    }
    if (labels) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        KaRenderContext labelContext = KaRenderContext::fromMapSettings(m_settings);
        labelContext.setPainter(&painter);
        m_engine->run(labelContext);
    }
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

void KaMapRendererJob::endJob(bool cancelled)
{
    if (m_finished)
        return;
    m_finished = true;
    m_cancelled = cancelled;
    m_renderTime = QDateTime::currentMSecsSinceEpoch() - m_startTime;
    if (!cancelled) {
        // A job with nothing to draw on a worker composes here.
        m_image = m_composed.isNull() ? composeImage() : m_composed;
        m_composed = QImage();
        m_labelRects = m_engine ? m_engine->placedLabelRects() : QVector<QRectF>();
        // The labels each layer registered go with its image, for a later
        // job that reuses the image. A layer may have several providers.
        QHash<QString, QVector<KaLabelFeature>> labels;
        if (m_engine) {
            for (KaAbsLabelProvider* provider : m_engine->providers()) {
                if (!provider->labelFeatures().isEmpty())
                    labels[provider->layerId()] += provider->labelFeatures();
            }
        }
        for (const auto& job : m_layers) {
            if (job->completed)
                m_layerCache.insert(job->layerId, CachedLayer{job->image, labels.value(job->layerId)});
        }
    }
    // Renderers and label providers go on the GUI thread; no worker uses
    // them any more.
    for (auto& job : m_layers) {
        delete job->renderer;
        job->renderer = nullptr;
        if (!job->completed)
            job->image = QImage();
    }
    m_engine.reset();
    emit finished();
}
