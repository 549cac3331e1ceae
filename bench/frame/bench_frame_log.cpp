// Cost of one log line: a disabled level (one test, no formatting), an
// enabled level with the batched flush and with a flush after every line,
// and several threads writing through the one mutex.
#include "KaLogSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{
QTemporaryDir* g_folder = nullptr;

void loadLog(int flushSize)
{
    KaLogSystem::release();
    KaLogSystem::instance()->load(g_folder->path() + QStringLiteral("/log%1/").arg(flushSize),
                                  KaMapCore::E_KALOG_LEVEL_TYPE(KaMapCore::E_KALOG_INFO | KaMapCore::E_KALOG_WARN), 20,
                                  flushSize);
}

void disabledLevel(benchmark::State& state)
{
    loadLog(4096);
    const QString text = QStringLiteral("layer loaded: ");
    for (auto _ : state)
        KaLogDebug() << text << QString::number(42);
}
BENCHMARK(disabledLevel);

void enabledLevel(benchmark::State& state)
{
    loadLog(int(state.range(0)));
    const QString text = QStringLiteral("layer loaded: ");
    for (auto _ : state)
        KaLogWarn() << text << QString::number(42);
    state.SetItemsProcessed(state.iterations());
    loadLog(4096);
}
BENCHMARK(enabledLevel)->Arg(0)->Arg(4096);

// Uses the log loaded by main(): threads must not reload it under each other.
void enabledLevelThreads(benchmark::State& state)
{
    const QString text = QStringLiteral("layer loaded: ");
    for (auto _ : state)
        KaLogWarn() << text << QString::number(42);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(enabledLevelThreads)->Threads(8)->UseRealTime();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    g_folder = &folder;
    loadLog(4096);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    KaLogSystem::release();
    return 0;
}
