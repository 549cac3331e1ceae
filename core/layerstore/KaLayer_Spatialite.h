#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaFeatureDefn.h"
#include "KaVectorLayer.h"
#include "KaWkbTypes.h"

#include <QDateTime>
#include <QString>

// Records that describe a native layer file: the kind of a stored row and the
// layer's properties as kept in its properties row.
namespace KaLayer_Spatialite
{
// Kind of a row of the feature table: the WKB type of a feature's geometry
// (in a layer of one kind any KaWkbTypes number, a Z type's too), or the
// folder code. Of a fixed width, so every number a file holds is a value:
// one not named here is shown as a plain feature, its row kept.
enum E_FEATURE_TYPE : int
{
    KA_FEATURE_UNKNOWN = 0,
    KA_FEATURE_POINT = 1,
    KA_FEATURE_LINE = 2,
    KA_FEATURE_POLYGON = 3,
    KA_FEATURE_FOLDER = 100
};

// The properties of one native layer; the fields are the user fields.
struct ST_KA_LAYER_PROPERTIES
{
    bool labelVisible = true;
    bool alwaysVisible = true;
    int layerType = 1; // the stored number of the layer's KaWkbTypes::Type

    KaWkbTypes::Type kind() const { return KaWkbTypes::Type(layerType); }
    bool isMixed() const { return KaWkbTypes::isMixed(kind()); }
    int maxLevel = 22;
    int minLevel = 0;
    int bubbleType = 0;
    QString name;
    QString nameField;
    QString labelField;
    QString bubbleField;
    KaFeatureDefn fields;
    QDateTime createdTime;
};

// What creating a layer needs: where its file goes, what it holds and how
// the layer is built on it.
struct ST_KA_LAYER_CREATE_OPTIONS
{
    QString path;
    ST_KA_LAYER_PROPERTIES properties;
    KaVectorLayer::LayerOptions layerOptions = KaVectorLayer::LayerOptions(true);
};
}
