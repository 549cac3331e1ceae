#include "KaFileReplacementState.h"

#include "KaFileReplacements.h"

KaFileReplacementState::KaFileReplacementState(const QString& file)
    : m_file(file)
{
}

void KaFileReplacementState::setFile(const QString& file)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_file = file;
}

int KaFileReplacementState::watch(std::function<void()> found)
{
    std::lock_guard<std::mutex> locker(m_lock);
    const int watcher = m_nextWatcher++;
    m_watchers.emplace(watcher, std::move(found));
    return watcher;
}

void KaFileReplacementState::unwatch(int watcher)
{
    // Under the lock: a watcher gone is never called after.
    std::lock_guard<std::mutex> locker(m_lock);
    m_watchers.erase(watcher);
}

bool KaFileReplacementState::isWatched() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return !m_watchers.empty();
}

void KaFileReplacementState::noteFound(bool shownElsewhere)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_stage = Found;
    m_number = KaFileReplacements::note();
    ++m_found;
    m_shown = !shownElsewhere && m_watchers.empty();
    m_told = false;
    for (const auto& watcher : m_watchers)
        watcher.second();
}

void KaFileReplacementState::noteFollowed()
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_stage == Found)
        m_stage = Followed;
}

void KaFileReplacementState::noteShown(bool told)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_shown = true;
    m_told = m_told || told;
    ++m_shownCount;
}

void KaFileReplacementState::noteTold()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_told = true;
}

bool KaFileReplacementState::isFollowPending() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_stage == Found;
}

bool KaFileReplacementState::isUnshown() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return !m_shown;
}

bool KaFileReplacementState::isUntold() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_stage == Followed && !m_told;
}

bool KaFileReplacementState::isTold() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_told;
}

quint64 KaFileReplacementState::number() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_number;
}

quint64 KaFileReplacementState::foundCount() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_found;
}

quint64 KaFileReplacementState::shownCount() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_shownCount;
}

bool KaFileReplacementState::outdatesRunningStep() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return KaFileReplacements::runningStepMadeAt() < m_number;
}

bool KaFileReplacementState::allowsChange() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_shown && KaFileReplacements::runningStepMadeAt() >= m_number;
}

void KaFileReplacementState::noteReachedByStep() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    KaFileReplacements::noteStepOutdated(m_number, m_file);
}
