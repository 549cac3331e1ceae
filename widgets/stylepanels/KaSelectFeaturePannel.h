#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"
#include "SARibbonPannel.h"

#include <QList>
#include <QMap>

#include <memory>

class KaSelectFeaturePannelPrivate;
class KaVectorLayer;

// The ribbon pannel that lists the selected features by kind (all, the point,
// line and polygon features of mixed layers, those of point, line and
// polygon layers) with their counts, hands out the features of the listed
// kind and zooms the maps to them. The kinds are flags: a geometry bit, a
// layer bit and a bit of their own, so several kinds OR-ed together can still
// be told apart. Owned by its Qt parent; GUI thread only.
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

    // Listing modes; only the listing by kind (0) exists.
    enum ModelType : int
    {
    };

    explicit KaSelectFeaturePannel(QWidget* parent = nullptr);
    ~KaSelectFeaturePannel() override;

    // out gets the features of the kind listed at index, of the geometry type
    // (0 point, 1 line, 2 polygon; 4 any for a single kind, anything else the
    // whole selection under "All"). A kind of another geometry type leaves
    // out as it was; an index without item empties it.
    void features(int index, QMap<KaVectorLayer*, QList<qint64>>& out, KaWkbTypes::GeometryType type);
    int currentItemIndex() const;
    // The listed kind that is current; Invalid when none is.
    LayerFeatureType currentLayerFeatureType() const;
    ModelType modelType() const;
    void setModelType(ModelType type);

public slots:
    void setFeatures(QMap<KaVectorLayer*, QList<qint64>> map);

signals:
    void currentItemChanged(int nIndex);

private:
    void zoomToCurrent();
    // Lists the sorted kinds with their counts ("All" when there are two or more), none current.
    void listKinds();

    std::unique_ptr<KaSelectFeaturePannelPrivate> d;

    // The display text of a combined kind (translated); empty for any other value.
    static QString layerFeatureTypeToString(LayerFeatureType type);

    friend class KaStylePanelsTestSeam;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KaSelectFeaturePannel::LayerFeatureTypes)
