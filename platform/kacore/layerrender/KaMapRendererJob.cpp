#include "KaMapRendererJob.h"

#include "KaCore.h"
#include "KaCoordinateTransformation.h"
#include "KaException.h"
#include "KaKeptTransformations.h"
#include "KaLabelingEngine.h"
#include "KaLayer.h"
#include "KaLayerRenderer.h"
#include "KaMarkerBands.h"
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
#include <typeinfo>

Q_GLOBAL_STATIC(QThreadPool, g_renderPool)

struct KaMapRendererJob::LayerJob
{
    KaLayer* layer = nullptr;
    QString layerId;
    std::unique_ptr<KaRenderContext> context;
    // This job's alone while it runs; kept for later draws afterwards.
    KaKeptTransformations::Handle transform;
    KaLayerRenderer* renderer = nullptr;
    std::unique_ptr<QRunnable> task;
    QImage image;
    // The labels of a cached layer, placed again by this job.
    QVector<KaLabelFeature> cachedLabels;
    // See CachedLayer::dataVersion; asked before anything is read.
    qint64 dataVersion = -1;
    bool cached = false;
    bool completed = false;
    // The bottom layer is drawn straight onto the background, which spares
    // filling and composing one full image.
    bool onBackground = false;
    // A large point layer is read by its task alone and its marker copies
    // are drawn by bands of rows, by the helpers and by that task; its
    // image is made on the GUI thread before any of them starts.
    std::unique_ptr<KaMarkerBands> bands;
    std::vector<std::unique_ptr<QRunnable>> helpers;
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
    // helper: -1 for the layer's own task, else the band a helper starts at.
    Task(KaMapRendererJob* job, LayerJob* layer, int helper = -1)
        : m_job(job)
        , m_layer(layer)
        , m_helper(helper)
    {
        setAutoDelete(false);
    }
    void run() override
    {
        if (m_helper < 0)
            m_job->runTask(m_layer);
        else
            m_job->runHelper(m_layer, m_helper);
    }

private:
    KaMapRendererJob* m_job;
    LayerJob* m_layer;
    int m_helper;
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
    : QObject(parent)
    , m_settings(settings)
    , m_cache(cache)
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
// A band per this many features at most: each band is one more thread
// copying markers beside the others, and on a busy machine that costs CPU
// time of its own (100,000 points at load 23: 4 bands drew in 22-32 ms with
// 43-49 ms of CPU time, 8 bands in 39-40 ms with 69-71 ms). Layers of fewer
// than two bands' worth are drawn by one worker alone.
const qint64 kFeaturesPerBand = 25000;
const int kMostBands = 8;
}

int KaMapRendererJob::bandCount(KaLayer* layer, KaLayerRenderer* renderer) const
{
    // Only KaCore's own renderer of a point layer without labels copies one
    // marker image per point, so rows drawn apart give the same pixels
    // (antialiased lines and fills cut at a row do not). The layer is still
    // read once, by its own task: a band reading only its rows would read a
    // GeoPackage through its spatial index, ten times slower per feature,
    // and a shapefile whole once per band.
    auto* vector = qobject_cast<KaVectorLayer*>(layer);
    if (!vector || !renderer || typeid(*renderer) != typeid(KaVectorLayerRenderer)
        || !static_cast<KaVectorLayerRenderer*>(renderer)->drawsMarkerCopies()
        || vector->geometryType() != KaWkbTypes::PointGeometry)
        return 1;
    const int threads = threadPool()->maxThreadCount();
    KaVectorDataProvider* provider = vector->dataProvider();
    // A count that reads the whole file is not worth asking.
    if (threads < 2 || !provider || provider->storageType().compare(QLatin1String("CSV"), Qt::CaseInsensitive) == 0)
        return 1;
    const qint64 bands = qMin<qint64>(qMin(threads, kMostBands), vector->featureCount() / kFeaturesPerBand);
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
    m_engine = std::make_unique<KaLabelingEngine>();
    makeLayerJobs();
    if (!m_layers.empty() && !m_layers.front()->cached)
        m_layers.front()->onBackground = true;
    startWorkers();
}

void KaMapRendererJob::makeLayerJobs()
{
    const double scale = m_settings.scale();
    const QList<KaLayer*> layers = m_settings.layers();
    // Top layer first: its renderer registers its label provider first.
    for (int i = layers.count() - 1; i >= 0; --i) {
        KaLayer* layer = layers.at(i);
        if (!layer || !layer->isValid() || !layer->isInScaleRange(scale))
            continue;
        auto job = std::make_unique<LayerJob>();
        job->layer = layer;
        job->layerId = layer->id();
        job->dataVersion = dataVersionOf(layer);
        if (!reuseCachedLayer(*job, layers, i) && !prepareDrawing(*job))
            continue;
        m_layers.insert(m_layers.begin(), std::move(job));
    }
}

bool KaMapRendererJob::reuseCachedLayer(LayerJob& job, const QList<KaLayer*>& layers, int index)
{
    auto cached = m_cache.constFind(job.layerId);
    // An image drawn on the background can stand only at the bottom.
    const bool canReuse = cached != m_cache.constEnd() && job.dataVersion != kNeverReused
                          && cached.value().dataVersion == job.dataVersion
                          && (cached.value().image.text(QLatin1String(kOnBackground)).isEmpty()
                              || isBottomLayer(layers, index, m_settings.scale()));
    if (!canReuse)
        return false;
    job.image = cached.value().image;
    job.cachedLabels = cached.value().labels;
    job.cached = true;
    job.completed = true;
    // In layer order, like the providers of the drawn layers.
    if (!job.cachedLabels.isEmpty())
        m_engine->addProvider(new CachedLabelProvider(job.layerId, job.cachedLabels));
    return true;
}

qint64 KaMapRendererJob::dataVersionOf(KaLayer* layer)
{
    auto* vector = qobject_cast<KaVectorLayer*>(layer);
    if (!vector)
        return -1;
    if (vector->isModified())
        return kNeverReused;
    KaVectorDataProvider* provider = vector->dataProvider();
    return provider ? provider->dataVersion() : -1;
}

bool KaMapRendererJob::prepareDrawing(LayerJob& job)
{
    job.context = std::make_unique<KaRenderContext>(KaRenderContext::fromMapSettings(m_settings));
    job.context->setLabelingEngine(m_engine.get());
    if (!prepareTransformation(job))
        return false;
    job.renderer = job.layer->createRenderer(*job.context);
    if (!job.renderer)
        return false;
    const int bands = bandCount(job.layer, job.renderer);
    if (bands > 1)
        prepareMarkerBands(job, bands);
    return true;
}

bool KaMapRendererJob::prepareTransformation(LayerJob& job)
{
    const KaSpatialReference* layerSrs = job.layer->spatialReference();
    const KaSpatialReference* viewSrs = m_settings.destinationSrs();
    if (!layerSrs || !viewSrs || layerSrs->isNull() || viewSrs->isNull() || layerSrs->isSame(viewSrs))
        return true;
    job.transform = KaKeptTransformations::take(layerSrs, viewSrs);
    if (!job.transform) {
        KaCore::log(KaLogWarn,
                    QStringLiteral("[Render]:no transformation from the layer '%1' to the map").arg(job.layer->name()));
        return false;
    }
    job.context->setCoordinateTransform(job.transform.get());
    // The render extent in the layer's system; a view reaching past
    // the layer system's domain reads the whole layer.
    KaRectangle extent;
    try {
        extent = job.transform->transformBoundingBox(m_settings.mapExtent(), true);
    } catch (const KaException&) {
        extent = KaRectangle();
    }
    job.context->setExtent(extent);
    return true;
}

void KaMapRendererJob::prepareMarkerBands(LayerJob& job, int bands)
{
    // The helpers draw straight into the layer's image: it is made
    // here, and its memory taken on the GUI thread (QImage::bits()
    // writes to the image).
    const double ratio = m_settings.devicePixelRatio();
    job.image = KaRenderImagePool::take(
        QSize(int(m_settings.outputSize().width() * ratio), int(m_settings.outputSize().height() * ratio)),
        QImage::Format_ARGB32_Premultiplied);
    if (job.image.isNull())
        return;
    job.bands = std::make_unique<KaMarkerBands>(job.image.bits(), job.image.width(), job.image.height(),
                                                job.image.bytesPerLine(), job.image.format(), bands);
    static_cast<KaVectorLayerRenderer*>(job.renderer)->setMarkerBands(job.bands.get());
    for (int band = 1; band < bands; ++band)
        job.helpers.push_back(std::make_unique<Task>(this, &job, band));
}

void KaMapRendererJob::startWorkers()
{
    int toRun = 0;
    int helpers = 0;
    for (const auto& job : m_layers) {
        if (!job->cached)
            ++toRun;
        helpers += int(job->helpers.size());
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
    // Helpers do not hold the job back: their layer's own task draws what
    // they leave and takes those not started yet out of the queue.
    m_remainingLayers = toRun;
    m_running = toRun + helpers;
    for (const auto& job : m_layers) {
        if (job->cached)
            continue;
        job->task = std::make_unique<Task>(this, job.get());
        threadPool()->start(job->task.get());
    }
    // After every layer's own task, so that those get the threads first.
    for (const auto& job : m_layers) {
        for (const auto& helper : job->helpers)
            threadPool()->start(helper.get());
    }
}

void KaMapRendererJob::runHelper(LayerJob* job, int band)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
    }
    job->bands->help(band);
    std::lock_guard<std::mutex> lock(m_lock);
    --m_running;
    m_done.notify_all();
}

void KaMapRendererJob::dropWaitingHelpers(LayerJob* job)
{
    int taken = 0;
    for (const auto& helper : job->helpers)
        taken += threadPool()->tryTake(helper.get()) ? 1 : 0;
    if (taken == 0)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_running -= taken;
    m_done.notify_all();
}

void KaMapRendererJob::runTask(LayerJob* job)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
    }
    const double ratio = m_settings.devicePixelRatio();
    const QSize size(int(m_settings.outputSize().width() * ratio), int(m_settings.outputSize().height() * ratio));
    if (job && job->bands) {
        // The image made for the bands; filled even when the job is stopping,
        // so that nothing of an earlier render's pixels stays in it.
        KaRenderContext& context = *job->context;
        QImage& image = job->image;
        image.fill(job->onBackground ? m_settings.backgroundColor() : QColor(Qt::transparent));
        if (job->onBackground)
            image.setText(QLatin1String(kOnBackground), QStringLiteral("1"));
        bool complete = false;
        if (!context.renderingStoped()) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            context.setPainter(&painter);
            complete = job->renderer->render();
            context.setPainter(nullptr);
            painter.end();
        }
        job->bands->finish(!complete || context.renderingStoped());
        dropWaitingHelpers(job);
        image.setDevicePixelRatio(ratio);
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
    // Tasks still queued behind other jobs never start; the helpers of a
    // layer whose own task never starts are let go by the job.
    for (const auto& job : m_layers) {
        if (job->task && threadPool()->tryTake(job->task.get())) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                --m_remainingLayers;
                --m_running;
            }
            if (job->bands) {
                dropWaitingHelpers(job.get());
                job->bands->finish(true);
            }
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
    // The bottom layer's image holds the background under it.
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
        m_labels = m_engine ? m_engine->placedLabels() : QVector<KaPlacedLabel>();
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
                m_layerCache.insert(job->layerId,
                                    CachedLayer{job->image, labels.value(job->layerId), job->dataVersion});
        }
    }
    // Renderers and label providers go on the GUI thread; no worker uses
    // them any more.
    for (auto& job : m_layers) {
        delete job->renderer;
        job->renderer = nullptr;
        if (!job->completed)
            job->image = QImage();
        // Free for the next draw of the pair.
        if (job->context)
            job->context->setCoordinateTransform(nullptr);
        job->transform.reset();
    }
    m_engine.reset();
    emit finished();
}
