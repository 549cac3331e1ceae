#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QColor>
#include <QMap>
#include <QPointF>
#include <QString>

class KaLabelSettingsContent;
class KaSingleSymbolContent;

// The ready-made styles the style pannels offer in their galleries. Each table
// is keyed by a preset id that runs from 0 without gaps; the id is also the
// entry's position in the gallery and is stored in a content as its symbol id.
// The tables are built once when the module loads and never change, so copies
// handed out share their data and may be read from any thread.

// A label style row. A default-constructed row (id -1) is what a lookup of an
// unknown id gives; it is never valid.
struct KAWIDGETMODULE_EXPORT KaLabelStylePreset
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    qint32 id = -1;
    // Typographic points.
    double size = 10.5;
    QString name;
    QString displayName;
    QString family;
    // Shown in the gallery preview.
    QString sampleText;
    QColor color;
    QColor bufferColor;

    bool isValid() const { return id >= 0 && !name.isEmpty() && !family.isEmpty(); }
};

// A line symbol row: colour and width. A default-constructed row is never valid.
struct KAWIDGETMODULE_EXPORT KaLineSymbolPreset
{
    qint32 id = -1;
    QString name;
    QString displayName;
    QColor color;
    // In the unit of the symbol layer contents that receive it.
    double width = 0.0;

    bool isValid() const { return id >= 0 && !name.isEmpty(); }
};

// A point symbol row: an SVG drawing with its size and anchor. A default-constructed row
// is never valid.
struct KAWIDGETMODULE_EXPORT KaPointSymbolPreset
{
    qint32 id = -1;
    QString name;
    QString displayName;
    // A Qt resource path of the SVG drawing.
    QString symbolPath;
    double size = 0.0;
    // The point of the drawing that sits on the feature, from its left and
    // bottom edges, in the size's units.
    QPointF anchor;

    bool isValid() const { return id >= 0 && !name.isEmpty() && !symbolPath.isEmpty(); }
};

// A polygon symbol row: fill and outline colour, outline width. A default-constructed
// row is never valid.
struct KAWIDGETMODULE_EXPORT KaFillSymbolPreset
{
    qint32 id = -1;
    QString name;
    QColor fillColor;
    QColor strokeColor;
    QString displayName;
    double strokeWidth = 0.0;

    bool isValid() const { return id >= 0 && !name.isEmpty(); }
};

typedef QMap<int, KaLabelStylePreset> KaLabelStylePresets;
typedef QMap<int, KaLineSymbolPreset> KaLineSymbolPresets;
typedef QMap<int, KaPointSymbolPreset> KaPointSymbolPresets;
typedef QMap<int, KaFillSymbolPreset> KaFillSymbolPresets;

KAWIDGETMODULE_EXPORT KaLabelStylePresets labelStylePresets();
KAWIDGETMODULE_EXPORT KaLineSymbolPresets lineSymbolPresets();
KAWIDGETMODULE_EXPORT KaPointSymbolPresets pointSymbolPresets();
KAWIDGETMODULE_EXPORT KaFillSymbolPresets fillSymbolPresets();

// The text a gallery shows for a row: the Chinese name when the system
// locale's language is Chinese, the English name as translated otherwise.
KAWIDGETMODULE_EXPORT QString presetDisplayText(const QString& name, const QString& displayName);
// The preset's sample text in the program's language.
KAWIDGETMODULE_EXPORT QString presetSampleText(const KaLabelStylePreset& preset);

// Write the row of the id into the content and record the id as its symbol
// id; an id without a valid row leaves the content untouched. Null contents
// are ignored. The content stays the caller's.
KAWIDGETMODULE_EXPORT void applyLabelStylePreset(KaLabelSettingsContent* content, int id);
KAWIDGETMODULE_EXPORT void applyLineSymbolPreset(KaSingleSymbolContent* content, int id);
KAWIDGETMODULE_EXPORT void applyFillSymbolPreset(KaSingleSymbolContent* content, int id);
KAWIDGETMODULE_EXPORT void applyPointSymbolPreset(KaSingleSymbolContent* content, int id);
