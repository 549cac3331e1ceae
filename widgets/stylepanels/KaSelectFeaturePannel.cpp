#include "KaSelectFeaturePannel.h"

KaSelectFeaturePannel::KaSelectFeaturePannel(QWidget* parent)
    : SARibbonPannel(parent)
{
}

KaSelectFeaturePannel::~KaSelectFeaturePannel() = default;

QString KaSelectFeaturePannel::layerFeatureTypeToString(LayerFeatureType type)
{
    switch (type)
    {
    case MixedLayer_Point: return tr("MixedLayer_Point");
    case MixedLayer_Line: return tr("MixedLayer_Line");
    case MixedLayer_Polygon: return tr("MixedLayer_Polygon");
    case PointLayer_Point: return tr("PointLayer_Point");
    case LinestringLayer_Line: return tr("LinestringLayer_Line");
    case PolygonLayer_Polygon: return tr("PolygonLayer_Polygon");
    case All: return tr("AllFeature");
    default: return QString();
    }
}
