/*
 * Defines the destructor of the common geometry base out of line.
 */
#include "KaGeometry.h"

KaGeometry::~KaGeometry() = default;
