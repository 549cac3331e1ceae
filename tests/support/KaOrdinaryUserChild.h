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
// A child run as an ordinary user, for whom file modes count (root ignores
// them): as "nobody" through setpriv when the test runs as root, else as the
// test's own user. Every test that runs something as an ordinary user goes
// through it. The build may sit in a folder only root can enter (a checkout
// in root's home, a folder of mktemp -d), so the child runs from copies in a
// folder anyone can enter. Owns the copies; one per child.
class OrdinaryUserChild
{
public:
    // This test program started again: the program and the libraries it
    // loads that the child could not reach, with a program folder of its own.
    OrdinaryUserChild();
    // The program started through its launcher (launcher, with bin/ beside
    // it): both copied when the child could not reach them. The caller's
    // environment names the program folder (KALMORA_PROGRAM_DIR), best in
    // folder().
    explicit OrdinaryUserChild(const QString& launcher);
    ~OrdinaryUserChild();
    OrdinaryUserChild(const OrdinaryUserChild&) = delete;
    OrdinaryUserChild& operator=(const OrdinaryUserChild&) = delete;

    // Why no child can run as an ordinary user here; null when one can.
    const char* skipReason() const { return m_skip; }
    // Hands the files and folders to the child's user, so that it may write
    // them (nothing to do when the test is that user).
    bool hand(const QStringList& paths) const;
    // The same for folder and all it holds.
    bool handAll(const QString& folder) const;
    // A folder the child's user can enter and write, for its home and files.
    QString folder() const;
    // Starts the child with the environment given; this test program with
    // its program folder set to one of its own.
    void start(QProcess& child, QProcessEnvironment environment) const;
    // Starts a tool found on the path (cp, sqlite3 …) as the child's user.
    void startTool(QProcess& tool, const QString& program, const QStringList& arguments) const;

private:
    // Makes the copies' folder and the child's own, and finds the child's
    // user; false, with the reason, when no child can run.
    bool switchUser();
    // Whether the child can load path: path itself, or a link or copy in
    // the copies' folder.
    bool reachable(const QString& path);
    // Prefixes command with what runs it as the child's user.
    QStringList asUser(const QStringList& command) const;

    std::unique_ptr<QTemporaryDir> m_copies;
    QString m_program;
    QString m_programDir;
    QString m_folder;
    bool m_launcher = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switches = false;
    const char* m_skip = nullptr;
};
}
