// Drawing speed of cadhost on a generated ~50 MB drawing with blocks (with attributes), hatches, MTEXT,
// layer colours and linetypes: open to the first complete paint, a paint at full extents and zoomed into
// a tenth, a window pick, the peak memory, and the picture of a drawing against ezdxf's drawing add-on.
//
// Run: bench_render [benchmark flags]. Needs Debian's /usr/bin/python3 with ezdxf, which writes the
// drawing's tables and blocks. Paints run on the platform Qt is started on: offscreen by default, a real
// X display under Xvfb with QT_QPA_PLATFORM=xcb.
#include "cad/memory/ServedObjects.h"
#include "cadhost/DrawingView.h"
#include "cadhost/HostDrawing.h"
#include "cadhost/HostWindow.h"

#include "LargeDrawing.h"
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using benchdrawing::generateDrawing;
using benchdrawing::python;

constexpr qint64 kTargetBytes = 50'000'000;
QString gDrawing;
QString gSmall; // a 5 MB drawing of the same kind, for the comparison with ezdxf
double gOpenSeconds = 0, gFullMs = 0, gTenthMs = 0, gPickMs = 0, gPickTenthMs = 0;
double gHighlightMs = 0, gHighlightPaintMs = 0;

// One window as a user has it, the drawing open.
struct Session {
    cadhost::HostDrawing drawing;
    cad::memory::ServedObjects& model = drawing.model();
    cadhost::HostWindow window{drawing};
    Session() {
        window.resize(1200, 800);
        window.show();
        static_cast<void>(QTest::qWaitForWindowExposed(&window)); // offscreen windows need no exposure
    }
    cadhost::DrawingView& view() { return *window.view(); }
    double paintMs() {
        QElapsedTimer t;
        t.start();
        view().repaint();
        QCoreApplication::processEvents();
        return t.nsecsElapsed() / 1e6;
    }
};

Session* gSession = nullptr;

void BM_OpenToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        Session s;
        QElapsedTimer t;
        t.start();
        s.window.openFile(gDrawing);
        s.view().repaint();
        QCoreApplication::processEvents();
        gOpenSeconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(gOpenSeconds);
    }
}

void BM_PaintFullExtents(benchmark::State& state) {
    gSession->view().zoomExtents();
    for (auto _ : state)
        state.SetIterationTime((gFullMs = gSession->paintMs()) / 1e3);
}

void BM_PaintZoomedIntoATenth(benchmark::State& state) {
    cadhost::DrawingView& v = gSession->view();
    v.zoomExtents();
    v.zoomAbout(QPointF(v.width() / 2.0, v.height() / 2.0), 10.0);
    for (auto _ : state)
        state.SetIterationTime((gTenthMs = gSession->paintMs()) / 1e3);
}

// A window dragged over the whole view, from the full extents or zoomed into a tenth.
void windowPick(benchmark::State& state, double zoom, double& figure) {
    cadhost::DrawingView& v = gSession->view();
    v.zoomExtents();
    v.zoomAbout(QPointF(v.width() / 2.0, v.height() / 2.0), zoom);
    for (auto _ : state) {
        v.beginPick();
        QElapsedTimer t;
        t.start();
        QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(v.width() - 2, v.height() - 2));
        figure = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(figure / 1e3);
        state.counters["picked"] = double(v.pickedHandles().size());
        v.cancelPick();
    }
}

void BM_WindowPickFullExtents(benchmark::State& state) {
    windowPick(state, 1.0, gPickMs);
}

void BM_WindowPickZoomedIntoATenth(benchmark::State& state) {
    windowPick(state, 10.0, gPickTenthMs);
}

// Texts spread over the whole drawing, for the highlight.
QStringList spreadTexts(cad::memory::ServedObjects& model, int count) {
    const QStringList all = model.handles();
    QStringList texts;
    for (qsizetype i = 0; i < all.size() && texts.size() < count; i += all.size() / (count * 6) + 1)
        if (model.text(all[i]))
            texts << all[i];
    return texts;
}

// What cadhost does for Gcad.Drawing.Highlight before it answers: the served drawing's call (what the
// adaptor calls), which marks the text and pans it into view; zoomed into a tenth, most texts lie outside
// and are panned to. The paint follows the answer in the event loop: timed apart.
void highlight(benchmark::State& state, bool paint, double& figure) {
    cadhost::DrawingView& v = gSession->view();
    v.zoomExtents();
    v.zoomAbout(QPointF(v.width() / 2.0, v.height() / 2.0), 10.0);
    const QStringList texts = spreadTexts(gSession->model, 50);
    const std::shared_ptr<cad::Drawing> drawing = gSession->model.drawing();
    qsizetype k = 0;
    double total = 0;
    for (auto _ : state) {
        const QString h = texts[k++ % texts.size()];
        QElapsedTimer t;
        t.start();
        drawing->Highlight({h});
        if (paint) {
            v.repaint();
            QCoreApplication::processEvents();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        total += ms;
        state.SetIterationTime(ms / 1e3);
    }
    figure = total / double(std::max<qsizetype>(k, 1)); // the mean
    drawing->Highlight({});
}

void BM_HighlightAnswered(benchmark::State& state) {
    highlight(state, false, gHighlightMs);
}

void BM_HighlightAndPaint(benchmark::State& state) {
    highlight(state, true, gHighlightPaintMs);
}

// The child that opens, paints once and reports its peak resident size.
int openOnly(int argc, char** argv) {
    QApplication app(argc, argv);
    const long before = maxRssKiB();
    Session s;
    s.window.openFile(QString::fromLocal8Bit(argv[2]));
    s.paintMs();
    std::printf("%ld %ld\n", before, maxRssKiB());
    return 0;
}

double secondsOf(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e9;
}

} // namespace

BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_PaintFullExtents)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PaintZoomedIntoATenth)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_WindowPickFullExtents)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_WindowPickZoomedIntoATenth)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HighlightAnswered)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_HighlightAndPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open-only") == 0)
        return openOnly(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gDrawing = generateDrawing(kTargetBytes, QStringLiteral("zelto_bench_render_50mb.dxf"));
    gSmall = generateDrawing(kTargetBytes / 10, QStringLiteral("zelto_bench_render_5mb.dxf"));
    const double size = double(QFileInfo(gDrawing).size());

    Session session;
    session.window.openFile(gDrawing);
    gSession = &session;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    gSession = nullptr;

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-only"), gDrawing});
    child.waitForFinished(-1);
    const QList<QByteArray> rss = child.readAllStandardOutput().trimmed().split(' ');

    // The picture of the 5 MB drawing: cadhost --screenshot against ezdxf's frontend (feeding a backend
    // that draws nothing, so ezdxf's figure is a lower bound of its picture's time).
    const QString cadhost = QCoreApplication::applicationDirPath() + QStringLiteral("/cadhost");
    const QString shot = QDir::temp().filePath(QStringLiteral("zelto_bench_render.png"));
    const double cadhostSeconds = secondsOf(cadhost, {QStringLiteral("--screenshot"), shot, gSmall});
    const double ezdxfSeconds = secondsOf(python(), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, ezdxf
from ezdxf.addons.drawing.frontend import Frontend
from ezdxf.addons.drawing.properties import RenderContext
sys.path.insert(0, sys.argv[2])
from render_reference import Recorder
doc = ezdxf.readfile(sys.argv[1])
Frontend(RenderContext(doc), Recorder()).draw_layout(doc.modelspace())
)"),
                                                     gSmall, QStringLiteral(BENCH_FIXTURES_DIR)});

    std::printf("\nplatform: %s; file: %.1f MB; comparison file %.1f MB\n",
                qPrintable(QGuiApplication::platformName()), size / 1e6,
                double(QFileInfo(gSmall).size()) / 1e6);
    std::printf("open to first complete paint %.2f s (target <= 1.5 s)\n", gOpenSeconds);
    std::printf(
        "highlight of a text, zoomed into a tenth: answered after %.2f ms on average (target <= 20 ms), "
        "painted after %.1f ms\n",
        gHighlightMs, gHighlightPaintMs);
    std::printf(
        "paint at full extents %.1f ms (target <= 30 ms), zoomed into a tenth %.1f ms (target <= 10 ms)\n",
        gFullMs, gTenthMs);
    std::printf("window pick over the whole view: at full extents %.1f ms, zoomed into a tenth %.1f ms "
                "(target <= 50 ms)\n",
                gPickMs, gPickTenthMs);
    if (rss.size() == 2)
        std::printf("peak memory of open and paint: %.2fx the file size (%.0f MB; target <= 4x)\n",
                    rss[1].toDouble() * 1024 / size, rss[1].toDouble() * 1024 / 1e6);
    std::printf(
        "picture of the 5 MB drawing: cadhost --screenshot %.2f s, ezdxf's drawing add-on %.2f s: %.1fx "
        "(target >= 20x)\n",
        cadhostSeconds, ezdxfSeconds, ezdxfSeconds / cadhostSeconds);
    if (qEnvironmentVariableIsEmpty("ZELTO_BENCH_KEEP")) {
        QFile::remove(gDrawing);
        QFile::remove(gSmall);
    }
    benchmark::Shutdown();
    return 0;
}
