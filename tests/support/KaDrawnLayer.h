#pragma once

// One layer drawn in a map view the same way by a test and by the fresh
// program (freshdraw/ka_fresh_draw.cpp), so that their pictures can be
// compared pixel for pixel. Header only: the including program links KaCore
// (and KaCoreModule for layer files).

#include "KaDrawingView.h"
#include "KaLabelSettings.h"
#include "KaLayerVectorLayer.h"
#include "KaSingleSymbolRenderer.h"
#include "KaSymbol.h"
#include "KaVectorLayer.h"
#include "KaVectorLayerSimpleLabeling.h"

#include <memory>

namespace KaTest
{
// What is drawn: a file the OGR provider reads (shapefile, GeoPackage) or a
// layer file of the program (ka_layer.db), with the default symbol of its
// geometry kind (or of kind, for a file that does not say its own) and,
// with labelField, labels of that field; the layer named name.
struct DrawnLayer
{
    QString path;
    bool layerFile = false;
    QString labelField;
    QString name = QStringLiteral("drawn");
    KaWkbTypes::GeometryType kind = KaWkbTypes::UnknownGeometry;
};

inline std::unique_ptr<KaVectorLayer> openDrawnLayer(const DrawnLayer& drawn)
{
    std::unique_ptr<KaVectorLayer> layer;
    if (drawn.layerFile)
        layer = std::make_unique<KaLayerVectorLayer>(drawn.path, drawn.name);
    else
        layer = std::make_unique<KaVectorLayer>(drawn.path, drawn.name, QStringLiteral("OGR"));
    if (!layer->isValid())
        return nullptr;
    layer->setRenderer(new KaSingleSymbolRenderer(
        KaSymbol::defaultSymbol(drawn.kind == KaWkbTypes::UnknownGeometry ? layer->geometryType() : drawn.kind)));
    if (!drawn.labelField.isEmpty()) {
        KaLabelSettings settings;
        settings.setFieldNameOrExpr(drawn.labelField);
        layer->setLabeling(new KaVectorLayerSimpleLabeling(settings));
        layer->setLabelsEnabled(true);
    }
    return layer;
}
}
