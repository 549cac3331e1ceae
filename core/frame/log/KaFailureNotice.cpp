#include "KaFailureNotice.h"

#include "KaApplication.h"
#include "KaLogObject.h"
#include "KaMessageBox.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <QtDebug>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <sqlite3.h>

namespace
{
// Below this a disk is full for any write of a layer or settings file: one
// page of a file and its log need more.
const qint64 kFullDiskBytes = 1024 * 1024;

// What a failed write can be told to have met. The first ones a call
// reports for sure; those after Gone the file's state tells or a call
// reports only roughly.
enum class Cause
{
    None,
    Locked,
    ReadOnly,
    DiskFull,
    Damaged,
    NotADatabase,
    Denied,
    OutOfMemory,
    Replaced,
    Gone,
    InputOutput,
    CannotOpen,
    Refused,
};

bool isSure(Cause cause)
{
    return cause != Cause::None && cause < Cause::Gone;
}

QString wordsOf(Cause cause)
{
    switch (cause) {
    case Cause::Locked:
        return KaFailureNotice::tr("another program holds the file locked");
    case Cause::ReadOnly:
        return KaFailureNotice::tr("the file is read-only");
    case Cause::DiskFull:
        return KaFailureNotice::tr("the disk is full");
    case Cause::Damaged:
        return KaFailureNotice::tr("the file is damaged");
    case Cause::NotADatabase:
        return KaFailureNotice::tr("the file is not a database");
    case Cause::Denied:
        return KaFailureNotice::tr("the system denied access to the file");
    case Cause::OutOfMemory:
        return KaFailureNotice::tr("the program ran out of memory");
    case Cause::Replaced:
        return KaFailureNotice::replacedReason();
    case Cause::Gone:
        return KaFailureNotice::tr("the file is no longer on disk");
    case Cause::InputOutput:
        return KaFailureNotice::tr("the disk failed to read or write the file");
    case Cause::CannotOpen:
        return KaFailureNotice::tr("the file cannot be opened");
    case Cause::Refused:
    case Cause::None:
        break;
    }
    return KaFailureNotice::tr("the file refused the change");
}

Cause causeOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Cause::DiskFull;
    case EROFS:
        return Cause::ReadOnly;
    case EACCES:
    case EPERM:
        return Cause::Denied;
    case EIO:
        return Cause::InputOutput;
    case ENOMEM:
        return Cause::OutOfMemory;
    default:
        return Cause::None;
    }
}

// The cause a message names: our own words, or the standard text SQLite or
// the system gives the failure (GDAL passes them on inside its messages).
Cause causeOfMessage(const QString& message)
{
    if (message.isEmpty())
        return Cause::None;
    for (Cause cause :
         {Cause::Locked, Cause::ReadOnly, Cause::DiskFull, Cause::Damaged, Cause::NotADatabase, Cause::Denied,
          Cause::OutOfMemory, Cause::Gone, Cause::InputOutput, Cause::CannotOpen, Cause::Refused})
        if (message == wordsOf(cause))
            return cause;
    // A provider's refusal passed on inside the layer's commit error.
    if (message.contains(wordsOf(Cause::Replaced)))
        return Cause::Replaced;
    static const struct
    {
        int code;
        Cause cause;
    } sqliteCodes[] = {
        {SQLITE_BUSY, Cause::Locked},       {SQLITE_LOCKED, Cause::Locked},       {SQLITE_READONLY, Cause::ReadOnly},
        {SQLITE_FULL, Cause::DiskFull},     {SQLITE_CORRUPT, Cause::Damaged},     {SQLITE_NOTADB, Cause::NotADatabase},
        {SQLITE_PERM, Cause::Denied},       {SQLITE_AUTH, Cause::Denied},         {SQLITE_NOMEM, Cause::OutOfMemory},
        {SQLITE_IOERR, Cause::InputOutput}, {SQLITE_CANTOPEN, Cause::CannotOpen},
    };
    for (const auto& known : sqliteCodes)
        if (message.contains(QLatin1String(sqlite3_errstr(known.code)), Qt::CaseInsensitive))
            return known.cause;
    for (int error : {ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM, EIO, ENOMEM})
        if (message.contains(QString::fromLocal8Bit(std::strerror(error)), Qt::CaseInsensitive))
            return causeOfErrno(error);
    // SQLite's other texts of its own (a statement's error, a failed commit)
    // tell the user nothing; what another program's trigger or rule says
    // stays as it stands.
    for (int code = SQLITE_ERROR; code <= SQLITE_WARNING; ++code)
        if (message.contains(QLatin1String(sqlite3_errstr(code)), Qt::CaseInsensitive))
            return Cause::Refused;
    for (const char* own :
         {"no such ", "near \"", "cannot commit", "cannot rollback", "cannot start a transaction", "database not open"})
        if (message.startsWith(QLatin1String(own)))
            return Cause::Refused;
    return Cause::None;
}

// What SQLite says the file lacks (a table or column another program
// renamed or dropped), in our words; empty when it says nothing of the kind.
QString missingPartOf(const QString& message)
{
    static const QRegularExpression missing(QStringLiteral("no such (table|column): ([^\\s]+)"));
    const QRegularExpressionMatch match = missing.match(message);
    if (!match.hasMatch())
        return QString();
    return match.captured(1) == QLatin1String("table")
               ? KaFailureNotice::tr("the file has no table \"%1\"").arg(match.captured(2))
               : KaFailureNotice::tr("the file has no column \"%1\"").arg(match.captured(2));
}

struct Notice
{
    QString action;
    // The layers or files refused for the reason, the latest first.
    QStringList where;
    QString reason;
    // A line of its own in place of the one made of the parts above.
    QString line;
    // A line of its own telling that a step left History for a replacement.
    bool dropped = false;
    // For a line of its own telling of a replacement: what of the entries
    // shown the new file lacks.
    KaShownLack lack;
    // For a line of its own telling of a replacement that the file lacks
    // some: the reason a refusal for it gives, saying so.
    QString lacking;
    // For a step that left History: its text and whether an undo reached it.
    QString step;
    bool undoing = false;
};

struct Pending
{
    // What is refused for one reason is told in one line, in the words of
    // the action: the call reports first, the action that made it last
    // (a change of a layer and the setting it also stores, say).
    QVector<Notice> notices;
    bool scheduled = false;
    // Moves each time a box takes the notices.
    quint64 shownTimes = 0;
};

Pending& pending()
{
    static Pending waiting;
    return waiting;
}

// The line of a step that left History, with what the new file lacks when
// that was told of the same replacement: one line for both.
QString droppedLineOf(const Notice& notice)
{
    const QString where = notice.where.value(0);
    if (notice.lack.isEmpty())
        return notice.undoing
                   ? KaFailureNotice::tr("Undoing \"%1\" was dropped: another program replaced the file of \"%2\".")
                         .arg(notice.step, where)
                   : KaFailureNotice::tr("Redoing \"%1\" was dropped: another program replaced the file of \"%2\".")
                         .arg(notice.step, where);
    const QString line = notice.undoing ? KaFailureNotice::tr("Undoing \"%1\" was dropped: another program replaced "
                                                              "the file of \"%2\", which lacks %3.")
                                        : KaFailureNotice::tr("Redoing \"%1\" was dropped: another program replaced "
                                                              "the file of \"%2\", which lacks %3.");
    return line.arg(notice.step, where, notice.lack.words());
}

QString lineOf(const Notice& notice)
{
    if (notice.dropped)
        return droppedLineOf(notice);
    if (!notice.line.isEmpty())
        return notice.line;
    if (notice.where.size() == 1)
        return KaFailureNotice::text(notice.action, notice.where.first(), notice.reason);
    QStringList quoted;
    for (const QString& where : notice.where)
        quoted << KaFailureNotice::tr("\"%1\"").arg(where);
    const QString last = quoted.takeLast();
    return KaFailureNotice::tr("%1 could not be written to %2 and %3: %4.")
        .arg(notice.action, quoted.join(KaFailureNotice::tr(", ")), last, notice.reason);
}

void showPending()
{
    Pending& now = pending();
    QStringList lines;
    for (const Notice& notice : qAsConst(now.notices))
        lines << lineOf(notice);
    now.notices.clear();
    now.scheduled = false;
    ++now.shownTimes;
    if (!lines.isEmpty())
        KaMessageBox::warning(KaApplication::mainWindowWidget(), lines.join(QLatin1Char('\n')));
}

// Logs the line and shows it with the others pending once the events
// waiting now are served.
void queue(Pending& now, const Notice& line)
{
    qWarning().noquote() << "[notice]" << line.line;
    now.notices.append(line);
    QCoreApplication* app = QCoreApplication::instance();
    if (now.scheduled || !app)
        return;
    now.scheduled = true;
    QTimer::singleShot(0, app, showPending);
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
    Notice refusal{action, {where}, reason};
    if (reason == replacedReason()) {
        // The replacement told in a line of its own before the write it
        // refused (a write of another thread, told late): one line for both,
        // saying what the file lacks.
        auto own = std::find_if(now.notices.begin(), now.notices.end(), [&](const Notice& notice) {
            return !notice.dropped && !notice.line.isEmpty() && notice.reason == reason
                   && notice.where == QStringList{where};
        });
        if (own != now.notices.end()) {
            if (!own->lack.isEmpty()) {
                refusal.reason = own->lacking;
                refusal.lack = own->lack;
            }
            now.notices.erase(own);
        }
    }
    auto known = std::find_if(now.notices.begin(), now.notices.end(), [&](const Notice& notice) {
        return notice.line.isEmpty() && notice.reason == refusal.reason;
    });
    if (known != now.notices.end()) {
        known->action = action;
        known->where.removeAll(where);
        known->where.prepend(where);
    } else {
        now.notices.append(refusal);
    }
    if (now.scheduled || !app)
        return;
    now.scheduled = true;
    QTimer::singleShot(0, app, showPending);
}

QString KaFailureNotice::replacedReason()
{
    return tr("another program replaced the file");
}

namespace
{
// The replacement of where told in the line of a write refused for it, or in
// a line of its own: lacking, the refusal's reason with what the file lacks
// (lack); own and ownLacking, the lines of its own.
void tellReplacement(const QString& where, const KaShownLack& lack, const QString& lacking, const QString& own,
                     const QString& ownLacking)
{
    const QString replaced = KaFailureNotice::replacedReason();
    Pending& now = pending();
    auto refused = std::find_if(now.notices.begin(), now.notices.end(), [&](const Notice& notice) {
        return (notice.line.isEmpty() || notice.dropped) && notice.reason == replaced && notice.where.contains(where);
    });
    if (refused != now.notices.end() && refused->dropped) {
        // The step's line says it already, and says what is missing too.
        if (!lack.isEmpty())
            refused->lack = lack;
        return;
    }
    if (refused != now.notices.end()) {
        // The refusal says it already; only what is missing is news.
        if (!lack.isEmpty()) {
            Notice told = *refused;
            told.where = QStringList{where};
            told.reason = lacking;
            told.lack = lack;
            refused->where.removeAll(where);
            if (refused->where.isEmpty())
                *refused = told;
            else
                now.notices.append(told);
        }
        return;
    }
    Notice line;
    line.where = QStringList{where};
    line.reason = replaced;
    line.line = lack.isEmpty() ? own : ownLacking;
    line.lack = lack;
    line.lacking = lacking;
    queue(now, line);
}

// Whether the call must go to the GUI thread first.
bool isOffTheGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}
}

void KaFailureNotice::tellReplaced(const QString& where, const KaShownLack& lack)
{
    if (isOffTheGuiThread()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [where, lack] { tellReplaced(where, lack); }, Qt::QueuedConnection);
        return;
    }
    tellReplacement(where, lack, tr("another program replaced the file, which lacks %1").arg(lack.words()),
                    tr("Another program replaced the file of \"%1\", which is shown as it now stands.").arg(where),
                    tr("Another program replaced the file of \"%1\", which is shown as it now stands; it lacks %2.")
                        .arg(where, lack.words()));
}

void KaFailureNotice::tellListReplaced(const QString& where, int missing)
{
    const KaShownLack lack = KaShownLack::ofList(missing);
    tellReplacement(where, lack, tr("another program replaced the file, which lacks %1").arg(lack.words()),
                    tr("Another program replaced the layer list \"%1\", which is shown as it now stands.").arg(where),
                    tr("Another program replaced the layer list \"%1\", which is shown as it now stands; it lacks %2.")
                        .arg(where, lack.words()));
}

void KaFailureNotice::tellDropped(bool undoing, const QString& step, const QString& where)
{
    const QString replaced = replacedReason();
    Pending& now = pending();
    Notice line;
    line.where = QStringList{where};
    line.reason = replaced;
    line.dropped = true;
    line.step = step;
    line.undoing = undoing;
    // A line of the same replacement is this one's, and so is what a
    // refusal for it told the file lacks: that goes into this line.
    now.notices.erase(
        std::remove_if(now.notices.begin(), now.notices.end(),
                       [&](const Notice& notice) {
                           if (notice.dropped || !notice.where.contains(where)
                               || (notice.line.isEmpty() ? notice.lack.isEmpty() : notice.reason != replaced))
                               return false;
                           if (line.lack.isEmpty())
                               line.lack = notice.lack;
                           return true;
                       }),
        now.notices.end());
    line.line = droppedLineOf(line);
    queue(now, line);
}

void KaFailureNotice::tellChangeGone(const QString& step, const QString& where)
{
    Notice line;
    line.where = QStringList{where};
    line.line = tr("Undoing \"%1\" was dropped: what it made is no longer where it put it in \"%2\".").arg(step, where);
    queue(pending(), line);
}

struct KaFailureNotice::Mark::Saved
{
    QVector<Notice> notices;
    quint64 shownTimes;
};

KaFailureNotice::Mark::Mark()
    : m_saved(new Saved{pending().notices, pending().shownTimes})
{
}

KaFailureNotice::Mark::~Mark() = default;

QString KaFailureNotice::Mark::replacedWhere() const
{
    const QString replaced = replacedReason();
    const QVector<Notice>& now = pending().notices;
    for (int i = 0; i < now.size(); ++i) {
        const Notice& notice = now.at(i);
        if (!notice.reason.startsWith(replaced))
            continue;
        const QStringList before = i < m_saved->notices.size() ? m_saved->notices.at(i).where : QStringList();
        for (const QString& where : notice.where)
            if (!before.contains(where))
                return where;
    }
    return QString();
}

void KaFailureNotice::Mark::takeBack()
{
    // A box shown meanwhile (a dialog's event loop) took them already.
    if (pending().shownTimes != m_saved->shownTimes)
        return;
    QVector<Notice> kept = m_saved->notices;
    const QVector<Notice>& now = pending().notices;
    for (int i = m_saved->notices.size(); i < now.size(); ++i)
        if (!now.at(i).lack.isEmpty())
            kept.append(now.at(i));
    pending().notices = kept;
}

void KaFailureNotice::restateLast(const QString& action)
{
    Pending& now = pending();
    if (!now.notices.isEmpty())
        now.notices.last().action = action;
}

QString KaFailureNotice::fileReason(const QString& path, const QString& error, int systemError)
{
    const QString missing = missingPartOf(error);
    if (!missing.isEmpty()) {
        KaLogWarn() << QStringLiteral("[fileReason]:%1: %2").arg(path, error);
        return missing;
    }
    Cause reported = causeOfErrno(systemError);
    if (reported == Cause::None)
        reported = causeOfMessage(error);
    if (reported != Cause::None && wordsOf(reported) != error)
        KaLogWarn() << QStringLiteral("[fileReason]:%1: %2").arg(path, error);
    if (isSure(reported))
        return wordsOf(reported);
    const QFileInfo file(path);
    if (!file.exists())
        return wordsOf(Cause::Gone);
    if (!file.isWritable())
        return wordsOf(Cause::ReadOnly);
    const QStorageInfo storage(file.absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < kFullDiskBytes)
        return wordsOf(Cause::DiskFull);
    if (reported != Cause::None || error.isEmpty())
        return wordsOf(reported);
    return error;
}

QString KaFailureNotice::reportedReason(const QString& message)
{
    const QString missing = missingPartOf(message);
    if (!missing.isEmpty()) {
        KaLogWarn() << QStringLiteral("[reportedReason]:%1").arg(message);
        return missing;
    }
    const Cause cause = causeOfMessage(message);
    if (!message.isEmpty() && wordsOf(cause) != message)
        KaLogWarn() << QStringLiteral("[reportedReason]:%1").arg(message);
    return wordsOf(cause == Cause::None ? Cause::Refused : cause);
}

QString KaFailureNotice::openReason(const QString& message)
{
    const QString missing = missingPartOf(message);
    if (!missing.isEmpty()) {
        KaLogWarn() << QStringLiteral("[openReason]:%1").arg(message);
        return missing;
    }
    Cause cause = causeOfMessage(message);
    if (cause == Cause::None || wordsOf(cause) == message)
        return message;
    // SQLite's other texts say nothing of the file the user could act on.
    if (cause == Cause::Refused)
        cause = Cause::CannotOpen;
    KaLogWarn() << QStringLiteral("[openReason]:%1").arg(message);
    return wordsOf(cause);
}
