#pragma once

#include "KaCoreGlobal.h"

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <mutex>

class KaAbsLabelProvider;
class KaRenderContext;

// One run of text of a placed label, in painter pixels: the whole text of a
// straight label, one character of a label along a line.
struct KaPlacedGlyph
{
    QString text;
    // The start of the baseline; the run is turned around it by angle
    // degrees clockwise (screen y down).
    QPointF origin;
    double angle = 0;
    // The run's ink (its glyphs' tight bounds) turned with it, four corners;
    // empty for white space.
    QPolygonF ink;
};

struct KaPlacedLabel
{
    QString layerId;
    QString text;
    // The bounding box of the label's collision boxes.
    QRectF bounds;
    QVector<KaPlacedGlyph> glyphs;
};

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
    // The labels drawn by the last run, in placing order, with their runs of
    // text as drawn.
    QVector<KaPlacedLabel> placedLabels() const { return m_labels; }

private:
    mutable std::mutex m_lock;
    QList<KaAbsLabelProvider*> m_providers;
    QVector<QRectF> m_placed;
    QVector<KaPlacedLabel> m_labels;
};
