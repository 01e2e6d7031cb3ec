// The two programs together on a private bus: a real cadhost process serving a copy of the sample
// drawing, and the editor's main window talking to it through the D-Bus client, as a user runs them side
// by side. What cadhost saves is read back by ezdxf.
#include "HostProcess.h"
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/Commands.h"
#include "cad/MText.h"
#include "cad/dbus/DbusCad.h"
#include "cad/dbus/Wire.h"
#include "test_host_support.h"
#include "tests/support/Cases.h"
#include "tests/support/EditorFixture.h"
#include "transform/MessageSink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using hosttest::handleOfText;
using hosttest::readWithEzdxf;

namespace {

using testsupport::PrintTo;

using hosttest::CadhostProcess;
using hosttest::kService;
using hosttest::nameOwned;
using hosttest::ownerPid;

// The owner and the connections waiting for the name, in the bus's order.
QStringList queuedOwners() {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
    m << kService;
    return QDBusConnection::sessionBus().call(m).arguments().value(0).toStringList();
}

// A call to cadhost on an object and interface of the contract; returns the reply (or the error reply).
QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 20000);
}

QDBusMessage scripting(const QString& method, const QVariantList& args = {}) {
    return call(QStringLiteral("/Gcad/Application"), QStringLiteral("Gcad.Scripting"), method, args);
}

QDBusMessage application(const QString& method, const QVariantList& args = {}) {
    return call(QStringLiteral("/Gcad/Application"), QStringLiteral("Gcad.Application"), method, args);
}

std::string why(const QDBusMessage& reply) {
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

class SideBySide : public testing::Test, protected apptest::EditorFixture {
protected:
    // drawing: the file cadhost opens a copy of.
    explicit SideBySide(const QString& drawing = QStringLiteral(HOST_SAMPLE_DXF)) : sample(drawing) {}
    void SetUp() override {
        before = readWithEzdxf(sample.path);
        ASSERT_FALSE(before.isEmpty());
        host.emplace(sample.path);
        ASSERT_TRUE(host->serving()) << "cadhost did not claim " << kService.toStdString();
        openEditor(sample.dir.path(), cad::dbus::makeSessionConnector());
    }
    void TearDown() override { closeEditor(); }
    QString handle(const QString& contents) const { return handleOfText(before, contents); }
    QJsonObject textBefore(const QString& contents) const {
        return before[QStringLiteral("texts")][handle(contents)].toObject();
    }
    // The editor acquires three room labels (kitchen, bath, entrance).
    void acquireRooms() {
        QStringList picked;
        for (const char* room : {"ｷｯﾁﾝ", "浴室", "玄関"})
            picked << handle(QString::fromUtf8(room));
        ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {picked}).type(), QDBusMessage::ReplyMessage);
        form->SpeedButton1Click();
    }
    int selectionSets() const {
        const QDBusMessage r = call(QStringLiteral("/Gcad/Drawings/1/SelectionSets"),
                                    QStringLiteral("Gcad.SelectionSets"), QStringLiteral("Count"));
        return r.arguments().value(0, -1).toInt();
    }

    hosttest::SampleCopy sample;
    QJsonObject before;
    std::optional<CadhostProcess> host;
};

TEST_F(SideBySide, AcquireEditWriteBackAlignAndSaveThenEzdxfReadsTheEdits) {
    const QByteArray original = sample.bytes();
    const QString p1 = QStringLiteral("P-001 ｱﾝｶｰﾎﾞﾙﾄ M12"), p2 = QStringLiteral("P-002 ﾅｯﾄ M12"),
                  p3 = QStringLiteral("P-003 ﾜｯｼｬｰ 12"), p4 = QStringLiteral("P-004 ﾌﾞﾗｹｯﾄ A");
    // The user picks four part labels in any order, and a wall line that the filter leaves out.
    const QString wall = before[QStringLiteral("handles")][1].toString();
    ASSERT_EQ(before[QStringLiteral("types")][1].toString(), QStringLiteral("LINE"));
    // cadhost lies minimised: the acquisition restores it.
    ASSERT_EQ(application(QStringLiteral("SetWindowState"), {2}).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(application(QStringLiteral("GetWindowState")).arguments().value(0).toInt(), 2);
    const QDBusMessage queued = scripting(
        QStringLiteral("QueuePick"), {QStringList{handle(p3), wall, handle(p1), handle(p4), handle(p2)}});
    ASSERT_EQ(queued.type(), QDBusMessage::ReplyMessage) << why(queued);

    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(application(QStringLiteral("GetWindowState")).arguments().value(0).toInt(), 1);
    EXPECT_EQ(selectionSets(), 0) << "the temporary selection set is deleted";
    // Top to bottom, the step between the last two proposed.
    ASSERT_EQ(form->editorLines(), (QStringList{p1, p2, p3, p4}));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("0.00"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("-600.00"));

    // Full-width katakana for the first, the second blanked (erased), a new fifth line.
    const QString p1Full = QStringLiteral("P-001 アンカーボルト M12"), p5 = QStringLiteral("P-005 新規 ﾎﾞﾙﾄ");
    form->setEditorLines({p1Full, QString(), p3, p4, p5});
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_EQ(textRecs.size(), 5u);
    const QString added = textRecs[4].sHnd;
    EXPECT_EQ(added, before[QStringLiteral("handseed")].toString()) << "a new text takes the handle seed";

    // Align at a step of 500 down from the first.
    form->Edit1->setText(QStringLiteral("0"));
    form->Edit2->setText(QStringLiteral("-500"));
    form->SpeedButton6Click();
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();

    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << why(saved);
    const QJsonObject after = readWithEzdxf(sample.path);
    EXPECT_EQ(after[QStringLiteral("audit_errors")].toArray(), QJsonArray());

    QJsonObject expected = before[QStringLiteral("texts")].toObject();
    const auto place = [&](const QString& h, double y, const QString& contents) {
        QJsonObject t = expected[h].toObject();
        t[QStringLiteral("text")] = contents;
        t[QStringLiteral("insert")] = QJsonArray{14500, y, 0};
        expected[h] = t;
    };
    place(handle(p1), 7400, p1Full);
    expected.remove(handle(p2));
    place(handle(p3), 6400, p3);
    place(handle(p4), 5900, p4);
    // The new text is a copy of the one before it (P-004): its layer, height and alignment.
    expected[added] = textBefore(p4);
    place(added, 5400, p5);
    EXPECT_EQ(QJsonDocument(after[QStringLiteral("texts")].toObject()).toJson().toStdString(),
              QJsonDocument(expected).toJson().toStdString());
    EXPECT_EQ(after[QStringLiteral("types")].toArray().size(),
              before[QStringLiteral("types")].toArray().size());

    QFile bak(sample.path + QStringLiteral(".bak"));
    ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
    EXPECT_EQ(bak.readAll(), original);
}

TEST_F(SideBySide, ACancelledPickChangesNothingAndShowsNoMessage) {
    form->setEditorLines({QStringLiteral("kept")});
    ASSERT_EQ(scripting(QStringLiteral("QueueCancel")).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    EXPECT_EQ(form->editorLines(), QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(textRecs.empty());
    EXPECT_TRUE(sink.informations.isEmpty());
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(selectionSets(), 0);
    EXPECT_EQ(scripting(QStringLiteral("Save")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(readWithEzdxf(sample.path)[QStringLiteral("texts")], before[QStringLiteral("texts")]);
}

// cadhost without a drawing: ActiveDrawing is an error, and an acquisition reports it instead of
// starting a pick on an empty window.
TEST(WithoutADrawing, AnAcquisitionReportsThatNoDrawingIsOpen) {
    CadhostProcess empty{QString()};
    ASSERT_TRUE(empty.serving());
    const QDBusMessage reply = application(QStringLiteral("ActiveDrawing"));
    EXPECT_EQ(reply.errorName(), QStringLiteral("Gcad.Error.NotFound"));
    EXPECT_EQ(reply.errorMessage(), QStringLiteral("No drawing is open."));

    struct Editor : apptest::EditorFixture {
        void run() {
            QTemporaryDir dir;
            openEditor(dir.path(), cad::dbus::makeSessionConnector());
            form->setEditorLines({QStringLiteral("kept")});
            form->SpeedButton1Click();
            ASSERT_EQ(sink.errors.size(), 1);
            EXPECT_TRUE(sink.errors[0].contains(QStringLiteral("No drawing is open.")))
                << sink.errors[0].toStdString();
            EXPECT_EQ(form->editorLines(), QStringList{QStringLiteral("kept")});
            EXPECT_TRUE(textRecs.empty());
            closeEditor();
        }
    } editor;
    editor.run();
}

// A double click on a text in cadhost brings the editor's caret to that text's line; one on another
// entity moves nothing. The texts of the caret's lines are highlighted in cadhost, which answers.
TEST_F(SideBySide, ADoubleClickInCadhostFindsTheLineAndTheCaretsTextIsHighlighted) {
    acquireRooms();
    ASSERT_EQ(textRecs.size(), 3u) << sink.errors.join(u'|').toStdString();
    QTextCursor start(form->Memo1->document());
    form->Memo1->setTextCursor(start);

    const QDBusMessage clicked = scripting(QStringLiteral("DoubleClick"), {textRecs[2].sHnd});
    ASSERT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << why(clicked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Memo1->textCursor().blockNumber() == 2; }, 5000));
    EXPECT_EQ(form->Memo1->textCursor().positionInBlock(), 0);
    EXPECT_TRUE(form->StatusBar1->currentMessage().contains(QStringLiteral("3 行目")))
        << form->StatusBar1->currentMessage().toStdString();

    form->Memo1->setTextCursor(start);
    const QString wall = before[QStringLiteral("handles")][1].toString();
    scripting(QStringLiteral("DoubleClick"), {wall});
    QTest::qWait(300);
    EXPECT_EQ(form->Memo1->textCursor().blockNumber(), 0);
    EXPECT_EQ(scripting(QStringLiteral("DoubleClick"), {QStringLiteral("FFFFFF")}).errorName(),
              QStringLiteral("Gcad.Error.NotFound"));

    // cadhost highlights: an unknown handle is passed over, no error.
    const QDBusMessage lit =
        call(QStringLiteral("/Gcad/Drawings/1"), QStringLiteral("Gcad.Drawing"), QStringLiteral("Highlight"),
             {QStringList{textRecs[1].sHnd, QStringLiteral("FFFFFF")}});
    EXPECT_EQ(lit.type(), QDBusMessage::ReplyMessage) << why(lit);
    QTest::qWait(300); // the editor's own highlight of the caret's line goes out and is answered
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
}

TEST_F(SideBySide, WriteBackAndAlignIntoAnotherDrawingChangeNothingAndSaySo) {
    acquireRooms();
    ASSERT_EQ(textRecs.size(), 3u) << sink.errors.join(u'|').toStdString();
    const QStringList acquired = form->editorLines();

    // Another drawing whose handles are the same (drawings number their entities alike).
    const QString other = sample.dir.filePath(QStringLiteral("big.dxf"));
    ASSERT_TRUE(QFile::copy(sample.path, other));
    const QDBusMessage opened = scripting(QStringLiteral("Open"), {other});
    ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << why(opened);

    form->setEditorLines({QStringLiteral("A"), QStringLiteral("B"), QString(), QStringLiteral("D")});
    form->Edit2->setText(QStringLiteral("-500"));
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    form->SpeedButton6Click();
    EXPECT_EQ(sink.informations,
              (QStringList{cad::otherDrawingMessage(cad::CadWrite::WriteBack, sample.path, other),
                           cad::otherDrawingMessage(cad::CadWrite::Align, sample.path, other)}));
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    ASSERT_EQ(textRecs.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(textRecs[i].text, acquired[i]);

    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << why(saved);
    const QJsonObject after = readWithEzdxf(other);
    EXPECT_EQ(QJsonDocument(after[QStringLiteral("texts")].toObject()).toJson().toStdString(),
              QJsonDocument(before[QStringLiteral("texts")].toObject()).toJson().toStdString());
}

// What a test does around the editor's pick: before it is asked for, and once it has been answered.
struct PickHooks {
    std::function<void()> before;
    std::function<void()> after;
};

// Forwards every call to the CAD, with the hooks around the pick.
class HookedSet final : public cad::SelectionSet {
public:
    HookedSet(std::shared_ptr<cad::SelectionSet> set, PickHooks& hook) : set(std::move(set)), hook(hook) {}
    QString Name() override { return set->Name(); }
    void Clear() override { set->Clear(); }
    void Delete() override { set->Delete(); }
    void PickOnScreen(const QList<qint16>& types, const QVariantList& values) override {
        hook.before();
        try {
            set->PickOnScreen(types, values);
        } catch (...) {
            hook.after();
            throw;
        }
        hook.after();
    }
    int Count() override { return set->Count(); }
    std::shared_ptr<cad::Entity> Item(int index) override { return set->Item(index); }

private:
    std::shared_ptr<cad::SelectionSet> set;
    PickHooks& hook;
};

class HookedSets final : public cad::SelectionSets {
public:
    HookedSets(std::shared_ptr<cad::SelectionSets> sets, PickHooks& hook)
        : sets(std::move(sets)), hook(hook) {}
    int Count() override { return sets->Count(); }
    std::shared_ptr<cad::SelectionSet> Item(int i) override {
        return std::make_shared<HookedSet>(sets->Item(i), hook);
    }
    std::shared_ptr<cad::SelectionSet> Add(const QString& name) override {
        return std::make_shared<HookedSet>(sets->Add(name), hook);
    }

private:
    std::shared_ptr<cad::SelectionSets> sets;
    PickHooks& hook;
};

class HookedDrawing final : public cad::Drawing {
public:
    HookedDrawing(std::shared_ptr<cad::Drawing> drawing, PickHooks& hook)
        : drawing(std::move(drawing)), hook(hook) {}
    std::shared_ptr<cad::SelectionSets> SelectionSets() override {
        return std::make_shared<HookedSets>(drawing->SelectionSets(), hook);
    }
    std::shared_ptr<cad::Entity> ObjectByHandle(const QString& h) override {
        return drawing->ObjectByHandle(h);
    }
    void Regenerate() override { drawing->Regenerate(); }
    QString FullName() override { return drawing->FullName(); }
    QString Identity() const override { return drawing->Identity(); }

private:
    std::shared_ptr<cad::Drawing> drawing;
    PickHooks& hook;
};

class HookedApplication final : public cad::Application {
public:
    HookedApplication(std::shared_ptr<cad::Application> app, PickHooks& hook)
        : app(std::move(app)), hook(hook) {}
    quint64 MainWindowHandle() override { return app->MainWindowHandle(); }
    int GetWindowState() override { return app->GetWindowState(); }
    void SetWindowState(int state) override { app->SetWindowState(state); }
    std::shared_ptr<cad::Drawing> ActiveDrawing() override {
        return std::make_shared<HookedDrawing>(app->ActiveDrawing(), hook);
    }

private:
    std::shared_ptr<cad::Application> app;
    PickHooks& hook;
};

class HookedConnector final : public cad::Connector {
public:
    explicit HookedConnector(std::shared_ptr<cad::Connector> connector) : connector(std::move(connector)) {}
    bool IsCadRunning() override { return connector->IsCadRunning(); }
    std::shared_ptr<cad::Application> GetApplication() override {
        return std::make_shared<HookedApplication>(connector->GetApplication(), hook);
    }
    PickHooks hook;

private:
    std::shared_ptr<cad::Connector> connector;
};

// The user closes cadhost while it waits for the pick: cadhost answers the pick as cancelled and is
// gone by the time the editor reads the selection set. The editor takes it as an Escape.
class CadhostClosed : public testing::Test, protected apptest::EditorFixture {
protected:
    void TearDown() override { closeEditor(); }
};

TEST_F(CadhostClosed, DuringAPickTheEditorShowsNoErrorBox) {
    hosttest::SampleCopy sample;
    std::optional<CadhostProcess> host(std::in_place, sample.path);
    ASSERT_TRUE(host->serving());
    auto connector = std::make_shared<HookedConnector>(cad::dbus::makeSessionConnector());
    openEditor(sample.dir.path(), connector);
    form->setEditorLines({QStringLiteral("kept")});
    connector->hook.before = [] {
        EXPECT_EQ(scripting(QStringLiteral("QueueCancel")).type(), QDBusMessage::ReplyMessage);
    };
    connector->hook.after = [&] { host.reset(); };
    form->SpeedButton1Click();
    EXPECT_FALSE(host) << "the pick was asked for";
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_TRUE(sink.informations.isEmpty());
    EXPECT_EQ(form->editorLines(), QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(textRecs.empty());
}

// A second cadhost waits for the name and serves the editor once the first is gone.
TEST(TwoCadhosts, TheSecondServesAsSoonAsTheFirstQuits) {
    hosttest::SampleCopy sample;
    std::optional<CadhostProcess> first(std::in_place, sample.path);
    ASSERT_TRUE(first->serving());
    const qint64 firstPid = first->pid();
    CadhostProcess second(sample.path);
    QStringList owners;
    for (int i = 0; i < 500 && (owners = queuedOwners()).size() < 2; ++i)
        QThread::msleep(20);
    ASSERT_EQ(owners.size(), 2) << "the second waits in the bus's queue";
    EXPECT_EQ(ownerPid(), firstPid);

    first.reset();
    QElapsedTimer handover;
    handover.start();
    while (ownerPid() != second.pid() && handover.elapsed() < 1000)
        QThread::msleep(10);
    EXPECT_EQ(ownerPid(), second.pid()) << "the name passes on within a second of the first's end";
    const QDBusMessage drawing = application(QStringLiteral("ActiveDrawing"));
    EXPECT_EQ(drawing.type(), QDBusMessage::ReplyMessage) << why(drawing);
}

TEST_F(SideBySide, ScriptingErrorsAreErrorRepliesAndTheDrawingStays) {
    const QString broken = sample.write(QStringLiteral("broken.dxf"), "this is no drawing\n");
    const QDBusMessage opened = scripting(QStringLiteral("Open"), {broken});
    EXPECT_EQ(opened.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(opened.errorName().startsWith(QStringLiteral("Gcad.Error."))) << why(opened);
    const QDBusMessage savedAs =
        scripting(QStringLiteral("SaveAs"), {sample.dir.filePath(QStringLiteral("no/such/folder/x.dxf"))});
    EXPECT_EQ(savedAs.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(application(QStringLiteral("SetWindowState"), {7}).type(), QDBusMessage::ErrorMessage);
    // Still the sample, still served.
    const QString copy = sample.dir.filePath(QStringLiteral("copy.dxf"));
    ASSERT_EQ(scripting(QStringLiteral("SaveAs"), {copy}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(readWithEzdxf(copy)[QStringLiteral("texts")], before[QStringLiteral("texts")]);
    EXPECT_NE(application(QStringLiteral("MainWindowHandle")).arguments().value(0).toULongLong(), 0u);
}

// A drawing whose text repeats the handle of a block record that a section record, blocks and
// dictionaries name as their owner: cadhost opens it with the text's handle repaired, and erasing every
// text over the bus leaves a drawing that saves and opens again.
class RepeatedHandles : public SideBySide {
protected:
    RepeatedHandles() : SideBySide(QStringLiteral(HOST_FIXTURES_DIR "/erase_shared_handle.dxf")) {}
};

TEST_F(RepeatedHandles, EveryTextErasedOverTheBusSavesADrawingThatOpensAgain) {
    const QByteArray original = sample.bytes();
    // The later holder of handle 41, the text, took the seed 50.
    for (const QString& h : {QStringLiteral("50"), QStringLiteral("44")}) {
        const QDBusMessage erased = call(QStringLiteral("/Gcad/Drawings/1/Entities/") + h,
                                         QStringLiteral("Gcad.Text"), QStringLiteral("Erase"));
        ASSERT_EQ(erased.type(), QDBusMessage::ReplyMessage) << h.toStdString() << " " << why(erased);
    }
    EXPECT_EQ(sample.bytes(), original) << "the file changes only when it is saved";
    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << why(saved);

    const QJsonObject after = readWithEzdxf(sample.path);
    EXPECT_EQ(after[QStringLiteral("types")].toArray(), QJsonArray());
    EXPECT_EQ(after[QStringLiteral("handseed")].toString(), QStringLiteral("51"));
    const QByteArray bytes = sample.bytes();
    for (const char* kept : {"*Paper_Space0", "*Paper_Space1", "LAYOUT", "BLOCK_RECORD"})
        EXPECT_TRUE(bytes.contains(kept)) << kept;
    const QDBusMessage reopened = scripting(QStringLiteral("Open"), {sample.path});
    EXPECT_EQ(reopened.type(), QDBusMessage::ReplyMessage) << why(reopened);
}

// The labels drawing of fixtures/make_mtext_drawing.py, made once per test process.
QString labelsDrawing() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("labels.dxf"));
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(HOST_FIXTURES_DIR "/make_mtext_drawing.py"), file});
        EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return file;
    }();
    return path;
}

// Labels of every kind (multi-line texts with codes, a block reference's attributes, a single-line
// text), with "マルチテキストと属性も取得" checked.
class Labels : public SideBySide {
protected:
    Labels() : SideBySide(labelsDrawing()) {}
    void SetUp() override {
        SideBySide::SetUp();
        form->mtextAndAttributesItem->setChecked(true);
    }
    QJsonObject others() const { return before[QStringLiteral("others")].toObject(); }
    // "取得" of the entities of these handles.
    void acquire(const QStringList& picked) {
        ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {picked}).type(), QDBusMessage::ReplyMessage);
        form->SpeedButton1Click();
        ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    }
    // Writes edited back with Ctrl+Enter and saves the drawing; one undo in between takes the whole
    // write-back back to the bytes read, and redo makes it again. Answers the lines of the file that
    // differ from the ones read.
    QByteArrayList writeBackAndSave(const QStringList& edited) {
        form->setEditorLines(edited);
        const QByteArray original = sample.bytes();
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
        const QString undone = sample.dir.filePath(QStringLiteral("undone.dxf"));
        EXPECT_TRUE(scripting(QStringLiteral("Undo")).arguments().value(0).toBool());
        EXPECT_EQ(scripting(QStringLiteral("SaveAs"), {undone}).type(), QDBusMessage::ReplyMessage);
        QFile undoneFile(undone);
        EXPECT_TRUE(undoneFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(undoneFile.readAll(), original);
        EXPECT_TRUE(scripting(QStringLiteral("Redo")).arguments().value(0).toBool());
        EXPECT_EQ(scripting(QStringLiteral("SaveAs"), {sample.path}).type(), QDBusMessage::ReplyMessage);
        const QList<QByteArray> was = original.split('\n'), now = sample.bytes().split('\n');
        EXPECT_EQ(now.size(), was.size());
        QByteArrayList differing;
        for (qsizetype i = 0; i < std::min(was.size(), now.size()); ++i)
            if (was[i] != now[i])
                differing << QByteArray::number(i) + ": " + was[i].left(60) + " -> " + now[i].left(60);
        return differing;
    }
    static void put(QJsonObject& all, const QString& h, const char* key, const QString& value) {
        QJsonObject o = all[h].toObject();
        o[QLatin1String(key)] = value;
        all[h] = o;
    }
    // ezdxf reads the saved drawing clean, with these multi-line texts, block references and attributes
    // and every other entity as it was.
    void expectSavedAs(const QJsonObject& expected) const {
        const QJsonObject after = readWithEzdxf(sample.path);
        EXPECT_EQ(after[QStringLiteral("audit_errors")].toArray(), QJsonArray());
        EXPECT_EQ(QJsonDocument(after[QStringLiteral("others")].toObject()).toJson().toStdString(),
                  QJsonDocument(expected).toJson().toStdString());
        EXPECT_EQ(after[QStringLiteral("texts")], before[QStringLiteral("texts")]);
        EXPECT_EQ(after[QStringLiteral("types")], before[QStringLiteral("types")]);
    }
    // The handle of the multi-line text, block reference or attribute whose attribute key holds value.
    QString other(const char* key, const QString& value) const {
        const QJsonObject all = others();
        for (auto it = all.begin(); it != all.end(); ++it)
            if (it.value().toObject()[QLatin1String(key)].toString() == value)
                return it.key();
        return {};
    }
    // The values of the group 3 and group 1 tags of the record with this handle, in file order.
    QList<std::pair<int, QByteArray>> contentTags(const QString& h) const {
        const QList<QByteArray> lines = sample.bytes().split('\n');
        QList<std::pair<int, QByteArray>> out;
        qsizetype start = -1;
        for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
            const int code = lines[i].trimmed().toInt();
            if (code == 0 && start >= 0)
                break;
            if (code == 5 && lines[i + 1].trimmed() == h.toLatin1())
                start = i;
            if (start >= 0 && (code == 3 || code == 1))
                out.append({code, lines[i + 1]});
        }
        return out;
    }
};

// The two multi-line texts, picked with a line, which gets no record.
TEST_F(Labels, AMultiLineTextIsPickedEditedWrittenBackAndSavedWithEveryOtherTagKept) {
    const QString room = other("contents", QStringLiteral("{\\fArial|b1;Room} 101\\P\\C1;north"));
    QString note;
    const QJsonObject all = others();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.value().toObject().contains(QStringLiteral("contents")) && it.key() != room)
            note = it.key();
    const QString line = before[QStringLiteral("handles")].toArray().last().toString();
    ASSERT_FALSE(room.isEmpty() || note.isEmpty());
    const QString noteContents = all[note].toObject()[QStringLiteral("contents")].toString();
    ASSERT_GT(noteContents.toUtf8().size(), 250);

    const QString para(QChar(0x2029));
    const QString noteVisible = cad::mtextVisibleText(noteContents);
    acquire({line, note, room});
    ASSERT_EQ(form->editorLines(),
              (QStringList{cad::editorLineOf(QStringLiteral("Room 101") + para + QStringLiteral("north")),
                           cad::editorLineOf(noteVisible)}));

    // The room number changes and the last item of the note is renumbered.
    QString noteEdited = noteVisible;
    noteEdited.replace(QStringLiteral("item29"), QStringLiteral("item30"));
    QStringList edited{cad::editorLineOf(QStringLiteral("Room 102") + para + QStringLiteral("north")),
                       cad::editorLineOf(noteEdited)};
    EXPECT_EQ(writeBackAndSave(edited).size(), 2);

    QJsonObject expected = others();
    put(expected, room, "contents", QStringLiteral("{\\fArial|b1;Room} 102\\P\\C1;north"));
    QString noteWritten = noteContents;
    put(expected, note, "contents", noteWritten.replace(QStringLiteral("item29"), QStringLiteral("item30")));
    expectSavedAs(expected);

    // Contents that grow past 250 bytes are written as group 3 chunks of at most 250 bytes, the rest in
    // group 1.
    const QString longRoom = QStringLiteral("Room 102 ") + QString(300, u'x');
    edited[0] = cad::editorLineOf(longRoom + para + QStringLiteral("north"));
    form->setEditorLines(edited);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(scripting(QStringLiteral("Save")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(
        readWithEzdxf(sample.path)[QStringLiteral("others")][room][QStringLiteral("contents")].toString(),
        QStringLiteral("{\\fArial|b1;Room} 102 ") + QString(300, u'x') + QStringLiteral("\\P\\C1;north"));
    for (const QString& h : {room, note}) {
        const auto tags = contentTags(h);
        ASSERT_GE(tags.size(), 2);
        for (qsizetype i = 0; i < tags.size(); ++i) {
            EXPECT_EQ(tags[i].first, i + 1 < tags.size() ? 3 : 1);
            EXPECT_LE(tags[i].second.size(), 250);
        }
    }
}

TEST_F(Labels, ABlockReferencesAttributesArePickedEditedWrittenBackAndSavedWithEveryOtherTagKept) {
    QString insert;
    const QJsonObject all = others();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.value().toObject().contains(QStringLiteral("attribs_follow")))
            insert = it.key();
    const QString name = other("tag", QStringLiteral("NAME")), no = other("tag", QStringLiteral("NO"));
    ASSERT_FALSE(insert.isEmpty() || name.isEmpty() || no.isEmpty());

    acquire({insert});
    ASSERT_EQ(form->editorLines(), (QStringList{QStringLiteral("Pump 1"), QStringLiteral("P-01")}));
    // One attribute changes, the other is blanked.
    EXPECT_EQ(writeBackAndSave({QStringLiteral("Pump 2"), QString()}).size(), 2);

    QJsonObject expected = others();
    put(expected, name, "text", QStringLiteral("Pump 2"));
    put(expected, no, "text", QString()); // an attribute stays with its block reference, emptied
    expectSavedAs(expected);
}

QDBusMessage textCall(const QString& handle, const QString& method, const QVariantList& args = {}) {
    return call(QStringLiteral("/Gcad/Drawings/1/Entities/") + handle, QStringLiteral("Gcad.Text"), method,
                args);
}

QString contentsOf(const QString& handle) {
    return textCall(handle, QStringLiteral("GetContents")).arguments().value(0).toString();
}

// A cadhost killed with unsaved changes, and the next one on the same drawing: the recovery file holds
// every completed edit; restored, saving writes them into the drawing; discarded, the drawing stays.
TEST_F(SideBySide, AfterSigkillTheNextCadhostRestoresEveryEditOrDiscardsThem) {
    const QByteArray original = sample.bytes();
    QTemporaryDir state;
    const QString p1 = QStringLiteral("P-001 ｱﾝｶｰﾎﾞﾙﾄ M12"), p2 = QStringLiteral("P-002 ﾅｯﾄ M12");
    const QString kitchen = handle(QStringLiteral("ｷｯﾁﾝ"));
    for (const char* choice : {"restore", "discard"}) {
        SCOPED_TRACE(choice);
        host.emplace(sample.path, QStringList{}, state.path());
        ASSERT_TRUE(host->serving());
        // An edit by a call of its own, and a write-back by the editor (one undo group).
        ASSERT_EQ(textCall(kitchen, QStringLiteral("SetContents"), {QStringLiteral("キッチン")}).type(),
                  QDBusMessage::ReplyMessage);
        ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {QStringList{handle(p1), handle(p2)}}).type(),
                  QDBusMessage::ReplyMessage);
        form->SpeedButton1Click();
        ASSERT_EQ(form->editorLines(), (QStringList{p1, p2}));
        form->setEditorLines({QStringLiteral("P-001 edited"), QString(), QStringLiteral("P-003 added")});
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
        const QString added = textRecs[2].sHnd;
        // Written when the write-back's step completed, before its last reply.
        QDir recoveries(state.path() + QStringLiteral("/cadhost/recovery"));
        bool written = false;
        for (int i = 0; i < 250 && !written; ++i, QThread::msleep(20))
            for (const QFileInfo& f : recoveries.entryInfoList(QDir::Files))
                written = written || hosttest::fileContains(f.filePath(), "P-003 added");
        ASSERT_TRUE(written);
        host->kill();
        ASSERT_EQ(sample.bytes(), original) << "the drawing's own file is untouched";

        host.emplace(sample.path, QStringList{QStringLiteral("--recovery"), QLatin1String(choice)},
                     state.path());
        ASSERT_TRUE(host->serving());
        ASSERT_EQ(scripting(QStringLiteral("Save")).type(), QDBusMessage::ReplyMessage);
        const QJsonObject after = readWithEzdxf(sample.path);
        EXPECT_EQ(after[QStringLiteral("audit_errors")].toArray(), QJsonArray());
        const QJsonObject texts = after[QStringLiteral("texts")].toObject();
        if (QLatin1String(choice) == QLatin1String("restore")) {
            EXPECT_EQ(texts[kitchen][QStringLiteral("text")].toString(), QStringLiteral("キッチン"));
            EXPECT_EQ(texts[handle(p1)][QStringLiteral("text")].toString(), QStringLiteral("P-001 edited"));
            EXPECT_FALSE(texts.contains(handle(p2)));
            EXPECT_EQ(texts[added][QStringLiteral("text")].toString(), QStringLiteral("P-003 added"));
            EXPECT_EQ(texts.size(), before[QStringLiteral("texts")].toObject().size());
            // Put the drawing back for the next round.
            QFile::remove(sample.path);
            ASSERT_TRUE(QFile::copy(QStringLiteral(HOST_SAMPLE_DXF), sample.path));
            QFile::setPermissions(sample.path, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            EXPECT_EQ(sample.bytes(), original);
        }
        host.reset();
        EXPECT_TRUE(QDir(state.path() + QStringLiteral("/cadhost/recovery")).isEmpty())
            << "a save leaves no recovery file";
    }
}

// Each write-back is one step of cadhost's undo; a group left open by a client that leaves the bus is
// closed, so that the next change is a step of its own.
TEST_F(SideBySide, UndoTakesBackAWholeWriteBackAndAVanishedClientsGroupIsClosed) {
    const QString p1 = QStringLiteral("P-001 ｱﾝｶｰﾎﾞﾙﾄ M12"), p2 = QStringLiteral("P-002 ﾅｯﾄ M12");
    const QString kitchen = handle(QStringLiteral("ｷｯﾁﾝ"));
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {QStringList{handle(p1), handle(p2)}}).type(),
              QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    form->setEditorLines({QStringLiteral("one"), QStringLiteral("two")});
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(contentsOf(handle(p2)), QStringLiteral("two"));
    {
        QDBusConnection other =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        auto m =
            QDBusMessage::createMethodCall(kService, QStringLiteral("/Gcad/Drawings/1"),
                                           QStringLiteral("Gcad.Drawing"), QStringLiteral("StartUndoMark"));
        ASSERT_EQ(other.call(m).type(), QDBusMessage::ReplyMessage);
        m = QDBusMessage::createMethodCall(kService, QStringLiteral("/Gcad/Drawings/1/Entities/") + kitchen,
                                           QStringLiteral("Gcad.Text"), QStringLiteral("SetContents"));
        m.setArguments({QStringLiteral("left open")});
        ASSERT_EQ(other.call(m).type(), QDBusMessage::ReplyMessage);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    QThread::msleep(200);
    ASSERT_EQ(textCall(kitchen, QStringLiteral("SetContents"), {QStringLiteral("alone")}).type(),
              QDBusMessage::ReplyMessage);

    const auto undo = [] { return scripting(QStringLiteral("Undo")).arguments().value(0).toBool(); };
    ASSERT_TRUE(undo());
    EXPECT_EQ(contentsOf(kitchen), QStringLiteral("left open"));
    ASSERT_TRUE(undo());
    EXPECT_EQ(contentsOf(kitchen), QStringLiteral("ｷｯﾁﾝ"));
    EXPECT_EQ(contentsOf(handle(p1)), QStringLiteral("one"));
    ASSERT_TRUE(undo()) << "the whole write-back in one step";
    EXPECT_EQ(contentsOf(handle(p1)), p1);
    EXPECT_EQ(contentsOf(handle(p2)), p2);
    EXPECT_FALSE(undo());
    EXPECT_TRUE(scripting(QStringLiteral("Redo")).arguments().value(0).toBool());
    EXPECT_EQ(contentsOf(handle(p2)), QStringLiteral("two"));

    // A batched write without a group of the client's is one step by itself.
    cad::dbus::wire::registerTypes();
    const cad::dbus::wire::WriteRecords batch{{handle(p1), false, QStringLiteral("b1"), -1, {}},
                                              {handle(p2), false, QStringLiteral("b2"), -1, {}}};
    const QVariant drawing = call(QStringLiteral("/Gcad/Application"), QStringLiteral("Gcad.Application"),
                                  QStringLiteral("ActiveDrawing"))
                                 .arguments()
                                 .value(0);
    ASSERT_EQ(scripting(QStringLiteral("WriteItems"), {drawing, QVariant::fromValue(batch)}).type(),
              QDBusMessage::ReplyMessage);
    ASSERT_EQ(contentsOf(handle(p2)), QStringLiteral("b2"));
    ASSERT_TRUE(undo());
    EXPECT_EQ(contentsOf(handle(p1)), QStringLiteral("one"));
    EXPECT_EQ(contentsOf(handle(p2)), QStringLiteral("two"));
}

// Older drawings keep their code page: what it cannot hold is written as \U+XXXX escapes, which ezdxf
// reads back as the characters typed.
struct EncodingCase {
    const char* name;
    const char* file;
    const char* codePage;
};

class Encodings : public SideBySide, public testing::WithParamInterface<EncodingCase> {
protected:
    Encodings() : SideBySide(QStringLiteral(HOST_FIXTURES_DIR "/") + QString::fromLatin1(GetParam().file)) {}
};

TEST_P(Encodings, TypedTextsReadBackAsTyped) {
    const QByteArray original = sample.bytes();
    const QStringList handles = before[QStringLiteral("texts")].toObject().keys();
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {handles}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    QStringList lines = form->editorLines();
    ASSERT_EQ(lines.size(), handles.size()) << sink.errors.join(u'|').toStdString();
    // A kanji (not in ANSI_1252), a euro sign (not in Shift-JIS) and full-width katakana; a new text too.
    QStringList expected;
    for (QString& line : lines)
        expected << (line += QStringLiteral(" 改€ カナ"));
    lines << QStringLiteral("新 ﾃｷｽﾄ ä");
    expected << lines.last();
    form->setEditorLines(lines);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_EQ(scripting(QStringLiteral("Save")).type(), QDBusMessage::ReplyMessage);

    const QJsonObject after = readWithEzdxf(sample.path);
    EXPECT_EQ(after[QStringLiteral("audit_errors")].toArray(), QJsonArray());
    QStringList got;
    for (const QJsonValue& t : after[QStringLiteral("texts")].toObject())
        got << t[QStringLiteral("text")].toString();
    got.sort();
    expected.sort();
    EXPECT_EQ(got, expected);
    const QByteArray saved = sample.bytes();
    EXPECT_TRUE(saved.contains(GetParam().codePage));
    EXPECT_EQ(saved.count("\r\n") > 0, original.count("\r\n") > 0) << "the line endings stay";
}

INSTANTIATE_TEST_SUITE_P(Cases, Encodings,
                         testing::Values(EncodingCase{"R12ShiftJis", "r12_ansi932_crlf.dxf", "ANSI_932"},
                                         EncodingCase{"R2004ShiftJis", "r2004_ansi932_lf.dxf", "ANSI_932"},
                                         EncodingCase{"R2000Latin", "r2000_ansi1252_crlf.dxf", "ANSI_1252"}),
                         testsupport::caseName);

} // namespace
