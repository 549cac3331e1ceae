#pragma once

#include "KaCoreGlobal.h"

#include <QHash>
#include <QString>

#include <mutex>

// Process-wide settings handed to the library at start-up. Known name:
// "KA_PROJ_SEARCH_PATHS" - a folder holding a proj.db is put in front of
// PROJ's search paths; any other folder leaves the system's PROJ data in use.
// Other names are stored only.
class KACORE_EXPORT KaEnvionment
{
public:
    static KaEnvionment* instance();

    void setEnv(const QString& name, const QString& value);
    QString env(const QString& name) const;

private:
    KaEnvionment() = default;
    void applyProjSearchPath(const QString& folder);

    mutable std::mutex m_mutex;
    QHash<QString, QString> m_values;
};
