#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Where the last replacement of one file by another program stands: found
// (a store's connection still reads the old file), followed (it reads the
// file now there), shown (whoever shows the file's rows read them anew) and
// told (the user learnt of it), with the replacement's number
// (KaFileReplacements) and who watches for the next one. One value per
// file, shared by every store of it (layer files, the layer list and
// single-geometry layer files alike, each through a state of its own that
// joins it) and gone with the last of them: the first store that finds a
// replacement numbers it and calls every watcher, the others follow the
// same one. Any thread: one mutex per file guards the value, and watchers
// are called under it, so they may only post.
class KaFileReplacementState
{
public:
    // Of no file until join().
    KaFileReplacementState();
    // Its watchers are unwatched.
    ~KaFileReplacementState();
    KaFileReplacementState(const KaFileReplacementState&) = delete;
    KaFileReplacementState& operator=(const KaFileReplacementState&) = delete;

    // Joins the value of the file at path (its folder's links resolved; an
    // empty path shares with nobody), the replacements found so far counting as
    // followed. name: the file for the user when a step made before a
    // replacement reaches it (path when empty). Called once, first.
    void join(const QString& path, const QString& name = QString());
    // The file's name for the user from here on (a layer renamed, say),
    // for every store of the file: a store that was given none (one opened
    // by its path alone) names it so too.
    void setName(const QString& name);

    // Called at every replacement found by any store of the file, under the
    // file's lock; unwatched at the latest with this state.
    int watch(std::function<void()> found);
    void unwatch(int watcher);

    // Another program's file found at the path by this store. When it knew
    // of every replacement before, this is a new one: it gets the next
    // number and every watcher is called; while someone shows the rows (a
    // watcher, or shownElsewhere: a listener the store tells itself),
    // writes wait for noteShown, and nobody has told of it yet. Otherwise
    // it is the one another store found, and only shownElsewhere makes
    // writes wait. True for a new one.
    bool noteFound(bool shownElsewhere = false);
    // The store reads the file now at the path.
    void noteFollowed();
    // Whoever shows the rows read them anew; told: and told the user.
    void noteShown(bool told = false);
    void noteTold();

    // A replacement was found (by any store of the file) that this store
    // has not followed: nothing more goes through its connection.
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

    // The value of one file, kept by its stores' states and the registry.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    // This store's part, under the file's lock: the file's name for the
    // user, the replacements its connection followed, its watchers.
    QString m_file;
    quint64 m_followed = 0;
    std::vector<int> m_watchers;
};
