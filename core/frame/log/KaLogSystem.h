#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLogObject.h"
#include "KaMapCore.h"

#include <QString>
#include <memory>

struct KaLogSystemPrivate;

// Writes one UTF-8 log file per program run: folder + "Kalmora-<time>.log".
// Lines of the levels in the mask are written; any thread may log, one mutex
// serialises the writes. Created on first use; load() opens the file.
class KACOREMODULE_EXPORT KaLogSystem
{
public:
    static KaLogSystem* instance();
    // Unloads and deletes the singleton; the next instance() starts afresh.
    static void release();

    // The folder ends with a separator. Old files beyond maxFileCount - 1 are
    // deleted first (0 or less keeps them all). A flushSize below 1 flushes
    // every line. True when the file is open (at once when already loaded).
    bool load(const QString& folder, KaMapCore::E_KALOG_LEVEL_TYPE levelMask, int maxFileCount, int flushSize);
    void unLoad();
    bool isLoad() const;
    int logLevel() const;
    bool isWriteLogLevel(KaMapCore::E_KALOG_LEVEL_TYPE level) const;

    // Writes what is buffered to the file; any thread.
    void flush();
    bool writeLogThreadSafe(const QString& line);
    bool writeLogUnsafe(const QString& line);

private:
    KaLogSystem();
    ~KaLogSystem();
    KaLogSystem(const KaLogSystem&) = delete;
    KaLogSystem& operator=(const KaLogSystem&) = delete;

    void removeOldFiles();

    std::unique_ptr<KaLogSystemPrivate> d;
    static KaLogSystem* m_pInstance;
};
