// The contextual categories of the main window: Layer, Style, Labeling and
// Attribute. Each page only makes, names and orders its pannels and ties
// pannels of one category together; the window's coordination feeds them.
#include "KaMapAppWindow.h"
#include "KaMapAppWindow_p.h"

#include "KaAttributeTablePannels.h"
#include "KaAttributeTableSelectPannel.h"
#include "KaCalculatePannel.h"
#include "KaFieldPannel.h"
#include "KaLabelPlacementPannel.h"
#include "KaLabelingPannel.h"
#include "KaLayerLabelPannel.h"
#include "KaLayerPropertiesPannel.h"
#include "KaLayerSymbologyPannel.h"
#include "KaStyleAppliedToPannel.h"
#include "KaUniqueValuePannel.h"
#include "KaSymbolPannel.h"
#include "KaVectorLayer.h"
#include "SARibbonCategory.h"

namespace
{
// Names the pannel before it goes into the category, so it is not added there unnamed. The
// template hands back the concrete type, which lets the pages below store it in a typed member of
// d and connect its own signals without a cast.
template <typename Pannel>
Pannel* addNamed(SARibbonCategory* category, Pannel* pannel, const char* name)
{
    pannel->setPannelName(QString::fromLatin1(name));
    category->addPannel(pannel);
    return pannel;
}
}

// Both requests go to slots of the private object d, not to the window itself, so the pannels need
// to know nothing about how the properties or the attribute table are opened.
void KaMapAppWindow::InitLayerCategoryPage(SARibbonCategory* category)
{
    d->layerLabelPannel = addNamed(category, new KaLayerLabelPannel(category), "LayerLabelPannel");
    connect(d->layerLabelPannel, &KaLayerLabelPannel::sigOpenLayerProperties, d.get(),
            &KaMapAppWindowPrivate::slotOnOpenLayerProperties);
    d->layerPropertiesPannel = addNamed(category, new KaLayerPropertiesPannel(category), "pProperties");
    connect(d->layerPropertiesPannel, &KaLayerPropertiesPannel::sigOpenAttributeTableWidget, d.get(),
            &KaMapAppWindowPrivate::slotOnOpenLayerAttribute);
}

// Three pannels of one class cover points, lines and polygons; only the geometry type passed in
// tells them apart, so a change to KaSymbolPannel reaches all three. The unique value pannel has
// to exist before the loop, which connects to it.
void KaMapAppWindow::InitSymbolCategoryPage(SARibbonCategory* category)
{
    d->layerSymbologyPannel = addNamed(category, new KaLayerSymbologyPannel(category), "Symbology");
    d->uniqueValuePannel = addNamed(category, new KaUniqueValuePannel(category), "UniqueValue");
    d->pointSymbolPannel =
        addNamed(category, new KaSymbolPannel(KaWkbTypes::PointGeometry, category), "LayerPointSymbolPannel");
    d->lineSymbolPannel =
        addNamed(category, new KaSymbolPannel(KaWkbTypes::LineGeometry, category), "LayerLineSymbolPannel");
    d->polygonSymbolPannel =
        addNamed(category, new KaSymbolPannel(KaWkbTypes::PolygonGeometry, category), "LayerPolygonSymbolPannel");
    d->symbolAppliedToPannel = addNamed(category, new KaStyleAppliedToPannel(0, category), "SymbolAppliedToPannel");
    // Choosing a class makes every symbol pannel show and edit it.
    for (KaSymbolPannel* pannel : {d->pointSymbolPannel, d->lineSymbolPannel, d->polygonSymbolPannel}) {
        // The controller is handed over as it is now, so d->toolController has to be set before
        // this page is built; a later assignment to d would not reach the pannels by itself.
        pannel->setFeatureActionController(d->toolController);
        connect(d->uniqueValuePannel, &KaUniqueValuePannel::sigCurrentUniqueValueChanged, pannel,
                &KaSymbolPannel::slotSetSelectUniqueValue);
    }
}

// Links the font pannel and the three placement pannels both ways through sigLabelStyleChanged and
// reloadLayer. If reloadLayer emitted that signal on both sides, one change would bounce between
// them without end, so a reload has to stay silent.
void KaMapAppWindow::InitLabelingCategoryPage(SARibbonCategory* category)
{
    d->labelingPannel = addNamed(category, new KaLabelingPannel(category), "LabelingPannel");
    d->pointPlacementPannel =
        addNamed(category, new KaLabelPlacementPannel(KaWkbTypes::PointGeometry, category), "PointPlacementPannel");
    d->linePlacementPannel =
        addNamed(category, new KaLabelPlacementPannel(KaWkbTypes::LineGeometry, category), "LinePlacementPannel");
    d->polygonPlacementPannel =
        addNamed(category, new KaLabelPlacementPannel(KaWkbTypes::PolygonGeometry, category), "PolygonPlacementPannel");
    // A font change reloads the placements; a placement change reloads the font pannel.
    QPointer<KaLabelPlacementPannel> point(d->pointPlacementPannel);
    QPointer<KaLabelPlacementPannel> line(d->linePlacementPannel);
    QPointer<KaLabelPlacementPannel> polygon(d->polygonPlacementPannel);
    // The lambda holds guarded pointers rather than d, so a placement pannel deleted before the
    // font pannel is skipped instead of called. With the font pannel as context, the connection
    // ends when that pannel goes.
    connect(d->labelingPannel, &KaLabelingPannel::sigLabelStyleChanged, d->labelingPannel, [point, line, polygon]() {
        for (const QPointer<KaLabelPlacementPannel>& pannel : {point, line, polygon})
            if (pannel)
                pannel->reloadLayer();
    });
    // A placement pannel reloads the font pannel only; the other two placements are not told from
    // here.
    for (KaLabelPlacementPannel* pannel : {d->pointPlacementPannel, d->linePlacementPannel, d->polygonPlacementPannel})
        connect(pannel, &KaLabelPlacementPannel::sigLabelStyleChanged, d->labelingPannel,
                &KaLabelingPannel::reloadLayer);
    d->labelAppliedToPannel = addNamed(category, new KaStyleAppliedToPannel(1, category), "LabelAppliedToPannel");
}

// Unlike the Style and Labeling pages, this one ties no pannel to another; the pointers kept in d
// are there for the code that feeds them.
void KaMapAppWindow::InitAttributeTableCategoryPage(SARibbonCategory* category)
{
    d->fieldPannel = addNamed(category, new KaFieldPannel(category), "Filed");
    d->attributeSelectPannel = addNamed(category, new KaAttributeTableSelectPannel(category), "Select");
    d->calculatePannel = addNamed(category, new KaCalculatePannel(category), "Calculate");
    d->attributeExportPannel = addNamed(category, new KaAttributeTableExportPannel(category), "Export");
    d->attributeStylePannel = addNamed(category, new KaAttributeTableStylePannel(category), "Style");
}
