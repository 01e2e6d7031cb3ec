// The write-back over the bus, on both kinds of server (cadhost's, which takes the writes in batches of
// Gcad.Scripting.WriteItems, and one that serves the automation interface alone): the drawing, the
// records and the messages come out as on the in-memory drawing, and the fault matrix holds.
#include "CommandTestKit.h"
#include "ThreadedServer.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestServerProcess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using cad::TextRecs;
using cad::memory::MemoryModel;
using namespace cadtest;

namespace {

QString handleOf(int i) {
    return QString::number(0x100 + i, 16).toUpper();
}

// Texts stacked 10 apart, and their records as an acquisition leaves them.
void stackOf(MemoryModel& m, TextRecs& recs, int count) {
    for (int i = 0; i < count; ++i)
        m.addText(textAt(handleOf(i), QStringLiteral("line %1").arg(i), 0, -10.0 * i, i % 3 == 0 ? 2 : 0));
    for (int i = 0; i < count; ++i)
        recs.push_back(recordOf(m, handleOf(i)));
}

// A write-back run and what it left in the drawing (the live texts in the fixture format) and the calls
// the model saw.
struct WriteBackRun {
    Outcome outcome;
    QString drawing;
    int calls = 0;
};

// A write-back of lines after setup, through connector, with the model reached through withModel.
template <class WithModel>
WriteBackRun writeBack(cad::Connector& connector, WithModel withModel,
                       const std::function<void(MemoryModel&, TextRecs&)>& setup, const QStringList& lines,
                       int failCall = 0) {
    WriteBackRun run;
    Outcome& out = run.outcome;
    withModel([&](MemoryModel& m) {
        setup(m, out.recs);
        m.resetCallCounts();
        if (failCall > 0)
            m.failCallNumber(failCall);
    });
    out.view.dy = "-10";
    try {
        cad::writeBackTexts(connector, out.recs, lines, out.view);
    } catch (const std::exception& e) {
        out.errorBox = QString::fromUtf8(e.what());
    }
    withModel([&](MemoryModel& m) {
        m.clearFaults();
        run.drawing = cad::fixture::write(m);
        run.calls = m.totalCalls();
    });
    return run;
}

WriteBackRun inMemory(const std::function<void(MemoryModel&, TextRecs&)>& setup, const QStringList& lines) {
    MemoryModel m;
    return writeBack(
        *m.connector(), [&](const auto& f) { f(m); }, setup, lines);
}

// The parameter: whether the server serves the automation interface alone (no batched calls).
class WriteBackOverTheBus : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { useCLocale(); }
    std::shared_ptr<cad::Connector> connector = cad::dbus::makeSessionConnector();

    // On a fresh server, so that new texts take the handles they take on a fresh drawing in memory.
    WriteBackRun overTheBus(const std::function<void(MemoryModel&, TextRecs&)>& setup,
                            const QStringList& lines, int failCall = 0) {
        ThreadedServer server(GetParam());
        return writeBack(
            *connector, [&](const auto& f) { server.withModel(f); }, setup, lines, failCall);
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(BothServers, WriteBackOverTheBus, ::testing::Bool(), serverKindName);

TEST_P(WriteBackOverTheBus, MakesTheDrawingOfTheCallsOneByOne) {
    constexpr int kTexts = 300; // several batches
    QStringList edited, fewer;
    for (int i = 0; i < kTexts + 3; ++i)
        edited << (i % 7 == 3   ? QString()
                   : i % 5 == 0 ? QStringLiteral("line %1").arg(i)
                                : QStringLiteral("new %1").arg(i));
    for (int i = 0; i < kTexts / 2; ++i)
        fewer << QStringLiteral("kept %1").arg(i);
    const struct {
        const char* name;
        std::function<void(MemoryModel&, TextRecs&)> setup;
        QStringList lines;
    } cases[] = {
        {"changed, unchanged, blank and extra lines",
         [](MemoryModel& m, TextRecs& recs) { stackOf(m, recs, kTexts); }, edited},
        {"a record without handle in the middle takes a copy",
         [](MemoryModel& m, TextRecs& recs) {
             stackOf(m, recs, kTexts);
             recs[150].sHnd.clear();
         },
         edited},
        {"fewer lines erase the texts past them",
         [](MemoryModel& m, TextRecs& recs) { stackOf(m, recs, kTexts); }, fewer},
        {"a text gone from the drawing ends the write-back there",
         [](MemoryModel& m, TextRecs& recs) {
             stackOf(m, recs, kTexts);
             m.eraseBehindBack(handleOf(200));
         },
         edited},
        {"a text that is not a text ends the write-back there",
         [](MemoryModel& m, TextRecs& recs) {
             stackOf(m, recs, kTexts);
             m.eraseBehindBack(handleOf(100));
             m.addEntity(handleOf(100), "AcDbLine", "LINE");
         },
         edited},
        {"a text gone past the data ends the write-back there",
         [](MemoryModel& m, TextRecs& recs) {
             stackOf(m, recs, kTexts);
             m.eraseBehindBack(handleOf(250));
         },
         fewer},
    };
    for (const auto& c : cases) {
        const WriteBackRun expected = inMemory(c.setup, c.lines);
        const WriteBackRun got = overTheBus(c.setup, c.lines);
        EXPECT_EQ(got.drawing, expected.drawing) << c.name;
        EXPECT_EQ(handlesOf(got.outcome.recs), handlesOf(expected.outcome.recs)) << c.name;
        EXPECT_EQ(got.outcome.view.informations, expected.outcome.view.informations) << c.name;
        EXPECT_EQ(got.outcome.view.progress.value(got.outcome.view.progress.size() - 1),
                  expected.outcome.view.progress.value(expected.outcome.view.progress.size() - 1))
            << c.name << ": the progress ends where it ends one by one";
        EXPECT_EQ(got.outcome.errorBox, expected.outcome.errorBox) << c.name;
    }
}

TEST_P(WriteBackOverTheBus, FaultMatrixEndsWithTheMessageOrCostsOneRecord) {
    const auto setup = [](MemoryModel& m, TextRecs& recs) {
        stackOf(m, recs, 3);
        recs[1].sHnd.clear(); // a record that needs a copy
    };
    const QStringList lines{"A1", "B1", "", "D1", "E1"};
    const int calls = overTheBus(setup, lines).calls;
    ASSERT_GT(calls, 10);
    WriteBackTally tally;
    for (int k = 1; k <= calls; ++k)
        tallyWriteBackRun(k, overTheBus(setup, lines, k).outcome, 5, tally);
    EXPECT_GT(tally.messages, 0);
    EXPECT_GT(tally.swallowed, 0) << "failures on an existing text are swallowed record by record";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
