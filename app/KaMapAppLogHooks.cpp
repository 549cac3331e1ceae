/*
 * Routes Qt's messages into the log streams through one write function, which the core library's
 * logger also uses. install and remove work as a pair around the saved previous handler and the
 * installed flag, both shared by the whole process.
 */
#include "KaMapAppLogHooks.h"

#include "KaLogObject.h"

#include <QtGlobal>

#include <cstdlib>

namespace
{
QtMessageHandler g_previousHandler = nullptr;
bool g_installed = false;

// The category is tested for null before the comparison; a message "x" from category "qt.svg"
// becomes "qt.svg: x".
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages of a named logging category carry its name, as Qt's own
    // output does, so the log tells which library spoke.
    const QString text = context.category && qstrcmp(context.category, "default") != 0
                             ? QString::fromLatin1(context.category) + QStringLiteral(": ") + message
                             : message;
    switch (type) {
    case QtDebugMsg:
        KaMapAppLogHooks::write(KaMapCore::E_KALOG_DEBUG, text);
        break;
    case QtInfoMsg:
        KaMapAppLogHooks::write(KaMapCore::E_KALOG_INFO, text);
        break;
    case QtWarningMsg:
        KaMapAppLogHooks::write(KaMapCore::E_KALOG_WARN, text);
        break;
    case QtCriticalMsg:
        KaMapAppLogHooks::write(KaMapCore::E_KALOG_CRITICAL, text);
        break;
    case QtFatalMsg:
        KaMapAppLogHooks::write(KaMapCore::E_KALOG_FATAL, text);
        break;
    }
}
}

void KaMapAppLogHooks::write(int level, const QString& text)
{
    // Expects exactly one bit: a combination such as 3 matches no case and writes nothing.
    switch (level) {
    case KaMapCore::E_KALOG_DEBUG:
        KaLogDebug() << text;
        break;
    case KaMapCore::E_KALOG_INFO:
        KaLogInfo() << text;
        break;
    case KaMapCore::E_KALOG_WARN:
        KaLogWarn() << text;
        break;
    case KaMapCore::E_KALOG_CRITICAL:
        KaLogCritical() << text;
        break;
    case KaMapCore::E_KALOG_FATAL: {
        // Written (the line's object is gone) before the process ends.
        {
            KaLogFatal() << text;
        }
        std::abort();
    }
    default:
        break;
    }
}

void KaMapAppLogHooks::install(bool debug)
{
    QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    // On a repeated install Qt returns messageHandler itself as the previous one; saving that
    // would make remove put it back instead of the original.
    if (!g_installed)
        g_previousHandler = previous;
    g_installed = true;
    installCoreLogger(debug);
}

void KaMapAppLogHooks::remove()
{
    // Without an install there is no saved handler, and going on would reset whichever one is
    // active.
    if (!g_installed)
        return;
    removeCoreLogger();
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_installed = false;
}
