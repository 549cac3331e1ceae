#pragma once

// Layer files and tree roots for the tree item tests: mixed layers made as the
// layer item makes them, points and folders written through the store, a root
// item standing for a layer until a real layer item holds it, and sqlite3 as
// the outside reader of the file.

#include "KaCore.h"
#include "KaCoreModule.h"
#include "KaLayerDataMetadata.h"
#include "KaLayerDataProvider.h"
#include "KaLayerVectorLayer.h"
#include "KaMapFeatureFolderItem.h"
#include "KaMapProviderRegistryManage.h"
#include "KaMapTreeItemProvider.h"
#include "KaMapTreeItemProviderRegistry.h"
#include "KaMapTreeModel.h"
#include "KaProviderRegister.h"
#include "LayerstoreTestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace MapTreeTest
{
using namespace LayerstoreTest;

inline void initializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    KaCore::initialize();
    KaProviderRegister::instance()->registerMetadata(new KaLayerDataMetadata);
}

// A new mixed layer file dir/name/ka_layer.db with the system fields of a
// mixed layer and "ka_name" as its name field.
inline std::unique_ptr<KaLayerVectorLayer> createMixedLayer(const QString& dir, const QString& name)
{
    QDir(dir).mkpath(name);
    KaLayer_Spatialite::ST_KA_LAYER_CREATE_OPTIONS options;
    options.path = layerPath(dir, name);
    options.properties.name = name;
    options.properties.layerType = 7;
    options.properties.nameField = KaCoreModule::defaultFeatureNameField();
    options.properties.labelField = options.properties.nameField;
    options.properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_MIXED);
    return std::unique_ptr<KaLayerVectorLayer>(KaLayerVectorLayer::CreateKaLayerVectorLayer(options));
}

inline KaLayerDataProvider* storeOf(KaVectorLayer* layer)
{
    return layer ? dynamic_cast<KaLayerDataProvider*>(layer->dataProvider()) : nullptr;
}

inline qint64 addPoint(KaVectorLayer* layer, const QString& name, qint64 parent = -1, qint64 index = -1,
                       const QString& wkt = QStringLiteral("POINT (1 1)"))
{
    KaLayerSpatialiteDB* db = storeOf(layer)->GetSpatialiteDb();
    KaFeature f = feature(*db, wkt, {{QStringLiteral("ka_name"), name}});
    return db->addFeature(f, parent, index) ? f.FID() : -1;
}

// Many points at once, named prefix0, prefix1, ...
inline bool addPoints(KaVectorLayer* layer, const QString& prefix, int count, qint64 parent = -1)
{
    KaLayerSpatialiteDB* db = storeOf(layer)->GetSpatialiteDb();
    QList<KaFeature> features;
    for (int i = 0; i < count; ++i)
        features.append(feature(*db, QStringLiteral("POINT (%1 %2)").arg(i % 170).arg(i % 80),
                                {{QStringLiteral("ka_name"), prefix + QString::number(i)}}));
    return db->addFeatures(features, parent);
}

inline qint64 addFolderTo(KaVectorLayer* layer, const QString& name, qint64 parent = -1, qint64 index = -1)
{
    qint64 id = -1;
    return addFolder(*storeOf(layer)->GetSpatialiteDb(), name, parent, index, &id) ? id : -1;
}

// The root folder of a layer's feature tree, standing where a layer item will.
class LayerRoot : public KaMapFeatureFolderItem
{
public:
    LayerRoot(qint64 id, KaVectorLayer* layer, KaMapTreeModel* model)
        : KaMapFeatureFolderItem(id, QStringLiteral("root"), E_KA_TREE_ITEM_MIXED_LAYER)
        , m_layer(layer)
    {
        _setParent(nullptr, model);
        load();
    }
    KaVectorLayer* layer() const override { return m_layer; }
    KaVectorTreeItem* layerItem() override { return this; }
    qint64 nodeId() const override { return -1; }
    QStringList acceptDropMimeTypes() override { return KaMapFeatureFolderItem::acceptDropMimeTypes(); }
    QString mimeType() override { return QStringLiteral("application/x-kalmora-mixedlayeritem"); }

private:
    KaVectorLayer* m_layer;
};

// Layers the next models show, one root each.
inline QVector<KaVectorLayer*>& shownLayers()
{
    static QVector<KaVectorLayer*> layers;
    return layers;
}

class RootProvider : public KaMapTreeItemProvider
{
public:
    explicit RootProvider(int slot)
        : m_slot(slot)
    {
    }
    QString name() override { return QStringLiteral("layer%1").arg(m_slot); }
    KaMapTreeDataItem* createRootItem(qint64 id, const QString&, KaMapTreeDataItem*, KaMapTreeModel* model) override
    {
        if (m_slot >= shownLayers().size())
            return nullptr;
        return new LayerRoot(id, shownLayers().at(m_slot), model);
    }

private:
    int m_slot;
};

inline void registerRoots(int count)
{
    for (int i = 0; i < count; ++i)
        KaMapProviderRegistryManage::dataItemProviderRegistry()->addProvider(new RootProvider(i));
}

inline QString sql(KaVectorLayer* layer, const QString& statement)
{
    return LayerstoreTest::sqlite(layer->dataProvider()->dataSourceUri(), statement);
}

// Runs once the next modal dialog is up.
inline void whenModal(std::function<void(QDialog*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act]() {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}
}
