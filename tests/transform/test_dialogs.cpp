// The three dialogs: their state after creation and after use, the radix buttons, the serial-number
// preview while typing, and adding lines through the editor interface.
#include "transform/MessageSink.h"
#include "transform/ZeltoKasanUnit.h"
#include "transform/ZeltoRenbanUnit.h"
#include "transform/ZeltoTikanUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Stands in for the editor. It keeps the lines in memory, reports a set caret line and counts undo
// snapshots, so tests can check exactly what a dialog wrote.
class FakeEditor : public EditorHost {
public:
    QStringList lines;
    int caret = 0;
    int snapshots = 0;
    QStringList editorLines() const override { return lines; }
    void setEditorLines(const QStringList& l) override { lines = l; }
    // The run goes before index *before. With no index, or one at or past the end, the run is
    // appended, so lines {"a"} with before=1 gives "a" followed by the run.
    void insertEditorLines(std::optional<int> before, const QStringList& run) override {
        const qsizetype at = before && *before < lines.size() ? *before : lines.size();
        lines = lines.mid(0, at) + run + lines.mid(at);
    }
    int caretLine() const override { return caret; }
    // Only calls with flag true are counted, so snapshots equals the number of marks actually
    // taken.
    void UndoMark(bool flag) override { snapshots += flag ? 1 : 0; }
};

// For each test, the module's messages go to sink, so tests can read sink.errors. TearDown clears
// the pointer before the fixture and its sink are destroyed.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { xform::setMessageSink(&sink); }
    void TearDown() override { xform::setMessageSink(nullptr); }
    xform::RecordingSink sink;
};

} // namespace

// Checks the replace dialog's size, captions, geometry, font and default check state straight
// after construction.
TEST_F(Dialogs, TikanAfterCreation) {
    TZeltoTikanForm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("文字列置換"));
    EXPECT_EQ(f.size(), QSize(203, 128));
    EXPECT_TRUE(f.Edit1->text().isEmpty());
    EXPECT_TRUE(f.Edit2->text().isEmpty());
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.CheckBox1->text(), QStringLiteral("大文字/小文字を無視"));
    EXPECT_EQ(f.Edit1->geometry(), QRect(74, 31, 121, 22));
    EXPECT_EQ(f.Edit2->geometry(), QRect(74, 58, 121, 22));
    EXPECT_EQ(f.Button1->geometry(), QRect(23, 95, 75, 25));
    EXPECT_EQ(f.Button2->geometry(), QRect(104, 95, 75, 25));
    EXPECT_EQ(f.CheckBox1->geometry(), QRect(74, 8, 137, 17));
    EXPECT_EQ(f.Label1->pos(), QPoint(8, 34));
    EXPECT_EQ(f.Label2->pos(), QPoint(8, 61));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("検索文字列"));
    EXPECT_EQ(f.Label2->text(), QStringLiteral("置換文字列"));
    EXPECT_EQ(f.Button1->text(), QStringLiteral("実行"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("取り消し"));
    EXPECT_TRUE(f.Edit1->font().bold());
    EXPECT_EQ(f.Edit1->font().pixelSize(), 12);
    // Neither button is default or auto-default, so Enter in a field can't trigger either of them.
    for (QPushButton* b : {f.Button1, f.Button2}) {
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
    // The tab order runs Edit1, Edit2, Button1, Button2, CheckBox1.
    EXPECT_EQ(f.Edit1->nextInFocusChain(), f.Edit2);
    EXPECT_EQ(f.Edit2->nextInFocusChain(), f.Button1);
    EXPECT_EQ(f.Button1->nextInFocusChain(), f.Button2);
    EXPECT_EQ(f.Button2->nextInFocusChain(), f.CheckBox1);
}

// Return and Escape, whether sent to the field or to the dialog, leave it open. Only Button2 hides
// it, and the result is Rejected.
TEST_F(Dialogs, TikanEnterAndEscapeCloseNothing) {
    TZeltoTikanForm f;
    f.show();
    f.Edit1->setFocus();
    QTest::keyClick(f.Edit1, Qt::Key_Return);
    QTest::keyClick(f.Edit1, Qt::Key_Escape);
    QTest::keyClick(&f, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

// Enter in a field of the addition and serial-number dialogs runs no button: neither closes nor adds.
TEST_F(Dialogs, KasanAndRenbanEnterRunsNoButton) {
    FakeEditor editor;
    editor.lines = {"a"};
    TZeltoKasanForm kasan;
    TZeltoRenbanForm renban(editor);
    // The same checks run on both dialogs, because any default button would be triggered by Enter
    // in a field.
    for (QDialog* d : std::initializer_list<QDialog*>{&kasan, &renban}) {
        d->show();
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
            EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
        }
        for (QLineEdit* e : d->findChildren<QLineEdit*>()) {
            // Disabled fields, such as the addition dialog's Edit2 at first, can't take focus and
            // are skipped.
            if (!e->isEnabled())
                continue;
            e->setFocus();
            QTest::keyClick(e, Qt::Key_Return);
            QTest::keyClick(e, Qt::Key_Enter);
        }
        EXPECT_TRUE(d->isVisible()) << d->windowTitle().toStdString();
        d->reject();
    }
    // No line reached the editor and no undo snapshot was taken.
    EXPECT_EQ(editor.lines, QStringList{"a"});
    EXPECT_EQ(editor.snapshots, 0);
}

// The check box reaches past the dialog's right edge: its caption, box included, fits in what shows.
TEST_F(Dialogs, TikanCheckBoxCaptionFitsItsVisiblePart) {
    TZeltoTikanForm f;
    // The visible width is the smaller of the box's own width and the space from its x to the
    // dialog's edge. Here 203-74=129 is less than 137, so 129 px must hold the whole caption.
    const int visible = std::min(f.CheckBox1->width(), f.width() - f.CheckBox1->x());
    EXPECT_LE(f.CheckBox1->sizeHint().width(), visible);
    // The 8 px floor stops the fit from being met by shrinking the font to nothing.
    EXPECT_GE(f.CheckBox1->font().pixelSize(), 8);
    EXPECT_EQ(f.CheckBox1->geometry(), QRect(74, 8, 137, 17));
    // The labels end before the fields they name.
    for (QLabel* l : {f.Label1, f.Label2})
        EXPECT_LE(l->x() + l->fontMetrics().horizontalAdvance(l->text()), f.Edit1->x())
            << l->text().toStdString();
}

// The field that takes the focus as the dialog opens has its prefilled text selected: typing replaces it.
TEST_F(Dialogs, TikanOpensWithThePrefilledSearchTextSelected) {
    TZeltoTikanForm f;
    // Two rounds show that the selection is made each time the dialog is shown, not only the first
    // time.
    for (int round = 0; round < 2; ++round) {
        f.Edit1->setText(QStringLiteral("first line"));
        f.Edit2->setText(QStringLiteral("first line"));
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        EXPECT_EQ(QApplication::focusWidget(), f.Edit1);
        EXPECT_EQ(f.Edit1->selectedText(), QStringLiteral("first line"));
        // A single typed key replaces the whole selected text.
        QTest::keyClicks(QApplication::focusWidget(), "x");
        EXPECT_EQ(f.Edit1->text(), QStringLiteral("x"));
        f.reject();
    }
}

// The options part: the boxes start off and hidden; while it shows, the dialog counts matching lines
// as the user types and refuses an expression that cannot run, saying why in red.
TEST_F(Dialogs, TikanOptionsCountMatchesAndRefuseABadExpression) {
    TZeltoTikanForm f;
    EXPECT_FALSE(f.CheckBox2->isChecked());
    EXPECT_FALSE(f.CheckBox3->isChecked());
    EXPECT_EQ(f.CheckBox2->text(), QStringLiteral("全角・半角を区別しない"));
    EXPECT_EQ(f.CheckBox3->text(), QStringLiteral("正規表現"));
    EXPECT_EQ(f.Button3->text(), QStringLiteral("次を検索"));
    // The scope gives the lines the match counter searches: "Ａ1", "a" and "b".
    f.setSearchScope([] {
        return QStringList{QStringLiteral("Ａ1"), QStringLiteral("a"), QStringLiteral("b")};
    });
    f.show();
    EXPECT_FALSE(f.CheckBox2->isVisible());
    QTest::mouseClick(f.OptionsButton, Qt::LeftButton);
    EXPECT_TRUE(f.CheckBox2->isVisible());
    EXPECT_GT(f.height(), 128);
    // The count label may update after the edit, so this polls up to 2000 ms for the exact text.
    auto counted = [&f](const char* text) {
        return QTest::qWaitFor([&] { return f.Label3->text() == QString::fromUtf8(text); }, 2000);
    };
    f.Edit1->clear();
    QTest::keyClicks(f.Edit1, "A");
    // "A" with case ignored (CheckBox1 starts checked) matches only "a". With width also ignored,
    // the full-width "Ａ" in "Ａ1" matches too, which gives 2.
    EXPECT_TRUE(counted("1 行が一致"));
    f.CheckBox2->click();
    EXPECT_TRUE(counted("2 行が一致"));
    f.CheckBox3->click();
    // "(" opens a group that is never closed, so the expression can't compile. Both run buttons
    // disable and the label gives the reason in red.
    f.Edit1->setText(QStringLiteral("("));
    EXPECT_FALSE(f.Button1->isEnabled());
    EXPECT_FALSE(f.Button3->isEnabled());
    EXPECT_TRUE(f.Label3->text().startsWith(QStringLiteral("正規表現の誤り")));
    EXPECT_EQ(f.Label3->palette().color(QPalette::WindowText), QColor(Qt::red));
    // "a|b" with case and width ignored matches "Ａ1", "a" and "b", which gives 3.
    f.Edit1->setText(QStringLiteral("a|b"));
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_TRUE(counted("3 行が一致"));
    // Hidden again, the dialog has its plain size; the boxes keep their state.
    QTest::mouseClick(f.OptionsButton, Qt::LeftButton);
    // The dialog returns to its creation size of 203x128.
    EXPECT_EQ(f.size(), QSize(203, 128));
    EXPECT_TRUE(f.CheckBox3->isChecked());
    f.reject();
}

// The addition dialog starts in decimal, with tail chosen, digit count 2 disabled and addend 1.
// settings() reads these back.
TEST_F(Dialogs, KasanAfterCreation) {
    TZeltoKasanForm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("加算"));
    EXPECT_TRUE(f.SpeedButton1->isChecked());
    EXPECT_FALSE(f.SpeedButton2->isChecked());
    EXPECT_EQ(f.SpeedButton2->text(), QStringLiteral("16 進"));
    EXPECT_EQ(f.Label5->text(), QStringLiteral("10 進"));
    EXPECT_TRUE(f.RadioButton2->isChecked());
    EXPECT_FALSE(f.RadioButton1->isChecked());
    EXPECT_FALSE(f.Label3->isEnabled());
    EXPECT_FALSE(f.Edit2->isEnabled());
    EXPECT_FALSE(f.UpDown1->isEnabled());
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("2"));
    EXPECT_EQ(f.UpDown1->minimum(), 1);
    EXPECT_EQ(f.UpDown1->maximum(), 8);
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("1"));
    EXPECT_EQ(f.Edit1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(f.Label4->text(), QStringLiteral("(10進表記)"));
    // Input methods are off on both numeric fields.
    for (QWidget* w : {static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.Edit2)})
        EXPECT_FALSE(w->testAttribute(Qt::WA_InputMethodEnabled));
    const xform::AddSettings s = f.settings();
    EXPECT_EQ(s.radix, xform::Radix::Decimal);
    EXPECT_TRUE(s.fromTail);
    EXPECT_EQ(s.digits, 2);
    EXPECT_EQ(s.addend, 1);
}

// For each radix button, head is chosen first. The click must reset the choice to tail
// (RadioButton2). In decimal the head/tail choice is enabled and the digit count disabled. In
// hexadecimal and octal it is the other way round. The octal label has a leading space.
TEST_F(Dialogs, KasanRadixButtonsResetHeadTail) {
    TZeltoKasanForm f;
    struct {
        QToolButton* button;
        const char* label;
        bool decimal;
    } const steps[] = {
        {f.SpeedButton2, "16進", false}, {f.SpeedButton3, " 8進", false}, {f.SpeedButton1, "10進", true}};
    for (const auto& s : steps) {
        f.RadioButton1->setChecked(true);
        QTest::mouseClick(s.button, Qt::LeftButton);
        EXPECT_TRUE(s.button->isChecked());
        EXPECT_TRUE(f.RadioButton2->isChecked()) << s.label;
        EXPECT_EQ(f.Label5->text(), QString::fromUtf8(s.label));
        EXPECT_EQ(f.RadioButton1->isEnabled(), s.decimal);
        EXPECT_EQ(f.RadioButton2->isEnabled(), s.decimal);
        EXPECT_EQ(f.Label3->isEnabled(), !s.decimal);
        EXPECT_EQ(f.Edit2->isEnabled(), !s.decimal);
        EXPECT_EQ(f.UpDown1->isEnabled(), !s.decimal);
    }
}

// The settings outlast acceptance, and the addend is read again on each call: "-3" gives -3, "$10"
// is read as hexadecimal 16, and "abc" falls back to 0 with no error reported.
TEST_F(Dialogs, KasanSettingsKeepTheirStateAndReadTheAddend) {
    TZeltoKasanForm f;
    QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
    f.UpDown1->setValue(5);
    f.Edit1->setText(QStringLiteral("-3"));
    f.open();
    f.Button1->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    xform::AddSettings s = f.settings();
    EXPECT_EQ(s.radix, xform::Radix::Hexadecimal);
    EXPECT_EQ(s.digits, 5);
    EXPECT_EQ(s.addend, -3);
    f.Edit1->setText(QStringLiteral("abc"));
    EXPECT_EQ(f.settings().addend, 0); // does not parse: 0
    f.Edit1->setText(QStringLiteral("$10"));
    EXPECT_EQ(f.settings().addend, 16);
    EXPECT_TRUE(sink.errors.isEmpty());
}

// The serial-number dialog's defaults are start "00", step 1 and count 16. The preview therefore
// runs from 00 to 15, the 16th line.
TEST_F(Dialogs, RenbanAfterCreation) {
    FakeEditor editor;
    TZeltoRenbanForm f(editor);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("連作成番"));
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("00"));
    EXPECT_EQ(f.Edit5->text(), QStringLiteral("1"));
    EXPECT_EQ(f.Edit4->text(), QStringLiteral("16"));
    EXPECT_EQ(f.Label5->text(), QStringLiteral("10進"));
    EXPECT_EQ(f.StaticText1->text(), QString::fromUtf8("[ 00 ] ～ [ 15 ]"));
    EXPECT_EQ(f.Label7->text(), QStringLiteral("( 開始数なしで固定文字作成 )"));
    for (QLineEdit* e : {f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit5}) {
        EXPECT_FALSE(e->testAttribute(Qt::WA_InputMethodEnabled));
        EXPECT_TRUE(e->font().bold());
        EXPECT_EQ(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    EXPECT_TRUE(f.Edit5->isEnabled());
    EXPECT_TRUE(sink.errors.isEmpty());
}

// The preview is rebuilt on each edit and the front text is upper-cased. Start 1, step 2 and count
// 3 give 1, 3, 5.
TEST_F(Dialogs, RenbanPreviewWhileTyping) {
    FakeEditor editor;
    TZeltoRenbanForm f(editor);
    f.show();
    QTest::keyClicks(f.Edit1, QStringLiteral("No."));
    EXPECT_EQ(f.StaticText1->text(), QString::fromUtf8("[ NO.00 ] ～ [ NO.15 ]"));
    f.Edit2->clear();
    QTest::keyClicks(f.Edit2, QStringLiteral("1"));
    f.Edit5->setText(QStringLiteral("2"));
    f.Edit4->setText(QStringLiteral("3"));
    EXPECT_EQ(f.StaticText1->text(), QString::fromUtf8("[ NO.1 ] ～ [ NO.5 ]"));
    EXPECT_TRUE(sink.errors.isEmpty());

    // "1x": the error box while typing; the preview keeps its text.
    QTest::keyClicks(f.Edit2, QStringLiteral("x"));
    // One error is reported for "1x", and the preview keeps its last good text.
    EXPECT_EQ(sink.errors, QStringList{QStringLiteral("'1x' は整数ではありません")});
    EXPECT_EQ(f.StaticText1->text(), QString::fromUtf8("[ NO.1 ] ～ [ NO.5 ]"));

    // "0f" is no decimal number; hexadecimal reads it, and the label follows the radix.
    sink.clear();
    f.Edit2->setText(QStringLiteral("0f"));
    EXPECT_EQ(sink.errors, QStringList{QStringLiteral("'0f' は整数ではありません")});
    EXPECT_EQ(f.Label5->text(), QStringLiteral("10進"));
    sink.clear();
    // In hexadecimal, start 0x0F, step 2 and count 3 give 0F, 11, 13.
    QTest::mouseClick(f.SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(f.Label5->text(), QStringLiteral("16進"));
    EXPECT_EQ(f.StaticText1->text(), QString::fromUtf8("[ NO.0F ] ～ [ NO.13 ]"));

    // Without a start: the step is disabled and the label keeps its text.
    f.Edit2->clear();
    // With no start there is nothing to step, so the step field and its label disable. The preview
    // shows the fixed text times the count.
    EXPECT_FALSE(f.Edit5->isEnabled());
    EXPECT_FALSE(f.Label6->isEnabled());
    EXPECT_EQ(f.Label5->text(), QStringLiteral("16進"));
    EXPECT_EQ(f.StaticText1->text(), QString::fromUtf8("[ NO. ] x 3"));
    EXPECT_TRUE(sink.errors.isEmpty());
}

// The count and step fields drop non-digits. Edit4 stops at six characters, so "1a-23456789"
// becomes "123456".
TEST_F(Dialogs, RenbanDigitFieldsTakeDigitsOnly) {
    FakeEditor editor;
    TZeltoRenbanForm f(editor);
    f.show();
    f.Edit4->clear();
    QTest::keyClicks(f.Edit4, QStringLiteral("1a-23456789"));
    EXPECT_EQ(f.Edit4->text(), QStringLiteral("123456"));
    f.Edit5->clear();
    QTest::keyClicks(f.Edit5, QStringLiteral("-2"));
    EXPECT_EQ(f.Edit5->text(), QStringLiteral("2"));
}

// With caret 2, insert puts 00, 01, 02 before line index 2. Append then adds the same three at the
// end, from index 7. Each use takes one undo snapshot, for a total of 2.
TEST_F(Dialogs, RenbanAppendsAndInserts) {
    FakeEditor editor;
    editor.lines = {"a", "b", "c", "d"};
    editor.caret = 2;
    TZeltoRenbanForm f(editor);
    f.Edit4->setText(QStringLiteral("3"));
    f.open();
    QTest::mouseClick(f.Button3, Qt::LeftButton); // 挿入
    EXPECT_EQ(editor.lines, (QStringList{"a", "b", "00", "01", "02", "c", "d"}));
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_FALSE(f.isVisible());
    f.open();
    QTest::mouseClick(f.Button1, Qt::LeftButton); // 追加
    EXPECT_EQ(editor.lines.mid(7), (QStringList{"00", "01", "02"}));
    EXPECT_EQ(editor.snapshots, 2);
    // The fields keep their texts for the next use.
    EXPECT_EQ(f.Edit4->text(), QStringLiteral("3"));
}

// Caret 1 equals the line count, so insert appends. With no start, the upper-cased front "X" is
// repeated count (2) times.
TEST_F(Dialogs, RenbanInsertOnTheLineAfterTheLastAppends) {
    FakeEditor editor;
    editor.lines = {"a"};
    editor.caret = 1;
    TZeltoRenbanForm f(editor);
    f.Edit2->clear();
    f.Edit1->setText(QStringLiteral("x"));
    f.Edit4->setText(QStringLiteral("2"));
    f.addLines(true);
    EXPECT_EQ(editor.lines, (QStringList{"a", "X", "X"}));
}

// A bad start reports an error, adds nothing and leaves the dialog open.
TEST_F(Dialogs, RenbanBadStartAddsNothingAndStaysOpen) {
    FakeEditor editor;
    editor.lines = {"a"};
    TZeltoRenbanForm f(editor);
    f.open();
    f.Edit2->setText(QStringLiteral("1x"));
    sink.clear();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(sink.errors, QStringList{QStringLiteral("'1x' は整数ではありません")});
    EXPECT_EQ(editor.lines, QStringList{"a"});
    EXPECT_EQ(editor.snapshots, 1); // taken before the parse, as the command does
    EXPECT_TRUE(f.isVisible());
    // A hexadecimal start is parsed with "$" before it, and the box names it so.
    f.SpeedButton2->click();
    sink.clear();
    f.Edit2->setText(QStringLiteral("1G"));
    // In hexadecimal, the error text shows the start with "$" in front.
    EXPECT_EQ(sink.errors, QStringList{QStringLiteral("'$1G' は整数ではありません")});
    f.reject();
}
