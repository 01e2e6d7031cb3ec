// The write-back over the bus, on both kinds of server (cadhost's, which takes the writes in batches of
// Gcad.Scripting.WriteItems, and one that serves the automation interface alone): the drawing, the
// records and the messages come out as on the in-memory drawing, and the fault matrix holds.
#include "CommandTestKit.h"
#include "ThreadedServer.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestServerProcess.h"

#include <QCoreApplication>

#include <utility>

#include <gtest/gtest.h>

using cad::TextRecs;
using MemoryModel = cadtest::CountedModel;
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

// Another drawing, whose texts bear the same handles, opened while a write-back or an alignment runs
// (between two of its batches): nothing of it changes, the command ends with its failure message and
// the other-drawing message, the records are wound up as after a failure, and no undo group stays open.
TEST_P(WriteBackOverTheBus, AnotherDrawingOpenedBetweenTwoBatchesChangesNothingInIt) {
    constexpr int kTexts = 300;
    const struct {
        const char* name;
        cad::CadWrite command;
        bool sameFile;
    } cases[] = {
        {"write-back, another drawing opened", cad::CadWrite::WriteBack, false},
        {"write-back, the same file opened again during the open undo group", cad::CadWrite::WriteBack, true},
        {"align, another drawing opened", cad::CadWrite::Align, false},
    };
    QStringList edited;
    for (int i = 0; i < kTexts + 5; ++i)
        edited << QStringLiteral("edited %1").arg(i);
    for (const auto& c : cases) {
        ThreadedServer server(GetParam());
        TextRecs recs;
        server.withModel([&](MemoryModel& m) {
            m.setFullName("/w/a.dxf");
            stackOf(m, recs, kTexts);
        });
        recs.source = {connector->GetApplication()->ActiveDrawing()->Identity(), "/w/a.dxf"};
        QString other;
        bool reopened = false;
        const auto reopen = [&] {
            if (std::exchange(reopened, true))
                return;
            server.withModel([&](MemoryModel& m) {
                EXPECT_EQ(m.undoGroupDepth(), 1) << c.name << ": the command's group is open";
                m.clear();
                m.setFullName(c.sameFile ? "/w/a.dxf" : "/w/b.dxf");
                TextRecs ignored;
                stackOf(m, ignored, kTexts);
                other = cad::fixture::write(m);
            });
        };
        RecordingView view;
        view.dy = "-10";
        if (c.command == cad::CadWrite::WriteBack) {
            view.onPump = [&](int) { reopen(); }; // after the first batch
            cad::writeBackTexts(*connector, recs, edited, view);
        } else {
            view.onProgress = [&](int shown) { // before the second batch
                if (shown == 2)
                    reopen();
            };
            cad::alignTexts(*connector, recs, edited, view);
        }
        ASSERT_TRUE(reopened) << c.name;
        server.withModel([&](MemoryModel& m) {
            EXPECT_EQ(cad::fixture::write(m), other) << c.name;
            EXPECT_EQ(m.undoGroupDepth(), 0) << c.name;
        });
        const QString failed =
            c.command == cad::CadWrite::WriteBack ? cad::kMsgWriteBackFailed : cad::kMsgAlignFailed;
        EXPECT_EQ(view.informations,
                  QStringList{failed + "\n\n" +
                              cad::otherDrawingMessage(c.command, "/w/a.dxf",
                                                       c.sameFile ? "/w/a.dxf" : "/w/b.dxf", true)})
            << c.name;
        if (c.command == cad::CadWrite::WriteBack) {
            EXPECT_EQ(recs.size(), size_t(kTexts + 5))
                << c.name << ": cut to the data lines, as after a failure";
        }
    }
}

// The server ends the undo groups of a drawing that closes: a client's group of the old drawing can no
// longer be ended (its path is gone), and the new drawing starts without one.
TEST_P(WriteBackOverTheBus, AReopenEndsTheUndoGroupsOfTheDrawing) {
    ThreadedServer server(GetParam());
    server.withModel([](MemoryModel& m) { m.addText(textAt("A", "alpha", 0, 0)); });
    auto old = connector->GetApplication()->ActiveDrawing();
    ASSERT_TRUE(old->StartUndoMark());
    ASSERT_TRUE(old->StartUndoMark());
    server.withModel([](MemoryModel& m) {
        EXPECT_EQ(m.undoGroupDepth(), 2);
        m.clear();
        m.addText(textAt("A", "other", 0, 0));
        EXPECT_EQ(m.undoGroupDepth(), 0);
    });
    EXPECT_THROW(old->EndUndoMark(), cad::CadError);
    auto now = connector->GetApplication()->ActiveDrawing();
    ASSERT_TRUE(now->StartUndoMark());
    now->EndUndoMark();
    now->EndUndoMark(); // the groups of the old drawing are not this one's to end
    server.withModel([](MemoryModel& m) { EXPECT_EQ(m.undoGroupDepth(), 0); });
    ASSERT_TRUE(now->StartUndoMark());
    server.withModel([](MemoryModel& m) { EXPECT_EQ(m.undoGroupDepth(), 1); });
    now->EndUndoMark();
}

// The CAD killed while an alignment runs: the alignment ends with its message and the cause, once.
TEST(AlignOverTheBus, ACadKilledDuringAnAlignEndsItWithItsMessage) {
    useCLocale();
    constexpr int kTexts = 2000;
    QString drawing;
    QStringList picked, lines;
    for (int i = 0; i < kTexts; ++i) {
        drawing += QStringLiteral("TEXT\t%1\t0\t0\t0\t%2\t0\tline %3\n").arg(handleOf(i)).arg(-10 * i).arg(i);
        picked << handleOf(i);
        lines << QStringLiteral("aligned %1").arg(i);
    }
    for (const bool contractOnly : {false, true}) {
        TestServerProcess server(drawing, contractOnly);
        auto connector = cad::dbus::makeSessionConnector();
        ASSERT_EQ(scripting("QueuePick", {picked}).type(), QDBusMessage::ReplyMessage);
        TextRecs recs;
        RecordingView view;
        cad::acquireTexts(*connector, recs, view);
        ASSERT_EQ(recs.size(), size_t(kTexts));
        view = RecordingView();
        view.dy = "-5";
        view.onProgress = [&](int shown) {
            if (shown == 3)
                server.kill();
        };
        EXPECT_NO_THROW(cad::alignTexts(*connector, recs, lines, view));
        ASSERT_EQ(view.informations.size(), 1) << contractOnly;
        EXPECT_TRUE(isFailureBox(view.informations[0], cad::kMsgAlignFailed))
            << view.informations[0].toStdString();
        EXPECT_TRUE(view.informations[0].contains(cad::failureMeaning("Disconnected")))
            << view.informations[0].toStdString();
        EXPECT_EQ(view.ends, 1);
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
