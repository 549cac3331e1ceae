#include "KaFileReplacements.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>

namespace
{
std::atomic<quint64> lastReplacement{0};
constexpr quint64 kNoStep = std::numeric_limits<quint64>::max();
thread_local quint64 stepMadeAt = kNoStep;
// The replaced files the running step reached, kept until the outermost
// step ends so that it learns of those its inner steps reached.
thread_local QStringList outdatedFiles;
thread_local QString placeName;
// The user's names of the files replaced, by replacement number.
std::mutex namesLock;
std::map<quint64, QString> names;
}

quint64 KaFileReplacements::note(const QString& file)
{
    std::lock_guard<std::mutex> locker(namesLock);
    const quint64 number = ++lastReplacement;
    if (!file.isEmpty() && !QDir::isAbsolutePath(file))
        names[number] = file;
    return number;
}

QString KaFileReplacements::replacedSince(quint64 madeAt)
{
    std::lock_guard<std::mutex> locker(namesLock);
    const auto last = names.crbegin();
    return last != names.crend() && last->first > madeAt ? last->second : QString();
}

quint64 KaFileReplacements::current()
{
    return lastReplacement.load();
}

quint64 KaFileReplacements::runningStepMadeAt()
{
    return stepMadeAt;
}

void KaFileReplacements::noteStepOutdated(quint64 replacedAt, const QString& file)
{
    if (stepMadeAt == kNoStep || stepMadeAt >= replacedAt)
        return;
    outdatedFiles.append(placeName.isEmpty() ? file : placeName);
}

void KaFileReplacements::noteStepOutdated(const QString& file)
{
    if (stepMadeAt != kNoStep)
        outdatedFiles.append(placeName.isEmpty() ? file : placeName);
}

KaFileReplacements::Step::Step(quint64 madeAt)
    : m_saved(stepMadeAt)
    , m_outdatedFrom(outdatedFiles.size())
{
    // A step inside another runs for the older of the two.
    stepMadeAt = std::min(m_saved, madeAt);
}

KaFileReplacements::Step::~Step()
{
    stepMadeAt = m_saved;
    if (m_saved == kNoStep)
        outdatedFiles.clear();
}

QString KaFileReplacements::Step::outdatedFile() const
{
    return outdatedFiles.size() > m_outdatedFrom ? outdatedFiles.at(m_outdatedFrom) : QString();
}

KaFileReplacements::Place::Place(const QString& where)
    : m_saved(placeName)
{
    placeName = where;
}

KaFileReplacements::Place::~Place()
{
    placeName = m_saved;
}
