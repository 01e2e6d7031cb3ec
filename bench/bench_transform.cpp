// Each all-lines text command on a 100,000-line editor, timed against setting the same text into the
// editor (counter "ratio"), and the delay between a click on "中止" and the command's end.
#include "app/IJcad23_ZeltoUnit.h"
#include "transform/AcadCtrl2016.h"
#include "transform/LineCommands.h"
#include "transform/MessageSink.h"
#include "transform/TextLines.h"
#include "transform/ZeltoKasanUnit.h"
#include "transform/ZeltoTikanUnit.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <tuple>

namespace {

constexpr int kLines = 100000;

struct Editor {
    QTemporaryDir dir;
    xform::RecordingSink sink;
    std::unique_ptr<TZeltoMainForm> form;
    QStringList lines;

    Editor() {
        setIniFilePathOverride(dir.filePath(QStringLiteral("bench.ini")));
        xform::setMessageSink(&sink);
        form = std::make_unique<TZeltoMainForm>(nullptr);
        createDialogs(*form);
        form->Timer1->stop();
        // Mixed drawing texts: katakana with sound marks, digits, letters, symbols, full width; every
        // command below changes every line.
        for (int i = 0; i < kLines; ++i) {
            lines << QStringLiteral("ｶﾞｲﾄﾞ No.%1 (abc) ＡＢ－１%2 ポンプ")
                         .arg(i)
                         .arg(i % 97, 3, 10, QLatin1Char('0'));
        }
    }
};

Editor& editor() {
    static Editor e;
    return e;
}

double msSince(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// CPU time of this thread: on a machine shared with other work it varies far less than the clock.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Times command against setEditorLines of the same lines; both start from the same editor text. "ratio"
// compares the mean clock times, "best_ratio" the best of each (what is left when other work on the
// machine is filtered out), "cpu_ratio" the thread's CPU time.
void runCommand(benchmark::State& state, const std::function<void(TZeltoMainForm&)>& command) {
    Editor& e = editor();
    double setMs = 0, commandMs = 0, setCpu = 0, commandCpu = 0;
    double bestSet = 1e300, bestCommand = 1e300;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        double cpu = threadCpuMs();
        e.form->setEditorLines(e.lines);
        const double set = msSince(t);
        setCpu += threadCpuMs() - cpu;
        t.restart();
        cpu = threadCpuMs();
        command(*e.form);
        const double cmd = msSince(t);
        commandCpu += threadCpuMs() - cpu;
        setMs += set;
        commandMs += cmd;
        bestSet = std::min(bestSet, set);
        bestCommand = std::min(bestCommand, cmd);
        state.SetIterationTime(cmd / 1000.0);
    }
    state.counters["set_ms"] = setMs / state.iterations();
    state.counters["command_ms"] = commandMs / state.iterations();
    state.counters["ratio"] = commandMs / setMs;
    state.counters["best_ratio"] = bestCommand / bestSet;
    state.counters["cpu_ratio"] = commandCpu / setCpu;
}

void whenModal(std::function<void()> act) {
    QTimer::singleShot(0, std::move(act));
}

void BM_SetEditorLines(benchmark::State& state) {
    runCommand(state, [](TZeltoMainForm& f) { f.setEditorLines(editor().lines); });
}

void BM_Handler(benchmark::State& state, void (TZeltoMainForm::*handler)()) {
    runCommand(state, [handler](TZeltoMainForm& f) { (f.*handler)(); });
}

void BM_Table(benchmark::State& state, QAction* TZeltoMainForm::*item) {
    runCommand(state, [item](TZeltoMainForm& f) { (f.*item)->trigger(); });
}

void BM_Replace(benchmark::State& state) {
    runCommand(state, [](TZeltoMainForm& f) {
        whenModal([&f] {
            f.ZeltoTikanForm->Edit1->setText(QStringLiteral("abc"));
            f.ZeltoTikanForm->Edit2->setText(QStringLiteral("xyz"));
            f.ZeltoTikanForm->Button1->click();
        });
        f.N7Click();
    });
}

void BM_AddNumber(benchmark::State& state) {
    runCommand(state, [](TZeltoMainForm& f) {
        whenModal([&f] { f.ZeltoKasanForm->Button1->click(); });
        f.N14Click();
    });
}

// A command of the stop benchmark: starts the command; arm() is called when the command begins (after its
// dialog, if any, closed).
using StopCommand = std::function<void(TZeltoMainForm&, const std::function<void()>& arm)>;

// Clicks "中止" about 5 ms into a command on every line (the whole text, or all of it selected) and
// measures the time from the click to the command's end, which includes writing the lines back.
void BM_StopDelay(benchmark::State& state, const StopCommand& command, bool selectAll) {
    Editor& e = editor();
    double delayMs = 0;
    int stopped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        e.form->setEditorLines(e.lines);
        if (selectAll)
            e.form->Memo1->selectAll();
        state.ResumeTiming();
        QElapsedTimer sinceClick;
        QTimer stop; // ends with the round, so that a click never reaches the next one
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, e.form.get(), [&] {
            sinceClick.start();
            e.form->SpeedButton5->click();
        });
        command(*e.form, [&stop] { stop.start(5); });
        if (sinceClick.isValid()) {
            delayMs += msSince(sinceClick);
            ++stopped;
        }
        state.SetIterationTime(sinceClick.isValid() ? msSince(sinceClick) / 1000.0 : 0.0);
    }
    state.counters["stopped_runs"] = stopped;
    state.counters["stop_delay_ms"] = stopped ? delayMs / stopped : 0.0;
}

// A dialog command, its dialog closed with OK at once (the dialog's fields as ok sets them).
StopCommand afterDialog(void (TZeltoMainForm::*handler)(), QPushButton* (*ok)(TZeltoMainForm&)) {
    return [handler, ok](TZeltoMainForm& f, const std::function<void()>& arm) {
        whenModal([&f, ok, arm] {
            QPushButton* button = ok(f);
            arm();
            button->click();
        });
        (f.*handler)();
    };
}

// The parts of a command, for reading the ratio: the editor's text out, one conversion over it, the
// message pumps, and what setting the text costs: the join of a line list and the editor's setPlainText.
void BM_Parts(benchmark::State& state) {
    Editor& e = editor();
    e.form->setEditorLines(e.lines);
    double toText = 0, split = 0, convert = 0, pump = 0, join = 0, setText = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString all = e.form->Memo1->toPlainText();
        toText += msSince(t);
        t.restart();
        const QStringList copies = xform::splitLines(all);
        split += msSince(t);
        t.restart();
        const QString converted =
            xform::processText(all, xform::convertStep(xform::ToZenkaku, [] { return true; }));
        convert += msSince(t);
        benchmark::DoNotOptimize(converted);
        t.restart();
        {
            TZeltoMainForm::LongOperation op(*e.form);
            for (int i = 0; i < kLines; ++i)
                op.pump();
        }
        pump += msSince(t);
        t.restart();
        const QString joined = xform::joinLines(copies);
        join += msSince(t);
        t.restart();
        e.form->Memo1->setPlainText(joined);
        setText += msSince(t);
        state.SetIterationTime(1e-3);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["toPlainText_ms"] = toText / n;
    state.counters["splitLines_ms"] = split / n;
    state.counters["processText_ToZenkaku_ms"] = convert / n;
    state.counters["pumps_ms"] = pump / n;
    state.counters["joinLines_ms"] = join / n;
    state.counters["setPlainText_ms"] = setText / n;
}

// Every benchmark here times whole commands of a few hundred milliseconds: a few rounds are enough.
benchmark::internal::Benchmark* rounds(benchmark::internal::Benchmark* b, int n = 7) {
    return b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(n);
}

const bool registered = [] {
    rounds(benchmark::RegisterBenchmark("BM_Parts", BM_Parts), 3);
    rounds(benchmark::RegisterBenchmark("BM_SetEditorLines", BM_SetEditorLines));
    const std::pair<const char*, void (TZeltoMainForm::*)()> handlers[] = {
        {"BM_Handler/N1_ToZenkaku", &TZeltoMainForm::N1Click},
        {"BM_Handler/N4_ToHankaku", &TZeltoMainForm::N4Click},
        {"BM_Handler/N28_Parens", &TZeltoMainForm::N28Click},
    };
    for (const auto& [name, handler] : handlers)
        rounds(benchmark::RegisterBenchmark(name, BM_Handler, handler));
    const std::pair<const char*, QAction * TZeltoMainForm::*> items[] = {
        {"BM_Table/N23_HanKataToZen", &TZeltoMainForm::N23},
        {"BM_Table/N24_ZenKataToHan", &TZeltoMainForm::N24},
        {"BM_Table/N091_HanNumToZen", &TZeltoMainForm::N091},
        {"BM_Table/N092_ZenNumToHan", &TZeltoMainForm::N092},
        {"BM_Table/N094_HanValToZen", &TZeltoMainForm::N094},
        {"BM_Table/N093_ZenValToHan", &TZeltoMainForm::N093},
        {"BM_Table/AZ1_HanAlphaToZen", &TZeltoMainForm::AZ1},
        {"BM_Table/AZ2_ZenAlphaToHan", &TZeltoMainForm::AZ2},
        {"BM_Table/N27_HanKigoToZen", &TZeltoMainForm::N27},
        {"BM_Table/N26_ZenKigoToHan", &TZeltoMainForm::N26},
    };
    for (const auto& [name, item] : items)
        rounds(benchmark::RegisterBenchmark(name, BM_Table, item));
    rounds(benchmark::RegisterBenchmark("BM_Replace", BM_Replace));
    rounds(benchmark::RegisterBenchmark("BM_AddNumber", BM_AddNumber));
    const auto handler = [](void (TZeltoMainForm::*h)()) {
        return StopCommand([h](TZeltoMainForm& f, const std::function<void()>& arm) {
            arm();
            (f.*h)();
        });
    };
    const auto replaceOk = [](TZeltoMainForm& f) {
        f.ZeltoTikanForm->Edit1->setText(QStringLiteral("abc"));
        f.ZeltoTikanForm->Edit2->setText(QStringLiteral("xyz"));
        return f.ZeltoTikanForm->Button1;
    };
    const auto addOk = [](TZeltoMainForm& f) { return f.ZeltoKasanForm->Button1; };
    const std::tuple<const char*, StopCommand, bool> stops[] = {
        {"BM_StopDelay/N23_Table",
         [](TZeltoMainForm& f, const std::function<void()>& arm) {
             arm();
             f.N23->trigger();
         },
         false},
        {"BM_StopDelay/N1_ToZenkaku", handler(&TZeltoMainForm::N1Click), false},
        {"BM_StopDelay/N2_ToZenkakuSelection", handler(&TZeltoMainForm::N2Click), true},
        {"BM_StopDelay/N4_ToHankaku", handler(&TZeltoMainForm::N4Click), false},
        {"BM_StopDelay/N5_ToHankakuSelection", handler(&TZeltoMainForm::N5Click), true},
        {"BM_StopDelay/N7_Replace", afterDialog(&TZeltoMainForm::N7Click, replaceOk), false},
        {"BM_StopDelay/N8_ReplaceSelection", afterDialog(&TZeltoMainForm::N8Click, replaceOk), true},
        {"BM_StopDelay/N14_Add", afterDialog(&TZeltoMainForm::N14Click, addOk), false},
        {"BM_StopDelay/N15_AddSelection", afterDialog(&TZeltoMainForm::N15Click, addOk), true},
    };
    for (const auto& [name, command, selectAll] : stops)
        rounds(benchmark::RegisterBenchmark(name, BM_StopDelay, command, selectAll));
    return true;
}();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    editor().form.reset();
    return 0;
}
