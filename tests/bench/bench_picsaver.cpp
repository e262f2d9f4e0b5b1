// Decoding and writing a 1 MiB picture (2 Mi hex characters): our decoder against the same
// work done group by group with the C library's strtol. Run:
// build/default/tests/bench/bench_picsaver
#include "referencedecoder.h"

#include <picturesaver.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Built on the first call and shared by the four benchmarks: "bench.png;" followed by 2,097,152
// hex digits, two for each of 1,048,576 bytes. The string is static, so the views the benchmarks
// take into it stay valid.
const QString &pictureArgs()
{
    static const QString args = [] {
        QByteArray bytes(qsizetype(1024) * 1024, Qt::Uninitialized);
        // The fixed seed gives the same picture in every run, so timings can be compared between
        // runs.
        QRandomGenerator gen(7);
        for (char &b : bytes)
            b = char(gen.bounded(256));
        return "bench.png;" + QString::fromLatin1(bytes.toHex());
    }();
    return args;
}

struct Folder
{
    QTemporaryDir dir;
    // The subfolder must match the one decodeAndSave passes to PictureSaver::save and the one
    // file() names.
    Folder() { QDir().mkpath(dir.filePath("modules/SaveFiles")); }
    QString file() const { return dir.filePath("modules/SaveFiles/bench.png"); }
};

void decodeAndSave(benchmark::State &state)
{
    Folder folder;
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(
            PictureSaver::save(folder.dir.path(), "modules/SaveFiles", pictureArgs()));
    // Throughput counts decoded bytes, not hex digits, so all four benchmarks report on the same
    // scale.
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}

void referenceDecodeAndWrite(benchmark::State &state)
{
    Folder folder;
    // Skips the name: the ';' is at index 9, so the view starts at index 10, the first hex digit.
    const QStringView data = QStringView(pictureArgs()).sliced(pictureArgs().indexOf(u';') + 1);
    for ([[maybe_unused]] auto _ : state) {
        QSaveFile file(folder.file());
        file.open(QIODevice::WriteOnly);
        file.write(referenceDecode(data));
        // QSaveFile writes to a temporary file and commit() renames it into place, so each pass
        // replaces the previous bench.png.
        benchmark::DoNotOptimize(file.commit());
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}

void decodeOnly(benchmark::State &state)
{
    const QStringView data = QStringView(pictureArgs()).sliced(pictureArgs().indexOf(u';') + 1);
    // Compared once before the timed loop, so the check costs no measured time and a wrong decoder
    // yields an error instead of a figure.
    if (PictureSaver::decodeHexGroups(data) != referenceDecode(data)) {
        state.SkipWithError("the decoders disagree");
        return;
    }
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(PictureSaver::decodeHexGroups(data));
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}

void referenceDecodeOnly(benchmark::State &state)
{
    const QStringView data = QStringView(pictureArgs()).sliced(pictureArgs().indexOf(u';') + 1);
    for ([[maybe_unused]] auto _ : state)
        benchmark::DoNotOptimize(referenceDecode(data));
    state.SetBytesProcessed(state.iterations() * 1024 * 1024);
}

} // namespace

BENCHMARK(decodeAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(referenceDecodeAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(referenceDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
