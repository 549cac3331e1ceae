#pragma once

#include "KaWidgetModuleGlobal.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// Module-wide constant tables: built once when the module is loaded, read-only afterwards.

// Chinese named font sizes, largest first.
KAWIDGETMODULE_EXPORT extern const QList<QPair<QString, double>> KaNamedFontSizes;
// Numeric font sizes with their display texts, smallest first.
KAWIDGETMODULE_EXPORT extern const QList<QPair<QString, double>> KaFontSizes;
// The same sizes as KaFontSizes, for the grow and shrink steppers.
KAWIDGETMODULE_EXPORT extern const QList<double> KaDefaultFontSizeSteps;
// Point symbol preset id -> preview picture in the module's resources.
KAWIDGETMODULE_EXPORT extern const QMap<int, QString> KaPointSymbolPreviews;
// A field calculator expression starts with this text.
KAWIDGETMODULE_EXPORT extern const QString KaCalculatorExpressionPrefix;

namespace KaWidgetConstants
{
// The Chinese name of a point size; empty when the size has none.
KAWIDGETMODULE_EXPORT QString namedFontSize(double points);
// The preview picture of a point symbol preset; empty when the id has none.
KAWIDGETMODULE_EXPORT QString pointSymbolPreview(int id);
// Whether an expression carries the calculator prefix (after trimming); on success
// *body receives the text to parse, without the prefix.
KAWIDGETMODULE_EXPORT bool takeCalculatorExpression(const QString& text, QString* body = nullptr);
} // namespace KaWidgetConstants
