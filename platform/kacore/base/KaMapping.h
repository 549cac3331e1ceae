#pragma once

#include "KaCoreGlobal.h"

#include <QObject>

// Enumerations and defaults shared by symbols, renderers and layer edits.
namespace KaMapping
{
Q_NAMESPACE_EXPORT(KACORE_EXPORT)

enum SymbolType
{
    Marker = 0,
    Line = 1,
    Fill = 2
};

// The keys are the layer type names used in stored styles.
enum SymbolLayerType
{
    SimpleMarker = 1,
    SvgMarker = 2,
    RasterMarker = 3,
    SimpleLine = 4,
    SimpleFill = 6
};
Q_ENUM_NS(SymbolLayerType)

// Which side of a marker sits on its point; the numbers are the stored form.
enum HorizontalAnchor
{
    AnchorLeft = 0,
    AnchorHCentre = 1,
    AnchorRight = 2
};

enum VerticalAnchor
{
    AnchorTop = 0,
    AnchorVCentre = 1,
    AnchorBottom = 2
};

enum ScaleMethod
{
    ScaleArea = 0,
    ScaleDiameter = 1
};

// Sizes in pixels.
constexpr double DEFAULT_SYMBOL_POINT_SIZE = 8.0;
constexpr double DEFAULT_SYMBOL_LINE_WIDTH = 1.0;
constexpr ScaleMethod DEFAULT_SCALE_METHOD = ScaleDiameter;

enum VectorEditResult
{
    Success = 0,
    InvalidLayer = 1,
    FeatureNotFound = 2,
    NoGeometry = 3,
    VertexNotFound = 4,
    TooFewVertices = 5,
    EditFailed = 6
};

enum SelectBehavior
{
    SetSelection = 0,
    AddToSelection = 1,
    RemoveFromSelection = 2,
    IntersectSelection = 3
};
} // namespace KaMapping
