#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QString>

#include <functional>

namespace KaTest
{
// The parent's side of a kill test: this test program started again as a
// child (variables of its environment tell it what to do), its stdout read as
// it comes, without the pauses of QTRY_VERIFY, so that a kill can be timed
// from the line the child writes right before its step starts; then killed
// with SIGKILL. Owns the child process.
class KilledChild
{
public:
    // The parent's environment with these variables added; every wait ends
    // after deadlineMs from the start.
    bool start(const QMap<QString, QString>& variables, int deadlineMs = 240000);
    // True once the output holds line; false when orElse() held first, the
    // child ended or the deadline passed.
    bool waitFor(const QByteArray& line, const std::function<bool()>& orElse = nullptr);
    // N of the child's line "prefix N" once it is whole, -1 when it never came.
    qint64 number(const QByteArray& prefix);
    // SIGKILL after the given microseconds, then the child's end; true when
    // the kill ended it (it neither ended nor failed on its own before).
    bool killAfter(quint64 microseconds);
    const QByteArray& output() const { return m_out; }

private:
    void readUntil(const std::function<bool()>& enough);

    QProcess m_process;
    QByteArray m_out;
    QElapsedTimer m_clock;
    int m_deadlineMs = 0;
};
}
