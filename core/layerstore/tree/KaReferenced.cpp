#include "KaReferenced.h"

std::atomic<qint64> KaReferenced::m_n64Object{0};

KaReferenced::KaReferenced()
    : m_construction(countConstruction())
{
}

KaReferenced::~KaReferenced() = default;

qint64 KaReferenced::countConstruction()
{
    // Taken from the increment itself so that nodes built on several threads
    // at once never share an id.
    return m_n64Object.fetch_add(1, std::memory_order_seq_cst) + 1;
}
