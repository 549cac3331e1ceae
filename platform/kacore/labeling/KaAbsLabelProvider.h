#pragma once

#include "KaCoreGlobal.h"
#include "KaLabelSettings.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVector>

class KaFeature;
class KaGeometry;
class KaRenderContext;

// One label waiting to be placed: its text, its settings and where it may
// go, all in painter pixels of the job's output.
struct KaLabelFeature
{
    enum Kind
    {
        PointLabel = 0,
        LineLabel = 1,
        PolygonLabel = 2
    };
    QString text;
    KaLabelSettings settings;
    Kind kind = PointLabel;
    // The point; for polygons the point on surface.
    QPointF point;
    // Line vertices, or the exterior ring of a polygon.
    QPolygonF shape;
    // The drawn symbol around the point (offsets "from symbol bounds");
    // empty when unknown.
    QRectF symbolBounds;
};

// Collects the labels of one layer for one render job. Made on the GUI
// thread by the layer's labeling (from a copy of its settings), fed by the
// layer renderer on its worker thread, then read by the labeling engine.
// Used by one thread at a time.
class KACORE_EXPORT KaAbsLabelProvider
{
public:
    explicit KaAbsLabelProvider(const QString& layerId, const QString& providerId = QString());
    virtual ~KaAbsLabelProvider();
    KaAbsLabelProvider(const KaAbsLabelProvider&) = delete;
    KaAbsLabelProvider& operator=(const KaAbsLabelProvider&) = delete;

    QString layerId() const { return m_layerId; }
    QString providerId() const { return m_providerId; }

    // Resolves fields and expressions against the layer's definition (the
    // context's expression context) and adds the names it reads. False: no
    // labels for this layer.
    virtual bool prepare(const KaRenderContext& context, QSet<QString>& attributeNames) = 0;
    // Computes the text and the anchor geometry in view pixels; null extras
    // mean "use the feature's geometry".
    virtual void registerFeature(const KaFeature& feature, KaRenderContext& context,
                                 const KaGeometry* labelGeometry = nullptr,
                                 const KaGeometry* obstacleGeometry = nullptr) = 0;

    // Bounds (painter pixels) of the symbol drawn for the feature registered
    // next, for offsets measured from the symbol; cleared by each
    // registration.
    void setSymbolBounds(const QRectF& bounds) { m_symbolBounds = bounds; }

    // What registerFeature collected, in registration order.
    const QVector<KaLabelFeature>& labelFeatures() const { return m_features; }

protected:
    // Adds the label with the symbol bounds set for it, which are then
    // cleared (as they must be when a feature gets no label).
    void addLabelFeature(const KaLabelFeature& feature)
    {
        m_features.append(feature);
        m_features.last().symbolBounds = m_symbolBounds;
        m_symbolBounds = QRectF();
    }
    QRectF m_symbolBounds;
    // Fills the anchor of a label for the geometry (layer reference system)
    // through the context's transform and map-to-pixel. False when nothing
    // can carry a label.
    static bool anchorFor(const KaGeometry* geometry, const KaRenderContext& context, KaLabelFeature& label);

private:
    QString m_layerId;
    QString m_providerId;
    QVector<KaLabelFeature> m_features;
};
