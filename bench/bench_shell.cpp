// The housekeeping tick must cost the same on a long text as on a short one, and the window must come up
// quickly. Prints the figures and the tick's 100,000-line to 10-line ratio.
#include "app/IJcad23_ZeltoUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

void showAndPaint(TZeltoMainForm& form) {
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents();
    form.repaint();
}

// An editor of the given length, shown, with the caret in the middle and three lines selected.
struct TickFixture {
    TZeltoMainForm form{nullptr};
    QTextCursor middle, elsewhere;

    explicit TickFixture(int lines) {
        QStringList text;
        text.reserve(lines);
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("図面の文字 %1 W=1200").arg(i);
        form.setEditorLines(text);
        showAndPaint(form);
        form.Timer1->stop();
        middle = QTextCursor(form.Memo1->document()->findBlockByNumber(lines / 2));
        middle.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 2);
        middle.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        elsewhere = QTextCursor(form.Memo1->document()->findBlockByNumber(lines / 2 + 1));
        form.Memo1->setTextCursor(middle);
        form.Timer1Timer(); // the first tick grows the gutter once
    }
};

// The usual tick: nothing changed since the last one.
void BM_HousekeepingTick(benchmark::State& state) {
    TickFixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.form.Timer1Timer();
        benchmark::DoNotOptimize(f.form.iLineLast);
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
}
// Five rounds each, so that the ratio compares medians rather than one noisy round with another.
BENCHMARK(BM_HousekeepingTick)
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A tick after the caret moved: every count is taken again (the move itself is not timed).
void BM_HousekeepingTickAfterCaretMove(benchmark::State& state) {
    TickFixture f(static_cast<int>(state.range(0)));
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        f.form.Memo1->setTextCursor((flip = !flip) ? f.elsewhere : f.middle);
        state.ResumeTiming();
        f.form.Timer1Timer();
        benchmark::DoNotOptimize(f.form.iLineLast);
    }
    state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_HousekeepingTickAfterCaretMove)
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_StartToFirstShownWindow(benchmark::State& state) {
    for (auto _ : state) {
        TZeltoMainForm form(nullptr);
        createDialogs(form);
        showAndPaint(form);
    }
}
BENCHMARK(BM_StartToFirstShownWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

// Keeps the tick's medians (wall-clock and CPU time) so that the ratios come out of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = 0, cpu = 0;
    };
    std::map<std::string, Times> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name + '/' + r.run_name.args] = {r.GetAdjustedRealTime(),
                                                                             r.GetAdjustedCPUTime()};
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own start, once: the application object, the fonts, the window and its dialogs, up to
    // the first shown and painted window. The benchmark below repeats only the part after the first.
    QElapsedTimer coldStart;
    coldStart.start();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setIniFilePathOverride(dir.filePath(QStringLiteral("bench.ini")));
    {
        TZeltoMainForm form(nullptr);
        createDialogs(form);
        showAndPaint(form);
        std::printf("Cold start, application object to first shown window: %.1f ms\n",
                    coldStart.nsecsElapsed() / 1e6);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_HousekeepingTick", "BM_HousekeepingTickAfterCaretMove"}) {
        const auto small = reporter.medians.find(std::string(name) + "/10");
        const auto large = reporter.medians.find(std::string(name) + "/100000");
        if (small == reporter.medians.end() || large == reporter.medians.end())
            continue;
        const RatioReporter::Times& s = small->second;
        const RatioReporter::Times& l = large->second;
        std::printf(
            "%s, medians, 100,000 lines / 10 lines: time %.2f (%.2f us / %.2f us), CPU %.2f (%.2f us / "
            "%.2f us)\n",
            name, l.real / s.real, l.real, s.real, l.cpu / s.cpu, l.cpu, s.cpu);
    }
    benchmark::Shutdown();
    return 0;
}
