// What a user waits for with the editor's main window and cadhost side by side on a real X display:
// the write-back of every text of drawings of 1,000 and 10,000 texts (from Ctrl+Enter until the editor
// is back, which is after the last text changed in cadhost and its final regenerate), "整列" of those
// texts with every line changed (from the click until the editor is back), the delay from a click on
// "中止" during the 10,000-text write-back to its end, the acquisition of those texts, and SetContents of a
// 1,000,000-character text with the call after it. The same acquisition, write-back and alignment on 10,000
// multi-line texts with inline codes ("マルチテキストと属性も取得" checked) measure what a line of an MTEXT
// costs against a single-line text. A highlight answered by cadhost over the bus on the ~50 MB drawing of
// bench_render is timed apart.
//
// Run: build/bin/bench_host_x11. It starts an X server of its own (Xvfb on the first free display from
// :90), a private bus (dbus-daemon --session) and cadhost on each drawing, and stops them at the end;
// the user's display and bus are not touched. The main window runs in this process on that display.
// After the runs it prints the ratio of the 10,000-text write-back to the 1,000-text one (medians), which
// stays near 10 while the cost per text does not grow with the drawing, the ratios of the 10,000 MTEXT
// figures to the 10,000 TEXT ones, and of the 10,000-text alignment to the 10,000-text write-back.
#include "LargeDrawing.h"
#include "MedianReporter.h"
#include "X11Session.h"
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/dbus/Contract.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/ChildProcess.h"
#include "transform/MessageSink.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace c = cad::dbus::contract;
using namespace benchx11;

// cadhost on a drawing of `texts` texts, shown on the display, and the editor's main window beside it.
class SideBySide {
public:
    SideBySide(int texts, bool mtext) : count(texts) {
        const QString path = dir.filePath(QStringLiteral("texts.dxf"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(drawingOf(texts, mtext)) < 0)
            throw std::runtime_error("cannot write the drawing");
        f.close();
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        testsupport::endWithParent(host);
        host.start(QStringLiteral(CADHOST), {path});
        if (!waitForService(true, 3000))
            throw std::runtime_error("cadhost did not claim its bus name");
        editor = std::make_unique<ShownEditor>(dir.path());
        editor->form->mtextAndAttributesItem->setChecked(mtext);
        const QString drawingPath = QStringLiteral("/Gcad/Drawings/1");
        if (callHost(drawingPath, c::Drawing::Interface, c::Drawing::Regenerate).type() !=
            QDBusMessage::ReplyMessage)
            throw std::runtime_error("cadhost does not answer");
    }
    ~SideBySide() {
        editor.reset();
        stop(host);
        waitForService(false);
    }

    // "取得" of every text of the drawing (picked through cadhost's scripting interface). Seconds.
    double acquire() {
        QStringList handles;
        for (int i = 0; i < count; ++i)
            handles << handleOf(i);
        if (callHost(QStringLiteral("/Gcad/Application"), c::Scripting::Interface, c::Scripting::QueuePick,
                     {handles})
                .type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("QueuePick failed");
        QElapsedTimer t;
        t.start();
        editor->form->SpeedButton1Click();
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (int(textRecs.size()) != count)
            throw std::runtime_error("the acquisition did not deliver every text");
        return s;
    }

    // Ctrl+Enter with every line changed; seconds until the handler returns.
    double writeBack(int round) {
        editor->changeEveryLine(count, round);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(editor->form->Memo1, Qt::Key_Return, Qt::ControlModifier);
        const double s = double(t.nsecsElapsed()) / 1e9;
        editor->requireSilence();
        const QDBusMessage last = callHost(QStringLiteral("/Gcad/Drawings/1/Entities/") + handleOf(count - 1),
                                           c::Text::Interface, c::Text::GetContents);
        if (last.arguments().value(0).toString() != editor->form->editorLines().last())
            throw std::runtime_error("the last text was not written");
        return s;
    }

    // Ctrl+Enter with every line changed and "中止" clicked about 5 ms into the write-back; milliseconds
    // from the click until the handler returns, or nullopt when the write-back ended before the click.
    std::optional<double> stopWriteBack(int round) {
        editor->changeEveryLine(count, round);
        QElapsedTimer sinceClick;
        QTimer stop; // ends with the round, so that a click never reaches the next one
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, editor->form.get(), [&] {
            sinceClick.start();
            editor->form->SpeedButton5->click();
        });
        stop.start(5);
        QTest::keyClick(editor->form->Memo1, Qt::Key_Return, Qt::ControlModifier);
        const std::optional<double> ms = sinceClick.isValid()
                                             ? std::optional<double>(double(sinceClick.nsecsElapsed()) / 1e6)
                                             : std::nullopt;
        editor->requireSilence();
        return ms;
    }

    // "整列" with every line changed and a step that moves every text; seconds until the handler returns.
    double align(int round) {
        editor->changeEveryLine(count, round);
        editor->form->Edit1->setText(QStringLiteral("0"));
        editor->form->Edit2->setText(round % 2 ? QStringLiteral("-4") : QStringLiteral("-5"));
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        editor->form->SpeedButton6Click();
        const double s = double(t.nsecsElapsed()) / 1e9;
        editor->requireSilence();
        const QDBusMessage last =
            callHost(QStringLiteral("/Gcad/Drawings/1/Entities/") + textRecs.back().sHnd, c::Text::Interface,
                     c::Text::GetContents);
        if (last.arguments().value(0).toString() != editor->form->editorLines().last())
            throw std::runtime_error("the last text was not aligned");
        return s;
    }

    const int count;

private:
    QTemporaryDir dir;
    QProcess host;
    std::unique_ptr<ShownEditor> editor;
};

// One side-by-side session per drawing (size, and multi-line texts or not), kept for the benchmarks
// that use it.
std::map<std::pair<int, bool>, std::unique_ptr<SideBySide>> sessions;
SideBySide& sessionOf(int texts, bool mtext = false) {
    if (const auto it = sessions.find({texts, mtext}); it != sessions.end())
        return *it->second;
    sessions.clear(); // one cadhost at a time owns the bus name
    return *(sessions[{texts, mtext}] = std::make_unique<SideBySide>(texts, mtext));
}

// Drawings of 1,000 and 10,000 texts and of 10,000 MTEXTs, three repetitions of three runs each, medians
// kept for the ratios.
void runSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"texts", "mtext"})
        ->Args({1000, 0})
        ->Args({10000, 0})
        ->Args({10000, 1})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

void BM_AcquireOnX11(benchmark::State& state) {
    SideBySide& s = sessionOf(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        state.SetIterationTime(s.acquire());
    state.counters["texts"] = double(s.count);
}
BENCHMARK(BM_AcquireOnX11)->Apply(runSizes);

// One of the session's edits of every line (write-back or alignment), after an acquisition of every text.
template <double (SideBySide::*Edit)(int)> void editOnX11(benchmark::State& state) {
    SideBySide& s = sessionOf(int(state.range(0)), state.range(1) != 0);
    s.acquire();
    int round = 0;
    for (auto _ : state)
        state.SetIterationTime((s.*Edit)(++round));
    state.counters["texts"] = double(s.count);
}

void BM_WriteBackOnX11(benchmark::State& state) {
    editOnX11<&SideBySide::writeBack>(state);
}
BENCHMARK(BM_WriteBackOnX11)->Apply(runSizes);

void BM_AlignOnX11(benchmark::State& state) {
    editOnX11<&SideBySide::align>(state);
}
BENCHMARK(BM_AlignOnX11)->Apply(runSizes);

// The delay from a click on "中止" during the write-back of 10,000 changed texts to the command's end
// (the texts written by then stay written, the drawing is regenerated and the undo group ends).
void BM_StopDelayWriteBackOnX11(benchmark::State& state) {
    SideBySide& s = sessionOf(int(state.range(0)));
    s.acquire();
    int round = 0, stopped = 0;
    double delayMs = 0;
    for (auto _ : state) {
        const std::optional<double> ms = s.stopWriteBack(++round);
        state.SetIterationTime(ms.value_or(0) / 1000);
        if (ms) {
            delayMs += *ms;
            ++stopped;
        }
    }
    state.counters["stopped_runs"] = stopped;
    state.counters["stop_delay_ms"] = stopped ? delayMs / stopped : 0.0;
}
BENCHMARK(BM_StopDelayWriteBackOnX11)
    ->ArgName("texts")
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// SetContents of a text of range(0) characters (cadhost refuses what a DXF string cannot hold), then
// the call after it: "next_ms" is that call's time.
void BM_LongSetContentsOnX11(benchmark::State& state) {
    sessionOf(1000);
    auto text =
        cad::dbus::makeSessionConnector()->GetApplication()->ActiveDrawing()->ObjectByHandle(handleOf(0));
    const QString original = text->QueryText()->GetContents();
    auto t = text->QueryText();
    double next = 0;
    int round = 0;
    for (auto _ : state) {
        const QString contents = QString(int(state.range(0)) - 1, QChar(u'a' + (++round % 26))) + u'.';
        try {
            t->SetContents(contents);
        } catch (const cad::CadError&) {
            // too long for the file: refused, as it should be
        }
        state.PauseTiming();
        QElapsedTimer clock;
        clock.start();
        t->GetAlignment();
        next += double(clock.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    t->SetContents(original);
    state.counters["next_ms"] = next / double(state.iterations());
}
BENCHMARK(BM_LongSetContentsOnX11)
    ->ArgName("chars")
    ->Arg(2049)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// cadhost alone on the ~50 MB drawing bench_render measures in-process, shown on the display at its
// extents: Gcad.Drawing.Highlight of one text after another, each from the call until cadhost's answer,
// which is what the editor waits for (cadhost paints after it has answered).
double gHighlightMs = 0;
void BM_HighlightOverTheBusOn50MB(benchmark::State& state) {
    sessions.clear(); // one cadhost at a time owns the bus name
    const QString path =
        benchdrawing::generateDrawing(50'000'000, QStringLiteral("zelto_bench_host_x11_50mb.dxf"));
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    testsupport::endWithParent(host);
    host.start(QStringLiteral(CADHOST), {path});
    const QString drawing = QStringLiteral("/Gcad/Drawings/1");
    const auto end = [&] {
        stop(host);
        waitForService(false);
        QFile::remove(path);
    };
    if (!waitForService(true, 6000) ||
        callHost(drawing, c::Drawing::Interface, c::Drawing::Regenerate).type() !=
            QDBusMessage::ReplyMessage) {
        end();
        state.SkipWithError("cadhost did not serve the drawing");
        return;
    }
    // Texts spread over the whole drawing: the handles of a wide spread that name texts.
    QStringList spread, texts;
    for (int i = 0; i < 4000; ++i)
        spread << QString::number(0x10000 + i * 211, 16).toUpper();
    const QDBusMessage found =
        callHost(QStringLiteral("/Gcad/Application"), c::Scripting::Interface, c::Scripting::FindItems,
                 {QVariant::fromValue(QDBusObjectPath(drawing)), spread});
    const auto isText = qdbus_cast<QList<bool>>(found.arguments().value(0));
    for (qsizetype i = 0; i < isText.size() && i < spread.size(); ++i)
        if (isText[i])
            texts << spread[i];
    if (texts.isEmpty()) {
        end();
        state.SkipWithError("no texts found in the drawing");
        return;
    }
    qsizetype k = 0;
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QDBusMessage answer = callHost(drawing, c::Drawing::Interface, c::Drawing::Highlight,
                                             {QStringList{texts[k++ % texts.size()]}});
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (answer.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("Highlight failed");
            break;
        }
        total += s;
        state.SetIterationTime(s);
    }
    gHighlightMs = total * 1e3 / double(std::max<qsizetype>(k, 1));
    state.counters["texts"] = double(texts.size());
    end();
}
BENCHMARK(BM_HighlightOverTheBusOn50MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    try {
        Session session;
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        sessions.clear();
        const auto ratio = [&](const char* what, const std::string& over, const std::string& under) {
            const auto a = reporter.named.find(over), b = reporter.named.find(under);
            if (a != reporter.named.end() && b != reporter.named.end())
                std::printf("%s: %.2f (%.0f ms / %.0f ms)\n", what, a->second / b->second, a->second,
                            b->second);
        };
        ratio("Write-back on X11, medians, 10,000 texts / 1,000 texts",
              "BM_WriteBackOnX11/texts:10000/mtext:0", "BM_WriteBackOnX11/texts:1000/mtext:0");
        ratio("Acquisition on X11, medians, 10,000 MTEXTs / 10,000 TEXTs",
              "BM_AcquireOnX11/texts:10000/mtext:1", "BM_AcquireOnX11/texts:10000/mtext:0");
        ratio("Write-back on X11, medians, 10,000 MTEXTs / 10,000 TEXTs",
              "BM_WriteBackOnX11/texts:10000/mtext:1", "BM_WriteBackOnX11/texts:10000/mtext:0");
        ratio("On X11, medians, align 10,000 texts / write-back 10,000 texts",
              "BM_AlignOnX11/texts:10000/mtext:0", "BM_WriteBackOnX11/texts:10000/mtext:0");
        if (gHighlightMs > 0)
            std::printf("Highlight over the bus on the 50 MB drawing: answered after %.2f ms on average "
                        "(target <= 20 ms)\n",
                        gHighlightMs);
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_host_x11: %s\n", e.what());
        return 1;
    }
    return 0;
}
