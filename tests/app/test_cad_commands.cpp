// The main window's CAD handlers on the in-memory drawing: what the window shows, Ctrl+Enter, refusals.
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/Commands.h"
#include "cad/memory/MemoryCad.h"
#include "tests/support/CountingCad.h"
#include "transform/MessageSink.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

using cad::Point;

namespace {

// Builds a text whose insertion and alignment points are the same spot at z 0, so each test places
// a text with one x, y pair.
cad::memory::TextState textAt(const QString& h, const QString& contents, double x, double y) {
    cad::memory::TextState t;
    t.handle = h;
    t.contents = contents;
    t.insertion = {x, y, 0};
    t.alignmentPoint = {x, y, 0};
    return t;
}

// Each test starts from the same drawing: texts A, B and C stacked at y 30, 20 and 10 with x 0, a
// settings file in a fresh temporary directory, a sink that records messages, and an emptied
// record list.
class CadHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        // The C locale makes formatted steps come out as "0.00"; a test may switch locales, and
        // TearDown puts back the system locale.
        QLocale::setDefault(QLocale::c());
        // The settings file lives in the temporary directory, so the user's own settings are
        // neither read nor changed.
        setIniFilePathOverride(dir.filePath(QStringLiteral("zeltoedit.ini")));
        xform::setMessageSink(&sink);
        // textRecs is shared by every test and the form, so it must be empty before the form is
        // built.
        textRecs.clear();
        model.addText(textAt("A", "alpha", 0, 30));
        model.addText(textAt("B", "beta", 0, 20));
        model.addText(textAt("C", "gamma", 0, 10));
        form = std::make_unique<TZeltoMainForm>(model.connector());
    }
    void TearDown() override {
        // The form goes first, while the sink and the settings path it may still use are in place.
        form.reset();
        textRecs.clear();
        setIniFilePathOverride({});
        xform::setMessageSink(nullptr);
        QLocale::setDefault(QLocale::system());
    }

    void acquireAll() {
        // The pick order is deliberately not the drawing's order; the editor still lists alpha,
        // beta, gamma, so the pick order does not decide the lines.
        model.queuePick({"C", "A", "B"});
        form->SpeedButton1Click();
    }
    QString editorText() const { return form->Memo1->toPlainText(); }
    QColor textColour(QLineEdit* e) const { return e->palette().color(QPalette::Text); }

    QTemporaryDir dir;
    xform::RecordingSink sink;
    cadtest::CountedModel model;
    std::unique_ptr<TZeltoMainForm> form;
};

} // namespace

// Worked numbers: the texts sit at x 0 and y 30, 20, 10, so the x step shows 0.00 and the y step
// -10.00, in black, with write-back and align enabled and no message.
TEST_F(CadHandlers, AcquireFillsTheEditorTheStepAndTheButtons) {
    // Undo state is set beforehand, so the assertions prove that acquiring clears it.
    form->undoFlag = true;
    form->SpeedButton4->setEnabled(true);
    acquireAll();
    EXPECT_EQ(editorText(), "alpha\nbeta\ngamma\n");
    EXPECT_EQ(form->Memo1->textCursor().position(), 0);
    EXPECT_EQ(textRecs.size(), 3u);
    EXPECT_FALSE(form->undoFlag);
    EXPECT_FALSE(form->SpeedButton4->isEnabled());
    EXPECT_EQ(form->Edit1->text(), "0.00");
    EXPECT_EQ(form->Edit2->text(), "-10.00");
    EXPECT_EQ(textColour(form->Edit1), QColor(Qt::black));
    EXPECT_TRUE(form->SpeedButton2->isEnabled());
    EXPECT_TRUE(form->SpeedButton6->isEnabled());
    EXPECT_TRUE(sink.informations.isEmpty());
    EXPECT_TRUE(sink.errors.isEmpty());
}

// A single text gives no spacing to measure, so the step is zero: both fields turn red, the
// zero-step message is shown, and align stays off while write-back remains available.
TEST_F(CadHandlers, OneTextShowsARedZeroStepInTheUsersLocale) {
    // The German locale uses a decimal comma, which the expected "0,00" and the typed "-2,5" rely
    // on.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    model.queuePick({"B"});
    form->SpeedButton1Click();
    EXPECT_EQ(form->Edit1->text(), "0,00");
    EXPECT_EQ(textColour(form->Edit1), QColor(Qt::red));
    EXPECT_EQ(textColour(form->Edit2), QColor(Qt::red));
    EXPECT_EQ(sink.informations, QStringList{cad::kMsgStepZero});
    EXPECT_TRUE(form->SpeedButton2->isEnabled());
    EXPECT_FALSE(form->SpeedButton6->isEnabled());

    // Written back with a step typed in the same locale.
    form->Edit2->setText("-2,5");
    // Two lines for one record: the second line becomes a new text one step below the first, so
    // with B at y 20 and step -2.5 it lands at y 17.5.
    form->setEditorLines({"beta", "x"});
    form->SpeedButton2Click();
    ASSERT_EQ(textRecs.size(), 2u);
    EXPECT_EQ(*textRecs[1].insPt, (Point{0, 17.5, 0}));
}

// Ctrl+Enter writes back even with the button disabled, adds no line break, and leaves the
// long-command state cleared: run flag off, Label2 hidden, SpeedButton5 off.
TEST_F(CadHandlers, CtrlEnterWritesBackWithoutALineBreakEvenWithTheButtonDisabled) {
    acquireAll();
    form->SpeedButton2->setEnabled(false);
    form->setEditorLines({"one", "two", "three"});
    form->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(editorText(), "one\ntwo\nthree\n");
    // The editor lines map onto the records top to bottom, so "one" goes to A and "three" to C.
    EXPECT_EQ(model.text("A")->contents, "one");
    EXPECT_EQ(model.text("C")->contents, "three");
    EXPECT_FALSE(form->runFlag);
    EXPECT_FALSE(form->Label2->isVisible());
    EXPECT_FALSE(form->SpeedButton5->isEnabled());

    // Ctrl with the keypad Enter is taken the same way; only a plain Return inserts a break.
    QTest::keyClick(form->Memo1, Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(editorText(), "one\ntwo\nthree\n");
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    EXPECT_EQ(editorText(), "one\ntwo\nthree\n\n") << "plain Enter is a line break";
}

// A text may hold anything: whatever the editor would take for a line break shows as a sign, so each
// text keeps one line, and an untouched line comes back as the text was; an edited one keeps its breaks.
TEST_F(CadHandlers, EveryCharacterOfATextStaysOnItsLineAndComesBackUnchanged) {
    // Every character that is not a letter, mark, number, punctuation or symbol: controls, format
    // characters, separators, noncharacters and the specials; the signs themselves too.
    QString everything;
    // Scans every code point of the basic plane except 0. The category range from Separator_Space
    // to Other_Format covers separators, controls and format characters. Noncharacters, code
    // points from U+FFF0 up, the arrows block U+2190 to U+21FF and U+204B are added explicitly.
    for (char32_t u = 1; u <= 0xFFFF; ++u) {
        const QChar::Category c = QChar::category(u);
        const bool special = (c >= QChar::Separator_Space && c <= QChar::Other_Format) ||
                             QChar::isNonCharacter(u) || u >= 0xFFF0 || (u >= 0x2190 && u <= 0x21FF) ||
                             u == 0x204B;
        if (special)
            everything += QChar(char16_t(u));
    }
    // The text also gets a character beyond the basic plane, arrow signs followed by variation
    // selectors, and a closing CR LF.
    everything += QString::fromUtf16(u"\U0001F600\u21B5\uFE00\u21A9\uFE01\u21A9\uFE0F\r\n");
    model.addText(textAt("D", everything, 0, 0));
    // E starts with a paragraph separator and holds a line separator, CR, VT, FF and NEL, each of
    // which a text editor could treat as a break.
    model.addText(textAt("E", QString::fromUtf16(u"\u2029x\u2028y\rz\v\f\u0085"), 0, -10));
    model.queuePick({"A", "D", "E"});
    // The form is shown so that the blocks get real layouts whose line counts can be checked.
    form->show();
    form->SpeedButton1Click();
    ASSERT_EQ(textRecs.size(), 3u);
    const QTextDocument* doc = form->Memo1->document();
    // Three records give exactly three editor lines, however many break characters the texts hold.
    EXPECT_EQ(form->editorLines().size(), 3);
    // The loop stops at the first block of length 1, which is the empty block after the final line
    // break.
    for (QTextBlock b = doc->begin(); b.isValid() && b.length() > 1; b = b.next())
        EXPECT_EQ(b.layout()->lineCount(), 1) << "line " << b.blockNumber() + 1;

    const int writes = model.callCount("SetContents");
    form->SpeedButton2Click();
    // Untouched lines must cause no SetContents call at all.
    EXPECT_EQ(model.callCount("SetContents"), writes) << "nothing was touched";
    EXPECT_EQ(model.text("D")->contents, everything);
    // A to E make five texts; writing three lines back for three records adds none.
    EXPECT_EQ(model.handles().size(), 5) << "no text was added";

    QStringList lines = form->editorLines();
    // Editing E's line marks it as changed; its break characters must still return as the original
    // characters, not as the signs shown in the editor.
    lines[2] = QStringLiteral("w") + lines[2];
    form->setEditorLines(lines);
    form->SpeedButton2Click();
    EXPECT_EQ(model.text("E")->contents, QString::fromUtf16(u"w\u2029x\u2028y\rz\v\f\u0085"));
    EXPECT_EQ(model.text("D")->contents, everything);
    EXPECT_TRUE(sink.informations.isEmpty()) << sink.informations.join("|").toStdString();
}

// What the user types reaches the drawing as typed: a sign stays a sign, and Shift+Enter makes a new
// line, which becomes a new text.
TEST_F(CadHandlers, TypedSignsAndShiftEnterAreWrittenAsTheyLook) {
    acquireAll();
    form->show();
    QTextCursor c(form->Memo1->document()->findBlockByNumber(0));
    c.movePosition(QTextCursor::EndOfBlock);
    form->Memo1->setTextCursor(c);
    // The signs are sent as key events carrying text, the way a keyboard layout or compose key
    // delivers them; typed signs must reach the drawing unchanged.
    for (const char16_t* sign : {u"\u21A9", u"\u21B5"}) { // as a keyboard layout or a compose key types it
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf16(sign));
        QCoreApplication::sendEvent(form->Memo1, &typed);
    }
    // End lands after the final line break; one character back puts the cursor at the end of
    // "gamma".
    form->Memo1->moveCursor(QTextCursor::End);
    form->Memo1->moveCursor(QTextCursor::PreviousCharacter);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(form->Memo1, QStringLiteral("delta"));
    form->SpeedButton2Click();
    EXPECT_EQ(model.text("A")->contents, QString::fromUtf16(u"alpha\u21A9\u21B5"));
    EXPECT_EQ(model.text("C")->contents, "gamma");
    // The line typed after Shift+Return becomes a fourth record; its handle is read from that
    // record.
    ASSERT_EQ(textRecs.size(), 4u);
    EXPECT_EQ(model.text(textRecs[3].sHnd)->contents, "delta");
    EXPECT_TRUE(sink.informations.isEmpty()) << sink.informations.join("|").toStdString();
}

TEST_F(CadHandlers, AFailedWriteBackShowsItsMessageAndLeavesTheEditorAlone) {
    acquireAll();
    // The erased text's position among the records is what the stale-records message reports.
    int erased = 0;
    while (textRecs[size_t(erased)].sHnd != "A")
        ++erased;
    // A is removed behind the form's back, so its record is stale and write-back must refuse.
    model.eraseBehindBack("A");
    form->setEditorLines({"one", "two"});
    form->SpeedButton2Click();
    EXPECT_EQ(sink.informations, QStringList{cad::staleRecordsMessage(cad::CadWrite::WriteBack, {erased})});
    EXPECT_EQ(editorText(), "one\ntwo\n");
    EXPECT_EQ(textRecs.size(), 3u) << "refused before any change: the records stay";
    EXPECT_FALSE(form->runFlag);
    EXPECT_FALSE(form->Memo1->isReadOnly());
}

// With x step 5 and y step 0, A stays at (0, 30) while B moves to x 5 and C to x 10, all at A's y
// of 30.
TEST_F(CadHandlers, AlignMovesTheTextsAndShowsItsOwnMessageOnFailure) {
    acquireAll();
    form->Edit1->setText("5");
    form->Edit2->setText("0");
    form->SpeedButton6Click();
    EXPECT_EQ(model.text("B")->insertion, (Point{5, 30, 0}));
    EXPECT_EQ(model.text("C")->insertion, (Point{10, 30, 0}));
    EXPECT_TRUE(form->AcadRunFlag);
    // Removing record 0's insertion point makes the next align fail. Its message must begin with
    // kMsgAlignFailed, then a line break and a full-width opening bracket.
    textRecs[0].insPt.reset();
    form->SpeedButton6Click();
    ASSERT_EQ(sink.informations.size(), 1);
    EXPECT_TRUE(sink.informations[0].startsWith(cad::kMsgAlignFailed + "\n（"))
        << sink.informations[0].toStdString();
    EXPECT_FALSE(form->runFlag);
}

// While a LongOperation is alive, acquire, write-back, align and Ctrl+Enter all do nothing: no
// records change, no text changes and the drawing is not regenerated.
TEST_F(CadHandlers, NoCadCommandStartsWhileALongCommandRuns) {
    acquireAll();
    const cad::TextRecs before = textRecs;
    {
        TZeltoMainForm::LongOperation op(*form);
        model.queuePick({"A"});
        form->SpeedButton1Click();
        form->setEditorLines({"x"});
        form->SpeedButton2Click();
        form->SpeedButton6Click();
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    }
    EXPECT_EQ(textRecs.size(), before.size());
    EXPECT_EQ(model.text("A")->contents, "alpha");
    EXPECT_EQ(model.regenerateCount(), 0);
}

// An unregistered CAD makes acquire and write-back each report one error. A registered CAD that is
// not running makes write-back and align report nothing.
TEST_F(CadHandlers, AnUnregisteredCadReachesTheStandardErrorBox) {
    model.setRegistered(false);
    form->setEditorLines({"x"});
    form->SpeedButton1Click();
    form->SpeedButton2Click();
    EXPECT_EQ(sink.errors.size(), 2);
    EXPECT_TRUE(sink.errors.value(0).contains("not registered"));
    model.setRegistered(true);
    model.setRunning(false);
    form->SpeedButton2Click();
    form->SpeedButton6Click();
    EXPECT_EQ(sink.errors.size(), 2) << "a CAD that is not running: silently nothing";
    EXPECT_TRUE(textRecs.empty());
}

// Each CAD call of each command failing in turn, through the handlers: no exception escapes, the
// editor keeps its text and becomes writable again, the long-operation state is wound up, and the
// records are as the command leaves them.
TEST(CadHandlerFaults, EveryFailingCallLeavesTheEditorItsTextAndTheWindowUsable) {
    // This test has no fixture, so it sets up the locale, the settings path and the sink itself.
    QLocale::setDefault(QLocale::c());
    QTemporaryDir dir;
    setIniFilePathOverride(dir.filePath(QStringLiteral("zeltoedit.ini")));
    xform::RecordingSink sink;
    xform::setMessageSink(&sink);
    // Four lines with one empty line for three records, so a successful write-back must add a
    // text.
    const QStringList edited{"one", "", "three", "four"};
    enum class Command { Acquire, WriteBack, Align };
    const struct {
        const char* name;
        Command command;
    } commands[] = {
        {"acquire", Command::Acquire}, {"write_back", Command::WriteBack}, {"align", Command::Align}};

    for (const auto& c : commands) {
        // Returns the calls the command made; fails call k when k > 0.
        const auto run = [&](int k) {
            cadtest::CountedModel model;
            model.addText(textAt("A", "alpha", 0, 30));
            model.addText(textAt("B", "beta", 0, 20));
            model.addText(textAt("C", "gamma", 0, 10));
            textRecs.clear();
            TZeltoMainForm form(model.connector());
            // The initial acquire runs before the call counts are reset, so only the calls of the
            // command under test are counted and can be made to fail.
            model.queuePick({"A", "B", "C"});
            form.SpeedButton1Click();
            form.setEditorLines(edited);
            // A non-zero step gives align and write-back positions to compute.
            form.Edit2->setText("-10");
            const QString before = form.Memo1->toPlainText();
            sink.informations.clear();
            sink.errors.clear();
            model.resetCallCounts();
            if (k > 0)
                model.failCallNumber(k);
            switch (c.command) {
            case Command::Acquire:
                // Re-acquiring two texts either fails and keeps the old editor and three records,
                // or succeeds with beta and gamma.
                model.queuePick({"C", "B"});
                form.SpeedButton1Click();
                break;
            case Command::WriteBack:
                form.SpeedButton2Click();
                break;
            case Command::Align:
                form.SpeedButton6Click();
                break;
            }
            const std::string where = std::string(c.name) + " call " + std::to_string(k);
            // Each failure produces at most one message.
            EXPECT_LE(sink.informations.size() + sink.errors.size(), 1) << where;
            EXPECT_FALSE(form.runFlag) << where;
            EXPECT_FALSE(form.SpeedButton5->isEnabled()) << where;
            EXPECT_FALSE(form.Label2->isVisibleTo(&form)) << where;
            // Even after a failure partway through a command, the editor must be editable again.
            EXPECT_TRUE(form.Memo1->textInteractionFlags() & Qt::TextEditable) << where;
            const QString after = form.Memo1->toPlainText();
            switch (c.command) {
            case Command::Acquire:
                if (after == before) {
                    EXPECT_EQ(textRecs.size(), 3u) << where;
                } else {
                    EXPECT_EQ(after, "beta\ngamma\n") << where;
                    EXPECT_EQ(textRecs.size(), 2u) << where;
                }
                break;
            case Command::WriteBack:
                EXPECT_EQ(after, before) << where;
                // Only a failure before any change (reaching the drawing, looking up the records'
                // texts) keeps the old length.
                EXPECT_TRUE(textRecs.size() == 4u ||
                            (textRecs.size() == 3u && sink.errors.size() + sink.informations.size() == 1))
                    << where;
                if (!sink.informations.isEmpty()) {
                    EXPECT_TRUE(sink.informations[0].startsWith(cad::kMsgWriteBackFailed + "\n（") ||
                                sink.informations[0].contains("書き込めなかった行が"))
                        << where << sink.informations[0].toStdString();
                }
                break;
            case Command::Align:
                EXPECT_EQ(after, before) << where;
                EXPECT_GE(textRecs.size(), 3u) << where;
                if (!sink.informations.isEmpty()) {
                    EXPECT_TRUE(sink.informations[0].startsWith(cad::kMsgAlignFailed + "\n（") ||
                                sink.informations[0].contains("書き込めなかった行が"))
                        << where << sink.informations[0].toStdString();
                }
                break;
            }
            return model.totalCalls();
        };
        // A dry run counts the command's calls. Each of those calls is then failed in turn, and
        // more than 5 calls ensures the loop covers several steps.
        const int calls = run(0);
        ASSERT_GT(calls, 5) << c.name;
        for (int k = 1; k <= calls; ++k)
            run(k);
    }
    // The shared records, settings path and sink are reset, so later tests start clean.
    textRecs.clear();
    setIniFilePathOverride({});
    xform::setMessageSink(nullptr);
}
