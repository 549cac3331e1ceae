/*
 * Gathers one log line in a private buffer and passes it to KaLogSystem from the destructor; the
 * level is checked once, in the constructor, and both appending and the final write go by that
 * answer.
 */
#include "KaLogObject.h"

#include "KaLogSystem.h"

#include <QDateTime>

struct KaLogObjectPrivate
{
    bool enabled = false;
    QString line;
};

namespace
{
QLatin1String levelTag(KaMapCore::E_KALOG_LEVEL_TYPE level)
{
    switch (level) {
    case KaMapCore::E_KALOG_INFO:
        return QLatin1String(" [INFO]  ");
    case KaMapCore::E_KALOG_DEBUG:
        return QLatin1String(" [DEBUG] ");
    case KaMapCore::E_KALOG_WARN:
        return QLatin1String(" [WARN]  ");
    case KaMapCore::E_KALOG_CRITICAL:
        return QLatin1String(" [ERROR] ");
    case KaMapCore::E_KALOG_FATAL:
        return QLatin1String(" [FATAL] ");
    }
    // A level outside the cases above gets no tag, so the text follows the time with no gap.
    return QLatin1String("");
}
}

KaLogObject::KaLogObject(KaMapCore::E_KALOG_LEVEL_TYPE level)
    : d(new KaLogObjectPrivate)
{
    d->enabled = KaLogSystem::instance()->isWriteLogLevel(level);
    if (d->enabled)
        d->line = QDateTime::currentDateTime().toString(Qt::ISODate) + levelTag(level);
}

// Leaves other.d null, hence the tests of d below; defaulted here because unique_ptr needs the
// complete KaLogObjectPrivate to delete it.
KaLogObject::KaLogObject(KaLogObject&& other) noexcept = default;

KaLogObject::~KaLogObject()
{
    // An enabled line is written even if nothing was appended: time and tag alone.
    if (d && d->enabled)
        KaLogSystem::instance()->writeLogThreadSafe(d->line);
}

KaLogObject& KaLogObject::operator<<(const QString& text)
{
    if (d && d->enabled)
        d->line += text;
    return *this;
}

KaLogObject KaLogInfo()
{
    return KaLogObject(KaMapCore::E_KALOG_INFO);
}

KaLogObject KaLogDebug()
{
    return KaLogObject(KaMapCore::E_KALOG_DEBUG);
}

KaLogObject KaLogWarn()
{
    return KaLogObject(KaMapCore::E_KALOG_WARN);
}

KaLogObject KaLogCritical()
{
    return KaLogObject(KaMapCore::E_KALOG_CRITICAL);
}

KaLogObject KaLogFatal()
{
    return KaLogObject(KaMapCore::E_KALOG_FATAL);
}
