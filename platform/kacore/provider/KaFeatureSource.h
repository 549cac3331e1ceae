/*
 * Declares the reading interface: a subclass must implement features(), while geometry type, count
 * and field definition have defaults.
 */
#pragma once

#include "KaCoreGlobal.h"
#include "KaFeatureDefn.h"
#include "KaFeatureIterator.h"
#include "KaFeatureRequest.h"
#include "KaWkbTypes.h"

// Anything features can be read from.
class KACORE_EXPORT KaFeatureSource
{
public:
    virtual ~KaFeatureSource();

    // Called without a request, it asks for every feature with all fields.
    virtual KaFeatureIterator features(const KaFeatureRequest& request = KaFeatureRequest()) = 0;
    virtual KaWkbTypes::Type wkbType() const;
    // -1 when unknown.
    virtual qint64 featureCount() const;
    virtual KaFeatureDefn featureDefn() const;
};
