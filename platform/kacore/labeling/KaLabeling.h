/*
 * Choices that label settings hold and the labeling engine branches on to build candidate label
 * positions; line sides combine as bits, the other enumerations are single choices.
 */
#pragma once

#include "KaCoreGlobal.h"

#include <QFlags>
#include <QObject>

// Enumerations of label placement; the numeric values are stored by callers.
namespace KaLabeling
{
Q_NAMESPACE_EXPORT(KACORE_EXPORT)

enum Placement
{
    AroundPoint = 0,
    OverPoint = 1,
    Line = 2,
    Curved = 3,
    Horizontal = 4,
    Free = 5,
    OrderedPositionsAroundPoint = 6,
    PerimeterCurved = 7,
    OutsidePolygons = 8,
};
Q_ENUM_NS(Placement)

enum PredefinedPointPosition
{
    TopLeft = 0,
    TopSlightlyLeft = 1,
    TopMiddle = 2,
    TopSlightlyRight = 3,
    TopRight = 4,
    MiddleLeft = 5,
    MiddleRight = 6,
    BottomLeft = 7,
    BottomSlightlyLeft = 8,
    BottomMiddle = 9,
    BottomSlightlyRight = 10,
    BottomRight = 11,
};
Q_ENUM_NS(PredefinedPointPosition)

enum QuadrantPosition
{
    QuadrantAboveLeft = 0,
    QuadrantAbove = 1,
    QuadrantAboveRight = 2,
    QuadrantLeft = 3,
    QuadrantOver = 4,
    QuadrantRight = 5,
    QuadrantBelowLeft = 6,
    QuadrantBelow = 7,
    QuadrantBelowRight = 8,
};
Q_ENUM_NS(QuadrantPosition)

enum LinePlacementFlag
{
    OnLine = 1,
    AboveLine = 2,
    BelowLine = 4,
    // Names no side, so on its own it gives text on the line, as an empty set does.
    MapOrientation = 8,
};
Q_DECLARE_FLAGS(LinePlacementFlags, LinePlacementFlag)
Q_FLAG_NS(LinePlacementFlags)

enum OffsetType
{
    FromPoint = 0,
    // Falls back to the point when the label's symbol bounds are empty.
    FromSymbolBounds = 1,
};
Q_ENUM_NS(OffsetType)
}

// Lets AboveLine | BelowLine (2 | 4 = 6) yield LinePlacementFlags instead of a plain int.
Q_DECLARE_OPERATORS_FOR_FLAGS(KaLabeling::LinePlacementFlags)
