#include "KaSqliteShell.h"

#include "KaSpawn.h"
#include "KaTestSupport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KaTest
{
namespace
{
// One sqlite3 reading its commands from a pipe. -bail makes a failing
// statement end it, as a failing `sqlite3 FILE SQL` ends: the rest is not
// run and the caller gets the same null answer.
class Shell
{
public:
    ~Shell() { stop(); }

    bool alive()
    {
        if (m_pid <= 0 || m_owner != ::getpid())
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            stop();
            return false;
        }
        return true;
    }

    bool start()
    {
        stop();
        int toTool[2];
        int fromTool[2];
        int errors[2];
        // A socket for its input: a write to a tool that has died then fails
        // instead of raising SIGPIPE in the test.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toTool) != 0)
            return false;
        if (::pipe2(fromTool, O_CLOEXEC) != 0) {
            ::close(toTool[0]);
            ::close(toTool[1]);
            return false;
        }
        if (::pipe2(errors, O_CLOEXEC) != 0) {
            ::close(toTool[0]);
            ::close(toTool[1]);
            ::close(fromTool[0]);
            ::close(fromTool[1]);
            return false;
        }
        char program[] = "sqlite3";
        char bail[] = "-bail";
        char batch[] = "-batch";
        char* argv[] = {program, bail, batch, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toTool[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromTool[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        pid_t pid = 0;
        const int spawned = spawnTool(&pid, program, &actions, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toTool[1]);
        ::close(fromTool[1]);
        ::close(errors[1]);
        m_input = toTool[0];
        m_output = fromTool[0];
        m_errors = errors[0];
        if (spawned != 0) {
            stop();
            return false;
        }
        m_pid = pid;
        m_owner = ::getpid();
        m_ended = int(::syscall(SYS_pidfd_open, pid, 0));
        ::fcntl(m_input, F_SETFL, O_NONBLOCK);
        ::fcntl(m_output, F_SETFL, O_NONBLOCK);
        ::fcntl(m_errors, F_SETFL, O_NONBLOCK);
        return true;
    }

    // Ends the tool (it holds no file between queries) and waits for it, so
    // that nothing of it is left when the caller goes on.
    void stop()
    {
        if (m_pid > 0 && m_owner == ::getpid()) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // In a forked child the descriptors are copies: closing them leaves
        // the parent's tool alone.
        for (int* fd : {&m_input, &m_output, &m_errors, &m_ended}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        m_pid = 0;
    }

    pid_t pid() const { return m_owner == ::getpid() ? m_pid : 0; }

    enum class Result
    {
        Answered,
        Ended,
        TimedOut
    };

    // Sends script and collects the output up to the line marker.
    Result run(const QByteArray& script, const QByteArray& marker, int timeoutMs, QByteArray* output,
               QByteArray* errors)
    {
        const QByteArray end = marker + '\n';
        qint64 sent = 0;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (sent == script.size() && output->endsWith(end)
                && (output->size() == end.size() || output->at(output->size() - end.size() - 1) == '\n')) {
                output->chop(end.size());
                readAll(m_errors, errors);
                return Result::Answered;
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return Result::TimedOut;
            pollfd watched[4] = {{m_output, POLLIN, 0},
                                 {m_errors, POLLIN, 0},
                                 {m_input, short(sent < script.size() ? POLLOUT : 0), 0},
                                 {m_ended, POLLIN, 0}};
            const int ready = ::poll(watched, m_ended >= 0 ? 4 : 3, int(qMin<qint64>(left, 1000)));
            if (ready < 0 && errno != EINTR)
                return Result::TimedOut;
            if (watched[2].revents & (POLLERR | POLLHUP))
                return Result::Ended;
            if (watched[2].revents & POLLOUT) {
                const ssize_t wrote =
                    ::send(m_input, script.constData() + sent, size_t(script.size() - sent), MSG_NOSIGNAL);
                if (wrote > 0)
                    sent += wrote;
                else if (wrote < 0 && errno != EAGAIN && errno != EINTR)
                    return Result::Ended;
            }
            if (watched[1].revents & (POLLIN | POLLHUP))
                readAll(m_errors, errors);
            if (watched[0].revents & (POLLIN | POLLHUP)) {
                if (!readAll(m_output, output))
                    return Result::Ended;
            }
            if (m_ended >= 0 ? (watched[3].revents & POLLIN) != 0 : !alive()) {
                // Ended: what it wrote before decides nothing, as with the
                // one-shot call, whose non-zero exit gave a null answer.
                return Result::Ended;
            }
        }
    }

    // Waits for a tool that has ended; its wait status, or -1 when it was
    // already collected.
    int reap()
    {
        int status = -1;
        if (m_pid > 0 && m_owner == ::getpid()) {
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = 0;
        }
        stop();
        return status;
    }

private:
    // Reads what is there; false once the other end is closed.
    static bool readAll(int fd, QByteArray* into)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                into->append(buffer, int(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            return got < 0;
        }
    }

    pid_t m_pid = 0;
    pid_t m_owner = 0;
    int m_input = -1;
    int m_output = -1;
    int m_errors = -1;
    int m_ended = -1;
};

thread_local std::unique_ptr<Shell> t_shell;

// An argument of a dot-command in double quotes, where the tool reads
// backslash escapes: any path, blanks, quotes and line breaks included.
QByteArray quoted(const QString& path)
{
    QByteArray result("\"");
    for (const char c : QFile::encodeName(path)) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '"':
            result += "\\\"";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            result += c;
        }
    }
    return result + '"';
}

// Whether the long-running tool answers sql as the one-shot call would: its
// input is read line by line, so a dot-command is only safe as the whole
// text, and only one that leaves no setting behind.
bool fitsShell(const QString& sql)
{
    const QStringList lines = sql.split(QLatin1Char('\n'));
    const QString first = lines.first().trimmed();
    if (first.startsWith(QLatin1Char('.'))) {
        if (lines.size() > 1)
            return false;
        const QString command = first.section(QLatin1Char(' '), 0, 0);
        return command == QLatin1String(".dump") || command == QLatin1String(".schema")
               || command == QLatin1String(".tables");
    }
    for (int i = 1; i < lines.size(); ++i)
        if (lines.at(i).trimmed().startsWith(QLatin1Char('.')))
            return false;
    // Text the closing semicolon does not complete (an open string or
    // comment) would swallow the commands after it, where the one-shot call
    // reports it at once.
    return sqlite3_complete(QByteArray(sql.toUtf8() + "\n;").constData()) != 0;
}
}

QString sqliteTool(const QString& path, const QString& sql, int timeoutMs)
{
    // The one-shot call opens a missing file only when asked: the same call
    // keeps that exactly.
    const QFileInfo file(path);
    if (!file.exists() || !fitsShell(sql))
        return runTool(QStringLiteral("sqlite3"), {path, sql}, timeoutMs);
    if (!t_shell)
        t_shell = std::make_unique<Shell>();
    static std::atomic<quint64> counter{0};
    const QByteArray marker = "ka-sqlite-tool-done-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
                              + '-' + QByteArray::number(++counter);
    QByteArray script = ".open " + quoted(file.absoluteFilePath()) + '\n';
    script += sql.toUtf8();
    // Ends a last statement without its semicolon, as the one-shot call runs
    // it; an empty statement does nothing.
    if (!sql.trimmed().startsWith(QLatin1Char('.')))
        script += "\n;";
    // The file is closed before the marker comes, so the caller finds it free.
    script += "\n.open :memory:\n.print " + marker + '\n';
    QByteArray output;
    QByteArray errors;
    for (int attempt = 0;; ++attempt) {
        if (!t_shell->alive() && !t_shell->start())
            return QString();
        output.clear();
        errors.clear();
        const Shell::Result result = t_shell->run(script, marker, timeoutMs, &output, &errors);
        if (result == Shell::Result::Answered)
            break;
        if (result == Shell::Result::TimedOut) {
            t_shell->stop();
            return QString();
        }
        // Killed from outside before it answered: the query once more on a
        // fresh tool. A failing statement ends it with an exit code instead.
        const int status = t_shell->reap();
        if (attempt == 0 && status != -1 && WIFSIGNALED(status) && output.isEmpty())
            continue;
        return QString();
    }
    // A file it could not open is no error to -bail; the one-shot call
    // failed there.
    if (errors.contains("unable to open database")) {
        t_shell->stop();
        return QString();
    }
    // As runTool: an empty output is a null string too.
    return output.isEmpty() ? QString() : QString::fromUtf8(output);
}

qint64 sqliteToolPid()
{
    return t_shell ? t_shell->pid() : 0;
}
}
