/*
 * Prints what reached it, one labelled line per fact, and the launcher tests pick these out with
 * Run::line, so the labels must match on both sides. KA_FAKE_CLOCK and KA_FAKE_EXE switch on extra
 * lines.
 */
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Lives in a library of its own, so the printed version tells which copy the loader picked.
extern "C" const char* kaFakeVersion();

// Stands in for the application library in the launcher tests: shows what the
// launcher handed over and returns the code named in KA_FAKE_EXIT.
extern "C" __attribute__((visibility("default"))) int main(int argc, char** argv)
{
    if (std::getenv("KA_FAKE_CLOCK")) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("entered: %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    std::printf("argc: %d\n", argc);
    for (int i = 1; i < argc; ++i)
        std::printf("arg %d: [%s]\n", i, argv[i]);
    std::printf("QT_PLUGIN_PATH: %s\n", qgetenv("QT_PLUGIN_PATH").constData());
    std::printf("PATH: %s\n", qgetenv("PATH").constData());
    std::printf("version: %s\n", kaFakeVersion());
    if (std::getenv("KA_FAKE_EXE")) {
        // This link still opens the running binary after another file has taken over its path.
        QFile exe(QStringLiteral("/proc/self/exe"));
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (exe.open(QIODevice::ReadOnly))
            hash.addData(&exe);
        std::printf("exe: %s\n", hash.result().toHex().constData());
    }
    // Puts these lines ahead of whatever the launcher writes after main returns.
    std::fflush(stdout);
    const char* code = std::getenv("KA_FAKE_EXIT");
    return code ? std::atoi(code) : 0;
}
