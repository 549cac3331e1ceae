#include "KaOrdinaryUserChild.h"

#include <QCoreApplication>
#include <QDir>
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
        if (!(info.st_mode & (i + 1 < parts.size() ? S_IXOTH : S_IROTH)))
            return false;
    }
    return true;
}

// A link where the file system allows it (the same file, whose mode counts
// once its folder is out of the way); else a copy.
bool copy(const QString& file, const QString& copy)
{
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
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<QStringList*>(found)->append(QFile::decodeName(info->dlpi_name));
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
    m_copies = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("ka_ordinary_user_XXXXXX")));
    if (!m_copies->isValid()) {
        m_skip = "no temporary folder for the child";
        return;
    }
    m_programDir = QDir(m_copies->path()).filePath(QStringLiteral("program"));
    if (::geteuid() != 0) {
        QDir().mkpath(m_programDir);
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || !nobody) {
        m_skip = "the file's mode counts only for a user other than root, and there is no setpriv or no user "
                 "\"nobody\" to run the child as";
        return;
    }
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;
    m_switches = true;
    QFile::setPermissions(m_copies->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!openToOthers(m_copies->path())) {
        m_skip = "the temporary folder is closed to other users, so no child running as \"nobody\" can reach it";
        return;
    }
    const QString program = m_program;
    m_program = QDir(m_copies->path()).filePath(QFileInfo(program).fileName());
    bool copied = copy(program, m_program);
    for (const QString& library : loadedLibraries())
        copied =
            copied
            && (openToOthers(library) || copy(library, QDir(m_copies->path()).filePath(QFileInfo(library).fileName())));
    if (!copied) {
        m_skip = "the program or a library of the build could not be copied where \"nobody\" can load it";
        return;
    }
    QDir().mkpath(m_programDir);
    hand({m_programDir});
}

OrdinaryUserChild::~OrdinaryUserChild() = default;

bool OrdinaryUserChild::hand(const QStringList& paths) const
{
    if (!m_switches)
        return true;
    for (const QString& path : paths)
        if (::chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
            return false;
    return true;
}

void OrdinaryUserChild::start(QProcess& child, QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("KALMORA_PROGRAM_DIR"), m_programDir);
    QStringList command;
    if (m_switches) {
        // The copies go before the build's folders, which the child may not enter.
        const QString libraries = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           libraries.isEmpty() ? m_copies->path() : m_copies->path() + QLatin1Char(':') + libraries);
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(m_uid)
                << QStringLiteral("--regid=%1").arg(m_gid) << QStringLiteral("--clear-groups") << QStringLiteral("--");
    }
    command << m_program;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(m_copies->path());
    child.start(command.takeFirst(), command);
}
}
