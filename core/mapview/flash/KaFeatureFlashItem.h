#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaHighlight.h"

// The highlight a flash blinks: the feature drawn over the map with its
// layer's symbol. Features of mixed-geometry layers that are hidden on the
// map are drawn too. Lives on its view's scene; GUI thread only.
class KACOREMODULE_EXPORT KaFeatureFlashItem : public KaHighlight
{
    Q_OBJECT
public:
    KaFeatureFlashItem(KaMapGraphicsView* view, const KaFeature& feature, KaLayer* layer);

protected:
    void beforeUpdateRenderer(KaFeatureRenderer* renderer) override;
};
