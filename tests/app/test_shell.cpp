// The main window's shell: controls after creation, anchors, INI position, single instance, the housekeeping
// timer, the undo snapshot, the editing commands and the long-operation protocol.
#include "app/IJcad23_ZeltoUnit.h"
#include "tests/support/Cases.h"
#include "tests/support/QtApp.h"
#include "transform/MessageSink.h"
#include "transform/TextLines.h"
#include "transform/ZeltoKasanUnit.h"
#include "transform/ZeltoRenbanUnit.h"
#include "transform/ZeltoTikanUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <unistd.h>

namespace {

using testsupport::PrintTo;

// Builds the decimal strings from `from` to `to`, both ends included: numbers(1, 99) gives the 99
// strings "1" to "99", and a `from` above `to` gives an empty list. The gutter tests compare its
// lines against such a list.
QStringList numbers(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

// Returns the text a widget shows, for the widget kinds the control table names. Any other kind
// yields an empty string, so a caption check on it can pass only when the expected caption is
// empty; rows for such widgets carry no caption (nullopt).
QString captionOf(QWidget* w) {
    if (auto* b = qobject_cast<QToolButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    return {};
}

// Gives each test a fresh main window built with no connector. The INI file is redirected into a
// private temporary folder, messages go to a recording sink, and the shared `textRecs` is cleared,
// so no test sees another's acquired texts or settings.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Must come before the window is built, because the constructor reads the stored position
        // from the INI file (see IniPosition); set afterwards, the window would already have read
        // the real file.
        setIniFilePathOverride(dir.filePath(QStringLiteral("zeltoedit.ini")));
        // Errors and informations then land in `sink.errors` and `sink.informations`, which the
        // tests inspect instead of looking for boxes.
        xform::setMessageSink(&sink);
        textRecs.clear();
        form = std::make_unique<TZeltoMainForm>(nullptr);
    }

    void TearDown() override {
        // The window goes first, while the INI override and the sink still point at this test's
        // folder and sink; only then are both reset and `textRecs` cleared for the next test.
        form.reset();
        textRecs.clear();
        setIniFilePathOverride({});
        xform::setMessageSink(nullptr);
    }

    // Geometry, frame and scroll checks need a real, exposed window; the wait fails the test if
    // the window system never exposes it.
    void showForm() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void setText(const QString& t) { form->Memo1->setPlainText(t); }
    QString text() const { return form->Memo1->toPlainText(); }

    // Sets the anchor first, then moves the position with KeepAnchor. A position below the anchor
    // therefore makes a backward selection, which the "Backwards" selection case relies on.
    void select(int anchor, int position) {
        QTextCursor c = form->Memo1->textCursor();
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        form->Memo1->setTextCursor(c);
    }

    void caretToLine(int line) {
        const QTextBlock b = form->Memo1->document()->findBlockByNumber(line - 1);
        select(b.position(), b.position());
    }

    // Types through real key events, so unlike setPlainText (which clears the undo history) the
    // typing leaves an entry in the editor's own undo stack. The undo tests use this to tell the
    // editor's undo from the form's snapshot.
    void typeAtEnd(const QString& keys) {
        form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form->Memo1, keys);
    }

    QTemporaryDir dir;
    xform::RecordingSink sink;
    std::unique_ptr<TZeltoMainForm> form;
};

// ---- state after creation ----

TEST_F(Shell, ControlsAfterCreation) {
    // One expected control. Each optional member is checked only when present: a caption of
    // nullopt skips the text, and a position or size of nullopt skips that check.
    struct Row {
        const char* name;
        QWidget* widget;
        std::optional<QString> caption;
        std::optional<QPoint> at;  // none: not checked
        std::optional<QSize> size; // none: not checked (auto-sized labels)
        bool enabled;
        bool visible;
    };
    TZeltoMainForm& f = *form;
    // Design positions and sizes for the 317 by 240 window. Of the listed controls, only Label2
    // (the progress text) is hidden, and only SpeedButton2, SpeedButton6, SpeedButton5,
    // SpeedButton4 and Memo2 start disabled.
    const Row rows[] = {
        {"SpeedButton1", f.SpeedButton1, QStringLiteral("取得"), QPoint(6, 2), QSize(49, 22), true, true},
        {"SpeedButton2", f.SpeedButton2, QStringLiteral("更新(Ctrl+Enter)"), QPoint(56, 2), QSize(105, 22),
         false, true},
        {"SpeedButton6", f.SpeedButton6, QStringLiteral("整列"), QPoint(161, 2), QSize(44, 22), false, true},
        {"Label3", f.Label3, QStringLiteral("dX :"), QPoint(213, 5), std::nullopt, true, true},
        {"Label4", f.Label4, QStringLiteral("dY :"), QPoint(213, 25), std::nullopt, true, true},
        {"Edit1", f.Edit1, QString(), QPoint(240, 2), QSize(71, 22), true, true},
        {"Edit2", f.Edit2, QString(), QPoint(240, 23), QSize(71, 22), true, true},
        {"Label1", f.Label1, QString(), QPoint(9, 32), std::nullopt, true, true},
        {"Label2", f.Label2, std::nullopt, QPoint(104, 32), std::nullopt, true, false},
        {"SpeedButton3", f.SpeedButton3, QStringLiteral("すべて選択"), QPoint(131, 51), QSize(74, 22), true,
         true},
        {"SpeedButton5", f.SpeedButton5, QStringLiteral("中止"), QPoint(208, 51), QSize(52, 22), false, true},
        {"SpeedButton4", f.SpeedButton4, QStringLiteral("Undo"), QPoint(264, 51), QSize(45, 22), false, true},
        {"Panel1", f.Panel1, std::nullopt, QPoint(0, 79), QSize(317, 142), true, true},
        {"Memo2", f.Memo2, std::nullopt, QPoint(0, 0), QSize(40, 142), false, true},
        {"Memo1", f.Memo1, QString(), QPoint(40, 0), QSize(277, 142), true, true},
        {"StatusBar1", f.StatusBar1, std::nullopt, QPoint(0, 221), QSize(317, 19), true, true},
        {"StatusPanel0", f.StatusPanel0, QStringLiteral("Row="), std::nullopt, std::nullopt, true, true},
        {"StatusPanel1", f.StatusPanel1, QStringLiteral("SelRows:"), std::nullopt, std::nullopt, true, true},
    };
    // Before the first tick: the design texts of the status panels and a white editor.
    EXPECT_EQ(f.Memo1->palette().color(QPalette::Base), QColor(Qt::white));
    // Captions are compared before the window is shown. Waiting for the window to be exposed runs
    // the event loop, and a 200 ms tick of Timer1 could then replace the panels' design texts
    // "Row=" and "SelRows:".
    for (const Row& r : rows) {
        if (r.caption) {
            EXPECT_EQ(captionOf(r.widget), *r.caption) << r.name;
        }
    }

    showForm();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.widget, nullptr);
        if (r.at) {
            EXPECT_EQ(r.widget->pos(), *r.at);
        }
        if (r.size) {
            EXPECT_EQ(r.widget->size(), *r.size);
        }
        EXPECT_EQ(r.widget->isEnabled(), r.enabled);
        // `isVisibleTo` on the window checks the widget's own shown or hidden state, so Label2's
        // hidden state is tested the same way whether or not the window is on screen.
        EXPECT_EQ(r.widget->isVisibleTo(&f), r.visible);
    }
    EXPECT_EQ(f.StatusPanel0->width(), 100);
    EXPECT_EQ(f.StatusPanel1->width(), 100);

    EXPECT_EQ(f.windowTitle(), QStringLiteral("IJcad23_ZeltoEdit ('23.2.11)"));
    EXPECT_EQ(f.size(), QSize(317, 240));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(f.font().pixelSize(), 12);
    EXPECT_EQ(f.Memo1->font().pixelSize(), 13);
    EXPECT_EQ(f.Memo2->font().pixelSize(), 13);

    for (QToolButton* b :
         {f.SpeedButton1, f.SpeedButton2, f.SpeedButton6, f.SpeedButton3, f.SpeedButton5, f.SpeedButton4}) {
        EXPECT_TRUE(b->autoRaise()) << b->text().toStdString();
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->text().toStdString();
    }
    for (QLineEdit* e : {f.Edit1, f.Edit2}) {
        EXPECT_TRUE(e->alignment() & Qt::AlignRight);
        EXPECT_FALSE(e->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(e->testAttribute(Qt::WA_InputMethodEnabled));
    }

    // Before any tick the gutter already holds the numbers 1 to 99, one per line.
    EXPECT_EQ(xform::splitLines(f.Memo2->toPlainText()), numbers(1, 99));
    EXPECT_TRUE(f.Memo2->isReadOnly());
    EXPECT_EQ(f.Memo2->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(f.Memo2->lineWrapMode(), QPlainTextEdit::NoWrap);
    // Memo2 is disabled, so the colours it shows come from the palette's Disabled group: a grey
    // base with white numbers.
    EXPECT_EQ(f.Memo2->palette().color(QPalette::Disabled, QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(f.Memo2->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::white));
    EXPECT_TRUE(f.Memo2->document()->defaultTextOption().alignment() & Qt::AlignRight);
    EXPECT_EQ(f.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(f.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(f.Memo1->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_FALSE(f.Memo1->isReadOnly());

    // Timer1 runs from construction, every 200 ms, with no call needed to start it.
    EXPECT_EQ(f.Timer1->interval(), 200);
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_FALSE(f.undoFlag);
    EXPECT_FALSE(f.runFlag);
    EXPECT_FALSE(f.AcadRunFlag);
    EXPECT_EQ(f.iLineLast, 0);
    EXPECT_TRUE(f.undoText.isEmpty());
}

// Texts fit the controls the window places: the captions of the fixed buttons, and the data-line count
// beside the progress, however many lines the editor holds.
TEST_F(Shell, TextsFitTheirControls) {
    // Measures with the widget's own font, so the check follows any font the window sets on that
    // widget.
    const auto textWidth = [](QWidget* w, const QString& text) {
        return w->fontMetrics().horizontalAdvance(text);
    };
    for (QToolButton* b : {form->SpeedButton1, form->SpeedButton2, form->SpeedButton6, form->SpeedButton3,
                           form->SpeedButton5, form->SpeedButton4})
        EXPECT_LE(textWidth(b, b->text()), b->width()) << b->text().toStdString();
    EXPECT_LE(form->Label3->x() + textWidth(form->Label3, form->Label3->text()), form->Edit1->x());

    // 20034 lines give a five-digit count: the widest label text the layout must still fit beside
    // the progress text.
    QStringList lines;
    for (int i = 0; i < 20034; ++i)
        lines << QStringLiteral("x");
    form->setEditorLines(lines);
    // Calls the tick by hand, so Label1 is updated without waiting 200 ms.
    form->Timer1Timer();
    ASSERT_EQ(form->Label1->text(), QStringLiteral("データ行数 = 20034"));
    EXPECT_EQ(form->Label1->font().pixelSize(), 12);
    // Shows Label2 as a command's progress would. The test gives it the widest text for this
    // count, "20034 / 20034", before measuring both labels against their right neighbours.
    form->showProgress(true);
    form->Label2->setText(QStringLiteral("20034 / 20034"));
    EXPECT_LE(form->Label1->x() + textWidth(form->Label1, form->Label1->text()), form->Label2->x());
    EXPECT_LE(form->Label2->x() + textWidth(form->Label2, form->Label2->text()), form->Edit2->x());
    EXPECT_EQ(form->Label2->pos(), QPoint(104, 32));
    EXPECT_EQ(form->Label1->pos(), QPoint(9, 32));
    // After the progress ends, Label1 keeps its 12-pixel font and SpeedButton3 is shown again.
    form->showProgress(false);
    EXPECT_EQ(form->Label1->font().pixelSize(), 12);
    EXPECT_TRUE(form->SpeedButton3->isVisibleTo(form.get()));
}

TEST_F(Shell, PopupMenuItemsInOrder) {
    TZeltoMainForm& f = *form;
    // Stands for a separator: the check treats an empty expected caption as "this action must be a
    // separator".
    const QString sep; // a separator has no caption
    const std::pair<QAction*, QString> top[] = {
        {f.N20, QStringLiteral("クリア")},
        {f.N10, QStringLiteral("カット")},
        {f.N11, QStringLiteral("コピー")},
        {f.N12, QStringLiteral("ペースト")},
        {f.N9, sep},
        {f.N1, QStringLiteral("すべて全角に")},
        {f.N2, QStringLiteral("選択範囲を全角に")},
        {f.N3, sep},
        {f.N4, QStringLiteral("すべて半角に")},
        {f.N5, QStringLiteral("選択範囲を半角に")},
        {f.N22, sep},
        {f.N28, QStringLiteral("すべての半角 ( ) を全角に ")},
        {f.N29, sep},
        {f.N21, QStringLiteral("その他のすべてを変換")},
        {f.N6, sep},
        {f.N7, QStringLiteral("すべて置換")},
        {f.N8, QStringLiteral("選択範囲を置換")},
        {f.N13, sep},
        {f.N14, QStringLiteral("すべて加算")},
        {f.N15, QStringLiteral("選択範囲を加算")},
        {f.N16, sep},
        {f.N17, QStringLiteral("連番作成")},
        {f.N31, sep},
        {f.N30, QStringLiteral("CAD で表示")},
        {f.N18, sep},
        {f.N19, QStringLiteral("取り消し")},
        {f.N25, QStringLiteral("半角")},
        {f.mtextAndAttributesSeparator, sep},
        {f.mtextAndAttributesItem, QStringLiteral("マルチテキストと属性も取得")},
    };
    const std::pair<QAction*, QString> sub[] = {
        {f.N23, QStringLiteral("半角カタカナを全角に")},
        {f.N24, QStringLiteral("全角カタカナを半角に")},
        {f.N091, QStringLiteral("半角数字(0..9)を全角に")},
        {f.N092, QStringLiteral("全角数字(0..9)を半角に")},
        {f.N094, QStringLiteral("半角数値(0..9+-.,)を全角に")},
        {f.N093, QStringLiteral("全角数値(0..9+-.,)を半角に")},
        {f.AZ1, QStringLiteral("半角アルファベット(A..Z)を全角に")},
        {f.AZ2, QStringLiteral("全角アルファベット(A..Z)を半角に")},
        {f.N27, QStringLiteral("半角記号を全角に")},
        {f.N26, QStringLiteral("全角記号を半角に")},
    };
    // Compares one menu against a table: the same count, the same action object at each index, a
    // separator exactly where the caption is empty, and the caption text otherwise. An ASSERT
    // failing on the count returns from this lambda only, so the submenu is still checked.
    auto check = [](const QList<QAction*>& actions, const auto& expected) {
        ASSERT_EQ(actions.size(), qsizetype(std::size(expected)));
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const auto& [action, caption] = expected[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(actions[i], action);
            EXPECT_EQ(action->isSeparator(), caption.isEmpty());
            if (!caption.isEmpty()) {
                EXPECT_EQ(action->text(), caption);
            }
        }
    };
    check(f.PopupMenu1->actions(), top);
    ASSERT_NE(f.N21->menu(), nullptr);
    // The submenu hangs from N21's own menu, so the top-level list holds only N21 for it.
    check(f.N21->menu()->actions(), sub);

    // Wiring: "クリア" clears through its handler; "取り消し" and "半角" only close the menu.
    setText(QStringLiteral("a\nb\n"));
    // "取り消し" and "半角" do nothing to the text. The comparison that follows shows that neither of
    // them clears or changes the lines.
    f.N19->trigger();
    f.N25->trigger();
    EXPECT_EQ(text(), QStringLiteral("a\nb\n"));
    f.N20->trigger();
    EXPECT_EQ(text(), QString());

    // "マルチテキストと属性も取得" is a check item, off by default, remembered in the INI file.
    EXPECT_TRUE(f.mtextAndAttributesItem->isCheckable());
    EXPECT_FALSE(f.mtextAndAttributesItem->isChecked());
    f.mtextAndAttributesItem->trigger();
    // The check item is written to the INI file at once, as the integer 1 under
    // ZeltoEdit/MTextAndAttributes, without waiting for the window to close.
    EXPECT_EQ(QSettings(iniFilePath(), QSettings::IniFormat)
                  .value(QStringLiteral("ZeltoEdit/MTextAndAttributes"))
                  .toInt(),
              1);
}

TEST_F(Shell, DialogsAreCreatedOnceInOrderAndOwnedByTheWindow) {
    // Creates the three dialogs with the window as their parent.
    createDialogs(*form);
    ASSERT_NE(form->ZeltoTikanForm, nullptr);
    ASSERT_NE(form->ZeltoKasanForm, nullptr);
    ASSERT_NE(form->ZeltoRenbanForm, nullptr);
    // A QObject's children list keeps the order in which they were parented, so their indexes in
    // it show the order in which the dialogs were created.
    const QObjectList kids = form->children();
    const qsizetype tikan = kids.indexOf(static_cast<QObject*>(form->ZeltoTikanForm));
    const qsizetype kasan = kids.indexOf(static_cast<QObject*>(form->ZeltoKasanForm));
    const qsizetype renban = kids.indexOf(static_cast<QObject*>(form->ZeltoRenbanForm));
    // indexOf gives -1 for an object that is not a child. With tikan at 0 or more and each index
    // below the next, all three dialogs are proved to be children, in that order.
    EXPECT_GE(tikan, 0);
    EXPECT_LT(tikan, kasan);
    EXPECT_LT(kasan, renban);
}

// ---- anchors ----

TEST_F(Shell, ResizingKeepsRightButtonsAtTheirDistanceAndGrowsTheEditor) {
    showForm();
    TZeltoMainForm& f = *form;
    // One size larger than the design and one smaller. At width 517 the growth is 200: Memo1 is
    // 477 wide and SpeedButton3 sits at x 331. At width 280 the growth is -37: Memo1 is 240 wide
    // and SpeedButton3 sits at x 94.
    for (const QSize size : {QSize(517, 440), QSize(280, 200)}) {
        SCOPED_TRACE(size.width());
        f.resize(size);
        // A resize reaches the window through the window system, so the test waits for the new
        // size instead of reading it at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.size() == size; }));
        const int grow = size.width() - 317;
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.Memo1->width() == 277 + grow; }));
        EXPECT_EQ(f.SpeedButton3->pos(), QPoint(131 + grow, 51));
        EXPECT_EQ(f.SpeedButton5->pos(), QPoint(208 + grow, 51));
        EXPECT_EQ(f.SpeedButton4->pos(), QPoint(264 + grow, 51));
        // Panel1 fills the band between the 79-pixel toolbar and the 19-pixel status bar. At
        // height 440 it is 342 high.
        EXPECT_EQ(f.Panel1->geometry(), QRect(0, 79, size.width(), size.height() - 79 - 19));
        EXPECT_EQ(f.StatusBar1->geometry(), QRect(0, size.height() - 19, size.width(), 19));
        EXPECT_EQ(f.Memo2->geometry(), QRect(0, 0, 40, size.height() - 79 - 19));
        // Left-anchored controls do not move with the width.
        EXPECT_EQ(f.SpeedButton1->pos(), QPoint(6, 2));
        EXPECT_EQ(f.Edit1->pos(), QPoint(240, 2));
        EXPECT_EQ(f.Label1->pos(), QPoint(9, 32));
    }
}

// ---- the INI file ----

struct IniCase {
    const char* name;
    const char* content;          // nullptr: no file
    std::optional<int> left, top; // none: the centred default
};

class IniPosition : public Shell, public ::testing::WithParamInterface<IniCase> {};

// Writes the case's INI file, then builds a new window that reads it. It checks each axis against
// the stored value or the centred default, and then checks what a close writes back.
TEST_P(IniPosition, ReadsKeysWithCentredDefaultsAndWritesOnClose) {
    const IniCase& c = GetParam();
    const QString path = dir.filePath(QStringLiteral("zeltoedit.ini"));
    if (c.content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
    }
    // Replaces the fixture's window, which read the INI file before this case had written it.
    form = std::make_unique<TZeltoMainForm>(nullptr);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The centred default uses the design size before any frame is known. On a 1920-pixel-wide
    // screen, x is (1920 - 317) / 2 = 801, rounded down by integer division.
    EXPECT_EQ(form->x(), c.left.value_or((screen.width() - 317) / 2));
    EXPECT_EQ(form->y(), c.top.value_or((screen.height() - 240) / 2));

    // Moves the window by (7, 3) so the values written on close differ from the ones read, which
    // proves they come from the window's position at closing.
    form->move(form->x() + 7, form->y() + 3);
    const QPoint closedAt = form->pos();
    EXPECT_TRUE(form->close());
    QSettings ini(path, QSettings::IniFormat);
    // Compared as strings: each key must hold the plain decimal number, whatever form it was read
    // in.
    EXPECT_EQ(ini.value(QStringLiteral("ZeltoEdit/Left")).toString(), QString::number(closedAt.x()));
    EXPECT_EQ(ini.value(QStringLiteral("ZeltoEdit/Top")).toString(), QString::number(closedAt.y()));
}

// The cases show how values are read. "$1A" and "0x20" are read as hexadecimal (26 and 32). A
// quoted " +8" is read as 8. "abc" and "1.5" fall back to the centred default for that axis alone.
// Negative values are kept as they stand. Keys in another section are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniPosition,
    ::testing::Values(IniCase{"NoFile", nullptr, std::nullopt, std::nullopt},
                      IniCase{"BothKeys", "[ZeltoEdit]\nLeft=10\nTop=20\n", 10, 20},
                      IniCase{"OnlyLeft", "[ZeltoEdit]\nLeft=12\n", 12, std::nullopt},
                      IniCase{"NotAnInteger", "[ZeltoEdit]\nLeft=abc\nTop=34\n", std::nullopt, 34},
                      IniCase{"NegativeKeptUnchecked", "[ZeltoEdit]\nLeft=-50\nTop=-7\n", -50, -7},
                      IniCase{"HexadecimalPrefixes", "[ZeltoEdit]\nLeft=$1A\nTop=0x20\n", 26, 32},
                      IniCase{"BlanksBeforeAndSign", "[ZeltoEdit]\nLeft=\" +8\"\nTop=1.5\n", 8, std::nullopt},
                      IniCase{"OtherSectionIgnored", "[Other]\nLeft=1\nTop=2\n", std::nullopt, std::nullopt}),
    testsupport::caseName);

// Without a stored position the window is centred by its outer size, frame included, once the window
// system has told the frame; an axis with a stored value keeps it.
TEST_F(Shell, TheCentredDefaultCountsTheFrame) {
    // Once shown, the window is centred by its outer rectangle. On a 1920-pixel-wide screen with
    // an outer width of 327, x is (1920 - 327) / 2 = 796.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    showForm();
    const QRect outer = form->frameGeometry();
    // Where the outer width equals the client width, the frame could not be told apart from the
    // client area, so the test stops with that message.
    ASSERT_GT(outer.width(), form->width()) << "this platform tells no frame";
    EXPECT_EQ(outer.x(), (screen.width() - outer.width()) / 2);
    EXPECT_EQ(outer.y(), (screen.height() - outer.height()) / 2);
    form.reset();

    QFile f(dir.filePath(QStringLiteral("zeltoedit.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // "$10" is hexadecimal 16, so x must be 16 while the top, having no key, stays centred by the
    // outer height.
    f.write("[ZeltoEdit]\nLeft=$10\n");
    f.close();
    form = std::make_unique<TZeltoMainForm>(nullptr);
    showForm();
    EXPECT_EQ(form->x(), 16);
    EXPECT_EQ(form->frameGeometry().y(), (screen.height() - form->frameGeometry().height()) / 2);
}

TEST_F(Shell, UnwritableIniStillCloses) {
    // The INI path lies below a regular file, so it can never be created (not even by root).
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path under a regular file: creating its folder fails, so the close must cope with a write
    // that cannot happen.
    setIniFilePathOverride(dir.filePath(QStringLiteral("blocker/zeltoedit.ini")));
    form = std::make_unique<TZeltoMainForm>(nullptr);
    QCloseEvent close;
    QApplication::sendEvent(form.get(), &close);
    // The close is still accepted, and no error or information message is raised about the INI
    // file.
    EXPECT_TRUE(close.isAccepted());
    EXPECT_TRUE(sink.errors.isEmpty());
    EXPECT_TRUE(sink.informations.isEmpty());
}

TEST_F(Shell, IniPathIsTheExecutablesWithIniExtension) {
    // Removes both the override and the environment variable, so the computed default is what gets
    // tested. The test executable is named test_shell, so the expected file is test_shell.ini in
    // its folder.
    setIniFilePathOverride({});
    qunsetenv("ZELTOEDIT_INI");
    EXPECT_EQ(iniFilePath(),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("test_shell.ini")));
    // ZELTOEDIT_INI, when set, is returned as the path unchanged.
    qputenv("ZELTOEDIT_INI", "/somewhere/else.ini");
    EXPECT_EQ(iniFilePath(), QStringLiteral("/somewhere/else.ini"));
    // Unset again so later tests and processes see the default.
    qunsetenv("ZELTOEDIT_INI");
}

// The executable and marker paths are relative to the temporary folder. `readOnlyIni` makes the
// marker an INI file the owner may only read.
struct IniPlaceCase {
    const char* name;
    const char* exe;      // below the temporary folder
    const char* marker;   // a file made beside it first, or null
    bool readOnlyIni;     // an INI beside the executable that the user may not write (not checkable as root)
    const char* expected; // below the temporary folder
};

class IniPlace : public ::testing::TestWithParam<IniPlaceCase> {};

// Asks where the INI file belongs for a given executable path and configuration folder. By the
// cases: it sits beside the executable with the extension replaced by .ini, whether or not that
// file already exists. It moves to <config>/zeltoedit/zeltoedit.ini when the executable sits in an
// installed layout (marked by a .desktop file under usr/share/applications) or when the file
// beside the executable cannot be written.
TEST_P(IniPlace, BesideTheBuiltExecutableElseInTheConfigFolder) {
    const IniPlaceCase& c = GetParam();
    // Root can write a read-only file, so this case could not tell the two places apart.
    if (c.readOnlyIni && geteuid() == 0)
        GTEST_SKIP() << "root writes any file";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.filePath(QString::fromUtf8(c.exe));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(exe).absolutePath()));
    if (c.marker) {
        const QString marker = dir.filePath(QString::fromUtf8(c.marker));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).absolutePath()));
        QFile f(marker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (c.readOnlyIni) {
            // Leaves only the owner's read permission, which makes the INI file beside the
            // executable unwritable for the user.
            ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner));
        }
    }
    EXPECT_EQ(iniFileFor(exe, dir.filePath(QStringLiteral("config"))),
              dir.filePath(QString::fromUtf8(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniPlace,
    ::testing::Values(
        IniPlaceCase{"BuildTree", "build/bin/zeltoedit", nullptr, false, "build/bin/zeltoedit.ini"},
        IniPlaceCase{"ExtensionReplaced", "bin/zeltoedit.run", nullptr, false, "bin/zeltoedit.ini"},
        IniPlaceCase{"ExistingIniBeside", "bin/zeltoedit", "bin/zeltoedit.ini", false, "bin/zeltoedit.ini"},
        IniPlaceCase{"Installed", "usr/bin/zeltoedit", "usr/share/applications/zeltoedit.desktop", false,
                     "config/zeltoedit/zeltoedit.ini"},
        IniPlaceCase{"ReadOnlyIniBeside", "bin/zeltoedit", "bin/zeltoedit.ini", true,
                     "config/zeltoedit/zeltoedit.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

// The path's folders do not exist yet. The close must create them and store the window's x as
// Left.
TEST_F(Shell, IniInAFolderNotYetMadeIsWrittenOnClose) {
    const QString path = dir.filePath(QStringLiteral("config/zeltoedit/zeltoedit.ini"));
    setIniFilePathOverride(path);
    form = std::make_unique<TZeltoMainForm>(nullptr);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("ZeltoEdit/Left")).toInt(),
              form->x());
}

// ---- single instance ----

TEST(SingleInstance, SecondCopyEndsAtOnceWhileTheFirstRuns) {
    // Runs the built program as real processes. A private XDG_RUNTIME_DIR puts the lock file in
    // this test's folder, so runs cannot clash with each other. The offscreen platform needs no
    // display, and ZELTOEDIT_INI keeps the INI file in the same private folder.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("ZELTOEDIT_INI"), runtime.filePath(QStringLiteral("zeltoedit.ini")));
    auto start = [&](QProcess& p) {
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZELTOEDIT_BIN), {});
        return p.waitForStarted(10000);
    };
    const QString lock = runtime.filePath(QStringLiteral("TZeltoMainForm.lock"));

    QProcess first;
    ASSERT_TRUE(start(first));
    // The lock file's appearance is taken as the sign that the first copy holds the instance.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lock); }, 10000));

    QProcess second;
    ASSERT_TRUE(start(second));
    // The second copy must end by itself within 10 seconds, with exit code 0 and no output, while
    // the first keeps running.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Silent: it never got as far as the window system or a message.
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    // A copy that died leaves its lock behind; the next start takes it over and runs.
    first.kill();
    // A killed process cannot remove its lock, so the stale lock file stays behind for the third
    // start.
    ASSERT_TRUE(first.waitForFinished(10000));
    QProcess third;
    ASSERT_TRUE(start(third));
    // Still running after 1.5 seconds means the third copy did not end as a second copy would; it
    // is killed afterwards so that nothing outlives the test.
    EXPECT_FALSE(third.waitForFinished(1500));
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(10000);
}

// ---- housekeeping timer ----

TEST_F(Shell, TickOnEmptyEditor) {
    form->Timer1Timer();
    EXPECT_EQ(form->Label1->text(), QStringLiteral("データ行数 = 0"));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Row : 1 / 0"));
    EXPECT_EQ(form->StatusPanel1->text(), QStringLiteral("selRows : 0"));
    EXPECT_EQ(form->iLineLast, 0);
    EXPECT_EQ(form->Memo1->palette().color(QPalette::Base), kNewLineShade);
    EXPECT_FALSE(form->SpeedButton4->isEnabled());
    EXPECT_TRUE(form->Timer1->isActive());
}

struct SelectionCase {
    const char* name;
    int anchor, position, rows;
};

class SelectedRows : public Shell, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectedRows, CountsLinesTheSelectionTouches) {
    const SelectionCase& c = GetParam();
    // The cases as traced on this text: 1 to 9 touches all three lines; 0 to 8 ends just after the
    // second break, so the third line is not counted (2); 3 to 4 holds only the first break and
    // counts its line (1); 0 to 12 counts 3, not 4, for the empty end after the last break.
    setText(QStringLiteral("abc\ndef\nghi\n")); // positions: a0 d4 g8, end 12
    select(c.anchor, c.position);
    form->Timer1Timer();
    EXPECT_EQ(form->StatusPanel1->text(), QStringLiteral("selRows : %1").arg(c.rows));
    // The same count from the selected text itself: its line feeds, plus one for a tail after the last.
    const QString sel = form->selectedMemoText();
    // For selection 1 to 9, "bc\ndef\ng" has two line feeds plus a tail, giving 3. For 0 to 8,
    // "abc\ndef\n" ends with a feed and gets no tail, giving 2. An empty selection gives 0.
    const int tail = !sel.isEmpty() && !sel.endsWith(u'\n') ? 1 : 0;
    EXPECT_EQ(sel.count(u'\n') + tail, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedRows,
    ::testing::Values(SelectionCase{"Nothing", 5, 5, 0}, SelectionCase{"WithinOneLine", 1, 2, 1},
                      SelectionCase{"MiddleOfLine1ToMiddleOfLine3", 1, 9, 3},
                      SelectionCase{"Backwards", 9, 1, 3}, SelectionCase{"TwoWholeLinesWithBreak", 0, 8, 2},
                      SelectionCase{"ExactlyOneBreak", 3, 4, 1}, SelectionCase{"Everything", 0, 12, 3}),
    testsupport::caseName);

struct DataLineCase {
    const char* name;
    const char16_t* text;
    int n;
};

class DataLines : public Shell, public ::testing::WithParamInterface<DataLineCase> {};

TEST_P(DataLines, TrailingBlankLinesDoNotCount) {
    const DataLineCase& c = GetParam();
    setText(QString::fromUtf16(c.text));
    form->Timer1Timer();
    EXPECT_EQ(form->iLineLast, c.n);
    EXPECT_EQ(form->Label1->text(), QStringLiteral("データ行数 = %1").arg(c.n));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Row : 1 / %1").arg(c.n));
}

INSTANTIATE_TEST_SUITE_P(Cases, DataLines,
                         ::testing::Values(DataLineCase{"TwoLines", u"a\nb\n", 2},
                                           DataLineCase{"NoFinalBreak", u"a\nb", 2},
                                           DataLineCase{"TrailingBlanks", u"a\n\n  \n\t\n", 1},
                                           DataLineCase{"BlankBetweenCounts", u"a\n\n \nb\n", 4},
                                           DataLineCase{"OnlyBlanks", u"  \n\n\t", 0},
                                           DataLineCase{"FullWidthSpaceIsText", u"a\n\u3000\n", 2}),
                         testsupport::caseName);

TEST_F(Shell, ShadingFollowsTheCaretPastTheAcquiredTexts) {
    textRecs.resize(3);
    setText(QStringLiteral("a\nb\nc\nd\ne\n"));
    const QColor window = QGuiApplication::palette().color(QPalette::Base);
    const std::pair<int, QColor> cases[] = {
        {1, window}, {3, window}, {4, kNewLineShade}, {5, kNewLineShade}, {2, window}};
    for (const auto& [line, colour] : cases) {
        caretToLine(line);
        form->Timer1Timer();
        EXPECT_EQ(form->Memo1->palette().color(QPalette::Base), colour) << "line " << line;
        EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Row : %1 / 5").arg(line));
    }
}

TEST_F(Shell, GutterGrowsTenPastTheEditorAndNeverShrinks) {
    // 99 lines fit the gutter's starting 99 numbers, so the tick leaves them as they are.
    form->setEditorLines(numbers(1, 99));
    form->Timer1Timer();
    EXPECT_EQ(xform::splitLines(form->Memo2->toPlainText()), numbers(1, 99));

    form->setEditorLines(numbers(1, 119));
    // setEditorLines ends the 119th line with a break, so the typed "x" opens the 120th. The tick
    // then numbers ten past it, to 130.
    typeAtEnd(QStringLiteral("x")); // the 120th line
    form->Timer1Timer();
    EXPECT_EQ(xform::splitLines(form->Memo2->toPlainText()), numbers(1, 130));

    // Clearing the editor leaves the 130 numbers: the gutter never shrinks.
    form->Memo1->clear();
    form->Timer1Timer();
    EXPECT_EQ(xform::splitLines(form->Memo2->toPlainText()), numbers(1, 130));
}

TEST_F(Shell, GutterStaysLevelOnEveryScroll) {
    showForm();
    QPlainTextEdit* editor = form->Memo1;
    QPlainTextEdit* gutter = form->Memo2;
    // Reads the block shown near the top-left corner of a viewport, i.e. the first visible line.
    auto firstShown = [](QPlainTextEdit* m) { return m->cursorForPosition(QPoint(8, 8)).block().text(); };
    auto firstEditorLine = [&] {
        return QString::number(editor->cursorForPosition(QPoint(8, 8)).blockNumber() + 1);
    };

    // 300 lines and no tick yet: the gutter (99 numbers) must catch up as soon as the editor scrolls.
    form->setEditorLines(numbers(1, 300));
    editor->verticalScrollBar()->setValue(57);
    EXPECT_EQ(gutter->verticalScrollBar()->value(), 57);
    EXPECT_EQ(firstShown(gutter), QStringLiteral("58"));

    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    ASSERT_GT(editor->verticalScrollBar()->value(), 200);
    EXPECT_EQ(gutter->verticalScrollBar()->value(), editor->verticalScrollBar()->value());
    EXPECT_EQ(firstShown(gutter), firstEditorLine());

    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(firstShown(gutter), QStringLiteral("1"));

    // The tick mends a gutter that was moved behind the editor's back.
    gutter->verticalScrollBar()->setValue(30);
    // The tick puts the gutter back to the editor's scroll value, 0 at this point.
    form->Timer1Timer();
    EXPECT_EQ(gutter->verticalScrollBar()->value(), 0);
}

// ---- undo ----

TEST_F(Shell, UndoAsksTheEditorFirstThenRestoresTheSnapshot) {
    form->setEditorLines({QStringLiteral("before")});
    // Stores "before" as the single snapshot and sets `undoFlag`.
    form->UndoMark(true); // as a batch command does before its change
    form->setEditorLines({QStringLiteral("after")});
    form->Timer1Timer();
    // setEditorLines leaves the editor no undo of its own, so the button is enabled here by the
    // snapshot alone.
    EXPECT_TRUE(form->SpeedButton4->isEnabled()); // only the snapshot is offered

    typeAtEnd(QStringLiteral("x"));
    // The first Undo takes the editor's own last edit (the typed "x"), and the snapshot stays for
    // the next press.
    form->SpeedButton4Click(); // the typing goes; the snapshot stays offered
    EXPECT_EQ(text(), QStringLiteral("after\n"));
    EXPECT_TRUE(form->undoFlag);

    // With no editor edit left, Undo restores the snapshot and clears `undoFlag`, and with it the
    // button.
    form->SpeedButton4Click();
    EXPECT_EQ(text(), QStringLiteral("before\n"));
    EXPECT_FALSE(form->undoFlag);
    EXPECT_FALSE(form->SpeedButton4->isEnabled());
    form->Timer1Timer();
    EXPECT_FALSE(form->SpeedButton4->isEnabled());

    // Nothing is offered any more: a further Undo changes nothing.
    setText(QStringLiteral("typed since"));
    // setPlainText left the editor no history and the snapshot is spent, so Undo keeps the text.
    form->SpeedButton4Click();
    EXPECT_EQ(text(), QStringLiteral("typed since"));

    typeAtEnd(QStringLiteral("y"));
    form->Timer1Timer();
    EXPECT_TRUE(form->SpeedButton4->isEnabled()); // the editor's own undo
}

TEST_F(Shell, ClearThenUndoBringsTheLinesBack) {
    setText(QStringLiteral("a\nb\n"));
    // Clear takes the snapshot itself before emptying the editor, so one Undo brings the lines
    // back.
    form->N20Click();
    EXPECT_EQ(text(), QString());
    EXPECT_TRUE(form->undoFlag);
    form->SpeedButton4Click();
    EXPECT_EQ(text(), QStringLiteral("a\nb\n"));
}

TEST_F(Shell, TwoSnapshotsInARowUndoOnlyTheSecond) {
    // Only one snapshot is held: the second UndoMark replaces "one" with "two", and Undo goes back
    // to "two", not further.
    setText(QStringLiteral("one"));
    form->UndoMark(true);
    setText(QStringLiteral("two"));
    form->UndoMark(true);
    setText(QStringLiteral("three"));
    form->SpeedButton4Click();
    EXPECT_EQ(text(), QStringLiteral("two"));
    EXPECT_EQ(form->undoText, QStringLiteral("two"));
}

// ---- clipboard commands ----

TEST_F(Shell, PasteTakesASnapshotAndReplacesTheSelection) {
    QClipboard* clip = QGuiApplication::clipboard();
    clip->setText(QStringLiteral("P\nQ"));
    setText(QStringLiteral("abc"));
    select(1, 2);
    // The paste replaces the selected "b", keeps its line break, and stores the whole earlier text
    // "abc" as the snapshot.
    form->N12Click();
    EXPECT_EQ(text(), QStringLiteral("aP\nQc"));
    EXPECT_EQ(form->undoText, QStringLiteral("abc"));
    // The first Undo reverts the editor's own paste. `undoFlag` stays set, so the snapshot is
    // still offered afterwards.
    form->SpeedButton4Click(); // the paste itself is the editor's own last edit
    EXPECT_EQ(text(), QStringLiteral("abc"));
    EXPECT_TRUE(form->undoFlag);

    clip->clear();
    // The text this puts back is at once replaced by setText. The check that follows then rests on
    // the paste of an empty clipboard setting `undoFlag`.
    form->UndoMark(false);
    setText(QStringLiteral("kept"));
    form->N12Click(); // an empty clipboard still takes the snapshot
    EXPECT_EQ(text(), QStringLiteral("kept"));
    EXPECT_TRUE(form->undoFlag);
}

// Every break that comes in from outside is the editor's ordinary one: one more editor line, no break
// character inside a line. Pasted, dropped and put in by an input method alike.
TEST_F(Shell, PastedDroppedAndComposedLineBreaksBecomeOneBreakEach) {
    showForm();
    // Each form of break, including a CR LF pair, must become exactly one editor break: "P" joins
    // the "a" line and "Q" starts the next.
    const std::pair<const char*, QString> cases[] = {
        {"CR LF", QStringLiteral("P\r\nQ\r\n")},  {"LF", QStringLiteral("P\nQ\n")},
        {"CR", QStringLiteral("P\rQ\r")},         {"VT", QStringLiteral("P\vQ\v")},
        {"FF", QStringLiteral("P\fQ\f")},         {"NEL", QStringLiteral("P\u0085Q\u0085")},
        {"LS", QStringLiteral("P\u2028Q\u2028")}, {"PS", QStringLiteral("P\u2029Q\u2029")},
    };
    const std::pair<const char*, std::function<void(const QString&)>> paths[] = {
        {"paste",
         [this](const QString& t) {
             QGuiApplication::clipboard()->setText(t);
             form->N12Click();
         }},
        {"drop",
         [this](const QString& t) {
             QMimeData data;
             data.setText(t);
             QWidget* target = form->Memo1->viewport();
             const QPointF at = form->Memo1->cursorRect().center();
             // An enter event comes before the drop, as in a real drag. Both go to the viewport,
             // which is where the editor receives mouse and drag events.
             QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(target, &enter);
             QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(target, &drop);
         }},
        {"input method",
         [this](const QString& t) {
             // A commit string alone, with no preedit text, stands for the input method putting
             // finished text into the editor.
             QInputMethodEvent commit;
             commit.setCommitString(t);
             QCoreApplication::sendEvent(form->Memo1, &commit);
         }},
    };
    for (const auto& [path, put] : paths) {
        for (const auto& [name, clip] : cases) {
            SCOPED_TRACE(std::string(path) + " " + name);
            setText(QStringLiteral("a"));
            select(1, 1);
            put(clip);
            // The caret was after "a", so every route must give "aP\nQ\n". A CR LF pair counted as
            // two breaks, or an LS kept inside the line, would fail this.
            EXPECT_EQ(form->memoText(), QStringLiteral("aP\nQ\n"));
            EXPECT_EQ(form->editorLines(), (QStringList{QStringLiteral("aP"), QStringLiteral("Q")}));
        }
    }
}

// Enter with any modifier but Ctrl (which writes back) is the plain Enter: a new editor line.
TEST_F(Shell, EveryEnterButCtrlEnterMakesANewLine) {
    // Return with Shift, Alt, Meta or Shift+Alt, and the keypad Enter, must all split "ab" at the
    // caret and leave it at position 2, at the start of the new line.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> cases[] = {
        {Qt::Key_Return, Qt::NoModifier},
        {Qt::Key_Return, Qt::ShiftModifier},
        {Qt::Key_Return, Qt::AltModifier},
        {Qt::Key_Return, Qt::MetaModifier},
        {Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier},
        {Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier},
    };
    for (const auto& [key, modifiers] : cases) {
        SCOPED_TRACE(int(modifiers));
        setText(QStringLiteral("ab"));
        select(1, 1);
        QTest::keyClick(form->Memo1, key, modifiers);
        EXPECT_EQ(form->memoText(), QStringLiteral("a\nb"));
        EXPECT_EQ(form->editorLines().size(), 2);
        EXPECT_EQ(form->Memo1->textCursor().position(), 2);
    }
}

TEST_F(Shell, CutAndCopyUseTheClipboardWithoutSnapshot) {
    setText(QStringLiteral("abc"));
    select(0, 2);
    // Copy puts "ab" on the clipboard. The cut then takes "bc", leaves "a", and takes no snapshot.
    form->N11Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
    select(1, 3);
    form->N10Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bc"));
    EXPECT_EQ(text(), QStringLiteral("a"));
    EXPECT_FALSE(form->undoFlag);
    // SpeedButton3 selects the whole text, here the single remaining "a".
    form->SpeedButton3Click();
    EXPECT_EQ(form->Memo1->textCursor().selectedText(), QStringLiteral("a"));
}

// ---- popup menu ----

struct PopupCase {
    const char* name;
    const char* text;
    int selStart, selEnd;
    bool allItems, selectionItems;
};

class PopupEnabling : public Shell, public ::testing::WithParamInterface<PopupCase> {};

// The menu is opened by emitting the editor's context-menu signal, as a right-click would.
// Whole-text items depend on the editor holding lines; selection items depend on a non-empty
// selection.
TEST_P(PopupEnabling, FollowsLinesAndSelection) {
    const PopupCase& c = GetParam();
    TZeltoMainForm& f = *form;
    setText(QString::fromUtf8(c.text));
    select(c.selStart, c.selEnd);
    // Opened as the user opens it: the context-menu request on the editor.
    emit f.Memo1->customContextMenuRequested(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.PopupMenu1->isVisible(); }));
    for (QAction* a : {f.N1, f.N4, f.N7, f.N14})
        EXPECT_EQ(a->isEnabled(), c.allItems) << a->text().toStdString();
    for (QAction* a : {f.N2, f.N5, f.N8, f.N10, f.N11, f.N15})
        EXPECT_EQ(a->isEnabled(), c.selectionItems) << a->text().toStdString();
    // These items stay enabled in every case, even with an empty editor.
    for (QAction* a : {f.N20, f.N12, f.N28, f.N21, f.N17, f.N19, f.N25, f.N23, f.N26})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Hidden so that the next case opens the menu afresh and its items are enabled again for that
    // case.
    f.PopupMenu1->hide();
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupEnabling,
                         ::testing::Values(PopupCase{"EmptyEditor", "", 0, 0, false, false},
                                           PopupCase{"LinesWithoutSelection", "ab\ncd\n", 1, 1, true, false},
                                           PopupCase{"LinesWithSelection", "ab\ncd\n", 1, 4, true, true}),
                         testsupport::caseName);

// ---- editor access used by the commands ----

TEST_F(Shell, EditorLinesRoundTripAndSelectionReplacementIsOneStep) {
    // Each line gets a break after it, the last included, and an empty string becomes a blank
    // line. The editor's own undo history is left empty.
    form->setEditorLines({QStringLiteral("a"), QString(), QStringLiteral("c")});
    EXPECT_EQ(text(), QStringLiteral("a\n\nc\n"));
    EXPECT_EQ(form->editorLines(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("c")}));
    EXPECT_FALSE(form->Memo1->document()->isUndoAvailable());

    // In "a\n\nc\n" position 2 is the blank line and 5 the end, so the selection is "\nc\n".
    // caretLine gives 1 here, the zero-based line of position 2.
    select(2, 5);
    EXPECT_EQ(form->caretLine(), 1);
    EXPECT_EQ(form->selectedMemoText(), QStringLiteral("\nc\n"));
    // Both the CR LF pair and the lone CR become one break each, giving "x\ny\nz" in place of the
    // selection.
    form->replaceMemoSelection(QStringLiteral("x\r\ny\rz"));
    EXPECT_EQ(text(), QStringLiteral("a\nx\ny\nz"));
    // One editor undo brings back the whole earlier text, so the replacement was a single undo
    // step.
    form->Memo1->undo();
    EXPECT_EQ(text(), QStringLiteral("a\n\nc\n"));
}

TEST_F(Shell, NoBreakSpacesAndLineSeparatorsStayInTheirLine) {
    // Unlike text from the clipboard, a drop or an input method, lines set this way keep U+00A0
    // and U+2028 inside the line, and the selection returns them unchanged.
    const QString line = QStringLiteral("A\u00a0B\u2028C");
    form->setEditorLines({line, QStringLiteral("x")});
    EXPECT_EQ(form->editorLines(), (QStringList{line, QStringLiteral("x")}));
    select(0, 5);
    EXPECT_EQ(form->selectedMemoText(), line);

    form->UndoMark(true);
    setText(QString());
    // UndoMark(false) brings back the snapshot, and the U+2028 inside the first line survives that
    // round trip.
    form->UndoMark(false);
    EXPECT_EQ(form->editorLines(), (QStringList{line, QStringLiteral("x")}));
}

// ---- the long-operation protocol ----

TEST_F(Shell, CommandsThatChangeTheTextAreRefusedWhileBusy) {
    TZeltoMainForm& f = *form;
    setText(QStringLiteral("old"));
    f.UndoMark(true);
    setText(QStringLiteral("abc"));
    f.Memo1->moveCursor(QTextCursor::End);
    // Gives the editor an undo of its own, so the blocked Ctrl+Z below has something it could have
    // undone.
    QTest::keyClick(f.Memo1, Qt::Key_Return); // so that the editor has an undo of its own to offer
    ASSERT_TRUE(f.Memo1->document()->isUndoAvailable());
    QGuiApplication::clipboard()->setText(QStringLiteral("CLIP"));
    {
        // While this object lives the window is busy: runFlag is set, Stop is enabled and the
        // editor is read-only.
        TZeltoMainForm::LongOperation op(f);
        EXPECT_TRUE(f.busy());
        EXPECT_TRUE(f.runFlag);
        EXPECT_TRUE(f.SpeedButton5->isEnabled());
        EXPECT_TRUE(f.Memo1->isReadOnly());

        select(1, 2);
        // Clear, paste, cut, Undo, typing, Ctrl+Z, Ctrl+V and Delete are all refused, so the text
        // and the snapshot "old" stay unchanged.
        f.N20Click();
        f.N12Click();
        f.N10Click();
        f.SpeedButton4Click();
        QTest::keyClicks(f.Memo1, QStringLiteral("zz"));
        QTest::keyClick(f.Memo1, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(f.Memo1, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(f.Memo1, Qt::Key_Delete);
        EXPECT_EQ(text(), QStringLiteral("abc\n"));
        EXPECT_EQ(f.undoText, QStringLiteral("old"));

        // Selecting, copying and the timer still work.
        f.SpeedButton3Click();
        f.N11Click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc\n"));
        f.Timer1Timer();
        EXPECT_EQ(f.Label1->text(), QStringLiteral("データ行数 = 1"));

        // Stop: the command is asked to end, yet it stays busy until it has.
        EXPECT_TRUE(op.pump());
        QTimer::singleShot(0, f.SpeedButton5, &QToolButton::click);
        // Sleeping past the pump's interval makes the next pump handle events, including the
        // queued Stop click. That pump returns false: runFlag drops and Stop is disabled, but the
        // window stays busy until the operation object is gone.
        QThread::msleep(15); // past the pump's interval, with the click still pending
        EXPECT_FALSE(op.pump());
        EXPECT_FALSE(f.runFlag);
        EXPECT_FALSE(f.SpeedButton5->isEnabled());
        EXPECT_TRUE(f.busy());
        f.N20Click();
        EXPECT_EQ(text(), QStringLiteral("abc\n"));
    }
    // Leaving the scope ends the operation: the window is no longer busy and the editor can be
    // written again.
    EXPECT_FALSE(f.busy());
    EXPECT_FALSE(f.runFlag);
    EXPECT_FALSE(f.SpeedButton5->isEnabled());
    EXPECT_FALSE(f.Memo1->isReadOnly());
    f.N20Click();
    EXPECT_EQ(text(), QString());
}

// `guarded` turns a std::exception into one error with its what() text, and any other thrown value
// into one fixed unknown-error message. A body that throws nothing adds no message, so three
// bodies give exactly two errors.
TEST(Guard, AnEscapingExceptionBecomesOneCriticalBox) {
    xform::RecordingSink sink;
    xform::setMessageSink(&sink);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"std::exception", [] { throw std::runtime_error("読めません"); }},
        {"anything else", [] { throw 42; }},
        {"nothing thrown", [] {}},
    };
    for (const auto& [name, body] : cases)
        xform::guarded(body);
    // The sink is detached before the checks, so nothing later can add to it.
    xform::setMessageSink(nullptr);
    EXPECT_EQ(sink.errors,
              (QStringList{QStringLiteral("読めません"), QStringLiteral("不明なエラーが発生しました．")}));
    EXPECT_TRUE(sink.informations.isEmpty());
}

TEST(QtTexts, QtsOwnTextsReadInJapanese) {
    testsupport::ensureApp();
    // The Japanese texts come from the system's Qt translation files; without them the test stops
    // here with this message.
    ASSERT_TRUE(installJapaneseQtTexts()) << "Debian's Qt translations are missing";
    QLineEdit edit;
    // createStandardContextMenu hands the menu to the caller, so it is held in a unique_ptr.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_TRUE(menu->actions().first()->text().startsWith(QStringLiteral("元に戻す(&U)")))
        << menu->actions().first()->text().toStdString();
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Save | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
}

TEST_F(Shell, PumpLetsPendingEventsRun) {
    TZeltoMainForm::LongOperation op(*form);
    int ran = 0;
    // A zero-delay timer is queued and runs only when events are processed, so `ran` shows whether
    // the pump let pending events run.
    QTimer::singleShot(0, form.get(), [&] { ++ran; });
    EXPECT_TRUE(op.pump()); // the first pump of an operation always lets events run
    EXPECT_EQ(ran, 1);
}

} // namespace
