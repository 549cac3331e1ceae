#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaVersion.h"

#include <QByteArray>
#include <QThread>

// Worker thread that asks the list server once per run whether a newer
// built-in basemap list exists and downloads it. It only fetches: checking and
// applying the list is the catalogue's work. Created without parent; the
// catalogue deletes it through deleteLater() when it has finished. Asked to
// stop (requestInterruption), a run ends within about 100 ms.
class KACOREMODULE_EXPORT KaMapInfoUpdate : public QThread
{
    Q_OBJECT
public:
    // Each request gives up after timeoutSeconds.
    explicit KaMapInfoUpdate(const KaVersion& current, int timeoutSeconds = 30);

    // A copy of the downloaded list; empty until a download succeeded.
    QByteArray mapConfigData() const;

signals:
    // A newer list was downloaded and waits in mapConfigData().
    void sigNeedUpdate();

protected:
    void run() override;

private:
    KaVersion m_current;
    QByteArray m_data;
    int m_timeoutSeconds;
};
