#pragma once

#include "KaCoreGlobal.h"
#include "KaRectangle.h"

#include <QObject>
#include <mutex>
#include <shared_mutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class KaLayerRenderer;
class KaRenderContext;
class KaSpatialReference;

// Base of every map layer. Lives on the GUI thread; id, name, reference
// system, scale range and custom properties may also be read from render
// and worker threads (guarded by one lock held only while copying).
class KACORE_EXPORT KaLayer : public QObject
{
    Q_OBJECT
public:
    enum LayerType
    {
        VectorLayer = 0,
        RasterLayer = 1
    };

    KaLayer(LayerType type, const QString& name);
    // Emits willBeDeleted() first.
    ~KaLayer() override;

    // name + "_" + a UUID; never changes.
    QString id() const { return m_id; }
    QString name() const;
    void setName(const QString& name);
    LayerType type() const { return m_type; }

    virtual bool isValid() const = 0;
    virtual KaRectangle extent() const;

    // Borrowed; valid while the layer lives and its system is not replaced.
    KaSpatialReference* spatialReference() const;
    // Copies.
    void setSpatialReference(const KaSpatialReference* srs);

    QVariant customProperty(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setCustomProperty(const QString& key, const QVariant& value);
    void removeCustomProperty(const QString& key);

    // Drawn when range visibility is off or minScale <= scale <= maxScale,
    // a bound <= 0 being open.
    bool isVisibilityOfScaleRange() const;
    void setVisibilityOfScaleRange(bool on);
    double minScale() const;
    double maxScale() const;
    void setMinScale(double scale);
    void setMaxScale(double scale);
    bool isInScaleRange(double scale) const;

    void triggerRepaint(bool deferredUpdate = false);

    // Called by render jobs on the GUI thread.
    virtual KaLayerRenderer* createRenderer(KaRenderContext& context) = 0;

    // The file's complete base name.
    static QString layerNameFromPath(const QString& path);

protected:
    // Emits willBeDeleted() once; subclasses call it first in their destructor.
    void announceDeletion();

signals:
    void nameChanged();
    void repaintRequested(bool deferredUpdate);
    void rendererChanged();
    void dataChanged();
    void willBeDeleted();

private:
    const QString m_id;
    const LayerType m_type;
    mutable std::shared_mutex m_lock;
    QString m_name;
    KaSpatialReference* m_srs = nullptr;
    QVariantMap m_customProperties;
    bool m_scaleRangeOn = false;
    double m_minScale = 0;
    double m_maxScale = 0;
    bool m_deletionAnnounced = false;
};
