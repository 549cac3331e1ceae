/*
 * Gives sinks their base behaviour: addFeature refuses, and both addFeatures forms feed it one
 * feature at a time. Through virtual dispatch, overriding addFeature makes the bulk forms work;
 * empty input counts as success.
 */
#include "KaFeatureSink.h"

#include "KaFeature.h"
#include "KaFeatureIterator.h"

KaFeatureSink::~KaFeatureSink() = default;

bool KaFeatureSink::addFeature(KaFeature&, Flags)
{
    return false;
}

bool KaFeatureSink::addFeatures(QList<KaFeature>& features, Flags flags)
{
    for (KaFeature& f : features) {
        if (!addFeature(f, flags))
            return false;
    }
    return true;
}

bool KaFeatureSink::addFeatures(KaFeatureIterator& iterator, Flags flags)
{
    KaFeature f;
    while (iterator.next(f)) {
        if (!addFeature(f, flags))
            return false;
    }
    return true;
}

QString KaFeatureSink::lastError() const
{
    return QString();
}
