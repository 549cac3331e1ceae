#pragma once

#include "KaCoreModuleGlobal.h"

#include <QMap>
#include <QStringList>

class KaFeature;
class KaFeatureDefn;
class KaGeometryCalculator;

// Fills the system fields of a new feature that the layer has and the
// feature leaves empty: "ka_name" (a default name by geometry kind), "ka_x"
// and "ka_y" of a point, "ka_length" (length of a line, perimeter of a
// polygon, else 0) in metres and "ka_area" in square metres. A value already
// set is never overwritten. The calculator is used by one thread at a time.
KACOREMODULE_EXPORT void kaFillSystemFields(KaFeature& feature, const KaFeatureDefn& layerFields,
                                            const KaGeometryCalculator& calculator);

// The fields a native layer keeps outside its attribute table: "ka_label",
// "ka_symbol" and "ka_visible", written by the store from each feature's
// style, label and show flags.
KACOREMODULE_EXPORT bool kaIsTreeField(const QString& name);

// The names an import gives the columns of a source that are named like the
// tree fields: a free name among the source's (name_1, name_2, ...), so the
// column's values are kept as user values instead of being replaced by the
// store's own. Other names are not in the map.
KACOREMODULE_EXPORT QMap<QString, QString> kaImportFieldRenames(const QStringList& sourceNames);
