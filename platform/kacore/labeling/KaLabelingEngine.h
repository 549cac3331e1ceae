#pragma once

#include "KaCoreGlobal.h"

#include <QList>
#include <QRectF>
#include <QVector>
#include <mutex>

class KaAbsLabelProvider;
class KaRenderContext;

// Places and draws the labels of one render job after every layer has
// rendered. Providers are placed in the order they were added, top layer
// first (the job adds them so); within a provider feature by feature. A
// candidate position that overlaps a placed label is dropped; a label with
// no free candidate is not drawn.
class KACORE_EXPORT KaLabelingEngine
{
public:
    KaLabelingEngine();
    ~KaLabelingEngine();
    KaLabelingEngine(const KaLabelingEngine&) = delete;
    KaLabelingEngine& operator=(const KaLabelingEngine&) = delete;

    // Takes the provider.
    void addProvider(KaAbsLabelProvider* provider);
    // Deletes the provider.
    void removeProvider(KaAbsLabelProvider* provider);
    QList<KaAbsLabelProvider*> providers() const;

    // Places and draws on the context's painter (worker thread).
    void run(KaRenderContext& context);

    // Rectangles (painter pixels) of the labels drawn by the last run,
    // rotated labels by their bounding box.
    QVector<QRectF> placedLabelRects() const { return m_placed; }

private:
    mutable std::mutex m_lock;
    QList<KaAbsLabelProvider*> m_providers;
    QVector<QRectF> m_placed;
};
