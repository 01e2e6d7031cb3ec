// The main window against the test server over a private bus: a whole editing round, and a server that
// dies in the middle of a write-back.
#include "TestServerProcess.h"
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/Commands.h"
#include "cad/dbus/DbusCad.h"
#include "cad/dbus/Fixture.h"
#include "tests/app/EditorFixture.h"
#include "transform/MessageSink.h"

#include <QApplication>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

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

    EXPECT_EQ(sink.informations, QStringList{cad::kMsgWriteBackFailed});
    ASSERT_EQ(sink.errors.size(), 1) << "the final regenerate fails too";
    EXPECT_TRUE(sink.errors[0].contains("did not answer")) << sink.errors[0].toStdString();
    EXPECT_EQ(form->Memo1->toPlainText(), before);
    EXPECT_EQ(textRecs.size(), size_t(kTexts));
    EXPECT_FALSE(form->runFlag);
    EXPECT_TRUE(form->isVisible());
    form->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form->Memo1, "ok");
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("ok")) << "the editor is writable again";
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
