// Settings parsing costs, which must grow linearly with the file:
//  - n distinct keys in the section "General" (15,000 to 120,000; 60,000 is the figure to report);
//  - n sections of one key each;
//  - a whole Settings read of a 60,000-key file from disk (about 1.5 MB, under the 4 MiB limit).
// Run with --benchmark_filter=Keys to see the fitted complexity (BigO, expected N).
#include "bin/iniDocument.h"
#include "bin/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString manyKeys(int n)
{
    QString text = QStringLiteral("[General]\n");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("key_%1 = value number %1\n").arg(i);
    return text;
}

QString manySections(int n)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("[section %1]\nkey = %1\n").arg(i);
    return text;
}

void Keys(benchmark::State &state)
{
    const QString text = manyKeys(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(IniDocument::parse(text));
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(Keys)->Arg(15000)->Arg(30000)->Arg(60000)->Arg(120000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void Sections(benchmark::State &state)
{
    const QString text = manySections(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(IniDocument::parse(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Sections)->Arg(15000)->Arg(30000)->Arg(60000)->Arg(120000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void SettingsFileOf60000Keys(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orvela_Tessaroon.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(manyKeys(60000).toUtf8()) < 0) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    file.close();
    for (auto _ : state) {
        Settings settings(path);
        benchmark::DoNotOptimize(settings.cell_user);
    }
    state.counters["file_bytes"] = double(QFile(path).size());
}
BENCHMARK(SettingsFileOf60000Keys)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
