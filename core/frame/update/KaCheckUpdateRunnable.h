#pragma once

#include "KaCoreModuleGlobal.h"

#include <QRunnable>
#include <QString>

// Decides on the global thread pool whether one installed program file
// differs from the update description; downloads nothing. Not auto-deleted.
class KACOREMODULE_EXPORT KaCheckUpdateRunnable : public QRunnable
{
public:
    KaCheckUpdateRunnable(const QString& fileName, const QString& md5);

    void run() override;

    bool needsUpdate() const;
    QString fileName() const;
    QString md5() const;

private:
    bool m_needsUpdate = false;
    QString m_fileName;
    QString m_md5;
};
