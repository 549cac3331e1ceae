/*
 * Installs a downloaded update into the program folder in steps that can be interrupted and
 * resumed. run() first settles a journal left by an earlier start, then install() checks the
 * downloads, backs up the old files, stages new copies beside their targets and renames them into
 * place. The journal, rewritten whole at each change of phase, tells the next start whether to
 * clean up, go forward or go back. m_items and m_createdFolders carry the work between the steps;
 * verify() fills them for a fresh installation and readJournal() for an interrupted one, so one of
 * the two has to run before the others.
 */
#include "KaUpdateInstaller.h"

#include "KaUpdateManifest.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using json = nlohmann::json;

void report(const std::string& message)
{
    std::fprintf(stderr, "kalmora: update: %s\n", message.c_str());
}

// Takes the error number as an argument so that a caller can save errno before another call
// overwrites it, as stageFile does with linkError.
std::string systemError(int error)
{
    return std::strerror(error);
}

// Test hook: KA_UPDATE_STOP_AT=N makes the installer stop itself (SIGSTOP)
// after its N-th step, so a test can kill it there and check what the next
// start makes of the half-done work.
void stepDone(const char* step)
{
    // Read once, on the first call. An unset variable or one that is not a number gives 0, which
    // turns the hook off.
    static const int stopAt = [] {
        const char* value = std::getenv("KA_UPDATE_STOP_AT");
        return value ? std::atoi(value) : 0;
    }();
    static int steps = 0;
    if (stopAt > 0 && ++steps == stopAt) {
        std::fprintf(stderr, "kalmora: update: stopped after step %d (%s)\n", steps, step);
        std::fflush(stderr);
        std::raise(SIGSTOP);
    }
}

bool lstatPath(const std::string& path, struct stat& info)
{
    return ::lstat(path.c_str(), &info) == 0;
}

// Looks at the entry itself, so a symbolic link whose target is gone still counts as existing. Any
// lstat failure counts as absent.
bool exists(const std::string& path)
{
    struct stat info;
    return lstatPath(path, info);
}

// Purely textual: "a/b" gives "a", while "a" and "/a" both give an empty string. The loops that
// climb towards the root end on that empty string.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The temporary name a file gets beside its target before it is renamed over it.
std::string stagedPath(const std::string& target)
{
    // "bin/app" becomes "bin/.app.kaupdate". Without a slash rfind gives npos, npos + 1 wraps to
    // 0, and "app" becomes ".app.kaupdate". Staying in the target's folder lets the later rename
    // replace the target in one step.
    const size_t slash = target.rfind('/');
    return target.substr(0, slash + 1) + '.' + target.substr(slash + 1) + ".kaupdate";
}

std::string realPath(const std::string& path)
{
    // realpath allocates the result with malloc when given a null buffer, hence the free deleter.
    // An empty string means the path could not be resolved.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// True when the folder of path, with every symbolic link on the way followed,
// lies inside root. Parts that do not exist yet are made as plain folders
// later, so the deepest existing one decides.
bool parentResolvesInside(const std::string& root, const std::string& path)
{
    const std::string resolvedRoot = realPath(root);
    if (resolvedRoot.empty())
        return false;
    std::string folder = parentOf(path);
    // A dangling link stops the climb because exists() does not follow it; realPath then fails on
    // it and the path is refused.
    while (!folder.empty() && !exists(folder))
        folder = parentOf(folder);
    const std::string resolved = realPath(folder);
    // The slash is part of the comparison so that a sibling with the same beginning does not pass:
    // for root "/opt/app" the first 9 characters of "/opt/app2/x" are "/opt/app2", not
    // "/opt/app/".
    return !resolved.empty()
           && (resolved == resolvedRoot || resolved.compare(0, resolvedRoot.size() + 1, resolvedRoot + '/') == 0);
}

bool syncPath(const std::string& path, bool folder)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_DIRECTORY makes it fail on anything
    // but a folder.
    const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Makes the new names in each folder durable (one fsync per folder, not per file).
void syncFolders(const std::vector<std::string>& paths)
{
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        const std::string folder = parentOf(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        syncPath(folder, true);
}

// One durability barrier for everything staged so far (the data of every
// staged copy and backup and their new names): one syncfs per file system
// instead of a journal commit per file.
void syncFileSystems(const std::vector<std::string>& folders)
{
    std::vector<dev_t> done;
    for (const std::string& folder : folders) {
        struct stat info;
        // Folders are told apart by device number: three folders on one file system lead to a
        // single syncfs.
        if (::stat(folder.c_str(), &info) != 0 || std::find(done.begin(), done.end(), info.st_dev) != done.end())
            continue;
        done.push_back(info.st_dev);
        const int fd = ::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
}

// Reads in blocks of 1 MiB, so memory use does not grow with the file. An empty result means the
// file could not be opened or read to its end; a symbolic link fails at the open.
std::string md5OfFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0) {
            // A read interrupted by a signal is no error and is simply repeated.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        hash.addData(buffer.data(), int(count));
    }
    ::close(fd);
    return ok ? hash.result().toHex().toStdString() : std::string();
}

// The digests of several files, hashed on a few threads: hashing is nearly
// all of an installation's work.
std::vector<std::string> md5OfFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> digests(paths.size());
    // The shared counter hands each index to exactly one thread, so the threads write to different
    // elements of digests and need no lock. The result keeps the order of paths.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < paths.size(); i = next++)
            digests[i] = md5OfFile(paths[i]);
    };
    // hardware_concurrency may return 0 when unknown, which clamp raises to 1. With 2 files on 8
    // cores count is 2: one extra thread, plus the calling thread that runs work() itself. With no
    // files no thread is started.
    const size_t count = std::min<size_t>(paths.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    return digests;
}

// Copies a symbolic link as a link and anything else by content and permission bits. The
// destination must not exist yet; stageFile unlinks it beforehand. On failure a partial
// destination can remain, which the removal of staged names clears later.
bool copyFile(const std::string& source, const std::string& destination, std::string& error)
{
    struct stat info;
    if (!lstatPath(source, info)) {
        error = systemError(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = ::readlink(source.c_str(), link.data(), PATH_MAX);
        // readlink does not terminate its result, so the string is built from the returned length.
        if (length < 0 || ::symlink(std::string(link.data(), size_t(length)).c_str(), destination.c_str()) != 0) {
            error = systemError(errno);
            return false;
        }
        return true;
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = systemError(errno);
        return false;
    }
    // The umask can strip bits from the mode given here, so fchmod sets them again once the
    // content is written.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        error = systemError(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t count = ::read(in, buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ok = false;
            break;
        }
        // write may take fewer bytes than asked. If 100 bytes were read and 60 written, the next
        // turn writes the remaining 40 from offset 60.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(out, buffer.data() + written, size_t(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0) {
                ok = false;
                break;
            }
            written += step;
        }
        if (!ok)
            break;
    }
    // errno has to be read here, before fchmod and close can change it.
    if (!ok)
        error = systemError(errno);
    ::fchmod(out, info.st_mode & 07777);
    ::close(out);
    ::close(in);
    return ok;
}

// Puts source at staged (replacing a leftover): a hard link where the file
// system allows one, else a copy. mode >= 0 sets the permission bits.
bool stageFile(const std::string& source, const std::string& staged, int mode, std::string& error)
{
    // The staged name may be left over from an earlier attempt, and both link and copyFile fail on
    // an existing name.
    if (::unlink(staged.c_str()) != 0 && errno != ENOENT) {
        error = systemError(errno);
        return false;
    }
    if (::link(source.c_str(), staged.c_str()) != 0) {
        const int linkError = errno;
        // These errors mean that a hard link is impossible here, such as across file systems or at
        // the link limit, and a copy may still work. Other errors are reported as they are.
        if (linkError != EXDEV && linkError != EPERM && linkError != EMLINK && linkError != EOPNOTSUPP) {
            error = systemError(linkError);
            return false;
        }
        if (!copyFile(source, staged, error))
            return false;
    }
    // Permission bits belong to the file, not the name: after a hard link this changes source as
    // well. Backups therefore pass -1, which leaves the installed file's bits alone.
    if (mode >= 0 && ::chmod(staged.c_str(), mode_t(mode)) != 0) {
        error = systemError(errno);
        return false;
    }
    return true;
}

// Creates folder and its missing parents.
bool makeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    struct stat info;
    // stat follows links, so a link to a folder is accepted as a folder. Something else under that
    // name is a failure.
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // The recursion ends at an empty parent, which returns false but is no error: it only means
    // that folder is a first-level name.
    if (!makeFolders(parentOf(folder)) && !parentOf(folder).empty())
        return false;
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

// FTW_DP is a folder whose contents were already visited, so rmdir can succeed on it. Returning 0
// keeps the walk going after a failed removal; removeTree judges the outcome at the end.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

// Deletes a folder tree without following symbolic links (a link inside, or
// the folder itself being one, removes only the link).
bool removeTree(const std::string& folder)
{
    if (!exists(folder))
        return true;
    ::nftw(folder.c_str(), removeEntry, 32, FTW_DEPTH | FTW_PHYS);
    // An entry that could not be deleted keeps its parent folders from being removed, so checking
    // the top folder is enough.
    return !exists(folder);
}

// The names are indexed by the number of the Phase, so their order must follow that enum. There is
// no range check here; readJournal has already rejected other values.
const char* phaseName(int phase)
{
    static const char* names[] = {"staging", "replacing", "rolling back"};
    return names[phase];
}
}

// Only composes paths. The update folder holds the downloads, the manifest and the journal; the
// backup folder keeps the replaced files after a successful installation, until the next one
// empties it.
KaUpdateInstaller::KaUpdateInstaller(const std::string& programDir)
    : m_programDir(programDir)
    , m_updateDir(programDir + "/data/update")
    , m_backupDir(programDir + "/data/backup")
{
}

// The journal counts on its own because finish() removes the manifest first: an interruption in
// between leaves only the journal, and that work still has to be completed.
bool KaUpdateInstaller::hasPendingWork() const
{
    return exists(m_updateDir + '/' + manifestName()) || exists(m_updateDir + '/' + journalName());
}

KaUpdateInstaller::Outcome KaUpdateInstaller::run()
{
    if (exists(m_updateDir + '/' + journalName())) {
        const Outcome recovered = recover();
        // NothingPending comes back only when a staging phase was undone. The update is then still
        // there, and install() starts it over from the checks.
        if (recovered != Outcome::NothingPending)
            return recovered;
    }
    return install();
}

// An interrupted installation: staging is simply undone (the program folder
// was not touched yet), renames are finished, a rollback is carried on.
KaUpdateInstaller::Outcome KaUpdateInstaller::recover()
{
    Phase phase;
    // Without the journal's lists there is no telling which files were touched, so neither
    // direction is tried.
    if (!readJournal(phase)) {
        report("the journal of an interrupted installation cannot be read; nothing is changed");
        return Outcome::RollbackFailed;
    }
    report(std::string("finishing an interrupted installation (it was ") + phaseName(int(phase)) + ")");
    switch (phase) {
    case Phase::Staging:
        removeStagedCopies();
        // Parents stand before their children in the list, so walking it backwards removes the
        // inner folders first. rmdir leaves a folder that is not empty.
        for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it)
            ::rmdir((m_programDir + '/' + *it).c_str());
        // The journal goes last: if the cleanup is interrupted, the next start still has the list
        // and repeats it.
        if (::unlink((m_updateDir + '/' + journalName()).c_str()) != 0) {
            report("cannot remove the journal: " + systemError(errno));
            return Outcome::RollbackFailed;
        }
        return Outcome::NothingPending;
    case Phase::Replacing:
        // This phase is recorded only after the staged copies were synced, so going forward needs
        // no new check of the downloads.
        if (!replaceTargets())
            return rollBack();
        return finish();
    case Phase::RollingBack:
        break;
    }
    return rollBack();
}

// Failures before the journal is written return NotInstalled with no rollback, since no target or
// staged copy has been touched. From the first backup on, a failure goes through rollBack().
KaUpdateInstaller::Outcome KaUpdateInstaller::install()
{
    KaUpdateManifest manifest;
    std::string reason;
    switch (KaUpdateManifest::read(m_updateDir + '/' + manifestName(), manifest, reason)) {
    case KaUpdateManifest::Result::Absent:
    case KaUpdateManifest::Result::Unfinished:
        return Outcome::NothingPending;
    case KaUpdateManifest::Result::Defective:
        report("the pending update is not installed: " + reason);
        return Outcome::NotInstalled;
    case KaUpdateManifest::Result::Ready:
        break;
    }
    std::vector<std::string> names;
    std::vector<std::string> digests;
    for (const KaUpdateManifest::Entry& entry : manifest.entries) {
        names.push_back(entry.name);
        digests.push_back(entry.md5);
    }
    if (!verify(names, digests))
        return Outcome::NotInstalled;
    stepDone("verified");

    if (!prepareBackupFolder())
        return Outcome::NotInstalled;
    stepDone("backup folder emptied");
    // Must precede the first staged file, so that an interrupted start leaves a list of what to
    // clean up.
    if (!writeJournal(Phase::Staging)) {
        report("cannot write the journal: " + systemError(errno));
        return Outcome::NotInstalled;
    }
    stepDone("journal written");
    if (!makeBackups() || !stageNewCopies())
        return rollBack();
    // Must come before the journal says replacing: recovery then renames the staged copies
    // unchecked, so their contents have to be on disk by that time.
    syncFileSystems({m_programDir, m_updateDir, m_backupDir});
    stepDone("staged copies synced");
    if (!writeJournal(Phase::Replacing)) {
        report("cannot write the journal: " + systemError(errno));
        return rollBack();
    }
    stepDone("journal set to replacing");
    if (!replaceTargets())
        return rollBack();
    return finish();
}

// Checks the whole update before anything is written and records what the later steps need.
// names[i] belongs to digests[i], and m_items keeps the same order.
bool KaUpdateInstaller::verify(const std::vector<std::string>& names, const std::vector<std::string>& digests)
{
    m_items.clear();
    m_createdFolders.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        Item item;
        item.name = names[i];
        // Such a download would share its path with the installer's own manifest or journal.
        if (item.name == manifestName() || item.name == journalName()) {
            report("the pending update is not installed: the name \"" + item.name
                   + "\" is reserved in the update folder");
            return false;
        }
        if (!parentResolvesInside(m_programDir, target(item))) {
            report("the pending update is not installed: \"" + item.name
                   + "\" would be written outside the program folder through a symbolic link");
            return false;
        }
        struct stat info;
        if (!parentResolvesInside(m_updateDir, download(item)) || !lstatPath(download(item), info)
            || !S_ISREG(info.st_mode)) {
            report("the pending update is not installed: the downloaded copy of \"" + item.name
                   + "\" is missing or not a regular file");
            return false;
        }
        // A folder in the target's place is not an old copy: the later rename over it fails and
        // leads to a rollback, which leaves the folder alone. For a symbolic link hadOld is set,
        // but mode keeps its default.
        if (lstatPath(target(item), info) && !S_ISDIR(info.st_mode)) {
            item.hadOld = true;
            if (S_ISREG(info.st_mode))
                item.mode = int(info.st_mode & 07777);
        }
        m_items.push_back(item);
    }
    std::vector<std::string> downloads;
    for (const Item& item : m_items)
        downloads.push_back(download(item));
    // Hashing is the slow part, so it waits until the names and paths of all files have passed.
    const std::vector<std::string> actual = md5OfFiles(downloads);
    for (size_t i = 0; i < m_items.size(); ++i) {
        // An exact text comparison; toHex yields lowercase digits. A file that could not be read
        // gives an empty digest.
        if (actual[i] != digests[i]) {
            report("the pending update is not installed: the downloaded copy of \"" + m_items[i].name
                   + "\" does not match its MD5 digest");
            return false;
        }
    }
    // Folders the new files need, so that undoing removes them again.
    for (const Item& item : m_items) {
        std::vector<std::string> missing;
        // For "a/b/c.txt" with no folder "a", missing becomes "a/b", "a"; added in reverse,
        // m_createdFolders gets "a", "a/b". Files that share a folder add it once.
        for (std::string folder = parentOf(item.name); !folder.empty() && !exists(m_programDir + '/' + folder);
             folder = parentOf(folder)) {
            missing.push_back(folder);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (std::find(m_createdFolders.begin(), m_createdFolders.end(), *it) == m_createdFolders.end())
                m_createdFolders.push_back(*it);
        }
    }
    return true;
}

// Starting empty matters for rollBack(), which takes an existing backup as a copy to put back: a
// leftover from the previous installation would bring back an even older file.
bool KaUpdateInstaller::prepareBackupFolder()
{
    // The previous installation's backup is discarded.
    if (!removeTree(m_backupDir)) {
        report("the pending update is not installed: cannot empty " + m_backupDir);
        return false;
    }
    if (!makeFolders(m_backupDir)) {
        report("the pending update is not installed: cannot create " + m_backupDir + ": " + systemError(errno));
        return false;
    }
    return true;
}

bool KaUpdateInstaller::makeBackups()
{
    for (const Item& item : m_items) {
        if (!item.hadOld)
            continue;
        std::string error;
        const std::string staged = stagedPath(backup(item));
        // The backup gets its final name only when complete, which matters where stageFile has to
        // copy. Where it can link, the backup is the installed file under a second name, and the
        // later rename over the target leaves that file untouched.
        if (!makeFolders(parentOf(backup(item))) || !stageFile(target(item), staged, -1, error)
            || ::rename(staged.c_str(), backup(item).c_str()) != 0) {
            // stageFile describes its failure in error; makeFolders and rename leave only errno.
            report("cannot keep a backup of \"" + item.name + "\": " + (error.empty() ? systemError(errno) : error));
            return false;
        }
        stepDone("backup made");
    }
    return true;
}

// Puts the new files beside their targets without changing a target. Passing item.mode gives a
// replacement the permission bits of the regular file it replaces.
bool KaUpdateInstaller::stageNewCopies()
{
    for (const Item& item : m_items) {
        std::string error;
        if (!makeFolders(parentOf(target(item)))
            || !stageFile(download(item), stagedPath(target(item)), item.mode, error)) {
            report("cannot stage the new copy of \"" + item.name
                   + "\": " + (error.empty() ? systemError(errno) : error));
            return false;
        }
        stepDone("new copy staged");
    }
    return true;
}

// Can be repeated after an interruption, as recover() does. On failure the targets already
// replaced stay so; the caller must roll back.
bool KaUpdateInstaller::replaceTargets()
{
    for (const Item& item : m_items) {
        const std::string staged = stagedPath(target(item));
        // After an interruption the renamed ones have no staged copy left.
        if (!exists(staged))
            continue;
        if (::rename(staged.c_str(), target(item).c_str()) != 0) {
            report("cannot put the new copy of \"" + item.name + "\" in place: " + systemError(errno));
            return false;
        }
        // rename does nothing when both names are links of one file (a copy
        // that already is the installed file); the staged name must still go.
        ::unlink(staged.c_str());
        stepDone("target replaced");
    }
    return true;
}

KaUpdateInstaller::Outcome KaUpdateInstaller::finish()
{
    std::vector<std::string> targets;
    for (const Item& item : m_items)
        targets.push_back(target(item));
    // The renames must be durable before the manifest and journal go, because after that no later
    // start would check them.
    syncFolders(targets);
    stepDone("replacements synced");
    // The manifest goes first and the journal last: a start in between sees
    // no update, or finishes this one.
    const std::string journal = m_updateDir + '/' + journalName();
    if (::unlink((m_updateDir + '/' + manifestName()).c_str()) != 0 && errno != ENOENT) {
        report("the update is installed but its manifest cannot be removed: " + systemError(errno));
        // The journal is kept, still in the replacing phase. The next start finds no staged copies
        // left to rename and comes back here to try the removal again.
        return Outcome::Installed;
    }
    stepDone("manifest removed");
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
        report("the update is installed but its journal cannot be removed: " + systemError(errno));
    stepDone("journal removed");
    // With manifest and journal gone, leftovers here no longer count as pending work, so a failure
    // is only reported.
    if (!removeTree(m_updateDir))
        report("the update is installed but " + m_updateDir + " cannot be removed");
    return Outcome::Installed;
}

// Puts every previous copy back from the backup folder and removes the new
// files that had no predecessor, then the folders made for them.
KaUpdateInstaller::Outcome KaUpdateInstaller::rollBack()
{
    // A failure to record the phase does not stop the rollback, since leaving the files half
    // replaced would be worse.
    if (!writeJournal(Phase::RollingBack))
        report("cannot record the rollback in the journal: " + systemError(errno));
    stepDone("journal set to rolling back");
    // Failures are collected rather than ending the loop, so that one stubborn file does not keep
    // the others from being restored.
    bool ok = true;
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        const Item& item = *it;
        const std::string staged = stagedPath(target(item));
        if (::unlink(staged.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
            report("cannot remove " + staged + ": " + systemError(errno));
            ok = false;
        }
        struct stat current;
        struct stat saved;
        const bool hasTarget = lstatPath(target(item), current);
        if (item.hadOld) {
            // No backup means the target was never replaced.
            if (!lstatPath(backup(item), saved))
                continue;
            // Same device and inode: the target is still the file the backup links to, or an
            // earlier rollback already restored it. A backup made by copying has its own inode and
            // is put back even if the target was never replaced.
            if (hasTarget && current.st_dev == saved.st_dev && current.st_ino == saved.st_ino)
                continue;
            std::string error;
            // Goes through the staged name so that the target is swapped in one rename. The backup
            // itself stays, which lets an interrupted rollback run again.
            if (!stageFile(backup(item), staged, -1, error) || ::rename(staged.c_str(), target(item).c_str()) != 0) {
                report("cannot restore \"" + item.name
                       + "\" from the backup: " + (error.empty() ? systemError(errno) : error));
                ok = false;
                continue;
            }
        } else if (hasTarget && !S_ISDIR(current.st_mode)) {
            // verify() found no old copy under this name, so a file there now is taken for the new
            // one.
            if (::unlink(target(item).c_str()) != 0) {
                report("cannot remove the new file \"" + item.name + "\": " + systemError(errno));
                ok = false;
                continue;
            }
        }
        stepDone("target restored");
    }
    for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it)
        ::rmdir((m_programDir + '/' + *it).c_str());
    std::vector<std::string> targets;
    for (const Item& item : m_items)
        targets.push_back(target(item));
    syncFolders(targets);
    // The journal is kept on failure; it is what makes the next start call recover().
    if (!ok) {
        report("the rollback is incomplete; it is tried again at the next start and the update stays pending");
        return Outcome::RollbackFailed;
    }
    // Only the journal goes. The manifest and the downloads remain, so the next start tries the
    // update again.
    if (::unlink((m_updateDir + '/' + journalName()).c_str()) != 0 && errno != ENOENT) {
        report("cannot remove the journal: " + systemError(errno));
        return Outcome::RollbackFailed;
    }
    report("the update was not installed; the program is as before and the update stays pending");
    return Outcome::RolledBack;
}

// For the staging phase only, when no target has been replaced. Names that were never created just
// fail to unlink. Finished backups stay until prepareBackupFolder() discards them.
void KaUpdateInstaller::removeStagedCopies()
{
    for (const Item& item : m_items) {
        ::unlink(stagedPath(target(item)).c_str());
        ::unlink(stagedPath(backup(item)).c_str());
    }
}

// Saves the phase with both lists, enough for readJournal() to rebuild the state. On false the
// callers report errno.
bool KaUpdateInstaller::writeJournal(Phase phase)
{
    json items = json::array();
    // The inner pairs form one JSON object per file. The mode is stored as a plain number, so 0755
    // appears as 493.
    for (const Item& item : m_items)
        items.push_back({{"file", item.name}, {"old", item.hadOld}, {"mode", item.mode}});
    const json journal = {{"phase", int(phase)}, {"files", items}, {"folders", m_createdFolders}};
    const std::string path = m_updateDir + '/' + journalName();
    // In the same folder as the journal, so the rename swaps old for new in one step; a reader
    // finds one or the other, not a half-written mix. Syncing the folder afterwards makes the new
    // name durable.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << journal.dump();
        // Pushes the data out so that a full disk shows in the stream state. The block then closes
        // the stream before the file is synced.
        stream.flush();
        if (!stream)
            return false;
    }
    // Written whole and synced before it replaces the previous state.
    return syncPath(temporary, false) && ::rename(temporary.c_str(), path.c_str()) == 0 && syncPath(m_updateDir, true);
}

// Replaces both lists with those from the journal. On false they may be partly filled and must not
// be used; recover() stops in that case.
bool KaUpdateInstaller::readJournal(Phase& phase)
{
    m_items.clear();
    m_createdFolders.clear();
    try {
        std::ifstream stream(m_updateDir + '/' + journalName(), std::ios::binary);
        json journal;
        // A missing, empty or cut-off file throws a parse error here, and absent keys or wrong
        // types throw below; all of them derive from json::exception and end as false.
        stream >> journal;
        const int value = journal.at("phase").get<int>();
        // Checked before the cast, because phaseName() uses the number as an array index.
        if (value < int(Phase::Staging) || value > int(Phase::RollingBack))
            return false;
        phase = Phase(value);
        for (const json& entry : journal.at("files")) {
            Item item;
            // Names pass through cleanName again because they are joined to the program folder and
            // then renamed or deleted. One unusable name rejects the whole journal, as a partial
            // list would leave files unhandled.
            item.name = KaUpdateManifest::cleanName(entry.at("file").get<std::string>());
            item.hadOld = entry.at("old").get<bool>();
            item.mode = entry.at("mode").get<int>();
            if (item.name.empty())
                return false;
            m_items.push_back(item);
        }
        for (const json& folder : journal.at("folders")) {
            const std::string name = KaUpdateManifest::cleanName(folder.get<std::string>());
            if (name.empty())
                return false;
            m_createdFolders.push_back(name);
        }
    } catch (const json::exception&) {
        return false;
    }
    return true;
}
