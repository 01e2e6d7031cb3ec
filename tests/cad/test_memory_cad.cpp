// The in-memory drawing: the operations, their failures and the fault injection that tests rely on.
#include "cad/HandleKeys.h"
#include "cad/memory/MemoryCad.h"
#include "tests/support/CountingCad.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using cad::CadError;
using cad::memory::MemoryModel;
using cad::memory::TextState;

namespace {

// Sets both the insertion point and the alignment point to p, so a test that moves one of them can
// check that the other stayed; the default is the origin with alignment 0.
TextState text(const QString& handle, const QString& contents, cad::Point p = {0, 0, 0}, int align = 0) {
    TextState t;
    t.handle = handle;
    t.contents = contents;
    t.alignment = align;
    t.insertion = p;
    t.alignmentPoint = p;
    return t;
}

// One filter pair, group code 0 with the value TEXT, used as the text-only filter: in a pick it
// drops the line and keeps the texts.
const QList<qint16> kTypes{0};
const QVariantList kTextOnly{QStringLiteral("TEXT")};

} // namespace

// Writes go through the application's proxies and are read back from the model's own snapshot; the
// insertion point is never touched, so it must still be {1, 2, 3} after the alignment point moved.
TEST(MemoryModel, TextOperationsReadAndWriteTheModel) {
    MemoryModel m;
    m.addText(text("A1", "abc", {1, 2, 3}));
    auto t = m.application()->ActiveDrawing()->ObjectByHandle("A1")->QueryText();
    EXPECT_EQ(t->ClassName(), "AcDbText");
    EXPECT_EQ(t->GetContents(), "abc");
    t->SetContents("xyz");
    t->SetAlignment(4);
    t->SetAlignmentPoint({5, 6, 7});
    auto s = *m.text("A1");
    EXPECT_EQ(s.contents, "xyz");
    EXPECT_EQ(s.alignment, 4);
    EXPECT_EQ(s.alignmentPoint, (cad::Point{5, 6, 7}));
    EXPECT_EQ(s.insertion, (cad::Point{1, 2, 3}));
}

// With no allocator set, a copy of "1F" gets "20", one above it in hex, and is listed after it.
TEST(MemoryModel, CopyTakesAFreshHandleFromTheAllocator) {
    MemoryModel m;
    m.addText(text("1F", "a"));
    auto copy = m.application()->ActiveDrawing()->ObjectByHandle("1F")->QueryText()->Copy();
    EXPECT_EQ(copy->Handle(), "20");
    EXPECT_EQ(m.handles(), (QStringList{"1F", "20"}));
    // Once an allocator is set, the next copy takes whatever the allocator returns, here "ABC",
    // and the copy of a copy still carries the contents "a".
    m.setHandleAllocator([] { return QStringLiteral("ABC"); });
    EXPECT_EQ(copy->Copy()->Handle(), "ABC");
    EXPECT_EQ(m.text("ABC")->contents, "a");
}

// A proxy taken before the erase fails, and so does any new lookup of the handle, whether the
// erase came through the proxy or from the model behind its back.
TEST(MemoryModel, ErasedEntitiesAndDeletedSetsRefuseEveryLaterCall) {
    MemoryModel m;
    m.addText(text("A", "a"));
    m.addText(text("B", "b"));
    auto drawing = m.application()->ActiveDrawing();
    auto a = drawing->ObjectByHandle("A")->QueryText();
    a->Erase();
    EXPECT_THROW(a->GetContents(), CadError);
    EXPECT_THROW(drawing->ObjectByHandle("A"), CadError);
    auto b = drawing->ObjectByHandle("B")->QueryText();
    m.eraseBehindBack("B");
    EXPECT_THROW(b->SetContents("x"), CadError);
    auto set = drawing->SelectionSets()->Add("ssTemp");
    // A deleted set fails on its proxy and is also gone from the model's list of set names.
    set->Delete();
    EXPECT_THROW(set->Count(), CadError);
    EXPECT_TRUE(m.selectionSetNames().isEmpty());
}

// An erased entity leaves the drawing order, a copy goes to its end, and a handle given again after an
// erase is a new entity at the end.
TEST(MemoryModel, ErasesAndCopiesKeepTheDrawingOrder) {
    MemoryModel m;
    m.addText(text("A", "a"));
    m.addEntity("L", "AcDbLine", "LINE", "WALL");
    m.addText(text("B", "b"));
    m.addText(text("C", "c"));
    auto drawing = m.application()->ActiveDrawing();
    // Editing B keeps its place. Trace: A, L, B, C; erasing A gives L, B, C; copying C appends D,
    // one above C in hex; erasing B leaves L, C, D.
    drawing->ObjectByHandle("B")->QueryText()->SetContents("b2");
    drawing->ObjectByHandle("A")->QueryText()->Erase();
    drawing->ObjectByHandle("C")->QueryText()->Copy();
    drawing->ObjectByHandle("B")->QueryText()->Erase();
    const QStringList edited{"L", "C", "D"};
    // ASSERT stops here, so the contents check below never runs on a handle that was not made.
    ASSERT_EQ(m.handles(), edited);
    EXPECT_EQ(m.text("D")->contents, "c");
    // Adding "A" again makes a new entity at the end instead of putting it back in its old place
    // before L.
    m.addText(text("A", "again"));
    EXPECT_EQ(m.handles(), (QStringList{"L", "C", "D", "A"}));
}

// Entities added by key and shared numbers (as cadhost fills an opened drawing) read as those added by
// name.
TEST(MemoryModel, EntitiesAddedByKeyReadAsThoseAddedByName) {
    MemoryModel m;
    // These are the shared kind and layer numbers that keyed entities refer to; the same pair
    // serves every entity below.
    const quint32 line = m.kindNumber("AcDbLine", "LINE");
    const quint32 wall = m.layerNumber("WALL");
    for (const char* h : {"1F", "~1", "0A"})
        m.addEntity(m.handleKey(h), line, wall);
    m.addEntity("20", "AcDbLine", "LINE", "WALL");
    // "20" was added by name, so adding its key again is a duplicate and must throw, whichever way
    // the first one came in.
    EXPECT_THROW(m.addEntity(m.handleKey("20"), line, wall), CadError);
    EXPECT_EQ(m.handles(), (QStringList{"1F", "~1", "0A", "20"}));
    auto set = m.application()->ActiveDrawing()->SelectionSets()->Add("ssTemp");
    m.queuePick({"~1", "0A", "20"});
    // The filter values are lower case yet match the kind LINE and the layer WALL; the set keeps
    // the queued order, so item 1 is "0A".
    set->PickOnScreen({0, 8}, {QStringLiteral("line"), QStringLiteral("wall")});
    ASSERT_EQ(set->Count(), 3);
    EXPECT_EQ(set->Item(1)->Handle(), "0A");
    EXPECT_EQ(set->Item(1)->ClassName(), "AcDbLine");
    // New handles go on above the largest one in use.
    m.addText(text("", "new"));
    // The largest hex handle in use is 20, since "~1" is not hex, so the empty handle gets 21.
    EXPECT_EQ(m.handles().last(), "21");
}

TEST(MemoryModel, NonTextsRefuseTheTextCast) {
    MemoryModel m;
    m.addEntity("L1", "AcDbLine", "LINE");
    auto e = m.application()->ActiveDrawing()->ObjectByHandle("L1");
    EXPECT_EQ(e->ClassName(), "AcDbLine");
    // ClassName works on any entity, but only a text allows the text cast.
    EXPECT_THROW(e->QueryText(), CadError);
}

TEST(MemoryModel, ScriptedPickAppliesTheFilterAndCancelThrows) {
    MemoryModel m;
    m.addText(text("A", "a"));
    m.addEntity("L", "AcDbLine", "LINE");
    m.addText(text("B", "b"));
    auto set = m.application()->ActiveDrawing()->SelectionSets()->Add("ssTemp");
    // "L" fails the text filter and "gone" names no entity, so both are dropped without an error;
    // the rest keep the queued order B, A, not the drawing order.
    m.queuePick({"B", "L", "gone", "A"});
    set->PickOnScreen(kTypes, kTextOnly);
    ASSERT_EQ(set->Count(), 2);
    EXPECT_EQ(set->Item(0)->Handle(), "B");
    EXPECT_EQ(set->Item(1)->Handle(), "A");
    // The next pick ends as a cancel, reported as a CadError of kind Cancelled and not as an empty
    // set.
    m.queueCancel();
    try {
        set->PickOnScreen(kTypes, kTextOnly);
        FAIL() << "a cancelled pick must throw";
    } catch (const CadError& e) {
        EXPECT_EQ(e.kind(), "Cancelled");
    }
}

TEST(MemoryModel, FiltersWithCodesNotUnderstoodAndWindowStatesOutOfRangeAreInvalidArgs) {
    MemoryModel m;
    m.addText(text("A", "a"));
    auto set = m.application()->ActiveDrawing()->SelectionSets()->Add("ssTemp");
    // Turns any call into the kind of its CadError, or "<no error>", so each case is one string
    // compare.
    const auto kindOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const CadError& e) {
            return e.kind();
        }
        return QStringLiteral("<no error>");
    };
    // A pick is queued each time, so only the filter's group code can make the call fail.
    for (qint16 code : {1, 62, -1}) {
        m.queuePick({"A"});
        EXPECT_EQ(kindOf([&] { set->PickOnScreen({code}, {QStringLiteral("x")}); }), "InvalidArgs") << code;
    }
    // Codes 0 and 8 pass with a text kind and layer "0", and the pick fills the set.
    m.queuePick({"A"});
    EXPECT_EQ(kindOf([&] {
                  set->PickOnScreen({0, 8}, {QStringLiteral("text"), QStringLiteral("0")});
              }),
              "<no error>");
    EXPECT_EQ(set->Count(), 1);
    // Each of these window states is refused; of the states tried, only 2 is accepted.
    for (int state : {0, 4, 7, -1})
        EXPECT_EQ(kindOf([&] { m.application()->SetWindowState(state); }), "InvalidArgs") << state;
    EXPECT_EQ(kindOf([&] { m.application()->SetWindowState(2); }), "<no error>");
}

// One pick at a time: a queued pick that serves a new PickOnScreen ends an interactive one still running
// as cancelled, and the handler is told to stop; what it reports later for that pick is ignored.
TEST(MemoryModel, ANewPickEndsTheInteractiveOneStillRunning) {
    // Keeps the done callback of the interactive pick so the test can finish it later, and counts
    // the cancels the model sends.
    struct Handler : cad::memory::PickHandler {
        std::function<void(std::optional<QStringList>)> pending;
        int cancels = 0;
        void startPick(std::function<bool(const QString&)>,
                       std::function<void(std::optional<QStringList>)> done) override {
            pending = done;
        }
        void cancelPick() override { ++cancels; }
    } handler;
    MemoryModel m;
    m.addText(text("A", "a"));
    m.addText(text("B", "b"));
    m.setPickHandler(&handler);
    auto sets = m.application()->ActiveDrawing()->SelectionSets();
    auto first = sets->Add("one");
    auto second = sets->Add("two");
    std::vector<std::optional<CadError>> outcomes;
    // No pick is queued, so the handler gets this one and the callback waits.
    m.pickAsync(first, kTypes, kTextOnly, [&](std::optional<CadError> e) { outcomes.push_back(e); });
    ASSERT_TRUE(handler.pending);
    EXPECT_TRUE(outcomes.empty()) << "the person is still picking";
    m.queuePick({"B"});
    // The second pick is served at once from the queue: it ends the running pick as Cancelled,
    // tells the handler once, then reports its own success.
    m.pickAsync(second, kTypes, kTextOnly, [&](std::optional<CadError> e) { outcomes.push_back(e); });
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(outcomes[0]->kind(), "Cancelled");
    EXPECT_FALSE(outcomes[1]);
    EXPECT_EQ(handler.cancels, 1);
    handler.pending(QStringList{"A"}); // too late: the pick was ended
    // The late result reaches no callback and leaves the first set empty.
    EXPECT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(first->Count(), 0);
    EXPECT_EQ(second->Count(), 1);
}

TEST(MemoryModel, ReadItemsReadsTheTextsOfASet) {
    MemoryModel m;
    m.addText(text("A", "a", {1, 1, 0}));
    m.addText(text("B", "b", {2, 2, 0}, 9));
    m.addEntity("L", "AcDbLine", "LINE");
    auto set = m.application()->ActiveDrawing()->SelectionSets()->Add("s");
    m.queuePick({"A", "B", "L"});
    // Empty type and value lists filter nothing, so the line is picked too.
    set->PickOnScreen({}, {});
    // A non-text comes back with isText false, but its class name is still set.
    auto items = set->ReadItems(set->Count());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].handle, "B");
    EXPECT_EQ(items[1].alignment, 9);
    EXPECT_FALSE(items[2].isText);
    EXPECT_EQ(items[2].className, "AcDbLine");
}

TEST(CountedModel, FaultsFireAtTheKthCallOrOnANamedOperation) {
    cadtest::CountedModel m;
    m.addText(text("A", "a"));
    auto t = m.application()->ActiveDrawing()->ObjectByHandle("A")->QueryText();
    // Counting starts here, so the calls that fetched the proxy are not counted.
    m.resetCallCounts();
    // Only the second counted call fails; the third works again.
    m.failCallNumber(2);
    EXPECT_NO_THROW(t->GetContents());
    EXPECT_THROW(t->GetContents(), CadError);
    EXPECT_NO_THROW(t->GetContents());
    // A named operation fails on every call until clearFaults, unlike a call number.
    m.failOperation("Layer");
    EXPECT_THROW(t->Layer(), CadError);
    EXPECT_THROW(t->Layer(), CadError);
    m.clearFaults();
    EXPECT_EQ(t->Layer(), "0");
    // Failed calls are counted too: three GetContents and three Layer calls, six in all.
    EXPECT_EQ(m.callCount("GetContents"), 3);
    EXPECT_EQ(m.callCount("Layer"), 3);
    EXPECT_EQ(m.totalCalls(), 6);
}

TEST(MemoryModel, ObserverHearsEveryChange) {
    struct Log : cad::memory::DrawingObserver {
        QStringList events;
        void textChanged(const QString& h) override { events << "changed " + h; }
        void textCopied(const QString& s, const QString& n) override { events << "copied " + s + " " + n; }
        void entityErased(const QString& h) override { events << "erased " + h; }
        void textUpdated(const QString& h) override { events << "updated " + h; }
        void regenerated() override { events << "regen"; }
    } log;
    MemoryModel m;
    // The observer is set before addText, yet adding a text reports nothing; only changes made
    // through the proxies are heard, in the order they were made.
    m.setObserver(&log);
    m.addText(text("A", "a"));
    auto drawing = m.application()->ActiveDrawing();
    auto t = drawing->ObjectByHandle("A")->QueryText();
    t->SetContents("b");
    // The copy of A gets B, the next handle, and is reported with its source first.
    auto c = t->Copy();
    c->Update();
    c->Erase();
    drawing->Regenerate();
    EXPECT_EQ(log.events, (QStringList{"changed A", "copied A B", "updated B", "erased B", "regen"}));
    // regenerateCount counts the Regenerate calls, one here.
    EXPECT_EQ(m.regenerateCount(), 1);
}

TEST(MemoryModel, ConnectorTellsRegisteredFromRunning) {
    MemoryModel m;
    auto c = m.connector();
    EXPECT_TRUE(c->IsCadRunning());
    // When not running, the check answers false and getting the application throws.
    m.setRunning(false);
    EXPECT_FALSE(c->IsCadRunning());
    EXPECT_THROW(c->GetApplication(), CadError);
    // When not registered, the check itself throws instead of answering.
    m.setRegistered(false);
    EXPECT_THROW(c->IsCadRunning(), CadError);
}

// Every kind of object the model hands out, kept past the model's end: each call fails with CadError,
// as on a removed object, and nothing reaches freed memory.
TEST(MemoryModel, ObjectsThatOutliveTheModelFailEveryCall) {
    // Proxies of every kind, held past the scope that owns the model.
    std::shared_ptr<cad::Connector> connector;
    std::shared_ptr<cad::Application> app;
    std::shared_ptr<cad::Drawing> drawing;
    std::shared_ptr<cad::SelectionSets> sets;
    std::shared_ptr<cad::SelectionSet> set;
    std::shared_ptr<cad::Entity> entity;
    std::shared_ptr<cad::Text> txt;
    {
        MemoryModel m;
        m.addText(text("A", "a"));
        connector = m.connector();
        app = connector->GetApplication();
        drawing = app->ActiveDrawing();
        sets = drawing->SelectionSets();
        set = sets->Add("S");
        m.queuePick({"A"});
        // A pick fills the set so that Item(0) returns a real entity to keep.
        set->PickOnScreen(kTypes, kTextOnly);
        entity = set->Item(0);
        txt = entity->QueryText();
    }
    // Each call must throw a CadError of kind NotFound with the closed-drawing message; a call
    // that returns is recorded as a failure.
    const auto gone = [](const char* call, const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << call << " did not fail";
        } catch (const CadError& e) {
            EXPECT_EQ(e.kind(), "NotFound") << call;
            EXPECT_EQ(e.message(), "The drawing is closed.") << call;
        }
    };
    gone("IsCadRunning", [&] { connector->IsCadRunning(); });
    gone("GetApplication", [&] { connector->GetApplication(); });
    gone("MainWindowHandle", [&] { app->MainWindowHandle(); });
    gone("GetWindowState", [&] { app->GetWindowState(); });
    gone("SetWindowState", [&] { app->SetWindowState(1); });
    gone("ActiveDrawing", [&] { app->ActiveDrawing(); });
    gone("SelectionSets", [&] { drawing->SelectionSets(); });
    gone("ObjectByHandle", [&] { drawing->ObjectByHandle("A"); });
    gone("Regenerate", [&] { drawing->Regenerate(); });
    gone("LookUpText", [&] { drawing->LookUpText("A", true); });
    gone("Sets.Count", [&] { sets->Count(); });
    gone("Sets.Item", [&] { sets->Item(0); });
    gone("Sets.Add", [&] { sets->Add("T"); });
    gone("Name", [&] { set->Name(); });
    gone("Clear", [&] { set->Clear(); });
    gone("Delete", [&] { set->Delete(); });
    gone("PickOnScreen", [&] { set->PickOnScreen(kTypes, kTextOnly); });
    gone("Count", [&] { set->Count(); });
    gone("Item", [&] { set->Item(0); });
    gone("ReadItems", [&] { set->ReadItems(1); });
    gone("ClassName", [&] { entity->ClassName(); });
    gone("Handle", [&] { entity->Handle(); });
    gone("QueryText", [&] { entity->QueryText(); });
    gone("GetContents", [&] { txt->GetContents(); });
    gone("SetContents", [&] { txt->SetContents("b"); });
    gone("GetAlignment", [&] { txt->GetAlignment(); });
    gone("SetAlignment", [&] { txt->SetAlignment(1); });
    gone("GetInsertionPoint", [&] { txt->GetInsertionPoint(); });
    gone("SetInsertionPoint", [&] { txt->SetInsertionPoint({1, 2, 3}); });
    gone("GetAlignmentPoint", [&] { txt->GetAlignmentPoint(); });
    gone("SetAlignmentPoint", [&] { txt->SetAlignmentPoint({1, 2, 3}); });
    gone("Layer", [&] { txt->Layer(); });
    gone("Copy", [&] { txt->Copy(); });
    gone("Update", [&] { txt->Update(); });
    gone("Erase", [&] { txt->Erase(); });
}

// A pick that the person finishes after the model has ended fails instead of filling a freed set.
TEST(MemoryModel, APickFinishedAfterTheModelEndedFails) {
    // Keeps the done callback and never finishes the pick while the model lives.
    struct LatePicker : cad::memory::PickHandler {
        std::function<void(std::optional<QStringList>)> done;
        void startPick(std::function<bool(const QString&)>,
                       std::function<void(std::optional<QStringList>)> d) override {
            done = std::move(d);
        }
    } picker;
    // The outer optional says the callback ran; the inner one holds its error.
    std::optional<std::optional<CadError>> result;
    {
        MemoryModel m;
        m.addText(text("A", "a"));
        m.setPickHandler(&picker);
        auto set = m.application()->ActiveDrawing()->SelectionSets()->Add("S");
        m.pickAsync(set, kTypes, kTextOnly, [&](std::optional<CadError> e) { result = std::move(e); });
    }
    ASSERT_TRUE(picker.done);
    // The person finishes the pick only now, after the model's scope has ended.
    picker.done(QStringList{"A"});
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->message(), "The drawing is closed.");
}

TEST(HandleKeys, EveryHandleComesBackAsGiven) {
    struct Case {
        const char* handle;
        bool ownValue; // in the usual form: the key is the handle's value
    };
    // Upper-case hex without a leading zero that stays below the top bit keeps its value as its
    // key; a leading zero, lower case, a tilde, the top bit, seventeen digits, the empty string or
    // a non-hex letter gets a table key instead.
    const Case cases[] = {
        {"1A2B", true}, {"0", true},   {"7FFFFFFFFFFFFFFF", true},  {"0A", false},
        {"a1", false},  {"~3", false}, {"8000000000000000", false}, {"10000000000000000", false},
        {"", false},    {"G1", false},
    };
    cad::HandleKeys keys;
    for (const Case& c : cases) {
        const QString h = QString::fromLatin1(c.handle);
        EXPECT_EQ(keys.find(h).has_value(), c.ownValue) << c.handle;
        // Asking twice must give the same key, find must now know it, and handle must turn it back
        // into the exact string.
        const quint64 k = keys.key(h);
        EXPECT_EQ(bool(k & cad::HandleKeys::kTableBit), !c.ownValue) << c.handle;
        EXPECT_EQ(keys.key(h), k) << c.handle;
        EXPECT_EQ(keys.find(h), k) << c.handle;
        EXPECT_EQ(keys.handle(k), h) << c.handle;
    }
    // valueOf reads the handle as hex.
    EXPECT_EQ(cad::HandleKeys::valueOf(u"1A2B"), 0x1A2Bu);
    // clear forgets the table keys, so "~3" is no longer found.
    keys.clear();
    EXPECT_FALSE(keys.find(u"~3"));
}
