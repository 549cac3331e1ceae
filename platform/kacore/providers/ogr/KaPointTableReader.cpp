/*
 * Keeps one process-wide maker function behind a mutex and calls it for each new reader; setMaker
 * has to run first, or make returns null.
 */
#include "KaPointTableReader.h"

#include <mutex>

namespace
{
std::mutex& makerLock()
{
    static std::mutex lock;
    return lock;
}

std::function<std::unique_ptr<KaPointTableReader>()>& maker()
{
    static std::function<std::unique_ptr<KaPointTableReader>()> made;
    return made;
}
}

KaPointTableReader::~KaPointTableReader() = default;

std::unique_ptr<KaPointTableReader> KaPointTableReader::make()
{
    std::lock_guard<std::mutex> locker(makerLock());
    // Runs under the lock, so a maker must not call make or setMaker.
    return maker() ? maker()() : nullptr;
}

void KaPointTableReader::setMaker(const std::function<std::unique_ptr<KaPointTableReader>()>& made)
{
    std::lock_guard<std::mutex> locker(makerLock());
    maker() = made;
}
