#include "KaSystem.h"

#include <QByteArray>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

// The program the user starts: it prepares the library search path, loads the
// application library from bin/ and hands over to its exported main.
int main(int argc, char** argv)
{
    const QString programDir = QFileInfo(KaSystem::executablePath()).absolutePath();
    const QByteArray binDir = (programDir + QStringLiteral("/bin")).toLocal8Bit();

    ::setenv("QT_PLUGIN_PATH", binDir.constData(), 1);
    QByteArray path = binDir;
    if (const char* oldPath = ::getenv("PATH"))
        path += ':' + QByteArray(oldPath);
    ::setenv("PATH", path.constData(), 1);

    const QByteArray library = binDir + "/libKalmoraApplication.so";
    void* handle = ::dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "kalmora: cannot load %s: %s\n", library.constData(), ::dlerror());
        return 1;
    }
    using EntryPoint = int (*)(int, char**);
    auto entry = reinterpret_cast<EntryPoint>(::dlsym(handle, "main"));
    if (!entry) {
        std::fprintf(stderr, "kalmora: %s exports no main\n", library.constData());
        return 1;
    }
    return entry(argc, argv);
}
