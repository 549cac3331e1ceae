#pragma once

#include "KaAbsLabelProvider.h"
#include "KaCoreGlobal.h"
#include "KaLabelingEngine.h"
#include "KaMapSettings.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QVector>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class KaLayer;
class KaLayerRenderer;
class QThreadPool;

// One render of a map: made by a map view for its settings, it asks every
// layer in range for a renderer (on the GUI thread, top layer first so the
// labels of upper layers win), runs the renderers on KaCore's own thread
// pool, each into its own image, then composes them and places the labels
// on the last worker. finished() follows every job,
// completed or cancelled, once no worker thread uses its layers any more.
class KACORE_EXPORT KaMapRendererJob : public QObject
{
    Q_OBJECT
public:
    // What a completed job keeps of a layer: its image and the labels it
    // registered (painter pixels). A later job with the same settings
    // geometry reuses the image and places the labels again together with
    // those of the layers it draws, as if the layer had been drawn.
    struct CachedLayer
    {
        QImage image;
        QVector<KaLabelFeature> labels;
        // The layer's data as it stood when the drawing began (see
        // dataVersionOf): the image stands for the layer only while it is
        // the same. Every change of the file, through the layer or behind
        // it (the layer tree writes its provider directly), moves it.
        qint64 dataVersion = -1;
    };
    using LayerCache = QHash<QString, CachedLayer>;

    // cache: layers drawn for the same settings geometry (by layer id) that
    // are reused instead of drawing the layer.
    explicit KaMapRendererJob(const KaMapSettings& settings, const LayerCache& cache = LayerCache(),
                              QObject* parent = nullptr);
    // Cancels and waits; emits nothing.
    ~KaMapRendererJob() override;

    const KaMapSettings& mapSettings() const { return m_settings; }

    // GUI thread. Makes the renderers and starts the workers.
    void start();
    // GUI thread. Stops the workers, waits for them and ends the job
    // (finished() is emitted before it returns when the job was running).
    void cancel();
    bool isActive() const { return m_started && !m_finished; }
    bool isFinished() const { return m_finished; }
    bool wasCancelled() const { return m_cancelled; }
    // True when the job draws the layer (a cached layer is not used).
    bool usesLayer(const KaLayer* layer) const;

    // After a completed job: the composed map (background, layers, labels).
    QImage renderedImage() const { return m_image; }
    // After a completed job: every layer drawn or reused, with its labels.
    LayerCache layerCache() const { return m_layerCache; }
    // Rectangles of the labels placed (painter pixels).
    QVector<QRectF> placedLabelRects() const { return m_labelRects; }
    // The labels placed, with their runs of text as drawn.
    QVector<KaPlacedLabel> placedLabels() const { return m_labels; }
    // Milliseconds from start() to the end of the job.
    qint64 renderTime() const { return m_renderTime; }

    // KaCore's render thread pool (never the global one); at most
    // QThread::idealThreadCount() threads unless changed.
    static QThreadPool* threadPool();

signals:
    void finished();

private:
    struct LayerJob;
    class Task;
    friend class Task;

    Q_INVOKABLE void workersDone();
    // The phases of start(): a job per layer to show (top layer first), then
    // the workers. A layer that cannot be drawn (no transformation to the
    // map, no renderer) gets no job.
    void makeLayerJobs();
    // True when the layer's cached image and labels stand for it in the job.
    bool reuseCachedLayer(LayerJob& job, const QList<KaLayer*>& layers, int index);
    // The number a cached image of the layer is kept under: its provider's
    // data version; kNeverReused while an edit buffer holds changes (they
    // are drawn from the buffer, which has no version); -1 when the
    // provider knows none (the image then goes with the layer's signals).
    static qint64 dataVersionOf(KaLayer* layer);
    static constexpr qint64 kNeverReused = -2;
    // Context, transformation, renderer and marker bands of a layer to draw;
    // false when it cannot be drawn.
    bool prepareDrawing(LayerJob& job);
    bool prepareTransformation(LayerJob& job);
    void prepareMarkerBands(LayerJob& job, int bands);
    void startWorkers();
    // How many bands of rows the layer's marker copies are drawn in, by its
    // own task and helpers; 1: by its own task alone.
    int bandCount(KaLayer* layer, KaLayerRenderer* renderer) const;
    // job null: only the labels.
    void runTask(LayerJob* job);
    // Draws marker copies of the layer's bands, starting at band.
    void runHelper(LayerJob* job, int band);
    // Takes the layer's helpers that have not started out of the pool.
    void dropWaitingHelpers(LayerJob* job);
    void endJob(bool cancelled);
    // The map: background, the layers' images and the labels placed on
    // top. Read-only on the layers' images.
    QImage composeImage();

    KaMapSettings m_settings;
    LayerCache m_cache;
    LayerCache m_layerCache;
    // Places the labels alone when every layer comes from the cache.
    std::unique_ptr<Task> m_labelTask;
    std::vector<std::unique_ptr<LayerJob>> m_layers;
    std::unique_ptr<KaLabelingEngine> m_engine;
    // Composed by the last worker.
    QImage m_composed;
    QImage m_image;
    QVector<QRectF> m_labelRects;
    QVector<KaPlacedLabel> m_labels;
    qint64 m_startTime = 0;
    qint64 m_renderTime = 0;

    bool m_started = false;
    bool m_finished = false;
    bool m_cancelled = false;

    std::mutex m_lock;
    std::condition_variable m_done;
    int m_remainingLayers = 0;
    int m_running = 0;
};
