#include "KaFileReplacementState.h"

#include "KaFileReplacements.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

struct KaFileReplacementState::Shared
{
    // The registry's key; empty for a value shared with nobody.
    std::string key;
    std::mutex lock;
    bool shown = true;
    bool told = true;
    quint64 number = 0;
    quint64 found = 0;
    quint64 shownCount = 0;
    // The file's name for the user, given by whoever shows it (setName).
    QString name;
    std::map<int, std::function<void()>> watchers;
    int nextWatcher = 0;

    ~Shared();
};

namespace
{
// The value of each file some store has open, by full path.
struct Registry
{
    std::mutex lock;
    std::map<std::string, std::weak_ptr<KaFileReplacementState::Shared>> byPath;
};

Registry& registry()
{
    // Never destroyed: stores may close after static destruction began.
    static Registry* all = new Registry;
    return *all;
}
}

KaFileReplacementState::Shared::~Shared()
{
    if (key.empty())
        return;
    Registry& all = registry();
    std::lock_guard<std::mutex> locker(all.lock);
    // A store of the file may have joined a new value since this one's last
    // store let go of it.
    const auto it = all.byPath.find(key);
    if (it != all.byPath.end() && it->second.expired())
        all.byPath.erase(it);
}

KaFileReplacementState::KaFileReplacementState()
    : m_shared(std::make_shared<Shared>())
{
}

KaFileReplacementState::~KaFileReplacementState()
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    for (int watcher : m_watchers)
        m_shared->watchers.erase(watcher);
}

void KaFileReplacementState::join(const QString& path, const QString& name)
{
    m_file = name.isEmpty() ? path : name;
    if (path.isEmpty())
        return;
    // The folder with its links resolved and the file's name: another file
    // renamed over it is the same file to the stores, whatever path names
    // it.
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    const std::string key =
        (folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName())).toStdString();
    std::shared_ptr<Shared> shared;
    {
        Registry& all = registry();
        std::lock_guard<std::mutex> locker(all.lock);
        std::weak_ptr<Shared>& entry = all.byPath[key];
        shared = entry.lock();
        if (!shared) {
            shared = std::make_shared<Shared>();
            shared->key = key;
            entry = shared;
        }
    }
    std::lock_guard<std::mutex> locker(shared->lock);
    m_followed = shared->found;
    m_shared = std::move(shared);
}

void KaFileReplacementState::setName(const QString& name)
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    m_file = name;
    m_shared->name = name;
}

int KaFileReplacementState::watch(std::function<void()> found)
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    const int watcher = m_shared->nextWatcher++;
    m_shared->watchers.emplace(watcher, std::move(found));
    m_watchers.push_back(watcher);
    return watcher;
}

void KaFileReplacementState::unwatch(int watcher)
{
    // Under the lock: a watcher gone is never called after.
    std::lock_guard<std::mutex> locker(m_shared->lock);
    const auto own = std::find(m_watchers.begin(), m_watchers.end(), watcher);
    if (own == m_watchers.end())
        return;
    m_watchers.erase(own);
    m_shared->watchers.erase(watcher);
}

bool KaFileReplacementState::noteFound(bool shownElsewhere)
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    Shared& file = *m_shared;
    // A store that missed a replacement another one found finds that one:
    // its connection read the file from before it.
    if (m_followed != file.found) {
        file.shown = file.shown && !shownElsewhere;
        return false;
    }
    file.number = KaFileReplacements::note(file.name.isEmpty() ? m_file : file.name);
    ++file.found;
    file.shown = !shownElsewhere && file.watchers.empty();
    file.told = false;
    for (const auto& watcher : file.watchers)
        watcher.second();
    return true;
}

void KaFileReplacementState::noteFollowed()
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    m_followed = m_shared->found;
}

void KaFileReplacementState::noteShown(bool told)
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    m_shared->shown = true;
    m_shared->told = m_shared->told || told;
    ++m_shared->shownCount;
}

void KaFileReplacementState::noteTold()
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    m_shared->told = true;
}

bool KaFileReplacementState::isFollowPending() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_followed != m_shared->found;
}

bool KaFileReplacementState::isUnshown() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return !m_shared->shown;
}

bool KaFileReplacementState::isUntold() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_followed == m_shared->found && !m_shared->told;
}

bool KaFileReplacementState::isTold() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_shared->told;
}

quint64 KaFileReplacementState::number() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_shared->number;
}

quint64 KaFileReplacementState::foundCount() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_shared->found;
}

quint64 KaFileReplacementState::shownCount() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_shared->shownCount;
}

bool KaFileReplacementState::outdatesRunningStep() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return KaFileReplacements::runningStepMadeAt() < m_shared->number;
}

bool KaFileReplacementState::allowsChange() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    return m_shared->shown && KaFileReplacements::runningStepMadeAt() >= m_shared->number;
}

void KaFileReplacementState::noteReachedByStep() const
{
    std::lock_guard<std::mutex> locker(m_shared->lock);
    KaFileReplacements::noteStepOutdated(m_shared->number, m_shared->name.isEmpty() ? m_file : m_shared->name);
}
