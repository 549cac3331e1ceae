#include "KaFileReplacements.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace
{
std::atomic<quint64> lastReplacement{0};
constexpr quint64 kNoStep = std::numeric_limits<quint64>::max();
thread_local quint64 stepMadeAt = kNoStep;
}

quint64 KaFileReplacements::note()
{
    return ++lastReplacement;
}

quint64 KaFileReplacements::current()
{
    return lastReplacement.load();
}

quint64 KaFileReplacements::runningStepMadeAt()
{
    return stepMadeAt;
}

KaFileReplacements::Step::Step(quint64 madeAt)
    : m_saved(stepMadeAt)
{
    // A step inside another runs for the older of the two.
    stepMadeAt = std::min(m_saved, madeAt);
}

KaFileReplacements::Step::~Step()
{
    stepMadeAt = m_saved;
}
