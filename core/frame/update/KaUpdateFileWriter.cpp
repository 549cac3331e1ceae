/*
 * Writes a file by way of a locked temporary beside it, working through folder descriptors rather
 * than full paths. open() walks to the target folder, sweeps old temporaries of that name and
 * creates a new one; write() appends and hashes; commit() syncs and renames. An error on the way
 * goes through fail(), which records the reason and calls cancel(), so the writer is closed
 * afterwards and needs a new open(). The flock on the temporary is what sweep() relies on to tell
 * a live download from an abandoned one.
 */
#include "KaUpdateFileWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// An empty part comes from "a//b" or a trailing slash. A zero character would end the C string
// early, so the name checked would differ from the name used.
bool isPlainPart(const QString& part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..")
           && !part.contains(QLatin1Char('\\')) && !part.contains(QChar(0));
}

// Reads errno, so it must be called before any other system call can change it. In
// fail(systemError()) it runs first, before cancel() closes anything.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

constexpr char kTemporaryMark[] = ".part-";

// "." + name + ".part-" + 1 to 16 lower-case hex digits, as open() makes
// them; the name part is given back.
bool isTemporaryName(const QByteArray& entry, QByteArray* name)
{
    // The last mark counts, since the name may contain ".part-" itself. For ".map.xml.part-3fa"
    // the mark is at 8, the digits are "3fa" and the name is the 7 characters "map.xml". A mark
    // below 2 would leave no name.
    const int mark = entry.lastIndexOf(kTemporaryMark);
    if (!entry.startsWith('.') || mark < 2)
        return false;
    const QByteArray digits = entry.mid(mark + int(sizeof(kTemporaryMark)) - 1);
    if (digits.isEmpty() || digits.size() > 16)
        return false;
    for (const char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    *name = entry.mid(1, mark - 1);
    return true;
}

// Device and inode together identify a file, whatever names lead to it.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes entry from folder when it is a plain file nobody holds locked.
bool removeWhenStale(int folder, const QByteArray& entry)
{
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from hanging on a named pipe.
    const int file = ::openat(folder, entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat opened
    {
    };
    struct stat named
    {
    };
    // The order matters: the lock fails while a writer lives, and only under the lock is the name
    // compared with the opened file. By then the name may have been renamed away or reused, and
    // unlinking it would remove another file.
    const bool stale = ::fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(file, LOCK_EX | LOCK_NB) == 0
                       && ::fstatat(folder, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
                       && sameFile(opened, named) && ::unlinkat(folder, entry.constData(), 0) == 0;
    ::close(file);
    return stale;
}

// Walks folder (an open descriptor, closed here) for stale temporaries; of
// only the name when it is not empty, and into sub-folders while depth lasts.
int sweep(int folder, const QByteArray& only, int depth)
{
    // From here the stream owns the descriptor and closedir() closes it; only when this call fails
    // must it be closed by hand.
    DIR* stream = ::fdopendir(folder);
    if (!stream) {
        ::close(folder);
        return 0;
    }
    // Names are gathered first and acted on later, so entries are not removed while the folder is
    // being read.
    QList<QByteArray> temporaries;
    QList<QByteArray> folders;
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        QByteArray target;
        // Some file systems report DT_UNKNOWN for every entry; those are kept as candidates, and
        // the O_DIRECTORY open below drops the ones that are not folders.
        if (isTemporaryName(name, &target) && (only.isEmpty() || target == only))
            temporaries.append(name);
        else if (depth > 0 && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) && name != "." && name != "..")
            folders.append(name);
    }
    int removed = 0;
    const int descriptor = ::dirfd(stream);
    for (const QByteArray& name : qAsConst(temporaries))
        removed += removeWhenStale(descriptor, name) ? 1 : 0;
    for (const QByteArray& name : qAsConst(folders)) {
        // A folder that cannot be opened is skipped. The recursive call closes the descriptor it
        // is given, and the falling depth bounds how many are open at once.
        const int below = ::openat(descriptor, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0)
            removed += sweep(below, only, depth - 1);
    }
    ::closedir(stream);
    return removed;
}
}

KaUpdateFileWriter::KaUpdateFileWriter() = default;

KaUpdateFileWriter::~KaUpdateFileWriter()
{
    cancel();
}

// Always returns false so that callers can return its result. The error text survives cancel() and
// stays readable until the next open().
bool KaUpdateFileWriter::fail(const QString& reason)
{
    m_error = QStringLiteral("%1: %2").arg(m_path, reason);
    cancel();
    return false;
}

// Closing the file also drops its lock. The -1 values make a second call harmless and mark the
// writer as not open.
void KaUpdateFileWriter::closeAll()
{
    if (m_file >= 0)
        ::close(m_file);
    if (m_folder >= 0)
        ::close(m_folder);
    m_file = -1;
    m_folder = -1;
}

// The temporary is unlinked before the folder descriptor that its name is relative to is closed.
// After a commit or with nothing open this does nothing.
void KaUpdateFileWriter::cancel()
{
    if (m_folder >= 0 && !m_temporary.isEmpty())
        ::unlinkat(m_folder, m_temporary.constData(), 0);
    m_temporary.clear();
    closeAll();
}

bool KaUpdateFileWriter::open(const QString& root, const QString& relativePath)
{
    // A writer may be used again; an uncommitted earlier file is given up first.
    cancel();
    m_path = root + QLatin1Char('/') + relativePath;
    m_error.clear();
    m_size = 0;
    m_hash.reset();
    // "a/b/c.bin" gives three parts: the loop further down enters a and b, and the last part is
    // the file name.
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (root.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("not a path below the folder"));
    for (const QString& part : parts) {
        if (!isPlainPart(part))
            return fail(QStringLiteral("not a path below the folder"));
    }

    // The root itself must exist; only folders below it are made.
    m_folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return fail(systemError());
    // Each folder is entered through the one above it, never through a link,
    // so the path cannot be bent out of root while it is walked.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts.at(i));
        // EEXIST is fine at this point whatever the entry is, because the open that follows
        // accepts nothing but a real folder.
        if (::mkdirat(m_folder, part.constData(), 0755) != 0 && errno != EEXIST)
            return fail(systemError());
        const int next = ::openat(m_folder, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return fail(errno == ELOOP || errno == ENOTDIR
                            ? QStringLiteral("%1 is a link or not a folder").arg(parts.at(i))
                            : systemError());
        ::close(m_folder);
        // The member always holds the folder reached so far, so fail() closes it at any step.
        m_folder = next;
    }

    m_name = QFile::encodeName(parts.last());
    struct stat info
    {
    };
    // A replaced file passes its permission bits on; a new one gets 0644. The mode is set again
    // with fchmod() after creation because the umask may strip bits when the file is created.
    mode_t mode = 0644;
    if (::fstatat(m_folder, m_name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode))
            return fail(QStringLiteral("the name is a link or not a plain file"));
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(systemError());
    }
    // What a killed download of this name left is never finished or taken
    // for the file: it goes, and the file is written anew.
    const int folder = ::dup(m_folder);
    if (folder >= 0)
        sweep(folder, m_name, 0);
    // O_EXCL makes the open succeed only for a name that did not exist, so an existing file is
    // never written to. A taken name costs one of 16 tries; any other error ends at once.
    for (int attempt = 0; attempt < 16 && m_file < 0; ++attempt) {
        const QByteArray candidate =
            "." + m_name + kTemporaryMark + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        m_file = ::openat(m_folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_file < 0) {
            if (errno != EEXIST)
                return fail(systemError());
            continue;
        }
        // Locked at once; should another process's sweep have taken it
        // first (and so removed it), another name is tried.
        struct stat opened
        {
        };
        struct stat named
        {
        };
        if (::flock(m_file, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_file, &opened) != 0
            || ::fstatat(m_folder, candidate.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || !sameFile(opened, named)) {
            ::close(m_file);
            m_file = -1;
            continue;
        }
        // Set only once the lock is held and the name confirmed; from now on cancel() removes this
        // file.
        m_temporary = candidate;
    }
    if (m_file < 0)
        return fail(QStringLiteral("no temporary name free"));
    ::fchmod(m_file, mode);
    return true;
}

bool KaUpdateFileWriter::write(const char* data, qint64 size)
{
    if (m_file < 0)
        return false;
    // Hash and size advance before the disk write, so after a failed write they may count bytes
    // that are not in the file.
    m_hash.addData(data, int(size));
    m_size += size;
    while (size > 0) {
        // The system may take only part: of 1000 bytes it may accept 600, and the next round
        // writes the other 400. An interrupted call is simply repeated.
        const ssize_t written = ::write(m_file, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(systemError());
        data += written;
        size -= written;
    }
    return true;
}

bool KaUpdateFileWriter::commit()
{
    if (m_file < 0)
        return false;
    // The data must be on disk before the rename, or a power cut could leave the final name with
    // incomplete content.
    if (::fsync(m_file) != 0)
        return fail(systemError());
    // Replaces the directory entry itself: a link planted under the name
    // meanwhile is replaced, never followed.
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0)
        return fail(systemError());
    // The temporary name no longer exists after the rename; clearing it keeps a later cancel()
    // from unlinking anything.
    m_temporary.clear();
    closeAll();
    return true;
}

QString KaUpdateFileWriter::md5() const
{
    // Taking the result does not end the hash; more data may follow. It stays available after
    // commit() until the next open().
    return QString::fromLatin1(m_hash.result().toHex());
}

int KaUpdateFileWriter::removeStaleTemporaries(const QString& root, const QString& relativeFolder)
{
    // Unlike open(), this makes no folders: a missing, linked or malformed part ends the walk with
    // 0 removed.
    int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString& part : relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (folder < 0)
            return 0;
        const int next = isPlainPart(part) ? ::openat(folder, QFile::encodeName(part).constData(),
                                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                           : -1;
        ::close(folder);
        folder = next;
    }
    // An empty name matches temporaries of every file, down to 16 levels below the folder.
    return folder < 0 ? 0 : sweep(folder, QByteArray(), 16);
}

// The steps stop at the first that fails, and the local writer's destructor removes whatever
// temporary is left.
bool KaUpdateFileWriter::writeFile(const QString& root, const QString& relativePath, const QByteArray& data,
                                   QString* error)
{
    KaUpdateFileWriter writer;
    const bool ok = writer.open(root, relativePath) && writer.write(data) && writer.commit();
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}
