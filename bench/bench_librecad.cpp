// What a user waits for with the editor beside LibreCAD, as ratios to cadhost on the same drawing: the
// acquisition of every text of drawings of 2,000 and 10,000 texts, the write-back of every text changed,
// and a second write-back right after an undo of the first in the CAD. Each time runs until the CAD
// has taken in the work: the command's handler has returned and the CAD has answered a call after it.
//
// Run: build/bin/bench_librecad. It starts an X server and a bus of its own, then cadhost and LibreCAD
// (with the plugin, in a home of its own) in turn on each drawing; the editor's main window runs in this
// process on that display. In LibreCAD the texts are selected with its Select All (Ctrl+A) before "取得",
// and the undo is its Ctrl+Z, both typed with xdotool, as a person does. At the end it prints each
// LibreCAD figure over cadhost's.
#include "X11Session.h"
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/dbus/Contract.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/LibrecadHome.h"
#include "transform/MessageSink.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

namespace c = cad::dbus::contract;
using namespace benchx11;

enum class Kind { Cadhost, Librecad };

bool xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// The editor's main window beside one CAD on a drawing of `texts` texts.
class Round {
public:
    Round(Kind kind, int texts) : kind(kind), count(texts) {
        const QString path = dir.filePath(QStringLiteral("texts.dxf"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(drawingOf(texts)) < 0)
            throw std::runtime_error("cannot write the drawing");
        f.close();
        cad.setProcessChannelMode(QProcess::ForwardedChannels);
        if (kind == Kind::Cadhost)
            cad.start(QStringLiteral(CADHOST), {path});
        else
            startLibrecad(path);
        if (!waitForService(true, 6000))
            throw std::runtime_error("the CAD did not claim its bus name");
        if (kind == Kind::Librecad)
            placeLibrecad();
        editor = std::make_unique<ShownEditor>(dir.path(), QPoint(1300, 0));
    }
    ~Round() {
        editor.reset();
        stop(cad);
        waitForService(false);
    }

    // "取得" of every text. Seconds.
    double acquire() {
        if (kind == Kind::Cadhost) {
            QStringList handles;
            for (int i = 0; i < count; ++i)
                handles << handleOf(i);
            check(callHost(QStringLiteral("/Gcad/Application"), c::Scripting::Interface,
                           c::Scripting::QueuePick, {handles}));
        } else {
            typeIntoLibrecad(QStringLiteral("ctrl+a"));
        }
        const double s = timed([&] { editor->form->SpeedButton1Click(); });
        if (int(textRecs.size()) != count)
            throw std::runtime_error("the acquisition took " + std::to_string(textRecs.size()) + " texts");
        return s;
    }

    // Ctrl+Enter with every line changed. Seconds.
    double writeBack() {
        ++round;
        editor->changeEveryLine(count, round);
        const double s =
            timed([&] { QTest::keyClick(editor->form->Memo1, Qt::Key_Return, Qt::ControlModifier); });
        editor->requireSilence();
        return s;
    }

    // The CAD's own undo of the last step, as its user makes it.
    void undo() {
        if (kind == Kind::Cadhost)
            check(callHost(QStringLiteral("/Gcad/Application"), c::Scripting::Interface, c::Scripting::Undo));
        else
            typeIntoLibrecad(QStringLiteral("ctrl+z"));
    }

    const Kind kind;
    const int count;

private:
    static void check(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error(reply.errorMessage().toStdString());
    }
    // A call the CAD answers only once it has done what came before: the drawing as the editor's next
    // command begins with it (LibreCAD's plugin writes what is pending first).
    static void roundTrip() {
        check(callHost(QStringLiteral("/Gcad/Application"), c::Application::Interface,
                       c::Application::ActiveDrawing));
    }
    template <typename F> static double timed(F&& f) {
        QElapsedTimer t;
        t.start();
        f();
        roundTrip();
        return double(t.nsecsElapsed()) / 1e9;
    }

    void startLibrecad(const QString& path) {
        const QDir home(dir.filePath(QStringLiteral("home")));
        if (const QString trouble = lchome::prepare(home, QStringLiteral(PLUGIN_FILE)); !trouble.isEmpty())
            throw std::runtime_error(trouble.toStdString());
        cad.setProcessEnvironment(lchome::environment(home));
        cad.setProcessChannelMode(QProcess::SeparateChannels);
        cad.setStandardOutputFile(QProcess::nullDevice());
        cad.setStandardErrorFile(QProcess::nullDevice());
        cad.start(QStringLiteral("librecad"), {path});
    }

    // LibreCAD's window over the left of the screen, its drawing shown, the pointer over it (there is
    // no window manager: keys go where the pointer is).
    void placeLibrecad() {
        for (int i = 0; i < 600 && librecadWindow.isEmpty(); ++i) {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("texts.dxf")});
            search.waitForFinished(5000);
            librecadWindow =
                QString::fromLatin1(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
            if (librecadWindow.isEmpty())
                QThread::msleep(100);
        }
        if (librecadWindow.isEmpty())
            throw std::runtime_error("LibreCAD did not show the drawing");
        xdotool({QStringLiteral("windowmove"), librecadWindow, QStringLiteral("0"), QStringLiteral("0"),
                 QStringLiteral("windowsize"), librecadWindow, QStringLiteral("1280"),
                 QStringLiteral("900")});
        typeIntoLibrecad(QStringLiteral("alt+v"));
        typeIntoLibrecad(QStringLiteral("a"));
    }

    // Keys go to the window that has the X input focus: without a window manager the editor's window
    // keeps it once shown, so LibreCAD's window is given it first.
    void typeIntoLibrecad(const QString& keys) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), librecadWindow});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("450")});
        QThread::msleep(100);
        xdotool({QStringLiteral("key"), keys});
        QThread::msleep(300);
        roundTrip();
    }

    QTemporaryDir dir;
    QProcess cad;
    QString librecadWindow;
    int round = 0;
    std::unique_ptr<ShownEditor> editor;
};

// Figures by name ("acquire texts:2000 LibreCAD"), for the ratios at the end.
std::map<std::string, double> figures;

// One round per CAD and drawing: acquisition, write-back, undo in the CAD, write-back again.
void BM_EditingRound(benchmark::State& state) {
    const Kind kind = state.range(0) == 0 ? Kind::Cadhost : Kind::Librecad;
    const int texts = int(state.range(1));
    double acquire = 0, write = 0, afterUndo = 0;
    for (auto _ : state) {
        try {
            Round r(kind, texts);
            acquire += r.acquire();
            write += r.writeBack();
            r.undo();
            afterUndo += r.writeBack();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(acquire + write + afterUndo);
    }
    const double n = double(state.iterations());
    state.counters["acquire_ms"] = acquire / n * 1e3;
    state.counters["writeback_ms"] = write / n * 1e3;
    state.counters["after_undo_ms"] = afterUndo / n * 1e3;
    const std::string key =
        " texts:" + std::to_string(texts) + (kind == Kind::Cadhost ? " cadhost" : " LibreCAD");
    figures["acquire" + key] = acquire / n;
    figures["write-back" + key] = write / n;
    figures["write-back after an undo" + key] = afterUndo / n;
}
BENCHMARK(BM_EditingRound)
    ->ArgNames({"librecad", "texts"})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    try {
        Session session;
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        for (const char* what : {"acquire", "write-back", "write-back after an undo"})
            for (const char* texts : {"2000", "10000"}) {
                const std::string key = std::string(what) + " texts:" + texts;
                const auto host = figures.find(key + " cadhost");
                const auto lc = figures.find(key + " LibreCAD");
                if (host != figures.end() && lc != figures.end())
                    std::printf("%s of %s texts, LibreCAD / cadhost: %.1f (%.0f ms / %.0f ms)\n", what, texts,
                                lc->second / host->second, lc->second * 1e3, host->second * 1e3);
            }
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_librecad: %s\n", e.what());
        return 1;
    }
    return 0;
}
