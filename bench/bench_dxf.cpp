// Load and save speed of the DXF document on a generated ~50 MB drawing, against ezdxf's readfile of the
// same file, and the peak memory of a load as a multiple of the file size.
//
// Run: bench_dxf [benchmark flags]. The drawing is written to the temporary folder first; ezdxf is timed
// by Debian's /usr/bin/python3 in a child process, the memory by a child that only loads.
#include "cadhost/dxf/DxfDocument.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstring>

namespace {

// Size the generator fills the ENTITIES body up to; the loop checks it once per group of five
// entities, so the body overshoots by at most one group, and the fixture's other sections come on
// top of it.
constexpr qint64 kTargetBytes = 50'000'000;

QString gDrawing;        // the generated file
// Recorder sets gLoadSeconds and gSaveSeconds from the reported runs, and BM_EzdxfReadfile sets
// gEzdxfSeconds; main prints the ratios only when all three are above zero.
double gLoadSeconds = 0; // per iteration, filled by the benchmarks
double gSaveSeconds = 0;
double gEzdxfSeconds = 0;

// A valid R2000 drawing: the header, tables, blocks and objects of the small test fixture, with its
// ENTITIES section filled with lines, circles, arcs, polylines and texts up to about targetBytes.
QString generateDrawing(qint64 targetBytes) {
    const QString path = QDir::temp().filePath(QStringLiteral("zelto_bench_50mb.dxf"));
    QFile skeleton(QStringLiteral(DXF_FIXTURES_DIR "/r2000_ansi1252_crlf.dxf"));
    if (!skeleton.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture drawing");
    // Line endings become LF so that the searches below and the generated groups, which all use
    // "\n", match.
    QByteArray base = skeleton.readAll().replace("\r\n", "\n");
    // The search for ENDSEC starts at "ENTITIES\n", so an earlier section's ENDSEC is not taken;
    // the new entities are inserted just before this one.
    const qsizetype entitiesEnd = base.indexOf("  0\nENDSEC\n", base.indexOf("ENTITIES\n"));
    const QByteArray owner = "17"; // *Model_Space of the fixture

    QByteArray body;
    // Reserving the target plus some slack keeps the buffer from growing again and again during
    // the loop.
    body.reserve(targetBytes + 4096);
    // Handles count up by one per entity from hex 1000; after the loop, handle is one past the
    // last one used, which is the value $HANDSEED gets.
    quint64 handle = 0x1000;
    char buf[512];
    // Formats one entity into buf and appends the n characters written; each formatted entity has
    // to fit in the 512-byte buf.
    auto entity = [&](const char* fmt, auto... args) {
        const int n = std::snprintf(buf, sizeof buf, fmt, args...);
        body.append(buf, n);
    };
    for (int i = 0; body.size() < targetBytes; ++i) {
        // Entities are laid out on a grid of 1000 columns, 10 units apart; for example, i = 2345
        // gives x = 3450 and y = 20.
        const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
        // Groups shared by every entity: its handle (5), its owner (330) and layer 0 (8).
        const char* common = "  5\n%llX\n330\n%s\n100\nAcDbEntity\n  8\n0\n";
        entity((std::string("  0\nLINE\n") + common +
                "100\nAcDbLine\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 11\n%.3f\n"
                " 21\n%.3f\n 31\n0.0\n")
                   .c_str(),
               (unsigned long long)handle++, owner.constData(), x, y, x + 5.5, y + 2.25);
        entity((std::string("  0\nCIRCLE\n") + common +
                "100\nAcDbCircle\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n1.5\n")
                   .c_str(),
               (unsigned long long)handle++, owner.constData(), x, y);
        entity((std::string("  0\nARC\n") + common +
                "100\nAcDbCircle\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n2.5\n"
                "100\nAcDbArc\n 50\n30.0\n 51\n120.0\n")
                   .c_str(),
               (unsigned long long)handle++, owner.constData(), x, y);
        // A closed (70 = 1) rectangle, 4 by 3, with four vertices; the 42 bulge of 0.5 after the
        // second vertex turns the segment that follows it into an arc.
        entity((std::string("  0\nLWPOLYLINE\n") + common +
                "100\nAcDbPolyline\n 90\n4\n 70\n1\n"
                " 10\n%.3f\n 20\n%.3f\n 10\n%.3f\n 20\n%.3f\n 42\n0.5\n 10\n%.3f\n 20\n%.3f\n 10\n%.3f\n "
                "20\n%.3f\n")
                   .c_str(),
               (unsigned long long)handle++, owner.constData(), x, y, x + 4, y, x + 4, y + 3, x, y + 3);
        // Each text carries the loop index, so its contents differ from every other text's.
        entity((std::string("  0\nTEXT\n") + common +
                "100\nAcDbText\n 10\n%.3f\n 20\n%.3f\n 30\n0.0\n 40\n2.5\n"
                "  1\nRoom %d\n100\nAcDbText\n")
                   .c_str(),
               (unsigned long long)handle++, owner.constData(), x, y, i);
    }
    // The fixture up to the ENDSEC, then the generated body, then the rest of the fixture from
    // that ENDSEC on.
    QByteArray out = base.left(entitiesEnd) + body + base.mid(entitiesEnd);
    // 14 is the length of "$HANDSEED\n  5\n", so seed points at the first character of the value;
    // the value, up to its newline, is replaced by the next free handle in upper-case hex.
    const qsizetype seed = out.indexOf("$HANDSEED\n  5\n") + 14;
    out.replace(seed, out.indexOf('\n', seed) - seed, QByteArray::number(handle, 16).toUpper());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        qFatal("cannot write the generated drawing");
    return path;
}

void BM_DxfLoad(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration loads the whole file, and DoNotOptimize keeps the loaded document from
        // being discarded.
        dxf::Document doc = dxf::Document::load(gDrawing);
        benchmark::DoNotOptimize(doc);
    }
    // Throughput is counted against the generated file's size.
    state.SetBytesProcessed(state.iterations() * QFileInfo(gDrawing).size());
}

void BM_DxfSave(benchmark::State& state) {
    // The drawing is loaded once, outside the timed loop, so the loop times only save.
    dxf::Document doc = dxf::Document::load(gDrawing);
    const QString copy = gDrawing + QStringLiteral(".saved.dxf");
    for (auto _ : state)
        doc.save(copy);
    state.SetBytesProcessed(state.iterations() * QFileInfo(gDrawing).size());
    // Removes the copy and the .bak beside it once the runs are done.
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral(".bak"));
}

// ezdxf times its own readfile (interpreter start-up and import are left out).
void BM_EzdxfReadfile(benchmark::State& state) {
    for (auto _ : state) {
        // A new interpreter starts on every iteration; only the time the script prints is
        // reported, through manual time.
        QProcess p;
        p.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, time, ezdxf\nt = time.perf_counter()\nezdxf.readfile(sys.argv[1])\n"
                            "print(time.perf_counter() - t)"),
             gDrawing});
        // -1 waits with no timeout.
        p.waitForFinished(-1);
        const double seconds = p.readAllStandardOutput().trimmed().toDouble();
        if (p.exitCode() != 0 || seconds <= 0) {
            state.SkipWithError("ezdxf could not read the drawing");
            return;
        }
        state.SetIterationTime(seconds);
        gEzdxfSeconds = seconds;
    }
}

class Recorder : public benchmark::ConsoleReporter {
public:
    // Records the mean seconds per iteration of the load and save runs, then passes every run on
    // to the console output; aggregates and runs with no iterations are not recorded.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0)
                continue;
            const double seconds = r.real_accumulated_time / double(r.iterations);
            const std::string name = r.benchmark_name();
            // rfind at position 0 is a prefix test, so names with a suffix such as "/iterations:5"
            // still match.
            if (name.rfind("BM_DxfLoad", 0) == 0)
                gLoadSeconds = seconds;
            else if (name.rfind("BM_DxfSave", 0) == 0)
                gSaveSeconds = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The child that only loads: prints the peak resident size before and after.
int loadOnly(const char* path) {
    // Peak RSS is read before and after the load so that main can show how much of the peak was
    // there before it; the output is three numbers separated by spaces.
    const long before = maxRssKiB();
    dxf::Document doc = dxf::Document::load(QString::fromLocal8Bit(path));
    std::printf("%ld %ld %zu\n", before, maxRssKiB(), doc.entities().size());
    return 0;
}

} // namespace

BENCHMARK(BM_DxfLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DxfSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EzdxfReadfile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    // This is checked before QCoreApplication and the generation step, so the child only loads the
    // path it is given.
    if (argc == 3 && std::strcmp(argv[1], "--load-only") == 0)
        return loadOnly(argv[2]);
    QCoreApplication app(argc, argv);
    // The drawing is generated once; every benchmark and the child read this same file.
    gDrawing = generateDrawing(kTargetBytes);
    const double size = double(QFileInfo(gDrawing).size());

    benchmark::Initialize(&argc, argv);
    Recorder reporter;
    // Recorder fills gLoadSeconds and gSaveSeconds during this call, so the printout below has to
    // come after it.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    QProcess child;
    // The same executable, run in its own process, so the benchmarks above do not raise the peak
    // it measures.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load-only"), gDrawing});
    child.waitForFinished(-1);
    const QList<QByteArray> rss = child.readAllStandardOutput().trimmed().split(' ');
    std::printf("\nfile: %s, %.1f MB\n", qPrintable(gDrawing), size / 1e6);
    std::printf("load %.3f s, save %.3f s, ezdxf readfile %.3f s\n", gLoadSeconds, gSaveSeconds,
                gEzdxfSeconds);
    if (gLoadSeconds > 0 && gSaveSeconds > 0 && gEzdxfSeconds > 0)
        std::printf("ezdxf / load = %.1fx, ezdxf / save = %.1fx (target >= 20x)\n",
                    gEzdxfSeconds / gLoadSeconds, gEzdxfSeconds / gSaveSeconds);
    // Printed only when the child wrote all three numbers.
    if (rss.size() == 3) {
        // KiB to bytes; for example, a peak of 150,000 KiB is 153.6 MB, about 3.07 times a
        // 50,000,000-byte file.
        const double before = rss[0].toDouble() * 1024, after = rss[1].toDouble() * 1024;
        std::printf(
            "peak memory of a load: %.2fx the file size (%.0f MB peak, of which %.0f MB before the load; "
            "%s entities; target <= 3x)\n",
            after / size, after / 1e6, before / 1e6, rss[2].constData());
    }
    // Setting ZELTO_BENCH_KEEP keeps the generated drawing.
    if (qEnvironmentVariableIsEmpty("ZELTO_BENCH_KEEP"))
        QFile::remove(gDrawing);
    benchmark::Shutdown();
    return 0;
}
