#pragma once

#include "KaCoreModuleGlobal.h"

#include <QString>
#include <QVariant>

// The one access point to the settings file ("config.ini" in the configuration
// folder). Every call opens the file, does one read or change and closes it, so
// a change is on disk when the call returns. Any thread may call.
class KACOREMODULE_EXPORT KaConfigIni
{
public:
    KaConfigIni& operator=(const KaConfigIni&);

    static void setConfigPath(const QString& path);
    static QString configPath();

    // Reads group/key; the default when the file or the key is missing, or no
    // path was set yet.
    static QVariant config(const QString& group, const QString& key, const QVariant& defaultValue = QVariant());
    static void setConfig(const QString& group, const QString& key, const QVariant& value);
    static void removeKey(const QString& group, const QString& key);
    static void removeGrorup(const QString& group);

private:
    KaConfigIni() = default;
};
