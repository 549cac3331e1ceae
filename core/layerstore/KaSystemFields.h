#pragma once

#include "KaCoreModuleGlobal.h"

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
