#pragma once

#include "KaCoreModuleGlobal.h"

#include <atomic>

// Root of the feature-tree classes. Counts every construction process-wide;
// the count gives each node its object id.
class KACOREMODULE_EXPORT KaReferenced
{
public:
    KaReferenced();
    // A copy is not counted: the copying node counts itself.
    KaReferenced(const KaReferenced&) {}
    KaReferenced& operator=(const KaReferenced&) { return *this; }
    virtual ~KaReferenced();

protected:
    // The counter's value after this construction's own increment.
    qint64 constructionNumber() const { return m_construction; }
    // Counts one more construction and returns the new count.
    static qint64 countConstruction();

private:
    static std::atomic<qint64> m_n64Object;
    qint64 m_construction = 0;
};
