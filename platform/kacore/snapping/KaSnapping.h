#pragma once

#include "KaCoreGlobal.h"
#include "KaLayer.h"
#include "KaMapSettings.h"
#include "KaPointLocator.h"
#include "KaSnappingConfig.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class KaLayer;
class KaVectorLayer;

// Snapping of one map view: finds the place a pointer position snaps to on
// the view's layers. Each layer gets a point locator over the features of
// the visible extent (with a margin), built at its first lookup and again
// after the extent leaves it or the layer's data changes. Candidates within
// the tolerance pass the tool's filter; a vertex wins over a segment
// midpoint, a midpoint over a segment, a segment over an area, and the
// nearest wins within a kind. The view keeps the map settings and its
// current layer up to date. GUI thread only.
class KACORE_EXPORT KaSnapping : public QObject
{
    Q_OBJECT
public:
    explicit KaSnapping(QObject* parent = nullptr);
    ~KaSnapping() override;

    KaSnappingConfig config() const { return m_config; }
    void setConfig(const KaSnappingConfig& config);

    const KaMapSettings& mapSettings() const { return m_settings; }
    void setMapSettings(const KaMapSettings& settings);
    KaLayer* currentLayer() const { return m_currentLayer.data(); }
    void setCurrentLayer(KaLayer* layer);

    // Invalid when snapping is off or nothing is in reach. The filter stays
    // the caller's.
    KaPointLocator::Match snapToMap(const QPoint& pixel, KaPointLocator::MatchFilter* filter = nullptr);
    KaPointLocator::Match snapToMap(const KaPointXY& point, KaPointLocator::MatchFilter* filter = nullptr);

    // The layers the configuration snaps to, top layer first.
    QList<KaVectorLayer*> snappingLayers() const;
    // The layer's locator for the current extent (borrowed; owned here).
    KaPointLocator* locatorForLayer(KaVectorLayer* layer);

signals:
    void configChanged(const KaSnappingConfig& config);

private:
    void forgetLayer(QObject* layer);

    KaSnappingConfig m_config;
    KaMapSettings m_settings;
    QPointer<KaLayer> m_currentLayer;
    struct Entry
    {
        std::unique_ptr<KaPointLocator> locator;
        QList<QMetaObject::Connection> connections;
    };
    QHash<KaVectorLayer*, std::shared_ptr<Entry>> m_locators;
};
