// Mixed layer files full of points and the tree rows of layers by name: the
// fixtures the tree benchmarks share.
#pragma once

#include "KaCoreModule.h"
#include "KaFeature.h"
#include "KaGeometry.h"
#include "KaGeometryFactory.h"
#include "KaLayerSpatialiteDB.h"
#include "KaMapTreeDataItem.h"
#include "KaMapTreeModel.h"
#include "KaMapTreeWidget.h"

#include <QApplication>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

namespace KaBenchMixedLayers
{
inline bool createMixed(const QString& path, const QString& name)
{
    KaLayerSpatialiteDB store(path);
    KaLayer_Spatialite::ST_KA_LAYER_PROPERTIES properties;
    properties.name = name;
    properties.layerType = 7;
    properties.nameField = KaCoreModule::defaultFeatureNameField();
    properties.labelField = properties.nameField;
    properties.fields = KaCoreModule::defaultSystemFeatureDefn(KaMapCore::E_KA_LAYERS_MIXED);
    return store.isValid() && store.InitKaLayerDbOnCreate(properties);
}

// A new mixed layer file named "source" holding points named "point N" (or
// name(N)), written in batches of 100,000 so a million points stay within
// memory.
inline bool fillPoints(const QString& path, int points, const std::function<QString(int)>& name = {})
{
    if (!createMixed(path, QStringLiteral("source")))
        return false;
    KaLayerSpatialiteDB store(path);
    const KaFeatureDefn defn = store.featureDefn();
    for (int start = 0; start < points; start += 100000) {
        QList<KaFeature> batch;
        for (int n = start; n < std::min(points, start + 100000); ++n) {
            KaFeature f(defn);
            KaGeometry* point = KaGeometryFactory::fromWKT(
                QStringLiteral("POINT(%1 %2)").arg(-170 + (n % 3400) * 0.1).arg(-80 + (n / 3400) % 3200 * 0.05));
            f.setGeometry(point);
            KaGeometryFactory::destroyGeometry(point);
            f.setField(QStringLiteral("ka_name"), name ? name(n) : QStringLiteral("point %1").arg(n));
            batch.append(f);
        }
        if (!store.addFeatures(batch, -1))
            return false;
    }
    return true;
}

// The tree shown and filled, its first top row and the layer called name
// under it expanded, as a user opens them: the layer's row, none when the
// tree has no such layer.
inline QModelIndex openLayer(KaMapTreeWidget& widget, const QString& name)
{
    widget.resize(360, 900);
    widget.show();
    widget.initialize();
    QApplication::processEvents();
    KaMapTreeModel* model = widget.mapTreeModel();
    const QModelIndex root = model->index(0, 0);
    widget.expand(root);
    QApplication::processEvents();
    QModelIndex layer;
    for (int row = 0; row < model->rowCount(root) && !layer.isValid(); ++row) {
        if (model->index(row, 0, root).data().toString() == name)
            layer = model->index(row, 0, root);
    }
    if (!layer.isValid())
        return layer;
    widget.expand(layer);
    QApplication::processEvents();
    return layer;
}

// The row of the layer called name under the tree's first top row.
inline KaMapTreeDataItem* layerItem(KaMapTreeModel* model, const QString& name)
{
    const QModelIndex root = model->index(0, 0);
    for (int row = 0; row < model->rowCount(root); ++row) {
        KaMapTreeDataItem* item = model->itemFromIndex(model->index(row, 0, root));
        if (item && item->name() == name)
            return item;
    }
    return nullptr;
}
}
