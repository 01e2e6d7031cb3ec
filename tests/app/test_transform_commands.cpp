// The text commands of the main window: snapshot, stop protocol, selection write-back and dialogs.
#include "app/IJcad23_ZeltoUnit.h"
#include "app/TransformCommands.h"
#include "transform/MessageSink.h"
#include "transform/ZeltoKasanUnit.h"
#include "transform/ZeltoRenbanUnit.h"
#include "transform/ZeltoTikanUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Readable failures.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setIniFilePathOverride(dir.filePath(QStringLiteral("zeltoedit.ini")));
        xform::setMessageSink(&sink);
        form = std::make_unique<TZeltoMainForm>(nullptr);
        createDialogs(*form);
    }
    void TearDown() override {
        form.reset();
        xform::setMessageSink(nullptr);
        setIniFilePathOverride(QString());
    }

    void setText(const QString& t) {
        form->Memo1->setPlainText(t);
        form->undoFlag = false;
    }
    QString text() const { return form->Memo1->toPlainText(); }
    // Selects from (line, column) to (line, column).
    void select(int l0, int c0, int l1, int c1) {
        QTextDocument* doc = form->Memo1->document();
        QTextCursor c(doc);
        c.setPosition(doc->findBlockByNumber(l0).position() + c0);
        c.setPosition(doc->findBlockByNumber(l1).position() + c1, QTextCursor::KeepAnchor);
        form->Memo1->setTextCursor(c);
    }
    // Runs act inside the next modal dialog's event loop.
    static void whenModal(std::function<void()> act) { QTimer::singleShot(0, std::move(act)); }
    // Clicks "中止" at the command's first message pump.
    void stopAtFirstPump() {
        QTimer::singleShot(0, [this] { form->SpeedButton5->click(); });
    }
    void undo() { form->SpeedButton4Click(); }

    QTemporaryDir dir;
    xform::RecordingSink sink;
    std::unique_ptr<TZeltoMainForm> form;
};

} // namespace

TEST_F(Commands, AllLinesWidthAndParentheses) {
    struct {
        const char* name;
        void (TZeltoMainForm::*handler)();
        const char* before;
        const char* after;
    } const cases[] = {
        {"N1", &TZeltoMainForm::N1Click, " ab\n\nｶﾞ1 \n", "\u3000ａｂ\n\nガ１\u3000\n"},
        {"N4", &TZeltoMainForm::N4Click, "ＡＢ　ガ\nx\n", "AB ｶﾞ\nx\n"},
        {"N28", &TZeltoMainForm::N28Click, "f(x)=(a+b)\n（）\nnone\n", "f（x）=（a+b）\n（）\nnone\n"},
    };
    for (const auto& c : cases) {
        setText(QString::fromUtf8(c.before));
        (form.get()->*c.handler)();
        EXPECT_EQ(text(), QString::fromUtf8(c.after)) << c.name;
        EXPECT_TRUE(form->undoFlag) << c.name;
        EXPECT_FALSE(form->runFlag) << c.name;
        EXPECT_FALSE(form->SpeedButton5->isEnabled()) << c.name;
        undo();
        EXPECT_EQ(text(), QString::fromUtf8(c.before)) << c.name;
        EXPECT_FALSE(form->SpeedButton4->isEnabled()) << c.name;
    }
}

TEST_F(Commands, TableItemsOfTheSubmenu) {
    struct {
        QAction* TZeltoMainForm::*item;
        const char* before;
        const char* after;
    } const cases[] = {
        {&TZeltoMainForm::N23, "ｶﾞｷﾞ a", "ガギ a"},  {&TZeltoMainForm::N24, "ガ・ヶ", "ｶﾞ・ヶ"},
        {&TZeltoMainForm::N091, "-1.5", "-１.５"},   {&TZeltoMainForm::N092, "１a", "1a"},
        {&TZeltoMainForm::N094, "-1.5", "－１．５"}, {&TZeltoMainForm::N093, "－１．５", "-1.5"},
        {&TZeltoMainForm::AZ1, "aZ1", "ａＺ1"},      {&TZeltoMainForm::AZ2, "ａＺ１", "aZ１"},
        {&TZeltoMainForm::N27, "a b\\", "a　b￥"},   {&TZeltoMainForm::N26, "　￥＂", " \\＂"},
    };
    // The lines are replaced where they stand: a last line without a break keeps having none.
    for (const auto& c : cases) {
        for (const QString& tail : {QString("\n"), QString(), QString::fromUtf8("\n\nヶ")}) {
            QAction* action = form.get()->*c.item;
            ASSERT_NE(action, nullptr);
            setText(QString::fromUtf8(c.before) + tail);
            action->trigger(); // N23Click reads the sender
            EXPECT_EQ(text(), QString::fromUtf8(c.after) + tail) << action->text().toStdString();
        }
    }
    // Nothing to convert: the text comes back as it was.
    for (const char* same : {"abc", "abc\n", "\n", "a\n\nb"}) {
        setText(QString::fromUtf8(same));
        form->N23->trigger();
        EXPECT_EQ(text(), QString::fromUtf8(same)) << same;
    }
    EXPECT_EQ(tableConversionFor(*form, form->N1), nullptr);
}

TEST_F(Commands, TableConversionOnAnEmptyEditorStillTakesTheSnapshot) {
    setText(QString());
    form->N24->trigger();
    EXPECT_TRUE(form->undoFlag);
    EXPECT_TRUE(form->SpeedButton4->isEnabled());
    EXPECT_TRUE(text().isEmpty());
}

// "中止" at the first message pump: the line in work is done, the rest keep their text, "中止" is
// disabled, and "Undo" brings back the whole text. Every all-lines and selection command.
TEST_F(Commands, StopKeepsTheLinesDoneAndUndoRestoresAll) {
    // The click on "中止" is scheduled where the command's first pump will deliver it: before a plain
    // command, inside the dialog of one that asks first (replace x by y; add the dialog's default +1).
    auto plain = [this](void (TZeltoMainForm::*handler)()) {
        return std::function<void()>([this, handler] {
            stopAtFirstPump();
            (form.get()->*handler)();
        });
    };
    auto afterDialog = [this](QDialog* d, void (TZeltoMainForm::*handler)()) {
        return std::function<void()>([this, d, handler] {
            whenModal([this, d] {
                form->ZeltoTikanForm->Edit1->setText(QStringLiteral("x"));
                form->ZeltoTikanForm->Edit2->setText(QStringLiteral("y"));
                stopAtFirstPump();
                d->accept();
            });
            (form.get()->*handler)();
        });
    };
    QDialog* const tikan = form->ZeltoTikanForm;
    QDialog* const kasan = form->ZeltoKasanForm;
    struct {
        const char* name;
        std::function<void()> run;
        const char* before;
        const char* after;
        bool selectAll;
    } const cases[] = {
        {"N1", plain(&TZeltoMainForm::N1Click), "ab\ncd\nef\n", "ａｂ\ncd\nef\n", false},
        {"N4", plain(&TZeltoMainForm::N4Click), "ＡＢ\nＣＤ\nＥＦ\n", "AB\nＣＤ\nＥＦ\n", false},
        {"N28", plain(&TZeltoMainForm::N28Click), "(a)\n(b)\n(c)\n", "（a）\n(b)\n(c)\n", false},
        {"N23 for N24",
         [this] {
             stopAtFirstPump();
             form->N24->trigger();
         },
         "ガ\nガ\nガ\n", "ｶﾞ\nガ\nガ\n", false},
        {"N7", afterDialog(tikan, &TZeltoMainForm::N7Click), "xa\nxb\nxc\n", "ya\nxb\nxc\n", false},
        // The blank first line is skipped without a pump.
        {"N14", afterDialog(kasan, &TZeltoMainForm::N14Click), "\na1\nb1\nc1\n", "\na2\nb1\nc1\n", false},
        {"N2", plain(&TZeltoMainForm::N2Click), "ab\ncd\nef\n", "ａｂ\ncd\nef\n", true},
        {"N5", plain(&TZeltoMainForm::N5Click), "ＡＢ\nＣＤ\nＥＦ\n", "AB\nＣＤ\nＥＦ\n", true},
        {"N8", afterDialog(tikan, &TZeltoMainForm::N8Click), "xa\nxb\nxc\n", "ya\nxb\nxc\n", true},
        {"N15", afterDialog(kasan, &TZeltoMainForm::N15Click), "a1\nb1\nc1\n", "a2\nb1\nc1\n", true},
    };
    for (const auto& c : cases) {
        const QString before = QString::fromUtf8(c.before);
        setText(before);
        if (c.selectAll)
            select(0, 0, 3, 0);
        c.run();
        EXPECT_EQ(text(), QString::fromUtf8(c.after)) << c.name;
        EXPECT_FALSE(form->SpeedButton5->isEnabled()) << c.name;
        EXPECT_FALSE(form->runFlag) << c.name;
        // Only the changed line was rewritten, yet the editor's own undo is reset, as when the whole text
        // is set, and for all lines the caret goes to the start.
        EXPECT_FALSE(form->Memo1->document()->isUndoAvailable()) << c.name;
        if (!c.selectAll) {
            EXPECT_EQ(form->Memo1->textCursor().position(), 0) << c.name;
        }
        undo();
        EXPECT_EQ(text(), before) << c.name;
        EXPECT_FALSE(form->SpeedButton4->isEnabled()) << c.name;
    }
    setText(QStringLiteral("a\nb\n"));
    stopAtFirstPump();
    form->N23->trigger();
    form->N091->trigger(); // a second command after the stop runs to its end
    EXPECT_FALSE(form->runFlag);
    EXPECT_TRUE(sink.errors.isEmpty());
}

TEST_F(Commands, StopDuringReplace) {
    setText(QStringLiteral("xa\nxb\nxc\n"));
    whenModal([this] {
        form->ZeltoTikanForm->Edit1->setText(QStringLiteral("x"));
        form->ZeltoTikanForm->Edit2->setText(QStringLiteral("y"));
        stopAtFirstPump();
        form->ZeltoTikanForm->Button1->click();
    });
    form->N7Click();
    EXPECT_EQ(text(), QStringLiteral("ya\nxb\nxc\n"));
    undo();
    EXPECT_EQ(text(), QStringLiteral("xa\nxb\nxc\n"));
}

// Selection commands never change the number of lines, whatever the selection's ends hold.
TEST_F(Commands, SelectionWidthKeepsEveryLineBreak) {
    struct {
        const char* name;
        void (TZeltoMainForm::*handler)();
        int l0, c0, l1, c1;
        const char* after;
    } const cases[] = {
        {"partOfLine", &TZeltoMainForm::N2Click, 0, 1, 0, 3, "aｂｃd\nef\ngh\n"},
        {"twoLinesWithBreak", &TZeltoMainForm::N2Click, 0, 0, 2, 0, "ａｂｃｄ\nｅｆ\ngh\n"},
        {"fromBreakToBreak", &TZeltoMainForm::N2Click, 0, 4, 2, 0, "abcd\nｅｆ\ngh\n"},
        {"halfWidthLeadingSpaces", &TZeltoMainForm::N5Click, 0, 0, 0, 4, "abcd\nef\ngh\n"},
    };
    for (const auto& c : cases) {
        setText(c.handler == &TZeltoMainForm::N5Click ? QString::fromUtf8("  ａｂcd\nef\ngh\n")
                                                      : QStringLiteral("abcd\nef\ngh\n"));
        const int blocks = form->Memo1->document()->blockCount();
        select(c.l0, c.c0, c.l1, c.c1);
        (form.get()->*c.handler)();
        EXPECT_EQ(text(), QString::fromUtf8(c.after)) << c.name;
        EXPECT_EQ(form->Memo1->document()->blockCount(), blocks) << c.name;
        EXPECT_TRUE(form->undoFlag) << c.name;
    }
}

TEST_F(Commands, SelectionCommandWithoutSelectionTakesNoSnapshot) {
    setText(QStringLiteral("abc\n"));
    select(0, 1, 0, 1);
    form->N2Click();
    EXPECT_FALSE(form->undoFlag);
    EXPECT_EQ(text(), QStringLiteral("abc\n"));
}

TEST_F(Commands, ReplaceAllLinesWithAndWithoutCase) {
    for (bool ignoreCase : {true, false}) {
        setText(QStringLiteral("aA\nAa\n"));
        select(1, 0, 1, 1);
        whenModal([this, ignoreCase] {
            TZeltoTikanForm& d = *form->ZeltoTikanForm;
            EXPECT_EQ(d.Edit1->text(), QStringLiteral("aA")); // the first line, whatever is selected
            EXPECT_EQ(d.Edit2->text(), QStringLiteral("aA"));
            d.Edit1->setText(QStringLiteral("a"));
            d.Edit2->setText(QStringLiteral("b"));
            d.CheckBox1->setChecked(ignoreCase);
            d.Button1->click();
        });
        form->N7Click();
        EXPECT_EQ(text(), ignoreCase ? QStringLiteral("bb\nbb\n") : QStringLiteral("bA\nAb\n"));
    }
    // The dialog opened again shows the check box as it was left.
    whenModal([this] {
        EXPECT_FALSE(form->ZeltoTikanForm->CheckBox1->isChecked());
        form->ZeltoTikanForm->Button2->click();
    });
    form->N7Click();
}

TEST_F(Commands, ReplaceCancelledOrEmptySearchChangesNothing) {
    setText(QStringLiteral("abc\n"));
    whenModal([this] { form->ZeltoTikanForm->reject(); });
    form->N7Click();
    whenModal([this] {
        form->ZeltoTikanForm->Edit1->clear();
        form->ZeltoTikanForm->Button1->click();
    });
    form->N7Click();
    EXPECT_EQ(text(), QStringLiteral("abc\n"));
    EXPECT_FALSE(form->undoFlag);
    EXPECT_TRUE(sink.errors.isEmpty());
}

TEST_F(Commands, ReplaceInSelection) {
    setText(QStringLiteral("xaa\nab\nac\n"));
    select(0, 1, 2, 0); // "aa\nab\n": runs over two lines and ends with a break
    whenModal([this] {
        EXPECT_EQ(form->ZeltoTikanForm->Edit1->text(), QStringLiteral("aa"));
        form->ZeltoTikanForm->Edit1->setText(QStringLiteral("a"));
        form->ZeltoTikanForm->Edit2->setText(QStringLiteral("Z"));
        form->ZeltoTikanForm->Button1->click();
    });
    form->N8Click();
    EXPECT_EQ(text(), QStringLiteral("xZZ\nZb\nac\n"));

    select(0, 3, 1, 2); // begins with the line break: the search field is empty
    whenModal([this] {
        EXPECT_TRUE(form->ZeltoTikanForm->Edit1->text().isEmpty());
        form->ZeltoTikanForm->Button2->click();
    });
    form->N8Click();
}

// "次を検索" selects each match in turn (width-insensitive here), wrapping at the end; OK then replaces.
TEST_F(Commands, FindNextStepsThroughMatchesThenReplaces) {
    setText(QStringLiteral("ａ1\nb\na2\n"));
    std::vector<std::pair<int, int>> selections;
    whenModal([this, &selections] {
        TZeltoTikanForm& d = *form->ZeltoTikanForm;
        d.CheckBox2->setChecked(true);
        d.Edit1->setText(QStringLiteral("a"));
        d.Edit2->setText(QStringLiteral("X"));
        for (int i = 0; i < 3; ++i) {
            d.Button3->click();
            const QTextCursor c = form->Memo1->textCursor();
            selections.emplace_back(c.selectionStart(), c.selectionEnd());
        }
        EXPECT_EQ(text(), QStringLiteral("ａ1\nb\na2\n")); // stepping changes nothing
        d.Button1->click();
    });
    form->N7Click();
    const std::vector<std::pair<int, int>> expected{{0, 1}, {5, 6}, {0, 1}};
    EXPECT_EQ(selections, expected);
    EXPECT_EQ(text(), QStringLiteral("X1\nb\nX2\n"));
    form->ZeltoTikanForm->CheckBox2->setChecked(false);
}

// On the selection, stepping stays inside it, and the replacement goes where the selection was.
TEST_F(Commands, FindNextInASelectionKeepsItsTarget) {
    setText(QStringLiteral("a1\na2\na3\n"));
    select(1, 0, 2, 2);
    whenModal([this] {
        TZeltoTikanForm& d = *form->ZeltoTikanForm;
        d.Edit1->setText(QStringLiteral("a"));
        d.Edit2->setText(QStringLiteral("X"));
        for (int i = 0; i < 3; ++i) {
            d.Button3->click();
            EXPECT_GE(form->Memo1->textCursor().selectionStart(), 3);
        }
        d.Button1->click();
    });
    form->N8Click();
    EXPECT_EQ(text(), QStringLiteral("a1\nX2\nX3\n"));
}

TEST_F(Commands, AddNumberAllLinesAndSelection) {
    setText(QStringLiteral("A-009B\n\n  x \nX99\n"));
    whenModal([this] { form->ZeltoKasanForm->Button1->click(); }); // defaults: decimal, tail, +1
    form->N14Click();
    EXPECT_EQ(text(), QStringLiteral("A-010B\n\n  x \nX100\n"));
    undo();

    select(0, 0, 3, 0); // three lines and the break after them
    whenModal([this] {
        QTest::mouseClick(form->ZeltoKasanForm->SpeedButton2, Qt::LeftButton);
        form->ZeltoKasanForm->Button1->click();
    });
    form->N15Click();
    // Hexadecimal, two digits: 9B + 1; the blank at the selection's end goes, its line break stays.
    EXPECT_EQ(text(), QStringLiteral("A-009C\n\n  x\nX99\n"));
    EXPECT_EQ(form->Memo1->document()->blockCount(), 5);
    EXPECT_TRUE(sink.errors.isEmpty()); // lines without a number in the radix are passed over silently
}

TEST_F(Commands, AddZeroOrCancelChangesNothing) {
    setText(QStringLiteral("a1\n"));
    whenModal([this] {
        form->ZeltoKasanForm->Edit1->setText(QStringLiteral("zero"));
        form->ZeltoKasanForm->Button1->click();
    });
    form->N14Click();
    whenModal([this] { form->ZeltoKasanForm->Button2->click(); });
    form->N14Click();
    EXPECT_EQ(text(), QStringLiteral("a1\n"));
    EXPECT_FALSE(form->undoFlag);
    EXPECT_FALSE(form->SpeedButton5->isEnabled());
    EXPECT_TRUE(sink.errors.isEmpty());
}

TEST_F(Commands, SerialNumbersAppendAndUndo) {
    setText(QStringLiteral("a\n"));
    whenModal([this] {
        form->ZeltoRenbanForm->Edit4->setText(QStringLiteral("3"));
        form->ZeltoRenbanForm->Button1->click();
    });
    form->N17Click();
    EXPECT_EQ(text(), QStringLiteral("a\n00\n01\n02\n"));
    undo();
    EXPECT_EQ(text(), QStringLiteral("a\n"));
}

// "追加" and "挿入" put their lines in without rebuilding the text: the final break stays as it was and
// the caret keeps its place in the text. (line, column) is the caret before; caretAfter its position after.
TEST_F(Commands, SerialNumbersKeepTheFinalBreakAndTheCaret) {
    struct {
        const char* name;
        bool insert;
        const char* before;
        int line, column;
        const char* after;
        int caretAfter;
    } const cases[] = {
        {"append without final break", false, "a\nbc", 1, 1, "a\nbc\n00\n01", 3},
        {"append with final break", false, "a\nbc\n", 0, 1, "a\nbc\n00\n01\n", 1},
        {"append at the end", false, "a\nbc", 1, 2, "a\nbc\n00\n01", 4},
        {"append to an empty text", false, "", 0, 0, "00\n01", 0},
        {"insert before the caret line", true, "a\nbc\nd", 1, 1, "a\n00\n01\nbc\nd", 9},
        {"insert before the last line without break", true, "a\nbc", 1, 0, "a\n00\n01\nbc", 8},
        {"insert after the last line", true, "a\nbc\n", 2, 0, "a\nbc\n00\n01\n", 5},
    };
    form->ZeltoRenbanForm->Edit4->setText(QStringLiteral("2"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = QString::fromUtf8(c.before);
        setText(before);
        select(c.line, c.column, c.line, c.column);
        (c.insert ? form->ZeltoRenbanForm->Button3 : form->ZeltoRenbanForm->Button1)->click();
        EXPECT_EQ(text(), QString::fromUtf8(c.after));
        EXPECT_EQ(form->Memo1->textCursor().position(), c.caretAfter);
        EXPECT_FALSE(form->Memo1->document()->isUndoAvailable());
        undo();
        EXPECT_EQ(text(), before);
    }
}

// Lone surrogates, empty and blank lines and a very long line go through every command: nothing is
// reported, no line is added or lost, and "Undo" brings the text back.
TEST_F(Commands, AnyTextThroughEveryCommand) {
    QString any = QString(QChar(0xD800)) + u'\n' + u'\n' + QStringLiteral(" \t \n") + QChar(0xDC00) +
                  QChar(0xD800) + QStringLiteral("a1(\n");
    for (int i = 0; i < 20000; ++i)
        any += QChar(char16_t(i % 5 == 0   ? 0xFF76
                              : i % 5 == 1 ? 0xFF9E
                              : i % 5 == 2 ? 0xDBFF
                                           : u'a' + i % 26));
    any += QStringLiteral("9\n");
    auto replaceSurrogate = [this] {
        whenModal([this] {
            form->ZeltoTikanForm->Edit1->setText(QString(QChar(0xD800)));
            form->ZeltoTikanForm->Edit2->setText(QStringLiteral("x"));
            form->ZeltoTikanForm->Button1->click();
        });
    };
    auto addOne = [this] { whenModal([this] { form->ZeltoKasanForm->Button1->click(); }); };
    auto handler = [this](void (TZeltoMainForm::*h)()) { return [this, h] { (form.get()->*h)(); }; };
    std::vector<std::pair<QString, std::function<void()>>> commands = {
        {"N1", handler(&TZeltoMainForm::N1Click)},
        {"N4", handler(&TZeltoMainForm::N4Click)},
        {"N28", handler(&TZeltoMainForm::N28Click)},
        {"N7",
         [&] {
             replaceSurrogate();
             form->N7Click();
         }},
        {"N14",
         [&] {
             addOne();
             form->N14Click();
         }},
        {"N2", handler(&TZeltoMainForm::N2Click)},
        {"N5", handler(&TZeltoMainForm::N5Click)},
        {"N8",
         [&] {
             replaceSurrogate();
             form->N8Click();
         }},
        {"N15",
         [&] {
             addOne();
             form->N15Click();
         }},
    };
    for (QAction* item : {form->N23, form->N24, form->N091, form->N092, form->N094, form->N093, form->AZ1,
                          form->AZ2, form->N27, form->N26})
        commands.push_back({item->text(), [item] { item->trigger(); }});
    setText(any);
    const QString before = text();
    const int blocks = form->Memo1->document()->blockCount();
    for (const auto& [name, run] : commands) {
        select(0, 0, blocks - 1, 0);
        run();
        EXPECT_EQ(form->Memo1->document()->blockCount(), blocks) << name.toStdString();
        EXPECT_FALSE(form->runFlag) << name.toStdString();
        undo();
        EXPECT_EQ(text(), before) << name.toStdString();
    }
    EXPECT_TRUE(sink.errors.isEmpty());
    EXPECT_TRUE(sink.informations.isEmpty());
}

TEST_F(Commands, RefusedWhileALongCommandRuns) {
    setText(QStringLiteral("ab\n"));
    {
        TZeltoMainForm::LongOperation op(*form);
        form->N1Click();
        form->N23->trigger();
        select(0, 0, 0, 2);
        form->N2Click();
        form->N7Click(); // would block in the dialog if it were not refused
        form->N14Click();
        form->N17Click();
    }
    EXPECT_EQ(text(), QStringLiteral("ab\n"));
    EXPECT_FALSE(form->undoFlag);
}
