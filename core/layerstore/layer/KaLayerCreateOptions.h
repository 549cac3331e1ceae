#pragma once

#include "KaLayer_Spatialite.h"
#include "KaVectorLayer.h"

namespace KaLayer_Spatialite
{
// What creating a native layer needs: where its file goes, its properties
// and the options of the layer made on it.
struct ST_KA_LAYER_CREATE_OPTIONS
{
    QString path;
    ST_KA_LAYER_PROPERTIES properties;
    KaVectorLayer::LayerOptions layerOptions{true};
};
}
