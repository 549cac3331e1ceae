#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaServiceImageTiledLayer.h"
#include "KaTokenGenerator.h"

#include <QStringList>

#include <memory>

class KaCustomWebTiledLayerPrivate;

// The raster layer of one basemap (or its label layer) in a map view: it
// answers the base layer's URL requests by expanding its URL template (see
// KaTileUrlTemplate) and rejects the placeholder images and quota errors of
// the two built-in services it recognises, signalling SigTileNoImageMsg().
// Created and deleted by the map widget; the template, sub-domains and token
// function never change after construction.
class KACOREMODULE_EXPORT KaCustomWebTiledLayer : public KaServiceImageTiledLayer
{
    Q_OBJECT
public:
    // Template first, name second; no token function.
    KaCustomWebTiledLayer(const QString& urlTemplate, const QString& name);
    KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate, KaTokenFunction tokenFunction);
    KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate, const QStringList& subDomains,
                          KaTokenFunction tokenFunction);
    KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate, const QStringList& subDomains,
                          const KaTiledInfo& tiling, const KaRectangle& extent, KaTokenFunction tokenFunction);
    KaCustomWebTiledLayer(const QString& name, const QString& urlTemplate, const KaTiledInfo& tiling,
                          const KaRectangle& extent, KaTokenFunction tokenFunction);
    ~KaCustomWebTiledLayer() override;

    // A tag the map widget uses for the id of the basemap shown; 0 at start.
    int index() const;
    void setIndex(int index);

signals:
    // A tile service answered with a placeholder image or a quota error.
    void SigTileNoImageMsg();

protected:
    bool tileReply(QNetworkReply* reply) override;

private slots:
    void SlotCustomTileUrlRequest(const KaTileKey& key);

private:
    void setUp(const QString& urlTemplate, const QStringList& subDomains, KaTokenFunction tokenFunction);

    std::unique_ptr<KaCustomWebTiledLayerPrivate> d;
};
