/*
 * Runs a program or tool as a user to whom file modes apply: root bypasses them, so under root the
 * child becomes "nobody" through setpriv, and otherwise it runs as the current user. Both
 * constructors begin with switchUser, which creates the temporary folder and settles m_switches,
 * m_uid and m_gid; hand, asUser and start then act on these. What "nobody" could not load from the
 * build is linked or copied into that folder. When the setup fails, m_skip holds the reason.
 */
#include "KaOrdinaryUserChild.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Whether a user who owns none of it can read path: every folder above it
// open to others, and the file readable by them.
bool openToOthers(const QString& path)
{
    const QStringList parts = QFileInfo(path).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (int i = 0; i < parts.size(); ++i) {
        at += QLatin1Char('/') + parts.at(i);
        struct stat info;
        if (::stat(QFile::encodeName(at).constData(), &info) != 0)
            return false;
        // For "/a/b/f" the folders /a and /a/b need the search bit for others, and f itself needs
        // the read bit.
        if (!(info.st_mode & (i + 1 < parts.size() ? S_IXOTH : S_IROTH)))
            return false;
    }
    return true;
}

// A link where the file system allows it (the same file, whose mode counts
// once its folder is out of the way); else a copy.
bool copy(const QString& file, const QString& copy)
{
    // A copy that already exists counts as success, so the first file placed under a name stays.
    // link fails across file systems, and the real copy then takes over.
    return QFileInfo::exists(copy)
           || ::link(QFile::encodeName(file).constData(), QFile::encodeName(copy).constData()) == 0
           || QFile::copy(file, copy);
}

// The shared libraries the program has loaded, by the path the loader found
// each under (its file name being the one the program asks for).
QStringList loadedLibraries()
{
    QStringList paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            // The main program is listed with an empty name and the kernel's virtual library
            // without a path; neither is a file to copy.
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<QStringList*>(found)->append(QFile::decodeName(info->dlpi_name));
            // Zero tells dl_iterate_phdr to go on to the next library.
            return 0;
        },
        &paths);
    return paths;
}
}

namespace KaTest
{
OrdinaryUserChild::OrdinaryUserChild()
{
    m_program = QCoreApplication::applicationFilePath();
    if (!switchUser())
        return;
    m_programDir = QDir(m_copies->path()).filePath(QStringLiteral("program"));
    QDir().mkpath(m_programDir);
    // The folder was made by root, so the child could not write in it without this.
    hand({m_programDir});
    // Without a change of user the build's own program runs in place.
    if (!m_switches)
        return;
    const QString program = m_program;
    m_program = QDir(m_copies->path()).filePath(QFileInfo(program).fileName());
    bool copied = copy(program, m_program);
    // Libraries open to others stay where they are; after the first failure the remaining ones are
    // not tried.
    for (const QString& library : loadedLibraries())
        copied = copied && reachable(library);
    if (!copied)
        m_skip = "the program or a library of the build could not be copied where \"nobody\" can load it";
}

OrdinaryUserChild::OrdinaryUserChild(const QString& launcher)
    : m_program(launcher)
    , m_launcher(true)
{
    // A launcher that others can read is run from its own place, so nothing is copied.
    if (!switchUser() || !m_switches || openToOthers(launcher))
        return;
    // The launcher loads the program's libraries and plugins from bin/
    // beside itself.
    const QString bin = QFileInfo(launcher).dir().filePath(QStringLiteral("bin"));
    const QDir copies(m_copies->path());
    bool copied =
        copy(launcher, copies.filePath(QFileInfo(launcher).fileName())) && copies.mkpath(QStringLiteral("bin"));
    // Hidden and System entries are included so that dot files and broken links are not passed
    // over.
    QDirIterator files(bin, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (copied && files.hasNext()) {
        const QString file = files.next();
        const QString name = QStringLiteral("bin/") + QDir(bin).relativeFilePath(file);
        // The iterator does not descend into a linked folder, so only real folders are recreated
        // and a link is passed to copy as a single entry.
        if (files.fileInfo().isDir() && !files.fileInfo().isSymLink())
            copied = copies.mkpath(name);
        else
            copied = copy(file, copies.filePath(name));
    }
    if (!copied) {
        m_skip = "the program could not be copied where \"nobody\" can load it";
        return;
    }
    m_program = copies.filePath(QFileInfo(launcher).fileName());
}

// Destroying m_copies removes the temporary folder with the copies and the child's files, so the
// child should have ended by then.
OrdinaryUserChild::~OrdinaryUserChild() = default;

// Returns false with m_skip set when no child can be run. True does not mean that the user
// changes: m_switches tells that.
bool OrdinaryUserChild::switchUser()
{
    m_copies = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("ka_ordinary_user_XXXXXX")));
    if (!m_copies->isValid()) {
        m_skip = "no temporary folder for the child";
        return false;
    }
    m_folder = QDir(m_copies->path()).filePath(QStringLiteral("files"));
    // File modes already bind this user, so a plain folder is enough.
    if (::geteuid() != 0) {
        QDir().mkpath(m_folder);
        return true;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || !nobody) {
        m_skip = "the file's mode counts only for a user other than root, and there is no setpriv or no user "
                 "\"nobody\" to run the child as";
        return false;
    }
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;
    m_switches = true;
    // QTemporaryDir creates the folder for its owner alone; others now get to read and enter it,
    // but not to write.
    QFile::setPermissions(m_copies->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // The folder's own mode is not enough: a closed parent, for instance a private TMPDIR, still
    // keeps "nobody" out.
    if (!openToOthers(m_copies->path())) {
        m_skip = "the temporary folder is closed to other users, so no child running as \"nobody\" can reach it";
        return false;
    }
    if (!QDir().mkpath(m_folder) || !hand({m_folder})) {
        m_skip = "no folder of the child's own";
        return false;
    }
    return true;
}

bool OrdinaryUserChild::reachable(const QString& path)
{
    return openToOthers(path) || copy(path, QDir(m_copies->path()).filePath(QFileInfo(path).fileName()));
}

bool OrdinaryUserChild::hand(const QStringList& paths) const
{
    // Without a switch, parent and child are the same user and ownership needs no change.
    if (!m_switches)
        return true;
    // lchown changes a link itself and not its target, so a link pointing out of the folder leaves
    // the outside file's owner alone.
    for (const QString& path : paths)
        if (::lchown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
            return false;
    return true;
}

bool OrdinaryUserChild::handAll(const QString& folder) const
{
    // The folder comes first in the list, since the iterator yields only what is inside it.
    QStringList paths{folder};
    QDirIterator inside(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
    while (inside.hasNext())
        paths << inside.next();
    return hand(paths);
}

QString OrdinaryUserChild::folder() const
{
    return m_folder;
}

QStringList OrdinaryUserChild::asUser(const QStringList& command) const
{
    if (!m_switches)
        return command;
    // Clearing the groups drops root's supplementary ones, which could still grant access. The
    // "--" keeps setpriv from reading the command's own options.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(m_uid),
                       QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups"), QStringLiteral("--")}
           + command;
}

void OrdinaryUserChild::start(QProcess& child, QProcessEnvironment environment) const
{
    if (!m_launcher) {
        environment.insert(QStringLiteral("KALMORA_PROGRAM_DIR"), m_programDir);
        // The copies go before the build's folders, which the child may not enter.
        const QString libraries = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
        // An old value "/a" becomes the copies' folder, a colon and "/a". An empty one gets no
        // colon, because the loader takes an empty entry for the current directory.
        if (m_switches)
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                               libraries.isEmpty() ? m_copies->path()
                                                   : m_copies->path() + QLatin1Char(':') + libraries);
    }
    QStringList command = asUser({m_program});
    child.setProcessEnvironment(environment);
    // The test's own current directory may be closed to the child, while this one was opened to
    // it.
    child.setWorkingDirectory(m_copies->path());
    // The second parameter is a reference to command, so start sees the list without its first
    // entry whichever argument is evaluated first.
    child.start(command.takeFirst(), command);
}

// Sets no environment and copies nothing, so the tool has to be one the child's user can already
// run.
void OrdinaryUserChild::startTool(QProcess& tool, const QString& program, const QStringList& arguments) const
{
    QStringList command = asUser(QStringList{program} + arguments);
    tool.setWorkingDirectory(m_copies->path());
    tool.start(command.takeFirst(), command);
}
}
