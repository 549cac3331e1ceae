// Measures the launcher against outside peers, interleaved in one run:
//  1. installing a pending update of 200 files (300 MB) against `cp` of the
//     same files followed by `sync`;
//  2. with nothing pending, the time from starting the program to entering the
//     application's main, against a bare program that only dlopens the library;
//  3. the peak memory of installing one 500 MB file.
// Everything lives in a temporary folder under /tmp that is removed at the end.
//
//   bench_launcher [rounds]

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace
{
const int kFiles = 200;
const qint64 kFileSize = 1536 * 1024; // 200 x 1.5 MiB = 300 MiB
const qint64 kBigSize = 500LL * 1024 * 1024;

// exitCode stays -1 when the program could not be started and is also -1 when a signal ended it.
// peakKb is in KiB, as Linux reports it.
struct Child
{
    int exitCode = -1;
    long peakKb = 0;
    QByteArray out;
};

// The monotonic clock does not jump when the time of day is set, and processes on one machine
// share it. benchStart needs that, as it subtracts a start taken here from a time printed by the
// child.
double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Starts a program, waits for its end and returns its status, peak memory and standard output. The
// entries of env are added to the inherited environment.
Child run(const QList<QByteArray>& arguments, const QList<QByteArray>& env = {})
{
    // A copy that is not const, because posix_spawnp takes char* pointers. The pointers stay valid
    // only while args is left unchanged; the same holds for envStore below.
    QList<QByteArray> args = arguments;
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QList<QByteArray> envStore;
    for (char** e = environ; *e; ++e)
        envStore << QByteArray(*e);
    envStore += env;
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // mkstemp replaces the X's in place, so this must be a writable array. Output goes to a file
    // because a pipe nobody reads during the wait could fill up and block the child.
    char outName[] = "/tmp/ka-bench-out-XXXXXX";
    const int out = ::mkstemp(outName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected; the child's error messages still reach the terminal.
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    Child child;
    pid_t pid = 0;
    // Searches PATH, so "cp" and "sync" can be given by name.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        child.peakKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out);
    // Opened only after the child has ended, so its output is complete, and by name, so reading
    // starts at the beginning.
    QFile file(QString::fromLatin1(outName));
    file.open(QIODevice::ReadOnly);
    child.out = file.readAll();
    ::unlink(outName);
    return child;
}

// The time includes starting the process and collecting its output. Any status but 0 ends the
// whole benchmark, so a failed run never enters a median.
double timed(const QList<QByteArray>& arguments, Child* result = nullptr)
{
    const double start = now();
    const Child child = run(arguments);
    const double seconds = now() - start;
    if (child.exitCode != 0) {
        std::fprintf(stderr, "%s failed\n", arguments.first().constData());
        std::exit(1);
    }
    if (result)
        *result = child;
    return seconds;
}

// Of 40 values it takes index 20, the upper of the two middle ones. The vector must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Fills the file from a xorshift generator: the same seed gives the same bytes, and different
// seeds give files that differ. The seed must not be 0, since shifts and xors of zero stay zero
// and the file would be blank.
void writeRandomFile(const QString& path, qint64 size, quint64 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // 131,072 words of 8 bytes make a 1 MiB block.
    std::vector<quint64> block(1 << 17);
    for (qint64 written = 0; written < size;) {
        for (quint64& word : block) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            word = seed;
        }
        // The last chunk is cut to what is left: a 1.5 MiB file is written as 1 MiB and then 512
        // KiB.
        const qint64 chunk = std::min<qint64>(size - written, qint64(block.size() * sizeof(quint64)));
        file.write(reinterpret_cast<const char*>(block.data()), chunk);
        written += chunk;
    }
}

QString md5(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Hashing from the open file reads it piece by piece, so the 500 MB file is not held in
    // memory.
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Builds a small program folder from the launcher and the two libraries whose paths are set at
// compile time. QFile::copy does not replace existing files, so each benchmark passes a folder of
// its own.
QString makeProgram(const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/bin"));
    QFile::copy(QStringLiteral(KA_LAUNCHER_PATH), root + QStringLiteral("/kalmora"));
    QFile::copy(QStringLiteral(KA_FAKE_DIR "/app/libKalmoraApplication.so"),
                root + QStringLiteral("/bin/libKalmoraApplication.so"));
    QFile::copy(QStringLiteral(KA_FAKE_DIR "/v1/libKaFakeVersion.so"),
                root + QStringLiteral("/bin/libKaFakeVersion.so"));
    return root;
}

// Lays the downloaded copies (hard links of a prepared set, so preparing
// writes no data) and a finished manifest into the program's update folder.
void prepareUpdate(const QString& program, const QString& source, const QStringList& names, const QStringList& digests)
{
    const QString update = program + QStringLiteral("/data/update");
    QJsonArray files;
    for (int i = 0; i < names.size(); ++i) {
        // The hard links need source and program on one file system, which holds as both lie under
        // the same temporary root. A link cannot replace an existing name, so the previous update
        // must be gone.
        const QString path = update + QLatin1Char('/') + names.at(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::link(QFile::encodeName(source + QLatin1Char('/') + names.at(i)).constData(),
               QFile::encodeName(path).constData());
        // Name and digest are paired by index, so both lists must have the same length and order.
        files.append(QJsonObject{{QStringLiteral("file"), names.at(i)}, {QStringLiteral("md5"), digests.at(i)}});
    }
    QJsonObject manifest{{QStringLiteral("version"), QStringLiteral("5.4.0")},
                         {QStringLiteral("finish"), true},
                         {QStringLiteral("count"), files.size()},
                         {QStringLiteral("files"), files}};
    QFile file(update + QStringLiteral("/update.bin"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(manifest).toJson());
}

QString load()
{
    double loads[3] = {0, 0, 0};
    ::getloadavg(loads, 3);
    return QStringLiteral("load %1 %2 %3").arg(loads[0], 0, 'f', 1).arg(loads[1], 0, 'f', 1).arg(loads[2], 0, 'f', 1);
}

// Both sides start from equal old files and receive the same new set in each round, the launcher
// in its program folder and cp in a folder of its own.
void benchInstall(const QString& root, int rounds)
{
    const QString program = makeProgram(root + QStringLiteral("/install"));
    const QString copies = root + QStringLiteral("/cp-target");
    QStringList names;
    for (int i = 0; i < kFiles; ++i)
        names << QStringLiteral("payload/f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
    // Two sets of new files, installed by turns so each round replaces
    // different files.
    QStringList digests[2];
    for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < kFiles; ++i) {
            const QString path = root + QStringLiteral("/set%1/").arg(set) + names.at(i);
            // The seeds before multiplying are 1 to 200 for set 0 and 1001 to 1200 for set 1, so
            // no two files share one and none is zero. The odd factor keeps them distinct in 64
            // bits.
            writeRandomFile(path, kFileSize, quint64(set * 1000 + i + 1) * 0x9E3779B97F4A7C15ULL);
            digests[set] << md5(path);
        }
    }
    // The installed (old) files.
    for (const QString& name : names) {
        writeRandomFile(program + QLatin1Char('/') + name, kFileSize, 77);
        writeRandomFile(copies + QLatin1Char('/') + name, kFileSize, 77);
    }
    ::sync();

    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < rounds; ++round) {
        const int set = round % 2;
        // Links and manifest are made, and flushed by the sync that follows, before either clock
        // starts.
        prepareUpdate(program, root + QStringLiteral("/set%1").arg(set), names, digests[set]);
        ::sync();
        auto runOurs = [&] {
            ours.push_back(timed({QFile::encodeName(program + QStringLiteral("/kalmora"))}));
            // The update folder being gone is taken as proof that the launcher did its work. An
            // exit status of 0 alone would also fit a run that found nothing to do.
            if (QFileInfo::exists(program + QStringLiteral("/data/update"))) {
                std::fprintf(stderr, "the update was not installed\n");
                std::exit(1);
            }
        };
        auto runPeer = [&] {
            const double start = now();
            // The trailing "/." copies the contents of payload into the existing folder; without
            // it cp would create payload/payload.
            timed({"cp", "-r", "--", QFile::encodeName(root + QStringLiteral("/set%1/payload/.").arg(set)),
                   QFile::encodeName(copies + QStringLiteral("/payload"))});
            timed({"sync"});
            // One span covers both cp and sync, so the peer's time includes getting the data to
            // disk.
            peer.push_back(now() - start);
        };
        // Interleaved, the order alternating between rounds.
        if (round % 2) {
            // Odd rounds run ours first and even rounds the peer, with a sync between them so the
            // second does not pay for the first one's unwritten data.
            runOurs();
            ::sync();
            runPeer();
        } else {
            runPeer();
            ::sync();
            runOurs();
        }
        std::printf("  round %d: install %.3f s, cp + sync %.3f s (%s)\n", round + 1, ours.back(), peer.back(),
                    qPrintable(load()));
    }
    std::printf("install 200 files (300 MB): %.3f s, cp + sync %.3f s, ratio %.2f (goal <= 1.5)\n", median(ours),
                median(peer), median(ours) / median(peer));
}

void benchStart(const QString& root, int rounds)
{
    const QString program = makeProgram(root + QStringLiteral("/start"));
    const int runs = 40;
    std::vector<double> ratios;
    std::vector<double> oursAll;
    std::vector<double> bareAll;
    // Takes the number after "entered: ", which is 9 characters long, up to the end of the line
    // and turns nanoseconds into seconds: 1500000000 becomes 1.5.
    auto entered = [](const Child& child) {
        const int at = child.out.indexOf("entered: ");
        return at < 0 ? 0.0 : child.out.mid(at + 9, child.out.indexOf('\n', at) - at - 9).toDouble() * 1e-9;
    };
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> ours;
        std::vector<double> bare;
        for (int i = 0; i < runs; ++i) {
            for (int which = 0; which < 2; ++which) {
                // The order flips with each i: launcher then bare for i = 0, bare then launcher
                // for i = 1. Neither gains from always running second.
                const bool launcher = (which + i) % 2 == 0;
                const double start = now();
                const Child child =
                    launcher ? run({QFile::encodeName(program + QStringLiteral("/kalmora"))}, {"KA_FAKE_CLOCK=1"})
                             : run({KA_BARE_PATH, QFile::encodeName(program)}, {"KA_FAKE_CLOCK=1"});
                (launcher ? ours : bare).push_back(entered(child) - start);
            }
        }
        // The final ratio is the median of these per-round ratios, so it can differ slightly from
        // the quotient of the two medians printed beside it.
        ratios.push_back(median(ours) / median(bare));
        oursAll.push_back(median(ours));
        bareAll.push_back(median(bare));
        std::printf("  round %d: launcher %.2f ms, bare dlopen %.2f ms (%s)\n", round + 1, median(ours) * 1e3,
                    median(bare) * 1e3, qPrintable(load()));
    }
    std::printf("start to main, nothing pending: launcher %.2f ms, bare dlopen %.2f ms, ratio %.3f (goal <= 1.1)\n",
                median(oursAll) * 1e3, median(bareAll) * 1e3, median(ratios));
}

void benchPeakMemory(const QString& root)
{
    const QString program = makeProgram(root + QStringLiteral("/big"));
    const QString source = root + QStringLiteral("/big-source");
    const QString name = QStringLiteral("data.bin");
    writeRandomFile(source + QLatin1Char('/') + name, kBigSize, 12345);
    // A small old file stands at the target, so the install has something to replace.
    writeRandomFile(program + QLatin1Char('/') + name, 4096, 1);
    prepareUpdate(program, source, {name}, {md5(source + QLatin1Char('/') + name)});
    Child child;
    const double seconds = timed({QFile::encodeName(program + QStringLiteral("/kalmora"))}, &child);
    Child idle;
    // The same command again, now with the update used up, gives the launcher's memory without an
    // install as a baseline.
    timed({QFile::encodeName(program + QStringLiteral("/kalmora"))}, &idle);
    std::printf("install one 500 MB file: %.2f s, peak %.1f MB (goal < 50 MB; %.1f MB with nothing pending) (%s)\n",
                seconds, child.peakKb / 1024.0, idle.peakKb / 1024.0, qPrintable(load()));
}
}

int main(int argc, char** argv)
{
    // At least one round is needed, since the medians are taken over the rounds.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    QTemporaryDir root(QStringLiteral("/tmp/ka-bench-launcher-XXXXXX"));
    if (!root.isValid())
        return 1;
    benchStart(root.path(), rounds);
    benchPeakMemory(root.path());
    // Frees the space of the 500 MB files before benchInstall writes its four sets of 300 MB: two
    // of new files and two of old ones.
    QDir(root.path() + QStringLiteral("/big")).removeRecursively();
    QDir(root.path() + QStringLiteral("/big-source")).removeRecursively();
    benchInstall(root.path(), rounds);
    // The goals are only printed; a missed one does not change the exit status.
    return 0;
}
