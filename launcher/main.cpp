#include "KaInstanceLock.h"
#include "KaSystem.h"
#include "KaUpdateInstaller.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace
{
// The program folder: the launcher's own path up to its last "/".
std::string programFolder()
{
    const std::string path = QFile::encodeName(KaSystem::executablePath()).toStdString();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool hasDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// The "Load Failure" box lives in a small library of its own, so the launcher
// needs Qt's widgets only when it has something to show.
void showLoadFailure(const std::string& binDir, const char* details)
{
    if (!hasDisplay())
        return;
    void* box = ::dlopen((binDir + "/libKaLoadFailureBox.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!box)
        return;
    using ShowFunction = void (*)(const char*, const char*);
    if (auto show = reinterpret_cast<ShowFunction>(::dlsym(box, "kaShowLoadFailure"))) {
        const std::string text = std::string("Error: Unable to load Kalmora. \n\n Details: \n\n") + details;
        show("Load Failure", text.c_str());
    }
}

void installPendingUpdate(const std::string& programDir, KaInstanceLock& lock)
{
    KaUpdateInstaller installer(programDir);
    if (!installer.hasPendingWork())
        return;
    // Never under a running instance: it has the old libraries mapped and its
    // update check may be writing the update folder.
    if (!lock.tryLockExclusive()) {
        std::fprintf(stderr, "kalmora: update: another instance is running; the update stays pending\n");
        return;
    }
    installer.run();
}
}

// The program the user starts: it prepares the environment, installs a pending
// update, loads the application library from bin/ and hands over to its main.
// Libraries are found in bin/ through the run paths written at link time
// ($ORIGIN/bin, $ORIGIN), which come before an inherited LD_LIBRARY_PATH.
int main(int argc, char** argv)
{
    const std::string programDir = programFolder();
    const std::string binDir = programDir + "/bin";

    ::setenv("QT_PLUGIN_PATH", binDir.c_str(), 1);
    std::string path = binDir;
    if (const char* oldPath = std::getenv("PATH"))
        path += ':' + std::string(oldPath);
    ::setenv("PATH", path.c_str(), 1);

    // Held shared for the whole run (also by the application in this process),
    // so no other launcher installs while this instance uses the program files.
    KaInstanceLock lock(QFile::decodeName((programDir + "/data").c_str()));
    installPendingUpdate(programDir, lock);
    lock.lockShared();

    // Loaded by absolute path and never unloaded: Qt's threads and exit
    // handlers still run from it after main returns.
    const std::string library = binDir + "/libKalmoraApplication.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        std::fprintf(stderr, "kalmora: cannot load %s: %s\n", library.c_str(), ::dlerror());
        return 1;
    }
    using EntryPoint = int (*)(int, char**);
    auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, "main"));
    if (!entry) {
        const std::string reason = ::dlerror();
        const char* details = "Failed to get function address.";
        showLoadFailure(binDir, details);
        std::fprintf(stderr, "%s\nkalmora: %s\n", details, reason.c_str());
        ::dlclose(handle);
        return 1;
    }
    const int result = entry(argc, argv);
    ::dlclose(handle);
    std::printf("Function returned: %d\n", result);
    std::fflush(stdout);
    return result;
}
