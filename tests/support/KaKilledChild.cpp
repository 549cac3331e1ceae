/*
 * Runs this test executable a second time, follows its output and kills it at a chosen moment.
 * start also starts the clock that limits waitFor and number; both read through readUntil, which
 * only appends to m_out, so a line that arrived during one call is still found by the next.
 */
#include "KaTestSupport.h"
#include "KaKilledChild.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace KaTest
{
bool KilledChild::start(const QMap<QString, QString>& variables, int deadlineMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A variable given here replaces an inherited one of the same name.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    m_process.start(QCoreApplication::applicationFilePath(), QStringList());
    m_deadlineMs = deadlineMs;
    m_clock.start();
    return m_process.waitForStarted();
}

void KilledChild::readUntil(const std::function<bool()>& enough)
{
    while (!enough() && m_process.state() == QProcess::Running && m_clock.elapsed() < m_deadlineMs) {
        // Returns as soon as data arrives; the 1 ms limit keeps the other conditions checked while
        // the child is silent.
        m_process.waitForReadyRead(1);
        m_out += m_process.readAllStandardOutput();
    }
}

bool KilledChild::waitFor(const QByteArray& line, const std::function<bool()>& orElse)
{
    readUntil([&]() { return m_out.contains(line) || (orElse && orElse()); });
    return m_out.contains(line);
}

qint64 KilledChild::number(const QByteArray& prefix)
{
    // The newline is part of the match, so "12" from a half-read "1234" is not taken for the
    // number.
    const QRegularExpression whole(QRegularExpression::escape(QString::fromLatin1(prefix))
                                   + QStringLiteral(" (\\d+)\n"));
    QRegularExpressionMatch match;
    readUntil([&]() {
        match = whole.match(QString::fromLatin1(m_out));
        return match.hasMatch();
    });
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

bool KilledChild::killAfter(quint64 microseconds)
{
    if (microseconds > 0)
        QThread::usleep(microseconds);
    // Never pid 0, which would be this process's own group.
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    const bool ended = m_process.waitForFinished(KaTest::patienceMs());
    m_out += m_process.readAllStandardOutput();
    // Death by signal is reported as CrashExit. A child that had already ended makes
    // waitForFinished return false, and one that exits during the delay gives NormalExit.
    return ended && m_process.exitStatus() == QProcess::CrashExit;
}
}
