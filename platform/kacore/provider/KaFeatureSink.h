#pragma once

#include "KaCoreGlobal.h"

#include <QFlags>
#include <QList>
#include <QString>

class KaFeature;
class KaFeatureIterator;

// Anything features can be written to. On success each added feature carries
// the id the sink gave it. FastInsert: the sink may keep the features in its
// own buffers until a later call without the flag or its close, instead of
// writing them through to the file at once.
class KACORE_EXPORT KaFeatureSink
{
public:
    enum Flag
    {
        NoFlags = 0,
        FastInsert = 1,
        RollBackOnErrors = 2
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    virtual ~KaFeatureSink();

    virtual bool addFeature(KaFeature& feature, Flags flags = NoFlags);
    // Base: addFeature per element, stopping at the first failure.
    virtual bool addFeatures(QList<KaFeature>& features, Flags flags = NoFlags);
    virtual bool addFeatures(KaFeatureIterator& iterator, Flags flags = NoFlags);
    virtual QString lastError() const;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(KaFeatureSink::Flags)
