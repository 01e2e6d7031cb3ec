// The main window against the test server over a private bus: a whole editing round, and a server that
// dies in the middle of a write-back.
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/Commands.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/EditorFixture.h"
#include "tests/support/Fixture.h"
#include "tests/support/TestServerProcess.h"
#include "transform/MessageSink.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using cad::Point;
using cadtest::scripting;
using cadtest::TestServerProcess;

namespace {

QString stack(int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("TEXT\t%1\t0\t0\t0\t%2\t0\tline %3\n")
                   .arg(QString::number(0x100 + i, 16).toUpper())
                   .arg(-10 * i)
                   .arg(i);
    return out;
}

QStringList handles(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(0x100 + i, 16).toUpper();
    return out;
}

class OverTheBus : public ::testing::Test, protected apptest::EditorFixture {
protected:
    void SetUp() override { openEditor(dir.path(), cad::dbus::makeSessionConnector()); }
    void TearDown() override { closeEditor(); }

    QTemporaryDir dir;
};

// On cadhost's kind of server (batched item reads) and on one that serves the automation interface alone.
class OnBothServers : public OverTheBus, public ::testing::WithParamInterface<bool> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(BothServers, OnBothServers, ::testing::Bool(), cadtest::serverKindName);

TEST_P(OnBothServers, AcquireEditCtrlEnterAlignThenTheDrawingFollows) {
    TestServerProcess server(stack(3), GetParam());
    ASSERT_EQ(scripting("QueuePick", {QStringList{"102", "100", "101"}}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_EQ(form->Memo1->toPlainText(), "line 0\nline 1\nline 2\n");
    EXPECT_EQ(form->Edit2->text(), "-10.00");

    form->setEditorLines({"first", "", "third", "fourth"});
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join("|").toStdString();
    ASSERT_EQ(textRecs.size(), 4u);

    form->Edit1->setText("2");
    form->Edit2->setText("-5");
    form->SpeedButton6Click();
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join("|").toStdString();

    const QString saved = server.filePath("after.txt");
    ASSERT_EQ(scripting("SaveAs", {saved}).type(), QDBusMessage::ReplyMessage);
    cad::memory::MemoryModel drawing;
    cad::fixture::load(drawing, saved);
    // Line 2 was blanked: its text is gone; the new text for line 4 stands three steps from the first.
    ASSERT_EQ(drawing.handles().size(), 3);
    EXPECT_EQ(drawing.text("100")->contents, "first");
    EXPECT_EQ(drawing.text("100")->insertion, (Point{0, 0, 0}));
    EXPECT_FALSE(drawing.contains("101"));
    EXPECT_EQ(drawing.text("102")->contents, "third");
    EXPECT_EQ(drawing.text("102")->insertion, (Point{4, -10, 0}));
    const auto added = drawing.text(drawing.handles().last());
    EXPECT_EQ(added->contents, "fourth");
    EXPECT_EQ(added->insertion, (Point{6, -15, 0}));
}

// Texts holding line and paragraph breaks of every kind keep one editor line each, come back unchanged
// from an untouched write-back and keep their breaks when edited.
TEST_P(OnBothServers, TextsWithBreaksKeepTheirLinesThroughAcquisitionAndWriteBack) {
    TestServerProcess server(stack(3), GetParam());
    const QString held[] = {QString::fromUtf16(u"a\u2029b"), QString::fromUtf16(u"\rc\u2028d\ne\v"),
                            QString::fromUtf16(u"\f\u0085\u21B5")};
    const auto entity = [](const QString& handle, const char* method, const QVariantList& args = {}) {
        auto m = QDBusMessage::createMethodCall(QStringLiteral("Gcad.Application._23"),
                                                QStringLiteral("/Gcad/Drawings/1/Entities/") + handle,
                                                QStringLiteral("Gcad.Text"), QLatin1String(method));
        m.setArguments(args);
        return QDBusConnection::sessionBus().call(m);
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(entity(handles(3)[i], "SetContents", {held[i]}).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(scripting("QueuePick", {handles(3)}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_EQ(form->editorLines().size(), 3) << form->Memo1->toPlainText().toStdString();
    EXPECT_EQ(form->Memo1->document()->blockCount(), 4); // three lines and the empty one after the last break

    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    QStringList lines = form->editorLines();
    lines[1] += QStringLiteral("!");
    form->setEditorLines(lines);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(sink.informations.isEmpty()) << sink.informations.join("|").toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entity(handles(3)[i], "GetContents").arguments().value(0).toString(),
                  held[i] + (i == 1 ? QStringLiteral("!") : QString()))
            << i;
    EXPECT_EQ(entity("103", "GetContents").type(), QDBusMessage::ErrorMessage) << "no text was added";
}

// While the person picks, the editor's event loop runs: its timer ticks, it paints, and the status bar
// says it waits for the CAD. Keys and clicks made in it meanwhile are dropped, not kept for later: the
// editor shows the acquired lines alone, and no second command starts.
TEST_F(OverTheBus, WhileThePersonPicksTheEditorTicksPaintsAndTakesNoInput) {
    TestServerProcess server(stack(3), false, {"--slow-pick", "1500"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->setEditorLines({"before"});
    int ticks = 0;
    int paints = 0;
    bool watching = false;
    QObject::connect(form->Timer1, &QTimer::timeout, form.get(), [&] { ticks += watching ? 1 : 0; });
    class PaintCounter : public QObject {
    public:
        explicit PaintCounter(int& paints, bool& watching) : paints(paints), watching(watching) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (watching && e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
        int& paints;
        bool& watching;
    } counter(paints, watching);
    form->StatusBar1->installEventFilter(&counter);

    QString messageDuringPick;
    bool busyDuringPick = false;
    QTimer::singleShot(0, form.get(), [&] { watching = true; });
    QTimer::singleShot(600, form.get(), [&] {
        messageDuringPick = form->StatusBar1->currentMessage();
        busyDuringPick = form->busy();
        form->Memo1->setFocus();
        QTest::keyClicks(form->Memo1, "abc");
        QTest::keyClick(form->Memo1, Qt::Key_Return);
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); // a second acquisition
        QTest::mouseClick(form->Memo1->viewport(), Qt::LeftButton);
    });
    form->SpeedButton1Click();
    watching = false;

    EXPECT_EQ(messageDuringPick, kMsgWaitingForPick);
    EXPECT_TRUE(busyDuringPick);
    EXPECT_GE(ticks, 2);
    EXPECT_GE(paints, 1);
    EXPECT_EQ(form->Memo1->toPlainText(), "line 0\nline 1\nline 2\n");
    EXPECT_EQ(textRecs.size(), 3u);
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join("|").toStdString();
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
    EXPECT_FALSE(form->busy());
    // Input reaches the editor again.
    form->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form->Memo1, "ok");
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("ok"));
}

// Closing the window while the person picks ends the wait and the program's event loop; nothing is
// acquired and nothing fails.
TEST_F(OverTheBus, ClosingTheWindowDuringAPickEndsTheProgram) {
    TestServerProcess server(stack(3), false, {"--slow-pick", "3000"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->setEditorLines({"before"});
    bool returned = false;
    QTimer::singleShot(0, form.get(), [&] {
        form->SpeedButton1Click();
        returned = true;
    });
    QTimer::singleShot(500, form.get(), [&] { form->close(); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    safety.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(textRecs.empty());
    EXPECT_EQ(form->Memo1->toPlainText(), "before\n");
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join("|").toStdString();
    EXPECT_FALSE(form->busy());
}

TEST_F(OverTheBus, AServerKilledDuringAWriteBackEndsItWithTheMessage) {
    constexpr int kTexts = 200;
    TestServerProcess server(stack(kTexts));
    ASSERT_EQ(scripting("QueuePick", {handles(kTexts)}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_EQ(textRecs.size(), size_t(kTexts)) << sink.errors.join("|").toStdString();
    QStringList lines;
    for (int i = 0; i < kTexts; ++i)
        lines << QStringLiteral("edited %1").arg(i);
    form->setEditorLines(lines);
    const QString before = form->Memo1->toPlainText();

    // Runs at the first pump of the write-back.
    QTimer::singleShot(0, form.get(), [&] { server.kill(); });
    form->SpeedButton2Click();

    ASSERT_EQ(sink.informations.size(), 1);
    EXPECT_TRUE(sink.informations[0].startsWith(cad::kMsgWriteBackFailed +
                                                "\n（CAD アプリケーションが応答しません．"))
        << sink.informations[0].toStdString();
    EXPECT_TRUE(sink.errors.isEmpty()) << "one box: the failed regenerate after it is not told again";
    EXPECT_EQ(form->Memo1->toPlainText(), before);
    EXPECT_EQ(textRecs.size(), size_t(kTexts));
    EXPECT_FALSE(form->runFlag);
    EXPECT_TRUE(form->isVisible());
    form->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form->Memo1, "ok");
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("ok")) << "the editor is writable again";
}
