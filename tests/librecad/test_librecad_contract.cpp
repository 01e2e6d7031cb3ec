// The automation interface's contract as LibreCAD answers it through the plugin: the calls the editor and
// scripts make, what reaches LibreCAD's drawing (read back from the file LibreCAD saves), undo groups as
// steps of LibreCAD's undo, and the answers where LibreCAD cannot do what the interface offers.
#include "LibrecadSession.h"

#include "cad/Cad.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using cad::CadError;
using cad::Point;
using namespace lctest;

// The kind of the CadError that f throws; empty when f throws none.
template <class F> QString kindOf(F&& f) {
    try {
        f();
    } catch (const CadError& e) {
        return e.kind();
    }
    return {};
}

class ContractOverLibrecad : public LibrecadTest {
protected:
    void SetUp() override {
        LibrecadTest::SetUp();
        if (HasFatalFailure())
            return;
        connector = cad::dbus::makeSessionConnector();
        app = connector->GetApplication();
        active = app->ActiveDrawing();
    }

    // Every text of the drawing, top to bottom, picked as a script picks them.
    std::shared_ptr<cad::SelectionSet> pickAll() {
        EXPECT_EQ(scripting(QStringLiteral("QueuePick"), {everyHandle()}).type(), QDBusMessage::ReplyMessage);
        auto set = active->SelectionSets()->Add(QStringLiteral("ssTemp"));
        set->PickOnScreen({0}, {QStringLiteral("TEXT")});
        return set;
    }
    QStringList handlesOf(cad::SelectionSet& set) {
        QStringList out;
        for (const auto& item : set.ReadItems(set.Count()))
            out << item.handle;
        return out;
    }

    std::shared_ptr<cad::Connector> connector;
    std::shared_ptr<cad::Application> app;
    std::shared_ptr<cad::Drawing> active;
};

TEST_F(ContractOverLibrecad, TextsReadAndWriteThroughLibrecad) {
    const QStringList handles = handlesOf(*pickAll());
    ASSERT_EQ(handles.size(), 4);
    auto a = active->ObjectByHandle(handles[0])->QueryText();
    EXPECT_EQ(a->ClassName(), "AcDbText");
    EXPECT_EQ(a->Handle(), handles[0]);
    EXPECT_EQ(a->Handle(), a->Handle().toUpper());
    EXPECT_EQ(a->GetContents(), drawingTexts()[0]);
    EXPECT_EQ(a->GetInsertionPoint(), (Point{1000, 3000, 0}));
    EXPECT_EQ(a->GetAlignment(), 0) << "LibreCAD tells no alignment";
    EXPECT_EQ(a->GetAlignmentPoint(), a->GetInsertionPoint());
    EXPECT_EQ(a->Layer(), "0");
    a->SetContents(QStringLiteral("ω x"));
    a->SetInsertionPoint({1.5, -2.25, 3});
    // Read again from LibreCAD (each ObjectByHandle writes what is pending, then reads the drawing):
    // LibreCAD's drawing is flat.
    a = active->ObjectByHandle(handles[0])->QueryText();
    EXPECT_EQ(a->GetContents(), "ω x");
    EXPECT_EQ(a->GetInsertionPoint(), (Point{1.5, -2.25, 0}));

    auto copy = active->ObjectByHandle(handles[1])->QueryText()->Copy();
    EXPECT_EQ(copy->Handle(), "7000000000000001");
    EXPECT_EQ(copy->GetContents(), drawingTexts()[1]);
    copy->Update();
    EXPECT_EQ(active->ObjectByHandle(copy->Handle())->QueryText()->GetContents(), drawingTexts()[1])
        << "the copy in LibreCAD keeps its handle";
    active->ObjectByHandle(handles[2])->QueryText()->Erase();
    EXPECT_EQ(kindOf([&] { active->ObjectByHandle(handles[2]); }), "NotFound");
    EXPECT_EQ(kindOf([&] { active->ObjectByHandle(QStringLiteral("ZZ")); }), "NotFound");
    EXPECT_EQ(kindOf([&] { active->ObjectByHandle(QStringLiteral("bad/handle")); }), "NotFound");
    // The wall line: the one entity below the texts' ids that is not a text.
    int lines = 0;
    for (int id = 1; id < handles[0].toInt(nullptr, 16); ++id) {
        std::shared_ptr<cad::Entity> e;
        try {
            e = active->ObjectByHandle(QString::number(id, 16).toUpper());
        } catch (const CadError&) {
            continue;
        }
        EXPECT_EQ(e->ClassName(), "AcDbLine");
        EXPECT_EQ(kindOf([&] { e->QueryText(); }), "NoInterface");
        ++lines;
    }
    EXPECT_EQ(lines, 1);
    active->Regenerate();

    EXPECT_EQ(app->MainWindowHandle(), window.toULongLong());
    app->SetWindowState(2);
    EXPECT_EQ(app->GetWindowState(), 2);
    app->SetWindowState(1);
    EXPECT_EQ(app->GetWindowState(), 1);

    // Open and Save As are LibreCAD's to ask for; Save is its File ▸ Save.
    EXPECT_EQ(scripting(QStringLiteral("Open"), {active->FullName()}).errorName(), "Gcad.Error.Failed");
    EXPECT_EQ(scripting(QStringLiteral("SaveAs"), {dir.filePath(QStringLiteral("as.dxf"))}).errorName(),
              "Gcad.Error.Failed");
    EXPECT_EQ(active->FullName(), drawing);
    const QDBusMessage save = scripting(QStringLiteral("Save"));
    ASSERT_EQ(save.type(), QDBusMessage::ReplyMessage) << save.errorMessage().toStdString();
    const QMap<QString, QPointF> saved = textsOf(drawing);
    EXPECT_EQ(saved.keys(), (QStringList{drawingTexts()[1], drawingTexts()[3], QStringLiteral("ω x")}))
        << saved.keys().join(u'|').toStdString();
    EXPECT_EQ(saved.value(QStringLiteral("ω x")), QPointF(1.5, -2.25));
}

// The changes of one undo group reach LibreCAD when the group ends, as one step of LibreCAD's undo,
// however long the group takes.
TEST_F(ContractOverLibrecad, AnUndoGroupIsOneStepOfLibrecadsUndo) {
    const QStringList handles = handlesOf(*pickAll());
    ASSERT_EQ(handles.size(), 4);
    EXPECT_TRUE(active->StartUndoMark());
    active->ObjectByHandle(handles[0])->QueryText()->SetContents(QStringLiteral("one"));
    QThread::msleep(300); // longer than the plugin waits after a burst of calls outside a group
    active->ObjectByHandle(handles[1])->QueryText()->SetContents(QStringLiteral("two"));
    active->EndUndoMark();
    active->EndUndoMark(); // none open: nothing happens
    EXPECT_EQ(active->ObjectByHandle(handles[1])->QueryText()->GetContents(), "two");

    const QDBusMessage undone = scripting(QStringLiteral("Undo"));
    ASSERT_EQ(undone.type(), QDBusMessage::ReplyMessage) << undone.errorMessage().toStdString();
    EXPECT_EQ(undone.arguments().value(0), true);
    for (int i : {0, 1})
        EXPECT_EQ(active->ObjectByHandle(handles[i])->QueryText()->GetContents(), drawingTexts()[i]);
    // LibreCAD drops its redo steps whenever a plugin runs.
    EXPECT_EQ(scripting(QStringLiteral("Redo")).errorName(), "Gcad.Error.NotSupported");
    ASSERT_EQ(scripting(QStringLiteral("Save")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(textsOf(drawing).keys(), drawingTexts());
}

// The adaptor built against LibreCAD's Qt 5 answers malformed calls and unknown paths as the one built
// against Qt 6 does.
TEST_F(ContractOverLibrecad, MalformedCallsAndUnknownPathsAreRefused) {
    const QString text = QStringLiteral("/Gcad/Drawings/1/Entities/") + handlesOf(*pickAll()).value(0);
    struct Case {
        QString path;
        const char* interface;
        const char* method;
        QVariantList args;
        const char* error;
    };
    const Case cases[] = {
        {text,
         "Gcad.Text",
         "SetInsertionPoint",
         {QVariant::fromValue(QList<double>{1, 2})},
         "Gcad.Error.InvalidArgs"},
        {text, "Gcad.Text", "SetContents", {42}, "Gcad.Error.InvalidArgs"},
        {text, "Gcad.Text", "SetAlignment", {15}, "Gcad.Error.InvalidArgs"},
        {text, "Gcad.Text", "Explode", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
        {text, "Gcad.Drawing", "Regenerate", {}, "org.freedesktop.DBus.Error.UnknownInterface"},
        {"/Gcad/Drawings/2", "Gcad.Drawing", "Regenerate", {}, "org.freedesktop.DBus.Error.UnknownObject"},
        {"/Gcad/Drawings/1/Entities/ZZ",
         "Gcad.Entity",
         "Handle",
         {},
         "org.freedesktop.DBus.Error.UnknownObject"},
        {"/Gcad/Application", "Gcad.Application", "SetWindowState", {7}, "Gcad.Error.InvalidArgs"},
    };
    for (const Case& c : cases) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, c.path, QLatin1String(c.interface),
                                                        QLatin1String(c.method));
        m.setArguments(c.args);
        EXPECT_EQ(QDBusConnection::sessionBus().call(m).errorName(), c.error) << c.method;
    }
}

TEST_F(ContractOverLibrecad, ALostLibrecadTurnsCallsIntoCadErrors) {
    auto text = active->ObjectByHandle(handlesOf(*pickAll()).value(0))->QueryText();
    stopLibrecad();
    EXPECT_EQ(kindOf([&] { text->GetContents(); }), "Disconnected");
    EXPECT_EQ(kindOf([&] { active->Regenerate(); }), "Disconnected");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
