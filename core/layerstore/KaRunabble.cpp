#include "KaRunabble.h"

#include "KaMultiGeometryFeature.h"

KaRunabble::KaRunabble(KaFeatureCache* cache)
    : m_cache(cache)
{
    setAutoDelete(true);
}

KaRunabble::~KaRunabble()
{
    // A runnable that never ran still owns its cache.
    delete m_cache;
}

void KaRunabble::run()
{
    if (!m_cache)
        return;
    delete m_cache;
    m_cache = nullptr;
}
