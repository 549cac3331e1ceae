#pragma once

#include "KaWidgetModuleGlobal.h"
#include "KaWkbTypes.h"

#include <QVariant>

class KaLabelSettingsContent;
class KaSingleSymbolContent;

// One edit of a style pannel is one change: a single bit naming a property and
// a QVariant carrying its new value. The pannels make the pairs, the style
// commands carry them and write them into copies of the stored contents, and
// the same bits serve as masks naming controls to refresh or properties that
// several contents share. A value with more than one bit set names nothing.

// Label properties, written into a KaLabelSettingsContent.
namespace KaLabelChangeFlags
{
enum : quint64
{
    PresetId = 1,                   // int, a label preset id
    FontFamily = 2,                 // string
    FontSize = 4,                   // double, points
    Bold = 8,                       // bool
    Italic = 16,                    // bool
    Underline = 32,                 // bool
    StrikeOut = 64,                 // bool
    TextColor = 128,                // QColor
    BufferColor = 256,              // QColor, the halo
    Placement = 512,                // int, a KaLabeling::Placement
    PredefinedPositionOrder = 1024, // list of int, KaLabeling::PredefinedPointPosition in order
    LinePlacementFlags = 2048,      // int, KaLabeling::LinePlacementFlag bits
    QuadrantPosition = 4096,        // int, a KaLabeling::QuadrantPosition

    // Every label property; the quadrant is not part of it.
    All = 4095,
    AllButPreset = 4094
};
}

// Symbol properties, written into a KaSingleSymbolContent of a geometry type.
namespace KaSymbolChangeFlags
{
enum : quint64
{
    PresetId = 1,      // int, a point, line or fill preset id by geometry
    FillColor = 2,     // QColor; the colour of a point or line symbol
    Width = 4,         // double; for polygons the outline width
    Size = 8,          // double; points only
    OutlineColor = 16, // QColor; polygons only

    All = 31,
    AllButPreset = 30,
    PointProperties = 11,
    LineProperties = 7,
    PolygonProperties = 23
};
}

// Writes one label change into the content; null, an unknown flag or several
// bits at once change nothing.
KAWIDGETMODULE_EXPORT void setLabelProperty(KaLabelSettingsContent* content, quint64 flag, const QVariant& value);

// Writes one symbol change into every layer of the content that the geometry
// type (point, line or polygon) and the flag name; other combinations change
// nothing. The content must not be null.
KAWIDGETMODULE_EXPORT void setSymbolProperty(KaWkbTypes::GeometryType geometryType, KaSingleSymbolContent* content,
                                             quint64 flag, const QVariant& value);

// The current value of one symbol property as the pannels show it: the preset
// id as int, colours as QColor (invalid when no layer has one), sizes and
// widths as double (0.0 when no layer has one); an invalid QVariant for a flag
// the geometry type does not have or a geometry type other than point, line, polygon.
KAWIDGETMODULE_EXPORT QVariant symbolProperty(KaWkbTypes::GeometryType geometryType,
                                              const KaSingleSymbolContent* content, quint64 flag);
KAWIDGETMODULE_EXPORT QVariant pointSymbolProperty(const KaSingleSymbolContent* content, quint64 flag);
KAWIDGETMODULE_EXPORT QVariant lineSymbolProperty(const KaSingleSymbolContent* content, quint64 flag);
KAWIDGETMODULE_EXPORT QVariant fillSymbolProperty(const KaSingleSymbolContent* content, quint64 flag);
