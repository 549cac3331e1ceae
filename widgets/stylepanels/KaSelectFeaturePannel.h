#pragma once

#include "KaWidgetModuleGlobal.h"
#include "SARibbonPannel.h"

// The ribbon pannel that names the kind of the selected features. The kinds
// are flags: a geometry bit, a layer bit and a bit of their own, so several
// kinds OR-ed together can still be told apart. Owned by its Qt parent.
class KAWIDGETMODULE_EXPORT KaSelectFeaturePannel : public SARibbonPannel
{
    Q_OBJECT

public:
    enum LayerFeatureType
    {
        Invalid = 0,
        Point = 0x1,
        Line = 0x2,
        Polygon = 0x4,
        MixedLayer = 0x10,
        Layer = 0x20,
        MixedLayer_Point = 0x111,
        MixedLayer_Line = 0x212,
        MixedLayer_Polygon = 0x414,
        PointLayer_Point = 0x1021,
        LinestringLayer_Line = 0x2022,
        PolygonLayer_Polygon = 0x4024,
        All = 0x7737
    };
    Q_DECLARE_FLAGS(LayerFeatureTypes, LayerFeatureType)
    Q_FLAG(LayerFeatureTypes)

    explicit KaSelectFeaturePannel(QWidget* parent = nullptr);
    ~KaSelectFeaturePannel() override;

private:
    // The display text of a combined kind (translated); empty for any other value.
    static QString layerFeatureTypeToString(LayerFeatureType type);

    friend class tst_stylepanels_change_model;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KaSelectFeaturePannel::LayerFeatureTypes)
