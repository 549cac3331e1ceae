/*
 * Supplies the program's folders, version and product data, web addresses, identifiers and the
 * shared undo stack, mostly through static functions. The folder functions build on
 * applicationDirPath(), so its choice of root moves them all together, and most create their
 * folder when asked for it. The update address and the console log switch are the exception to the
 * static style: they live in the private part of the instance made by Instance(). The instance and
 * the undo stack are both made on first use.
 */
#include "KaCoreModule.h"

#include "KaCoreModule_p.h"
#include "KaSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUndoStack>
#include <QUuid>

#include <atomic>

namespace
{
// Parts of the dotted build version, read at compile time.
constexpr int versionPart(const char* text, int index)
{
    // Collects digits until the wanted part ends. For "2.10.3" and index 1, the first dot drops
    // index to 0 and clears the 2, then 1 and 0 build 10, which the second dot returns. The text
    // may hold only digits and dots, as any other character would be added in as if it were a
    // digit.
    int value = 0;
    for (; *text; ++text) {
        if (*text == '.') {
            if (index == 0)
                return value;
            --index;
            value = 0;
        } else {
            value = value * 10 + (*text - '0');
        }
    }
    // The last part has no dot after it and is returned here. A part that is absent counts as 0:
    // "2.5" with index 2 ends with index still at 1.
    return index == 0 ? value : 0;
}

constexpr int kMajorVersion = versionPart(KA_VERSION_STRING, 0);
constexpr int kMinorVersion = versionPart(KA_VERSION_STRING, 1);
constexpr int kPatchVersion = versionPart(KA_VERSION_STRING, 2);

std::atomic<int> g_nextUniqueId{1};

QString createdDir(const QString& path)
{
    // The result is not passed on: the path comes back even if the folder could not be made.
    KaCoreModule::CreateDir(path);
    return path;
}
}

KaCoreModule* KaCoreModule::m_pInstance = nullptr;
QUndoStack* KaCoreModule::m_pUndoStackInstance = nullptr;

KaCoreModule::KaCoreModule()
    : d(new KaCoreModulePrivate)
{
}

KaCoreModule::~KaCoreModule()
{
    delete d;
}

KaCoreModule* KaCoreModule::Instance()
{
    if (!m_pInstance)
        m_pInstance = new KaCoreModule;
    return m_pInstance;
}

// --- Folders ---------------------------------------------------------------

QString KaCoreModule::applicationDirPath()
{
    // The environment variable wins over the real location. A relative value is resolved against
    // the current working directory on every call, so changing that directory moves the folders
    // too.
    const QString overridden = QString::fromLocal8Bit(qgetenv("KALMORA_PROGRAM_DIR"));
    if (!overridden.isEmpty())
        return QDir::cleanPath(QFileInfo(overridden).absoluteFilePath());
    // Qt can only tell the folder once an application object exists; earlier calls fall through to
    // the executable's own path.
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        if (!dir.isEmpty())
            return dir;
    }
    const QString executable = KaSystem::executablePath();
    if (executable.isEmpty())
        return QString();
    return QFileInfo(executable).absolutePath();
}

QString KaCoreModule::GetProductDir()
{
    return applicationDirPath();
}

QString KaCoreModule::GetCacheDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/cache"));
}

QString KaCoreModule::GetConfigDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/config"));
}

QString KaCoreModule::GetDataDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/data"));
}

QString KaCoreModule::GetPluginsDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/plugins"));
}

QString KaCoreModule::GetTempDir()
{
    return createdDir(applicationDirPath() + QStringLiteral("/temp"));
}

QString KaCoreModule::GetTranslationsDir()
{
    // Unlike its neighbours, this folder is not created when absent.
    return applicationDirPath() + QStringLiteral("/bin/translations");
}

QString KaCoreModule::GetUpdateDir()
{
    return createdDir(GetDataDir() + QStringLiteral("/update"));
}

QString KaCoreModule::GetUserDir()
{
    return createdDir(GetDataDir() + QStringLiteral("/user"));
}

QString KaCoreModule::GetUserCustomMapIconDir()
{
    return createdDir(GetUserDir() + QStringLiteral("/map_icon"));
}

bool KaCoreModule::CreateDir(const QString& path)
{
    // An existing folder counts as success. Otherwise mkpath() also makes the missing parents, and
    // fails where a plain file has the name.
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path);
}

QChar KaCoreModule::GetSeparator()
{
    return QDir::separator();
}

// --- Identity --------------------------------------------------------------

QString KaCoreModule::GetVersion()
{
    return QStringLiteral(KA_VERSION_STRING);
}

int KaCoreModule::GetMajorVersion()
{
    return kMajorVersion;
}

int KaCoreModule::GetMinorVersion()
{
    return kMinorVersion;
}

int KaCoreModule::GetPatchVersion()
{
    return kPatchVersion;
}

QString KaCoreModule::GetRelease()
{
    return QStringLiteral("release");
}

QString KaCoreModule::GetReleaseVersion()
{
    return QStringLiteral("release");
}

int KaCoreModule::GetReleaseType()
{
    return 2;
}

int KaCoreModule::GetReleaseVersionNumber()
{
    return 1;
}

QString KaCoreModule::GetPlatform()
{
    return QStringLiteral("x64");
}

QString KaCoreModule::GetProductName()
{
    return QCoreApplication::translate("KaCoreModule", "Kalmora");
}

// --- Update address and console log ------------------------------------------

QString KaCoreModule::GetUpdateAddress() const
{
    return d->updateAddress;
}

void KaCoreModule::SetUpdateAddress(const QString& address)
{
    d->updateAddress = address;
}

void KaCoreModule::SetEnableConsoleLog(bool enable)
{
    d->enableConsoleLog = enable;
}

bool KaCoreModule::GetEnableConsoleLog() const
{
    return d->enableConsoleLog;
}

// --- Web addresses -----------------------------------------------------------

QString KaCoreModule::GetKaMapWebUrl()
{
    return QStringLiteral("https://map.kalmora.com");
}

QString KaCoreModule::GetKaOfficialWebsiteUrl()
{
    return QStringLiteral("https://www.kalmora.com");
}

// --- Shared undo stack and identifiers ----------------------------------------

QUndoStack* KaCoreModule::undoStackInstance()
{
    if (!m_pUndoStackInstance)
        m_pUndoStackInstance = new QUndoStack;
    return m_pUndoStackInstance;
}

void KaCoreModule::undoStackRelease()
{
    // Deletes the commands on the stack as well. Pointers from undoStackInstance() are invalid
    // afterwards.
    delete m_pUndoStackInstance;
    // Lets the next undoStackInstance() call make a fresh, empty stack; a second release then
    // deletes null, which does nothing.
    m_pUndoStackInstance = nullptr;
}

int KaCoreModule::uniqueId()
{
    // Returns the value before the increment, so the first id is 1, and threads calling at once
    // get different ids.
    return g_nextUniqueId.fetch_add(1);
}

QString KaCoreModule::uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
