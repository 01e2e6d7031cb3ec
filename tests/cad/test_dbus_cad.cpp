// The automation interface over D-Bus: client against the test server, and the server's own answers.
// Runs on a private bus of its own (dbus-run-session with the configuration beside this test).
#include "cad/dbus/DbusCad.h"
#include "cad/dbus/DbusServer.h"
#include "cad/dbus/Wire.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestServerProcess.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using cad::CadError;
using cad::Point;
using cadtest::scripting;
using cadtest::TestServerProcess;

namespace {

// Tab-separated rows; the tests show a TEXT row as handle, layer, alignment, the three coordinates
// of one point, and contents with "\t" escaped, so B reads back with layer L1, alignment 10, point
// (5, 6, 7) and contents "be", tab, "ta". C is an entity that is not a text.
const QString kFixture = QStringLiteral("TEXT\tA\t0\t0\t10\t20\t0\talpha\n"
                                        "TEXT\tB\tL1\t10\t5\t6\t7\tbe\\tta\n"
                                        "ENTITY\tC\tAcDbLine\tLINE\t0\n"
                                        "TEXT\tD\t0\t0\t1\t2\t3\tdelta\n");

// Runs f and returns the kind of the CadError it throws, also requiring that error to carry a
// message; "<no error>" makes a missing throw fail the caller's comparison visibly. Other
// exception types pass straight through.
template <class F> QString kindOf(F&& f) {
    try {
        f();
    } catch (const CadError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        return e.kind();
    }
    return QStringLiteral("<no error>");
}

class OverDbus : public ::testing::Test {
protected:
    // contractOnly picks the kind of test server; the plain fixture uses the default false, and
    // ItemReadsOverDbus passes its parameter.
    explicit OverDbus(bool contractOnly = false) : server(kFixture, contractOnly) {}

    TestServerProcess server;
    // Members initialize in declaration order, so the server process exists before the connector,
    // application and drawing are fetched from it.
    std::shared_ptr<cad::Connector> connector = cad::dbus::makeSessionConnector();
    std::shared_ptr<cad::Application> app = connector->GetApplication();
    std::shared_ptr<cad::Drawing> drawing = app->ActiveDrawing();

    // Queues the handles on the server, then takes them through PickOnScreen with the filter ({0},
    // {"TEXT"}); the tests show this filter keeps only the texts, so C is dropped.
    std::shared_ptr<cad::SelectionSet> pick(const QStringList& handles) {
        EXPECT_EQ(scripting("QueuePick", {handles}).type(), QDBusMessage::ReplyMessage);
        auto set = drawing->SelectionSets()->Add("ssTemp");
        set->PickOnScreen({0}, {QStringLiteral("TEXT")});
        return set;
    }
};

// The item reads of an acquisition on both kinds of server: cadhost's, which reads the items in
// batches on its side (Gcad.Scripting.ReadItems), and one that serves only the automation interface,
// whose items the client reads call by call.
class ItemReadsOverDbus : public OverDbus, public ::testing::WithParamInterface<bool> {
protected:
    // The fixture's constructor runs with the test parameter already set, so GetParam can feed the
    // server kind.
    ItemReadsOverDbus() : OverDbus(GetParam()) {}
};

// The write-back's writes on both kinds of server: in batches of Gcad.Scripting.WriteItems on cadhost's,
// one call at a time on the other.
class ItemWritesOverDbus : public ::testing::TestWithParam<bool> {};

// The contents of a text, or "<gone>".
QString contentsOf(cad::Drawing& drawing, const QString& handle) {
    // Any CadError, whether the handle is unknown or the object is not a text, reads as "<gone>",
    // so a comparison cannot tell the two apart.
    try {
        return drawing.ObjectByHandle(handle)->QueryText()->GetContents();
    } catch (const CadError&) {
        return QStringLiteral("<gone>");
    }
}

} // namespace

// true stands for the server that offers only the automation interface, false for the one with the
// batched scripting methods, matching the contractOnly argument.
INSTANTIATE_TEST_SUITE_P(BothServers, ItemReadsOverDbus, ::testing::Bool(), cadtest::serverKindName);
INSTANTIATE_TEST_SUITE_P(BothServers, ItemWritesOverDbus, ::testing::Bool(), cadtest::serverKindName);

// No server runs in this test, so the default name is neither owned nor activatable; IsCadRunning
// then throws instead of returning false, and the error names the service it looked for.
TEST(DbusConnector, ANameNeitherOwnedNorActivatableIsNotRegistered) {
    auto c = cad::dbus::makeSessionConnector();
    try {
        c->IsCadRunning();
        FAIL() << "an unregistered CAD must throw";
    } catch (const CadError& e) {
        EXPECT_TRUE(e.message().contains("Gcad.Application.23")) << e.what();
    }
    EXPECT_THROW(c->GetApplication(), CadError);
}

// Activatable on this private bus through its configuration: IsCadRunning answers false without
// throwing, GetApplication still fails, and the last check proves neither call started the
// service.
TEST(DbusConnector, AnActivatableNameIsRegisteredButNotRunningAndIsNeverStarted) {
    auto c =
        cad::dbus::makeConnector(QDBusConnection::sessionBus(), QStringLiteral("Zelto.Test.Activatable"));
    EXPECT_FALSE(c->IsCadRunning());
    EXPECT_THROW(c->GetApplication(), CadError);
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered("Zelto.Test.Activatable"));
}

TEST_F(OverDbus, TextsReadAndWriteThroughTheServer) {
    EXPECT_TRUE(connector->IsCadRunning());
    auto a = drawing->ObjectByHandle("A")->QueryText();
    EXPECT_EQ(a->ClassName(), "AcDbText");
    EXPECT_EQ(a->Handle(), "A");
    EXPECT_EQ(a->GetContents(), "alpha");
    // A non-ASCII character and a tab check that contents survive the round trip unchanged.
    a->SetContents("ω\tx");
    EXPECT_EQ(a->GetContents(), "ω\tx");
    EXPECT_EQ(a->GetInsertionPoint(), (Point{10, 20, 0}));
    a->SetInsertionPoint({1.5, -2.25, 3});
    EXPECT_EQ(a->GetInsertionPoint(), (Point{1.5, -2.25, 3}));
    auto b = drawing->ObjectByHandle("B")->QueryText();
    EXPECT_EQ(b->GetAlignment(), 10);
    EXPECT_EQ(b->GetAlignmentPoint(), (Point{5, 6, 7}));
    EXPECT_EQ(b->Layer(), "L1");
    // With the fixture holding A to D, the copy comes back as E with B's contents; Update and
    // Erase follow, after which any read of the copy is NotFound.
    auto copy = b->Copy();
    EXPECT_EQ(copy->Handle(), "E");
    EXPECT_EQ(copy->GetContents(), "be\tta");
    copy->Update();
    copy->Erase();
    EXPECT_EQ(kindOf([&] { copy->GetContents(); }), "NotFound");
    EXPECT_EQ(kindOf([&] { drawing->ObjectByHandle("ZZ"); }), "NotFound");
    // A slash cannot appear in an object path element, yet the client still reports NotFound, the
    // same as for an unknown handle.
    EXPECT_EQ(kindOf([&] { drawing->ObjectByHandle("bad/handle"); }), "NotFound");
    // C exists but is not a text, so the cast fails with NoInterface rather than NotFound.
    EXPECT_EQ(kindOf([&] { drawing->ObjectByHandle("C")->QueryText(); }), "NoInterface");
    drawing->Regenerate();
    app->SetWindowState(2);
    EXPECT_EQ(app->GetWindowState(), 2);
    EXPECT_EQ(app->MainWindowHandle(), 0u);

    // Saving through the scripting interface and reloading with the fixture loader shows what
    // reached the model: A's new contents, and handles A, B and D, without the erased copy E.
    const QString saved = server.filePath("saved.txt");
    ASSERT_EQ(scripting("SaveAs", {saved}).type(), QDBusMessage::ReplyMessage);
    cad::memory::MemoryModel back;
    cad::fixture::load(back, saved);
    EXPECT_EQ(back.text("A")->contents, "ω\tx");
    EXPECT_EQ(back.handles(), (QStringList{"A", "B", "D"}));
}

// A server with undo groups opens one; one without answers that it has no such method, which the client
// reports as no group. Either way the calls around it work as before.
TEST_P(ItemReadsOverDbus, AnUndoGroupOpensWhereTheServerHasThem) {
    const bool contractOnly = GetParam();
    // StartUndoMark returns whether a group opened: true on the full server, false on the
    // contract-only one, whose EndUndoMark then throws.
    EXPECT_EQ(drawing->StartUndoMark(), !contractOnly);
    drawing->ObjectByHandle("A")->QueryText()->SetContents("grouped");
    if (contractOnly) {
        EXPECT_THROW(drawing->EndUndoMark(), CadError);
    } else {
        drawing->EndUndoMark();
        drawing->EndUndoMark(); // none open: nothing happens
    }
    EXPECT_EQ(drawing->ObjectByHandle("A")->QueryText()->GetContents(), "grouped");
    // Undo through the scripting interface is refused as NotSupported on both kinds of server, so
    // the grouped write stays.
    EXPECT_EQ(scripting("Undo").errorName(), "Gcad.Error.NotSupported") << "the test server keeps no undo";
}

TEST_P(ItemReadsOverDbus, PicksAreFilteredAndTheirItemsReadInOneGo) {
    // The order of the queued handles sets the item order: with C filtered out the set holds D, B,
    // A, which the checks on items 0, 1 and 2 rely on.
    auto set = pick({"D", "C", "B", "A"});
    ASSERT_EQ(set->Count(), 3);
    EXPECT_EQ(set->Name(), "ssTemp");
    const auto direct = scripting(
        "ReadItems", {QVariant::fromValue(QDBusObjectPath("/Gcad/Drawings/1/SelectionSets/1")), 0, 3});
    // The batched read exists only on the full server; the contract-only one answers
    // UnknownMethod, and the full one answers without an error.
    EXPECT_EQ(direct.errorName(), GetParam() ? "org.freedesktop.DBus.Error.UnknownMethod" : "");
    const auto items = set->ReadItems(3);
    // The qualified call skips any override and runs the base class's ReadItems, the reference
    // against which the other read must agree field by field.
    const auto oneByOne = set->cad::SelectionSet::ReadItems(3);
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].handle, oneByOne[i].handle);
        EXPECT_EQ(items[i].contents, oneByOne[i].contents);
        EXPECT_EQ(items[i].point, oneByOne[i].point);
        EXPECT_EQ(items[i].layer, oneByOne[i].layer);
        EXPECT_EQ(items[i].alignment, oneByOne[i].alignment);
    }
    EXPECT_EQ(items[0].handle, "D");
    // B has alignment 10, so its item point is the alignment point (5, 6, 7); A, with alignment 0,
    // would give its insertion point.
    EXPECT_EQ(items[1].point, (Point{5, 6, 7})) << "the alignment point for code 10";
    EXPECT_EQ(items[2].contents, "alpha");

    // The first item that fails, in item order, is the one reported.
    drawing->ObjectByHandle("B")->QueryText()->Erase();
    EXPECT_EQ(kindOf([&] { set->ReadItems(3); }), "NotFound");
    // Asking for 4 of 3 items still reports NotFound: B at index 1 fails before the read reaches
    // the missing index 3.
    EXPECT_EQ(kindOf([&] { set->ReadItems(4); }), "NotFound");

    set->Clear();
    EXPECT_EQ(set->Count(), 0);
    ASSERT_EQ(scripting("QueueCancel").type(), QDBusMessage::ReplyMessage);
    // A queued cancel makes the next PickOnScreen throw Cancelled; after Delete the set is unknown
    // and the collection is empty.
    EXPECT_EQ(kindOf([&] { set->PickOnScreen({0}, {QStringLiteral("TEXT")}); }), "Cancelled");
    set->Delete();
    EXPECT_EQ(kindOf([&] { set->Count(); }), "NotFound");
    EXPECT_EQ(drawing->SelectionSets()->Count(), 0);
}

// More items than the bus lets one connection await replies for (128 on this bus) and than one batch
// holds (500): the reads are pipelined within a bounded window, or go in several batches, and the first
// failing item in item order is still the one reported.
class ManyItemReads : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(BothServers, ManyItemReads, ::testing::Bool(), cadtest::serverKindName);

TEST_P(ManyItemReads, OnAStrictBusReadAsOneByOneAndFailAtTheFirstBadItem) {
    // 1200 texts exceed both the 500-item batch and the 128 pending replies the existing comment
    // names, so reads need several batches or a bounded window.
    constexpr int kTexts = 1200;
    QString fixture;
    QStringList handles;
    for (int i = 0; i < kTexts; ++i) {
        // Handles are "1" plus the index padded to four digits: i = 7 gives "10007", i = 1199
        // gives "11199".
        handles << QStringLiteral("1%1").arg(i, 4, 10, QLatin1Char('0'));
        // Every third text (i % 3 == 0) gets alignment 0, the rest 10; the point is (i, -i, 0) and
        // contents "t" plus i.
        fixture += QStringLiteral("TEXT\t%1\tL\t%2\t%3\t%4\t0\tt%5\n")
                       .arg(handles.last())
                       .arg(i % 3 == 0 ? 0 : 10)
                       .arg(i)
                       .arg(-i)
                       .arg(i);
    }
    // A line among the texts, picked without a filter: it is read as an item that is not a text.
    fixture += QStringLiteral("ENTITY\tF00\tAcDbLine\tLINE\t0\n");
    // Inserting the line at index 100 shifts later texts by one, so handles[700] is text 699 and
    // handles[1100] is text 1099.
    handles.insert(100, QStringLiteral("F00"));
    const int count = kTexts + 1;
    TestServerProcess server(fixture, GetParam());
    auto drawing = cad::dbus::makeSessionConnector()->GetApplication()->ActiveDrawing();
    auto set = drawing->SelectionSets()->Add("ssTemp");
    ASSERT_EQ(scripting("QueuePick", {handles}).type(), QDBusMessage::ReplyMessage);
    // Empty filter lists take every queued handle, the line included, giving 1201 items.
    set->PickOnScreen({}, {});
    ASSERT_EQ(set->Count(), count);

    const auto items = set->ReadItems(count);
    const auto oneByOne = set->cad::SelectionSet::ReadItems(count);
    ASSERT_EQ(items.size(), size_t(count));
    EXPECT_FALSE(items[100].isText);
    EXPECT_EQ(items[100].className, "AcDbLine");
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].isText, oneByOne[i].isText);
        EXPECT_EQ(items[i].handle, oneByOne[i].handle);
        EXPECT_EQ(items[i].contents, oneByOne[i].contents);
        EXPECT_EQ(items[i].alignment, oneByOne[i].alignment);
        EXPECT_EQ(items[i].point, oneByOne[i].point);
        EXPECT_EQ(items[i].layer, oneByOne[i].layer);
    }
    // The last item is text 1199: 1199 % 3 == 2, so alignment 10 and point (1199, -1199, 0).
    EXPECT_EQ(items[count - 1].point, (Point{1199, -1199, 0}));

    // Two bad items, in the third batch and in the second: the earlier one is reported.
    drawing->ObjectByHandle(handles[1100])->QueryText()->Erase();
    drawing->ObjectByHandle(handles[700])->QueryText()->Erase();
    try {
        set->ReadItems(count);
        FAIL() << "an erased item must fail the read";
    } catch (const CadError& e) {
        EXPECT_TRUE(e.message().contains(handles[700])) << e.what();
    }
}

// LookUpText fetches a text and, when asked, its contents; without contents they stay empty, and
// either way the result must equal the base class's call-by-call version.
TEST_F(OverDbus, TheWriteBacksLookUpAnswersAsTheCallsOneByOne) {
    for (bool withContents : {true, false}) {
        const auto b = drawing->LookUpText("B", withContents);
        const auto oneByOne = drawing->cad::Drawing::LookUpText("B", withContents);
        EXPECT_EQ(b.text->Handle(), "B");
        EXPECT_EQ(b.contents, oneByOne.contents);
        EXPECT_EQ(b.contents, withContents ? "be\tta" : "");
        EXPECT_FALSE(b.contentsError);
    }
    // The lookup keeps the same error kinds as ObjectByHandle and QueryText: NotFound for unknown,
    // unroutable or erased handles, NoInterface for C.
    EXPECT_EQ(kindOf([&] { drawing->LookUpText("ZZ", true); }), "NotFound");
    EXPECT_EQ(kindOf([&] { drawing->LookUpText("bad/handle", true); }), "NotFound");
    EXPECT_EQ(kindOf([&] { drawing->LookUpText("C", true); }), "NoInterface");
    drawing->ObjectByHandle("D")->QueryText()->Erase();
    EXPECT_EQ(kindOf([&] { drawing->LookUpText("D", true); }), "NotFound");
}

TEST_P(ItemWritesOverDbus, ApplyInOrderAndStopAtTheFirstFailingItem) {
    using W = cad::TextWrite;
    // A W is handle, erase flag, contents and a last field left empty here; true in the second
    // field erases, as D's "<gone>" in the first case shows.
    const struct {
        const char* name;
        std::vector<W> items;
        int applied;
        QString kind;     // of the failure; empty for none
        bool inTheLookup; // the failure came from the lookup or the cast
        QString lastWritten;
        QStringList after; // contents of A, B, D
    } cases[] = {
        {"writes, an unchanged text and an erasure",
         {W{"A", false, "A1", {}}, W{"B", false, "be\tta", {}}, W{"D", true, {}, {}}},
         3,
         {},
         false,
         "B",
         {"A1", "be\tta", "<gone>"}},
        {"an unknown handle stops at its item",
         {W{"A", false, "x", {}}, W{"ZZ", false, "y", {}}, W{"B", false, "z", {}}},
         1,
         "NotFound",
         true,
         "A",
         {"x", "be\tta", "delta"}},
        {"a handle that no path can carry",
         {W{"bad/handle", false, "x", {}}},
         0,
         "NotFound",
         true,
         {},
         {"alpha", "be\tta", "delta"}},
        {"an entity that is not a text",
         {W{"D", false, "d", {}}, W{"C", false, "x", {}}},
         1,
         "NoInterface",
         true,
         "D",
         {"alpha", "be\tta", "d"}},
        {"a text erased earlier in the batch",
         {W{"A", true, {}, {}}, W{"A", false, "q", {}}},
         1,
         "NotFound",
         true,
         {},
         {"<gone>", "be\tta", "delta"}},
    };
    // A fresh server process per case keeps one case's writes and erasures from reaching the next;
    // the erasure of A in the last case, for instance, counts as applied (1) but not as written,
    // so lastWritten stays empty.
    for (const auto& c : cases) {
        TestServerProcess server(kFixture, GetParam());
        auto drawing = cad::dbus::makeSessionConnector()->GetApplication()->ActiveDrawing();
        const cad::TextWriteResult r = drawing->WriteTexts(c.items);
        EXPECT_EQ(r.applied, c.applied) << c.name;
        EXPECT_EQ(r.error ? r.error->kind() : QString(), c.kind) << c.name;
        if (r.error) {
            // Steps up to and including Cast cover the lookup and the cast to a text, so this
            // tells failures before any write from failures during one.
            EXPECT_EQ(r.failedStep <= cad::WriteStep::Cast, c.inTheLookup) << c.name;
            EXPECT_FALSE(r.error->message().isEmpty()) << c.name;
        }
        EXPECT_EQ(r.lastWritten ? r.lastWritten->Handle() : QString(), c.lastWritten) << c.name;
        const QStringList after{contentsOf(*drawing, "A"), contentsOf(*drawing, "B"),
                                contentsOf(*drawing, "D")};
        EXPECT_EQ(after, c.after) << c.name;
    }
}

// Calls the batched WriteItems directly: the contract-only server does not have it, and the full
// one reports its partial result in four values.
TEST_P(ItemWritesOverDbus, TheServerOffersTheBatchOnlyWhereItSaysSo) {
    TestServerProcess server(kFixture, GetParam());
    cad::dbus::wire::registerTypes();
    // A is written, then ZZ fails in its lookup, so the reply says 1 applied, step 0, NotFound,
    // and a message naming ZZ.
    const cad::dbus::wire::WriteRecords items{{"A", false, "A1", -1, {}}, {"ZZ", false, "y", -1, {}}};
    const auto writeItems = [&](const char* drawingPath) {
        return scripting("WriteItems",
                         {QVariant::fromValue(QDBusObjectPath(drawingPath)), QVariant::fromValue(items)});
    };
    const QDBusMessage reply = writeItems("/Gcad/Drawings/1");
    if (GetParam()) {
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
        return;
    }
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), "iiss");
    const QVariantList out = reply.arguments();
    EXPECT_EQ(out.value(0).toInt(), 1);
    EXPECT_EQ(out.value(1).toInt(), 0) << "the lookup";
    EXPECT_EQ(out.value(2).toString(), "Gcad.Error.NotFound");
    EXPECT_TRUE(out.value(3).toString().contains("ZZ"));
    // A bare string list instead of a drawing path and records is refused as InvalidArgs before
    // anything is written.
    EXPECT_EQ(scripting("WriteItems", {QStringList{"A"}}).errorName(), "Gcad.Error.InvalidArgs");
    EXPECT_EQ(writeItems("/Gcad/Drawings/2").errorName(), "Gcad.Error.OtherDrawing")
        << "a batch for a drawing that is not open changes nothing";
    // The path of the sets collection is not a drawing, so it is refused as an argument rather
    // than as another drawing.
    EXPECT_EQ(writeItems("/Gcad/Drawings/1/SelectionSets").errorName(), "Gcad.Error.InvalidArgs");
}

TEST_F(OverDbus, MalformedCallsAreRefusedWithErrorReplies) {
    // Sends raw messages to text A, bypassing the client's own argument checks, so the server's
    // replies to mistyped calls are seen.
    const auto call = [](const char* iface, const char* method, const QVariantList& args) {
        auto m = QDBusMessage::createMethodCall(cad::dbus::kServiceName, "/Gcad/Drawings/1/Entities/A", iface,
                                                method);
        m.setArguments(args);
        return QDBusConnection::sessionBus().call(m);
    };
    // A point needs three numbers; two are refused with InvalidArgs, not truncated or padded.
    const auto twoNumbers =
        call("Gcad.Text", "SetInsertionPoint", {QVariant::fromValue(QList<double>{1, 2})});
    EXPECT_EQ(twoNumbers.errorName(), "Gcad.Error.InvalidArgs");
    EXPECT_EQ(call("Gcad.Text", "SetContents", {42}).errorName(), "Gcad.Error.InvalidArgs");
    EXPECT_EQ(call("Gcad.Text", "Explode", {}).errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
    // The text object does not carry the drawing interface, hence UnknownInterface rather than
    // UnknownMethod.
    EXPECT_EQ(call("Gcad.Drawing", "Regenerate", {}).errorName(),
              "org.freedesktop.DBus.Error.UnknownInterface");
    const auto readItems = [](const QString& set, int first, int count) {
        return scripting("ReadItems", {QVariant::fromValue(QDBusObjectPath(set)), first, count}).errorName();
    };
    auto set = drawing->SelectionSets()->Add("ssTemp");
    // Sets are numbered from 1 on each server, so the set just added is /SelectionSets/1.
    const QString setPath = "/Gcad/Drawings/1/SelectionSets/1"; // the first set of a fresh server
    EXPECT_EQ(readItems("/Gcad/Drawings/1", 0, 1), "Gcad.Error.NotFound");
    EXPECT_EQ(readItems(setPath, -1, 1), "Gcad.Error.InvalidArgs");
    EXPECT_EQ(readItems(setPath, 0, -1), "Gcad.Error.InvalidArgs");
    // First 1 plus count INT_MAX does not fit in an int and is refused as InvalidArgs; with first
    // 0 the same count fits, so the read fails instead at item 0, out of range in the empty set.
    EXPECT_EQ(readItems(setPath, 1, std::numeric_limits<int>::max()), "Gcad.Error.InvalidArgs");
    const auto pastTheEnd = scripting(
        "ReadItems", {QVariant::fromValue(QDBusObjectPath(setPath)), 0, std::numeric_limits<int>::max()});
    EXPECT_TRUE(pastTheEnd.errorMessage().contains("Item 0 is out of range")) << "the set is empty";
    // Reading zero items from the empty set succeeds with no error.
    EXPECT_EQ(readItems(setPath, 0, 0), "");
    set->Delete();

    // Introspection of a text object lists both the text and the entity interface.
    auto intro = QDBusMessage::createMethodCall(cad::dbus::kServiceName, "/Gcad/Drawings/1/Entities/A",
                                                "org.freedesktop.DBus.Introspectable", "Introspect");
    const QString xml = QDBusConnection::sessionBus().call(intro).arguments().value(0).toString();
    EXPECT_TRUE(xml.contains("<interface name=\"Gcad.Text\">"));
    EXPECT_TRUE(xml.contains("<interface name=\"Gcad.Entity\">"));
}

// One rule for paths: a path that names no object answers UnknownObject, whatever was deleted or never
// made; a value out of range is Gcad.Error.InvalidArgs; the client turns both into CadErrors.
TEST_F(OverDbus, UnknownObjectsAndValuesOutOfRangeAnswerAsDocumented) {
    // Returns only the error name, empty when the call succeeded.
    const auto call = [](const char* path, const char* iface, const char* method,
                         const QVariantList& args = {}) {
        auto m = QDBusMessage::createMethodCall(cad::dbus::kServiceName, path, iface, method);
        m.setArguments(args);
        return QDBusConnection::sessionBus().call(m).errorName();
    };
    const QString unknown = "org.freedesktop.DBus.Error.UnknownObject";
    auto gone = drawing->SelectionSets()->Add("gone");
    gone->Delete();
    drawing->ObjectByHandle("D")->QueryText()->Erase();
    EXPECT_EQ(call("/Gcad/Drawings/2", "Gcad.Drawing", "Regenerate"), unknown);
    EXPECT_EQ(call("/Gcad/Drawings/1/SelectionSets/99", "Gcad.SelectionSet", "Count"), unknown);
    // The set named gone was the first created, so /SelectionSets/1 is the deleted one and now
    // answers UnknownObject.
    EXPECT_EQ(call("/Gcad/Drawings/1/SelectionSets/1", "Gcad.SelectionSet", "Count"), unknown) << "deleted";
    EXPECT_EQ(call("/Gcad/Drawings/1/Entities/ZZ", "Gcad.Entity", "Handle"), unknown);
    EXPECT_EQ(call("/Gcad/Drawings/1/Entities/D", "Gcad.Text", "GetContents"), unknown) << "erased";
    EXPECT_EQ(call("/Gcad/Nothing", "Gcad.Application", "GetWindowState"), unknown);
    // On a path that exists, an unknown handle passed as an argument is NotFound, not
    // UnknownObject.
    EXPECT_EQ(call("/Gcad/Drawings/1", "Gcad.Drawing", "ObjectByHandle", {"ZZ"}), "Gcad.Error.NotFound");
    EXPECT_EQ(call("/Gcad/Application", "Gcad.Application", "SetWindowState", {7}), "Gcad.Error.InvalidArgs");
    EXPECT_EQ(call("/Gcad/Drawings/1/Entities/A", "Gcad.Text", "SetAlignment", {15}),
              "Gcad.Error.InvalidArgs");

    EXPECT_EQ(kindOf([&] { gone->Count(); }), "NotFound");
    EXPECT_EQ(kindOf([&] { app->SetWindowState(7); }), "InvalidArgs");
    auto set = drawing->SelectionSets()->Add("ssTemp");
    ASSERT_EQ(scripting("QueuePick", {QStringList{"A"}}).type(), QDBusMessage::ReplyMessage);
    // A filter the server refuses raises InvalidArgs and leaves the queued pick in place, which
    // the next call with a good filter takes, giving a count of 1.
    EXPECT_EQ(kindOf([&] { set->PickOnScreen({62}, {QStringLiteral("1")}); }), "InvalidArgs");
    set->PickOnScreen({0}, {QStringLiteral("TEXT")}); // the queued pick is still there for a good filter
    EXPECT_EQ(set->Count(), 1);
}

// After the server process is killed, proxies fetched earlier throw Disconnected; IsCadRunning
// throws because the name is now neither owned nor activatable.
TEST_F(OverDbus, ALostServerTurnsEveryCallIntoACadError) {
    auto a = drawing->ObjectByHandle("A")->QueryText();
    server.kill();
    EXPECT_EQ(kindOf([&] { a->GetContents(); }), "Disconnected");
    EXPECT_EQ(kindOf([&] { drawing->Regenerate(); }), "Disconnected");
    EXPECT_THROW(connector->IsCadRunning(), CadError) << "gone, and on this bus not activatable either";
}

// The server in this process, on a connection of its own; the client waits by running the event loop.
QDBusMessage callAndWait(const QString& path, const QString& interface, const QString& method) {
    // Pumps events until the reply arrives, waiting up to 50 ms per round, so the server on this
    // same thread can receive and answer the call.
    auto m = QDBusMessage::createMethodCall(cad::dbus::kServiceName, path, interface, method);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(m);
    while (!pending.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return pending.reply();
}

TEST(DbusServer, RefusesScriptingWithoutAHostAndASecondWaitsForTheName) {
    cad::memory::MemoryModel model;
    // Each server uses a named connection of its own, so both can ask for the service name while
    // the client uses the default session connection.
    auto serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "zelto-test-server");
    cad::dbus::DbusServer server(model, serverBus);
    EXPECT_TRUE(server.start());
    EXPECT_TRUE(server.serving());
    cad::memory::MemoryModel other;
    other.addText(cad::memory::TextState{});
    other.clear(); // the second server shows another document, /Gcad/Drawings/2
    auto otherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "zelto-test-other");
    cad::dbus::DbusServer second(other, otherBus);
    int acquired = 0;
    QObject::connect(&second, &cad::dbus::DbusServer::nameAcquired, [&] { ++acquired; });
    // start returns false when the name is taken, leaving the second server queued for it and not
    // serving.
    EXPECT_FALSE(second.start()) << "the name is taken: the second waits in the queue";
    EXPECT_FALSE(second.serving());

    // Without a host behind it, the in-process server refuses the scripting Save as NotSupported.
    EXPECT_EQ(callAndWait("/Gcad/Application", "Gcad.Scripting", "Save").errorName(),
              "Gcad.Error.NotSupported");
    EXPECT_EQ(callAndWait("/Gcad/Application", "Gcad.Application", "ActiveDrawing")
                  .arguments()
                  .value(0)
                  .value<QDBusObjectPath>()
                  .path(),
              "/Gcad/Drawings/1");
    // The first lets go: the second takes the name over and answers from then on.
    server.stop();
    QElapsedTimer waited;
    waited.start();
    // Waits at most 10 seconds for the second server's nameAcquired signal, which must arrive
    // exactly once.
    while (!acquired && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(acquired, 1);
    EXPECT_TRUE(second.serving());
    EXPECT_EQ(callAndWait("/Gcad/Application", "Gcad.Application", "ActiveDrawing")
                  .arguments()
                  .value(0)
                  .value<QDBusObjectPath>()
                  .path(),
              "/Gcad/Drawings/2");
    second.stop();
    // Named connections stay open until disconnected by name; closing them after stopping both
    // servers keeps them from lingering on the bus.
    QDBusConnection::disconnectFromBus("zelto-test-server");
    QDBusConnection::disconnectFromBus("zelto-test-other");
}

// A host whose drawing lives elsewhere sees each call before it is served, and can refuse it.
TEST(DbusServer, CallHookSeesEachCallFirstAndItsErrorIsTheReply) {
    cad::memory::MemoryModel model;
    model.addText({QStringLiteral("A1"), QStringLiteral("0"), QStringLiteral("alpha")});
    auto serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "zelto-test-hooked");
    cad::dbus::DbusServer server(model, serverBus);
    QStringList seen;
    // Records each call as interface.method before it is served; a CadError thrown here becomes
    // the reply, a Failed error with that message, and the method itself never runs.
    server.setCallHook([&](const QString& interface, const QString& method) {
        seen << interface + u'.' + method;
        if (method == QLatin1String("SetContents"))
            throw CadError(QStringLiteral("the CAD is busy"));
    });
    server.start();
    const auto callText = [](const char* method, const QVariantList& args) {
        auto m = QDBusMessage::createMethodCall(cad::dbus::kServiceName, "/Gcad/Drawings/1/Entities/A1",
                                                "Gcad.Text", method);
        m.setArguments(args);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(m);
        while (!pending.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return pending.reply();
    };
    EXPECT_EQ(callText("GetContents", {}).arguments().value(0).toString(), "alpha");
    const QDBusMessage refused = callText("SetContents", {QStringLiteral("beta")});
    EXPECT_EQ(refused.errorName(), "Gcad.Error.Failed");
    EXPECT_EQ(refused.errorMessage(), "the CAD is busy");
    // The refused SetContents left the model unchanged, and the hook saw both calls in the order
    // sent.
    EXPECT_EQ(model.text(QStringLiteral("A1"))->contents, "alpha") << "a refused call changes nothing";
    EXPECT_EQ(seen, (QStringList{"Gcad.Text.GetContents", "Gcad.Text.SetContents"}));
    server.stop();
    QDBusConnection::disconnectFromBus("zelto-test-hooked");
}

// A CAD that answers every call with the same string, from a thread of its own so that the client's
// blocking calls find it answering.
class StringAnswers final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Answers every message with the single string "seven", whatever the method, so each typed
    // client call receives a reply of the wrong type.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        connection.send(message.createReply(QVariantList{QStringLiteral("seven")}));
        return true;
    }
};

TEST(DbusClient, AReplyOfAnotherTypeIsACadErrorNamingBothTypes) {
    const QString name = QStringLiteral("Zelto.Test.StringAnswers");
    // The object lives on its own thread so that the client's blocking calls from this thread find
    // it able to answer.
    QThread thread;
    thread.start();
    StringAnswers answers;
    answers.moveToThread(&thread);
    auto serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "zelto-test-strings");
    // SubPath registration makes the object answer for /Gcad and every path below it, such as the
    // drawing path ActiveDrawing would return.
    ASSERT_TRUE(serverBus.registerVirtualObject("/Gcad", &answers, QDBusConnection::SubPath));
    ASSERT_TRUE(serverBus.registerService(name));

    auto app = cad::dbus::makeConnector(QDBusConnection::sessionBus(), name)->GetApplication();
    struct {
        const char* call;
        std::function<void()> run;
        const char* expected;
    } const cases[] = {
        {"GetWindowState", [&] { app->GetWindowState(); }, "\"i\""},
        {"MainWindowHandle", [&] { app->MainWindowHandle(); }, "\"t\""},
        {"ActiveDrawing", [&] { app->ActiveDrawing(); }, "\"o\""},
        {"SetWindowState", [&] { app->SetWindowState(1); }, "なし"},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.call << " took a string";
        } catch (const CadError& e) {
            // The error must contain "s" in quotes, a slash and the expected type, such as "i" for
            // GetWindowState; the setter's case expects its listed text without quotes.
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"s\" / %1").arg(QString::fromUtf8(c.expected))))
                << c.call << ": " << e.message().toStdString();
        }
    }
    // Unregistering the name and the object tree before the thread stops means no further messages
    // are routed to the object.
    serverBus.unregisterService(name);
    serverBus.unregisterObject("/Gcad", QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus("zelto-test-strings");
    thread.quit();
    thread.wait();
}
