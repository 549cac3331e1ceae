#pragma once

#include "KaAbsGeometry.h"

// Base of every concrete geometry; APIs take and return KaGeometry*.
class KACORE_EXPORT KaGeometry : public KaAbsGeometry
{
public:
    KaGeometry() = default;
    ~KaGeometry() override;
};
