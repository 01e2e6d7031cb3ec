// Typing in a 100,000-line editor whose caret's texts the CAD highlights, against the same editor with
// the highlight off: the keystroke-to-paint time of each, and their ratio from the same run. Between two
// keystrokes the caret rests long enough for the highlight to go out (not timed), as when a person types
// and pauses; the drawing is the in-memory one, which answers at once.
//
// Run: bench_navigation (offscreen), or under Xvfb with QT_QPA_PLATFORM=xcb for the cost of painting.
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/memory/MemoryCad.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QWindow>

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 100'000;

// The model's texts and the records of an acquisition of all of them, made once.
struct Drawing {
    cad::memory::MemoryModel model;
    int highlights = 0;
    Drawing() {
        model.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            cad::memory::TextState t;
            t.contents = QStringLiteral("図面の文字 %1 W=1200").arg(i);
            t.insertion = {0, -10.0 * i, 0};
            model.addText(t);
        }
        model.setHighlighter([this](const QStringList&) { ++highlights; });
    }
};

Drawing* gDrawing = nullptr;

// The editor with every text acquired, shown, the caret in the middle; highlight on or off.
struct Editor {
    TZeltoMainForm form;
    explicit Editor(bool highlight) : form(gDrawing->model.connector()) {
        // As an acquisition of every text leaves them (without its sort, which compares all pairs).
        textRecs = cad::TextRecs();
        QStringList lines;
        for (const QString& h : gDrawing->model.handles()) {
            const cad::memory::TextState t = *gDrawing->model.text(h);
            textRecs.push_back({h, t.contents, t.insertion, 0, t.layer});
            lines << t.contents;
        }
        textRecs.source.identity = gDrawing->model.drawing()->Identity();
        form.setEditorLines(lines);
        if (form.N30->isChecked() != highlight)
            form.N30->trigger();
        form.show();
        while (!form.windowHandle() || !form.windowHandle()->isExposed())
            QCoreApplication::processEvents();
        form.Memo1->setFocus();
        QTextCursor c(form.Memo1->document()->findBlockByNumber(kLines / 2));
        form.Memo1->setTextCursor(c);
        QTest::qWait(200);
    }
};

void BM_TypingOn100000Lines(benchmark::State& state) {
    const bool highlight = state.range(0) != 0;
    Editor e(highlight);
    const int before = gDrawing->highlights;
    int line = kLines / 2;
    for (auto _ : state) {
        QTest::keyClick(e.form.Memo1, Qt::Key_A);
        e.form.Memo1->viewport()->repaint();
        state.PauseTiming();
        // The person moves to the next line and pauses: the highlight goes out meanwhile.
        QTextCursor c(e.form.Memo1->document()->findBlockByNumber(++line));
        e.form.Memo1->setTextCursor(c);
        QTest::qWait(170);
        state.ResumeTiming();
    }
    state.counters["highlights"] = double(gDrawing->highlights - before);
}
BENCHMARK(BM_TypingOn100000Lines)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setIniFilePathOverride(dir.filePath(QStringLiteral("bench.ini")));
    Drawing drawing;
    gDrawing = &drawing;
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto off = reporter.medians.find("0"), on = reporter.medians.find("1");
    if (off != reporter.medians.end() && on != reporter.medians.end())
        std::printf("Keystroke to paint on %d lines, medians, highlight on / off: %.3f (%.1f us / %.1f us)\n",
                    kLines, on->second / off->second, on->second, off->second);
    benchmark::Shutdown();
    return 0;
}
