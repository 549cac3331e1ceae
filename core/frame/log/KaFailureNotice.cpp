#include "KaFailureNotice.h"

#include "KaApplication.h"
#include "KaMessageBox.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QtDebug>

#include <algorithm>

namespace
{
// Below this a disk is full for any write of a layer or settings file: one
// page of a file and its log need more.
const qint64 kFullDiskBytes = 1024 * 1024;

struct Notice
{
    QString action;
    QString where;
    QString reason;
};

struct Pending
{
    // An action and the call under it refused for one reason (one layer,
    // one reason) are told once, in the words of the action: the call
    // reports first, the action that made it last.
    QVector<Notice> notices;
    bool scheduled = false;
};

Pending& pending()
{
    static Pending waiting;
    return waiting;
}

void showPending()
{
    Pending& now = pending();
    QStringList lines;
    for (const Notice& notice : qAsConst(now.notices))
        lines << KaFailureNotice::text(notice.action, notice.where, notice.reason);
    now.notices.clear();
    now.scheduled = false;
    if (!lines.isEmpty())
        KaMessageBox::warning(KaApplication::mainWindowWidget(), lines.join(QLatin1Char('\n')));
}
}

QString KaFailureNotice::text(const QString& action, const QString& where, const QString& reason)
{
    return tr("%1 could not be written to \"%2\": %3.").arg(action, where, reason);
}

void KaFailureNotice::post(const QString& action, const QString& where, const QString& reason)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // A background write: told from the GUI thread.
        QMetaObject::invokeMethod(
            app, [action, where, reason] { post(action, where, reason); }, Qt::QueuedConnection);
        return;
    }
    qWarning().noquote() << "[notice]" << text(action, where, reason);
    Pending& now = pending();
    auto known = std::find_if(now.notices.begin(), now.notices.end(),
                              [&](const Notice& notice) { return notice.where == where && notice.reason == reason; });
    if (known != now.notices.end())
        known->action = action;
    else
        now.notices.append({action, where, reason});
    if (now.scheduled || !app)
        return;
    now.scheduled = true;
    QTimer::singleShot(0, app, showPending);
}

void KaFailureNotice::restateLast(const QString& action)
{
    Pending& now = pending();
    if (!now.notices.isEmpty())
        now.notices.last().action = action;
}

QString KaFailureNotice::fileReason(const QString& path, const QString& error)
{
    const QFileInfo file(path);
    if (!file.exists())
        return tr("the file is no longer on disk");
    if (!file.isWritable())
        return tr("the file is read-only");
    const QStorageInfo storage(file.absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < kFullDiskBytes)
        return tr("the disk is full");
    return error.isEmpty() ? tr("the file refused the change") : error;
}
