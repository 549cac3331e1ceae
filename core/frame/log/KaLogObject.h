#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaMapCore.h"

#include <QString>

#include <memory>

struct KaLogObjectPrivate;

// Builds one log line and hands it to the log system when it is destroyed,
// normally at the end of the statement: KaLogWarn() << "text" << more;
// A disabled level costs one test and no formatting. Movable; a moved-from
// object writes nothing, so each line is written exactly once.
class KACOREMODULE_EXPORT KaLogObject
{
public:
    explicit KaLogObject(KaMapCore::E_KALOG_LEVEL_TYPE level);
    KaLogObject(KaLogObject&& other) noexcept;
    KaLogObject& operator=(KaLogObject&&) = delete;
    KaLogObject(const KaLogObject&) = delete;
    KaLogObject& operator=(const KaLogObject&) = delete;
    ~KaLogObject();

    KaLogObject& operator<<(const QString& text);

private:
    std::unique_ptr<KaLogObjectPrivate> d;
};

KACOREMODULE_EXPORT KaLogObject KaLogInfo();
KACOREMODULE_EXPORT KaLogObject KaLogDebug();
KACOREMODULE_EXPORT KaLogObject KaLogWarn();
KACOREMODULE_EXPORT KaLogObject KaLogCritical();
KACOREMODULE_EXPORT KaLogObject KaLogFatal();
