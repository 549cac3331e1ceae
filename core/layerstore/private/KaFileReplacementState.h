#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>

// Where the last replacement of one file by another program stands for the
// store that reads it: found (the store's connection still reads the old
// file), followed (it reads the file now there), shown (whoever shows the
// file's rows read them anew) and told (the user learnt of it), with the
// replacement's number (KaFileReplacements) and who watches for the next
// one. Layer files, the layer list and single-geometry layer files keep
// theirs alike; one per store, named by its file. Any thread: one mutex
// guards the value, and watchers are called under it, so they may only post.
class KaFileReplacementState
{
public:
    // file names the store's file when a step made before a replacement
    // reaches it (its path, or its name for the user).
    explicit KaFileReplacementState(const QString& file = QString());
    void setFile(const QString& file);

    // Called at every replacement found, under the state's lock.
    int watch(std::function<void()> found);
    void unwatch(int watcher);
    bool isWatched() const;

    // Another program's file found at the path: the replacement gets the
    // next number and the watchers are called. While someone shows the
    // rows (a watcher, or shownElsewhere: a listener the store tells
    // itself), writes wait for noteShown. Nobody has told of it yet.
    void noteFound(bool shownElsewhere = false);
    // The store reads the file now at the path.
    void noteFollowed();
    // Whoever shows the rows read them anew; told: and told the user.
    void noteShown(bool told = false);
    void noteTold();

    // Found and not yet followed: nothing more goes through the connection.
    bool isFollowPending() const;
    // Someone shows the rows and has not read them anew.
    bool isUnshown() const;
    // Followed, and the user was not told of it yet.
    bool isUntold() const;
    bool isTold() const;
    // The number of the last replacement found; 0 before any.
    quint64 number() const;
    // The replacements found, and the times their rows were read anew.
    quint64 foundCount() const;
    quint64 shownCount() const;

    // The step running on this thread was made before the replacement.
    bool outdatesRunningStep() const;
    // A change may go in: the rows shown are the file's, and the step
    // running on this thread (if any) was made since the replacement.
    bool allowsChange() const;
    // Tells the running step, when it was made before the replacement,
    // that it reached the file.
    void noteReachedByStep() const;

private:
    enum Stage
    {
        None,
        Found,
        Followed
    };
    mutable std::mutex m_lock;
    QString m_file;
    Stage m_stage = None;
    bool m_shown = true;
    bool m_told = true;
    quint64 m_number = 0;
    quint64 m_found = 0;
    quint64 m_shownCount = 0;
    std::map<int, std::function<void()>> m_watchers;
    int m_nextWatcher = 0;
};
