#pragma once

#include <QString>

// The lock that keeps the update installer away from running instances: a file
// in the data folder that every running instance holds shared (flock) for its
// whole life, and that the installer must hold exclusively before it touches
// the program folder. Owned by the code that takes it; the lock ends when the
// object is destroyed or the process exits (also on a crash or kill).
class KaInstanceLock
{
public:
    // dataDir is the program's data folder; it is created when missing.
    explicit KaInstanceLock(const QString& dataDir);
    ~KaInstanceLock();
    KaInstanceLock(const KaInstanceLock&) = delete;
    KaInstanceLock& operator=(const KaInstanceLock&) = delete;

    // File name of the lock inside the data folder.
    static QString fileName();

    // Takes the lock exclusively without waiting; false when another process
    // holds it (in either mode) or the lock file cannot be opened.
    bool tryLockExclusive();
    // Takes the lock shared (or turns an exclusive hold into a shared one),
    // waiting while an installer holds it exclusively. False when the lock file
    // cannot be opened.
    bool lockShared();
    void unlock();
    bool isLocked() const { return m_locked; }

private:
    bool open();

    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
};
