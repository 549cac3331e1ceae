#pragma once

#include "KaWidgetModuleGlobal.h"

class KaMapKaLayersProvider;

// What a layer item needs of the folder it stands in: the layer catalogue
// that records it. Layer folders and the native-layer root provide it.
class KAWIDGETMODULE_EXPORT KaMapCatalogueItem
{
public:
    virtual ~KaMapCatalogueItem() = default;
    virtual KaMapKaLayersProvider* layersProvider() const = 0;
};
