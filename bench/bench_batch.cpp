// zeltoedit-batch on many drawings and on one large drawing: replace against the straightforward ezdxf
// script (readfile, query TEXT, change, saveas) on the same files, list's speed per core, two threads
// against one, and the peak memory against the largest drawing. Each figure of the tool is the median of
// a few runs (the ezdxf script runs once).
//
// Run: bench_batch [benchmark flags], with ZELTO_BATCH_SET naming a folder that
// bench/make_batch_set.py filled (set/*.dxf and big.dxf). The tool runs as a child process, as a user
// runs it; its time is the wall time of the child, its memory the child's peak resident size.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// A subset of the drawings for the ezdxf script, which takes far longer than the tool: both run on it.
constexpr int kEzdxfFiles = 20;

QString gSet;           // the folder
QStringList gSheets;    // set/*.dxf
QString gBig;           // big.dxf
qint64 gSheetBytes = 0; // all sheets together
qint64 gBigBytes = 0;
std::map<std::string, double> gSeconds; // by figure name
std::map<std::string, long> gPeakKiB;

struct ChildRun {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs argv with standard output to /dev/null; the wall time and the child's own peak resident size.
ChildRun runChild(const QStringList& args) {
    std::vector<std::string> owned;
    for (const QString& a : args)
        owned.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        struct rusage usage {};
        int status = 0;
        wait4(pid, &status, 0, &usage);
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        run.peakKiB = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

QStringList tool(const QStringList& args) {
    return QStringList{QStringLiteral(BATCH_EXE)} + args;
}

// Times the command `rounds` times (made anew for each) and keeps the median run under name; the
// benchmark's time is the child's wall time.
void measure(benchmark::State& state, const std::string& name, const std::function<QStringList()>& command,
             qint64 bytes, int rounds = 3) {
    for (auto _ : state) {
        std::vector<ChildRun> runs;
        for (int r = 0; r < rounds; ++r) {
            runs.push_back(runChild(command()));
            if (runs.back().status != 0) {
                state.SkipWithError("the command failed");
                return;
            }
        }
        std::sort(runs.begin(), runs.end(),
                  [](const ChildRun& a, const ChildRun& b) { return a.seconds < b.seconds; });
        const ChildRun& run = runs[runs.size() / 2];
        state.SetIterationTime(run.seconds);
        gSeconds[name] = run.seconds;
        gPeakKiB[name] = run.peakKiB;
        state.counters["MB/s"] = double(bytes) / 1e6 / run.seconds;
        state.counters["peak_MiB"] = double(run.peakKiB) / 1024;
        state.counters["runs"] = double(rounds);
    }
}

// The replace commands flip the sheets between two words, so that every run changes every drawing.
int gFlips = 0;
QStringList flip() {
    return ++gFlips % 2 ? QStringList{QStringLiteral("Room"), QStringLiteral("Ward")}
                        : QStringList{QStringLiteral("Ward"), QStringLiteral("Room")};
}

void BM_ListSet(benchmark::State& state) {
    const QString j = QString::number(state.range(0));
    measure(
        state, "list_set_j" + j.toStdString(),
        [j] {
            return tool(QStringList{"list", "-q", "-j", j} + gSheets);
        },
        gSheetBytes);
}
void BM_ListBig(benchmark::State& state) {
    measure(
        state, "list_big",
        [] {
            return tool({"list", "-q", "-j", "1", gBig});
        },
        gBigBytes, 5);
}
void BM_ReplaceSet(benchmark::State& state) {
    const QString j = QString::number(state.range(0));
    measure(
        state, "replace_set_j" + j.toStdString(),
        [j] {
            return tool(QStringList{"replace", "-q", "--no-backup", "-j", j} + flip() + gSheets);
        },
        gSheetBytes);
}
void BM_ReplaceSubset(benchmark::State& state) {
    measure(
        state, "replace_subset",
        [] {
            return tool(QStringList{"replace", "-q", "--no-backup", "-j", "1"} + flip() +
                        gSheets.mid(0, kEzdxfFiles));
        },
        0, 5);
}
void BM_ReplaceBig(benchmark::State& state) {
    measure(
        state, "replace_big",
        [] {
            return tool(QStringList{"replace", "-q", "--no-backup", "-j", "1"} + flip() + QStringList{gBig});
        },
        gBigBytes);
}

// The straightforward script: for each file, readfile, query TEXT, change, saveas.
const char* kEzdxfScript = "import sys, ezdxf\n"
                           "find, repl = sys.argv[1], sys.argv[2]\n"
                           "for path in sys.argv[3:]:\n"
                           "    doc = ezdxf.readfile(path)\n"
                           "    for e in doc.modelspace().query('TEXT'):\n"
                           "        e.dxf.text = e.dxf.text.replace(find, repl)\n"
                           "    doc.saveas(path)\n";
void BM_EzdxfSubset(benchmark::State& state) {
    measure(
        state, "ezdxf_subset",
        [] {
            return QStringList{"/usr/bin/python3", "-c", kEzdxfScript} + flip() + gSheets.mid(0, kEzdxfFiles);
        },
        0, 1);
}
void BM_EzdxfBig(benchmark::State& state) {
    measure(
        state, "ezdxf_big",
        [] {
            return QStringList{"/usr/bin/python3", "-c", kEzdxfScript} + flip() + QStringList{gBig};
        },
        gBigBytes, 1);
}

// The figures as ratios within this run.
void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
        auto ratio = [](const char* a, const char* b) {
            return gSeconds.count(a) && gSeconds.count(b) && gSeconds[b] > 0 ? gSeconds[a] / gSeconds[b]
                                                                             : 0.0;
        };
        state.counters["ezdxf_over_replace_subset"] = ratio("ezdxf_subset", "replace_subset");
        state.counters["ezdxf_over_replace_big"] = ratio("ezdxf_big", "replace_big");
        state.counters["list_j1_over_j2_set"] = ratio("list_set_j1", "list_set_j2");
        state.counters["replace_j1_over_j2_set"] = ratio("replace_set_j1", "replace_set_j2");
        state.counters["list_MBps_core_set"] =
            gSeconds.count("list_set_j1") ? gSheetBytes / 1e6 / gSeconds["list_set_j1"] : 0;
        state.counters["list_MBps_core_big"] =
            gSeconds.count("list_big") ? gBigBytes / 1e6 / gSeconds["list_big"] : 0;
        state.counters["peak_over_big_file"] = double(gPeakKiB["replace_big"]) * 1024 / double(gBigBytes);
        state.counters["peak_set_j2_MiB"] = double(gPeakKiB["replace_set_j2"]) / 1024;
        state.counters["set_MiB"] = double(gSheetBytes) / 1024 / 1024;
        std::printf("ezdxf / replace: %.0fx on %d sheets, %.0fx on the large drawing (target >= 50x)\n",
                    ratio("ezdxf_subset", "replace_subset"), kEzdxfFiles, ratio("ezdxf_big", "replace_big"));
        std::printf(
            "list, one core: %.0f MB/s on the sheets, %.0f MB/s on the large drawing (target >= 100)\n",
            double(state.counters["list_MBps_core_set"]), double(state.counters["list_MBps_core_big"]));
        std::printf("-j 1 / -j 2: list %.2fx, replace %.2fx (target >= 1.7x)\n",
                    ratio("list_set_j1", "list_set_j2"), ratio("replace_set_j1", "replace_set_j2"));
        std::printf("peak memory: %.0f MiB over %.0f MiB of sheets (-j 2); %.1fx the large drawing's size\n",
                    double(gPeakKiB["replace_set_j2"]) / 1024, double(gSheetBytes) / 1024 / 1024,
                    double(gPeakKiB["replace_big"]) * 1024 / double(gBigBytes));
    }
}

bool findSet() {
    gSet = qEnvironmentVariable("ZELTO_BATCH_SET");
    if (gSet.isEmpty())
        return false;
    const QDir sheets(gSet + QStringLiteral("/set"));
    for (const QFileInfo& f : sheets.entryInfoList({QStringLiteral("*.dxf")}, QDir::Files, QDir::Name)) {
        gSheets << f.filePath();
        gSheetBytes += f.size();
    }
    gBig = gSet + QStringLiteral("/big.dxf");
    gBigBytes = QFileInfo(gBig).size();
    return gSheets.size() >= kEzdxfFiles && gBigBytes > 0;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!findSet()) {
        std::fprintf(stderr, "Set ZELTO_BATCH_SET to a folder made by bench/make_batch_set.py.\n");
        return 1;
    }
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    once(benchmark::RegisterBenchmark("ListSet", BM_ListSet)->Arg(1)->Arg(2));
    once(benchmark::RegisterBenchmark("ListBig", BM_ListBig));
    once(benchmark::RegisterBenchmark("ReplaceSet", BM_ReplaceSet)->Arg(1)->Arg(2));
    once(benchmark::RegisterBenchmark("ReplaceSubset", BM_ReplaceSubset));
    once(benchmark::RegisterBenchmark("ReplaceBig", BM_ReplaceBig));
    once(benchmark::RegisterBenchmark("EzdxfSubset", BM_EzdxfSubset));
    once(benchmark::RegisterBenchmark("EzdxfBig", BM_EzdxfBig));
    benchmark::RegisterBenchmark("Ratios", BM_Ratios)->Iterations(1);
    // Every drawing read once beforehand, so that no figure pays for reading from the disk.
    runChild(tool(QStringList{"list", "-q"} + gSheets + QStringList{gBig}));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
