// The CAD commands over D-Bus against the test server: the write-back of 1,000 changed texts as a ratio
// to (its number of calls one by one × the round trip of one empty call; below 1 as its writes travel in
// batches of Gcad.Scripting.WriteItems), and acquisitions of 1,000 and 10,000 texts with the batched item
// reads and with reads call by call.
//
// Run: build-X/bin/bench_cad. It starts a private bus of its own (dbus-daemon --session, the stock
// session configuration) and cad_test_server on it, and stops both at the end; the user's bus is not
// touched. Counters: "calls" is the number of D-Bus calls of one run (see callsOf); "rtt_us" the round
// trip of one empty call (Gcad.Drawing.Regenerate through the client); "ratio" the run's time over the
// time of as many empty calls made right after it (the median over the runs; below 1 where pipelined
// reads overlap their round trips); "cpu_s_client", "cpu_s_server", "cpu_s_bus" the CPU seconds of one
// run in this process, the server and the bus daemon (medians; on two cores a run takes at least half
// their sum). The times follow the machine's load: run it on an idle machine.
#include "cad/Commands.h"
#include "cad/dbus/Contract.h"
#include "cad/dbus/DbusCad.h"
#include "cad/memory/MemoryCad.h"
#include "tests/support/CountingCad.h"
#include "tests/support/TestServerProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

#include <unistd.h>

namespace {

constexpr int kDrawingTexts = 10000;
constexpr int kWriteBackTexts = 1000;

QString handleOf(int i) {
    return QString::number(0x1000 + i, 16).toUpper();
}

// A column of texts, top to bottom, 10 units apart; every third one right-aligned (placed by its
// alignment point), so that both point reads occur.
QString fixtureText(int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("TEXT\t%1\tTEXTS\t%2\t0\t%3\t0\tline %4\n")
                   .arg(handleOf(i))
                   .arg(i % 3 == 0 ? 2 : 0)
                   .arg(-10 * i)
                   .arg(i);
    return out;
}

void fillModel(cad::memory::MemoryModel& model, int count) {
    for (int i = 0; i < count; ++i) {
        cad::memory::TextState t;
        t.handle = handleOf(i);
        t.layer = QStringLiteral("TEXTS");
        t.alignment = i % 3 == 0 ? 2 : 0;
        t.insertion = t.alignmentPoint = {0, -10.0 * i, 0};
        t.contents = QStringLiteral("line %1").arg(i);
        model.addText(t);
    }
}

// The pick order of an acquisition: the first count texts, shuffled as a person's window picks might
// deliver them (the same order every run).
QStringList pickOrder(int count) {
    QStringList handles;
    for (int i = 0; i < count; ++i)
        handles << handleOf(i);
    std::mt19937 rng(12345);
    std::shuffle(handles.begin(), handles.end(), rng);
    return handles;
}

// A private bus and the test server on it, for the whole run.
class BusAndServer {
public:
    BusAndServer() {
        testsupport::endWithParent(bus);
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
        if (!bus.waitForReadyRead(10000))
            throw std::runtime_error("dbus-daemon did not start");
        const QByteArray address = bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        server.emplace(fixtureText(kDrawingTexts));
    }

    // Serves the same drawing again, by a server that does or does not offer the batched item reads.
    void serve(bool contractOnly) {
        if (contractOnly == serverContractOnly)
            return;
        server.reset();
        server.emplace(fixtureText(kDrawingTexts), contractOnly);
        serverContractOnly = contractOnly;
    }
    ~BusAndServer() {
        server.reset(); // while the bus still runs
        bus.terminate();
        if (!bus.waitForFinished(5000)) {
            bus.kill();
            bus.waitForFinished(5000);
        }
    }

    qint64 busPid() const { return bus.processId(); }
    qint64 serverPid() const { return server->processId(); }

private:
    QProcess bus;
    std::optional<cadtest::TestServerProcess> server;
    bool serverContractOnly = false;
};

BusAndServer* theBus = nullptr;

// CPU seconds (user + system) that a process has used, from /proc; 0 when it cannot be read.
double cpuSecondsOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name (which may hold spaces): state is the first, utime the 12th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds used so far by this process, the test server and the bus.
struct CpuSeconds {
    double self = 0, server = 0, bus = 0;
    static CpuSeconds now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return {double(t.tv_sec) + double(t.tv_nsec) / 1e9, cpuSecondsOf(theBus->serverPid()),
                cpuSecondsOf(theBus->busPid())};
    }
    CpuSeconds operator-(const CpuSeconds& o) const {
        return {self - o.self, server - o.server, bus - o.bus};
    }
};

void queuePick(const QStringList& handles) {
    namespace c = cad::dbus::contract;
    auto m = QDBusMessage::createMethodCall(cad::dbus::kServiceName, QStringLiteral("/Gcad/Application"),
                                            QLatin1String(c::Scripting::Interface),
                                            QLatin1String(c::Scripting::QueuePick));
    m.setArguments({handles});
    if (QDBusConnection::sessionBus().call(m).type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error("QueuePick failed");
}

// The main window as the commands see it, without widgets: the step fields, and the pump of the
// long-operation protocol, which lets pending events run after a record once 10 ms have passed since
// the last time, as the main window's does.
class BenchView final : public cad::CommandView {
public:
    QString stepXText() const override { return QStringLiteral("0"); }
    QString stepYText() const override { return QStringLiteral("-10"); }
    void information(const QString& text) override { messages << text; }
    bool pump() override {
        if (!lastPump.isValid() || lastPump.elapsed() >= 10) {
            QCoreApplication::processEvents();
            lastPump.start();
        }
        return true;
    }
    QStringList messages;

private:
    QElapsedTimer lastPump;
};

double secondsSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// Seconds for calls empty calls through the client, one after the other.
double emptyCallsSeconds(cad::Drawing& drawing, int calls) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        drawing.Regenerate();
    return secondsSince(t);
}

// Each run of a command is followed (outside the timing) by as many empty calls as the run makes (a
// sample of them for large runs), so that both see the same load; ratio is the median of run time /
// empty-calls time. With calls 0 only the CPU seconds are counted.
class RatioCounter {
public:
    RatioCounter(cad::Drawing& drawing, int calls) : drawing(drawing), calls(calls) {
        emptyCallsSeconds(drawing, 100); // warm up
    }
    // Call before a run: its CPU seconds are taken from here to add().
    void start() { cpuAtStart = CpuSeconds::now(); }
    void add(benchmark::State& state, double runSeconds) {
        const CpuSeconds used = CpuSeconds::now() - cpuAtStart;
        cpuSelf.push_back(used.self);
        cpuServer.push_back(used.server);
        cpuBus.push_back(used.bus);
        if (calls == 0)
            return;
        state.PauseTiming();
        // Up to 5,000 of them: enough for a steady mean, short beside a large acquisition.
        const int sample = std::min(calls, 5000);
        const double empty = emptyCallsSeconds(drawing, sample) * calls / sample;
        ratios.push_back(runSeconds / empty);
        rtts.push_back(empty / calls);
        state.ResumeTiming();
    }
    void report(benchmark::State& state) {
        if (calls > 0) {
            state.counters["calls"] = calls;
            state.counters["rtt_us"] = median(rtts) * 1e6;
            state.counters["ratio"] = median(ratios);
        }
        state.counters["cpu_s_client"] = median(cpuSelf);
        state.counters["cpu_s_server"] = median(cpuServer);
        state.counters["cpu_s_bus"] = median(cpuBus);
    }

private:
    static double median(std::vector<double> v) {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    cad::Drawing& drawing;
    int calls;
    std::vector<double> ratios, rtts, cpuSelf, cpuServer, cpuBus;
    CpuSeconds cpuAtStart;
};

QStringList editedLines(int count, int round) {
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1 edit %2").arg(i).arg(round);
    return lines;
}

// The records an acquisition of the first count texts leaves, top to bottom.
cad::TextRecs acquiredRecs(cad::Connector& connector, int count) {
    queuePick(pickOrder(count));
    cad::TextRecs recs;
    BenchView view;
    cad::acquireTexts(connector, recs, view);
    if (int(recs.size()) != count)
        throw std::runtime_error("the acquisition did not deliver every text");
    return recs;
}

// D-Bus calls of one run of command on a fresh in-memory drawing of the same texts: every CAD call is
// one D-Bus call (the cast to a text is the ClassName call), the connector adds NameHasOwner and
// GetNameOwner, and the pipelined item reads of an acquisition take the cast from the ClassName they
// read anyway.
template <class Command> int callsOf(int texts, bool pipelinedReads, Command&& command) {
    cadtest::CountedModel model;
    fillModel(model, texts);
    auto connector = model.connector();
    model.resetCallCounts();
    command(*connector, model);
    return model.totalCalls() - (pipelinedReads ? model.callCount(QStringLiteral("QueryText")) : 0) + 2;
}

void BM_EmptyCall(benchmark::State& state) {
    auto drawing = cad::dbus::makeSessionConnector()->GetApplication()->ActiveDrawing();
    for (auto _ : state)
        drawing->Regenerate();
}
BENCHMARK(BM_EmptyCall)->Unit(benchmark::kMicrosecond);

// The most a pipeline gets out of this bus and server: empty calls kept 64 in flight, as the
// acquisition's reads are. Time per call, so that calls × this is the floor of a pipelined run.
void BM_PipelinedEmptyCall(benchmark::State& state) {
    namespace c = cad::dbus::contract;
    auto bus = QDBusConnection::sessionBus();
    const QString owner = bus.interface()->serviceOwner(QLatin1String(cad::dbus::kServiceName));
    auto regenerate = QDBusMessage::createMethodCall(owner, QStringLiteral("/Gcad/Drawings/1"),
                                                     QLatin1String(c::Drawing::Interface),
                                                     QLatin1String(c::Drawing::Regenerate));
    std::deque<QDBusPendingCall> inFlight;
    for (auto _ : state) {
        if (inFlight.size() >= 64) {
            inFlight.front().waitForFinished();
            inFlight.pop_front();
        }
        inFlight.push_back(bus.asyncCall(regenerate));
    }
    for (auto& call : inFlight)
        call.waitForFinished();
}
BENCHMARK(BM_PipelinedEmptyCall)->Unit(benchmark::kMicrosecond);

void BM_WriteBack1000ChangedTexts(benchmark::State& state) {
    auto connector = cad::dbus::makeSessionConnector();
    cad::TextRecs recs = acquiredRecs(*connector, kWriteBackTexts);
    const int calls = callsOf(kWriteBackTexts, false, [&](cad::Connector& c, cad::memory::MemoryModel&) {
        cad::TextRecs local = recs;
        BenchView view;
        cad::writeBackTexts(c, local, editedLines(kWriteBackTexts, 0), view);
    });
    auto drawing = connector->GetApplication()->ActiveDrawing();
    RatioCounter ratio(*drawing, calls);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList lines = editedLines(kWriteBackTexts, ++round);
        BenchView view;
        state.ResumeTiming();
        ratio.start();
        QElapsedTimer t;
        t.start();
        cad::writeBackTexts(*connector, recs, lines, view);
        ratio.add(state, secondsSince(t));
        if (!view.messages.isEmpty())
            state.SkipWithError(view.messages.first().toStdString().c_str());
    }
    ratio.report(state);
}
BENCHMARK(BM_WriteBack1000ChangedTexts)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same write-back on the in-memory drawing: what the command itself costs beside its calls.
void BM_WriteBack1000ChangedTextsInMemory(benchmark::State& state) {
    cad::memory::MemoryModel model;
    fillModel(model, kWriteBackTexts);
    auto connector = model.connector();
    model.queuePick(pickOrder(kWriteBackTexts));
    cad::TextRecs recs;
    BenchView view;
    cad::acquireTexts(*connector, recs, view);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList lines = editedLines(kWriteBackTexts, ++round);
        state.ResumeTiming();
        cad::writeBackTexts(*connector, recs, lines, view);
    }
}
BENCHMARK(BM_WriteBack1000ChangedTextsInMemory)->Unit(benchmark::kMillisecond);

// Acquisitions of range(0) texts; range(1) 0: from cadhost's kind of server, which reads the picked
// items in batches (Gcad.Scripting.ReadItems); 1: from a server of the automation interface alone, whose
// items take a call per read (pipelined), and then "ratio" compares the run with its calls one by one.
void BM_Acquire(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool contractOnly = state.range(1) != 0;
    theBus->serve(contractOnly);
    auto connector = cad::dbus::makeSessionConnector();
    const QStringList order = pickOrder(count);
    const int calls =
        !contractOnly ? 0 : callsOf(count, true, [&](cad::Connector& c, cad::memory::MemoryModel& model) {
            model.queuePick(order);
            cad::TextRecs recs;
            BenchView view;
            cad::acquireTexts(c, recs, view);
        });
    auto drawing = connector->GetApplication()->ActiveDrawing();
    RatioCounter ratio(*drawing, calls);
    for (auto _ : state) {
        state.PauseTiming();
        queuePick(order);
        cad::TextRecs recs;
        BenchView view;
        state.ResumeTiming();
        ratio.start();
        QElapsedTimer t;
        t.start();
        cad::acquireTexts(*connector, recs, view);
        ratio.add(state, secondsSince(t));
        if (int(recs.size()) != count)
            state.SkipWithError("the acquisition did not deliver every text");
    }
    ratio.report(state);
}
BENCHMARK(BM_Acquire)
    ->ArgNames({"texts", "contract_only"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        BusAndServer bus;
        theBus = &bus;
        ::benchmark::Initialize(&argc, argv);
        ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cad: %s\n", e.what());
        return 1;
    }
    return 0;
}
