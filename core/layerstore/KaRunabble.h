#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLruCache.h"

#include <QRunnable>

class KaMultiGeometryFeature;

// The feature cache of a layer store: features by id, owned by the cache.
using KaFeatureCache = KaLruCache<qint64, KaMultiGeometryFeature*>;

// Destroys a feature cache that nobody uses any more on a pool thread, so no
// interactive thread waits for thousands of features to be freed. The pool
// deletes the runnable after it ran.
class KACOREMODULE_EXPORT KaRunabble : public QRunnable
{
public:
    explicit KaRunabble(KaFeatureCache* cache);
    ~KaRunabble() override;

    void run() override;

private:
    KaFeatureCache* m_cache = nullptr;
};
