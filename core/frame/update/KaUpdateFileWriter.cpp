#include "KaUpdateFileWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isPlainPart(const QString& part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") &&
           !part.contains(QLatin1Char('\\')) && !part.contains(QChar(0));
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
}

KaUpdateFileWriter::KaUpdateFileWriter() = default;

KaUpdateFileWriter::~KaUpdateFileWriter()
{
    cancel();
}

bool KaUpdateFileWriter::fail(const QString& reason)
{
    m_error = QStringLiteral("%1: %2").arg(m_path, reason);
    cancel();
    return false;
}

void KaUpdateFileWriter::closeAll()
{
    if (m_file >= 0)
        ::close(m_file);
    if (m_folder >= 0)
        ::close(m_folder);
    m_file = -1;
    m_folder = -1;
}

void KaUpdateFileWriter::cancel()
{
    if (m_folder >= 0 && !m_temporary.isEmpty())
        ::unlinkat(m_folder, m_temporary.constData(), 0);
    m_temporary.clear();
    closeAll();
}

bool KaUpdateFileWriter::open(const QString& root, const QString& relativePath)
{
    cancel();
    m_path = root + QLatin1Char('/') + relativePath;
    m_error.clear();
    m_size = 0;
    m_hash.reset();
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    if (root.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("not a path below the folder"));
    for (const QString& part : parts) {
        if (!isPlainPart(part))
            return fail(QStringLiteral("not a path below the folder"));
    }

    m_folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return fail(systemError());
    // Each folder is entered through the one above it, never through a link,
    // so the path cannot be bent out of root while it is walked.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(parts.at(i));
        if (::mkdirat(m_folder, part.constData(), 0755) != 0 && errno != EEXIST)
            return fail(systemError());
        const int next = ::openat(m_folder, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return fail(errno == ELOOP || errno == ENOTDIR ? QStringLiteral("%1 is a link or not a folder")
                                                                 .arg(parts.at(i))
                                                           : systemError());
        ::close(m_folder);
        m_folder = next;
    }

    m_name = QFile::encodeName(parts.last());
    struct stat info {};
    mode_t mode = 0644;
    if (::fstatat(m_folder, m_name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode))
            return fail(QStringLiteral("the name is a link or not a plain file"));
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(systemError());
    }
    for (int attempt = 0; attempt < 16 && m_file < 0; ++attempt) {
        const QByteArray candidate = "." + m_name + ".part-" +
                                     QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        m_file = ::openat(m_folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
        if (m_file >= 0)
            m_temporary = candidate;
        else if (errno != EEXIST)
            return fail(systemError());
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
    m_hash.addData(data, int(size));
    m_size += size;
    while (size > 0) {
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
    if (::fsync(m_file) != 0)
        return fail(systemError());
    // Replaces the directory entry itself: a link planted under the name
    // meanwhile is replaced, never followed.
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) != 0)
        return fail(systemError());
    m_temporary.clear();
    closeAll();
    return true;
}

QString KaUpdateFileWriter::md5() const
{
    return QString::fromLatin1(m_hash.result().toHex());
}

bool KaUpdateFileWriter::writeFile(const QString& root, const QString& relativePath, const QByteArray& data,
                                   QString* error)
{
    KaUpdateFileWriter writer;
    const bool ok = writer.open(root, relativePath) && writer.write(data) && writer.commit();
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}
