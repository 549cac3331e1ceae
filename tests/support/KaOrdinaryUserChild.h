#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

class QProcess;
class QTemporaryDir;

namespace KaTest
{
// This test program started again as an ordinary user, for whom file modes
// count (root ignores them): as "nobody" through setpriv when the test runs
// as root, else as the test's own user. The build may sit in a folder only
// root can enter (a checkout in root's home, a folder of mktemp -d), so the
// child runs from copies in a folder anyone can enter: the program and the
// libraries it loads that the child could not reach, with a program folder
// of its own. Owns the copies; one per child.
class OrdinaryUserChild
{
public:
    OrdinaryUserChild();
    ~OrdinaryUserChild();
    OrdinaryUserChild(const OrdinaryUserChild&) = delete;
    OrdinaryUserChild& operator=(const OrdinaryUserChild&) = delete;

    // Why no child can run as an ordinary user here; null when one can.
    const char* skipReason() const { return m_skip; }
    // Hands the files and folders to the child's user, so that it may write
    // them (nothing to do when the test is that user).
    bool hand(const QStringList& paths) const;
    // Starts the child with the environment given, its program folder set
    // to one of its own.
    void start(QProcess& child, QProcessEnvironment environment) const;

private:
    std::unique_ptr<QTemporaryDir> m_copies;
    QString m_program;
    QString m_programDir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switches = false;
    const char* m_skip = nullptr;
};
}
