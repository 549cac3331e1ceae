#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace KaTest
{
// A disk of a few MiB that a test fills up, so that a write really fails
// with ENOSPC (SQLITE_FULL): a tmpfs mounted in a mount namespace of this
// process alone, which only root may make. path() is empty when it could not
// be made; skipReason() then says why.
class SmallDisk
{
public:
    explicit SmallDisk(int mebibytes = 16)
    {
        if (geteuid() != 0) {
            m_skip = "a full disk needs a tmpfs of the test's own, which only root may mount";
            return;
        }
        if (!inOwnNamespace()) {
            m_skip = "no mount namespace of the test's own could be made";
            return;
        }
        QByteArray dir = QDir::tempPath().toLocal8Bit() + "/ka_small_disk_XXXXXX";
        if (!mkdtemp(dir.data())) {
            m_skip = "no folder for the small disk";
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(mebibytes) + "m";
        if (mount("tmpfs", dir.constData(), "tmpfs", 0, options.constData()) != 0) {
            rmdir(dir.constData());
            m_skip = "mounting a tmpfs was refused";
            return;
        }
        m_path = QString::fromLocal8Bit(dir);
    }
    ~SmallDisk()
    {
        if (m_path.isEmpty())
            return;
        const QByteArray dir = m_path.toLocal8Bit();
        umount2(dir.constData(), MNT_DETACH);
        rmdir(dir.constData());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    QString path() const { return m_path; }
    const char* skipReason() const { return m_skip; }

    // Writes a filler file until the disk takes no more.
    void fill()
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last bytes a smaller write still finds room for.
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
    }
    void free() { QFile::remove(m_path + QStringLiteral("/filler")); }

private:
    // Mounts made here stay out of every other process's view.
    static bool inOwnNamespace()
    {
        static const bool own =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return own;
    }

    QString m_path;
    const char* m_skip = nullptr;
};
}
