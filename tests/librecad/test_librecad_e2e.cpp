// LibreCAD with the plugin and the editor's main window side by side, on the test's bus and X display:
// the editing round on texts picked by a script (write-back with changed, blanked and extra lines, then
// alignment), a save by LibreCAD read back by ezdxf, and a pick of the same texts by their handles after;
// picks made with the mouse and keys in LibreCAD's window; no write into a drawing other than the one read.
#include "LibrecadSession.h"
#include "app/IJcad23_ZeltoUnit.h"
#include "cad/Commands.h"
#include "cad/dbus/DbusCad.h"
#include "tests/support/EditorFixture.h"
#include "transform/MessageSink.h"

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <thread>

namespace {

using namespace lctest;

// LibreCAD's drawing area on a screenshot: it draws light on black, so the area is the longest run of
// columns mostly black, and within them the longest run of rows mostly black.
QRect drawingArea(const QImage& shot) {
    const auto black = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == 0; };
    // The longest run of indices i in [0, n) for which inside(i) holds.
    const auto longestRun = [](int n, const auto& inside) {
        std::pair<int, int> best{0, -1};
        for (int i = 0, start = 0; i <= n; ++i) {
            if (i < n && inside(i))
                continue;
            if (i - 1 - start > best.second - best.first)
                best = {start, i - 1};
            start = i + 1;
        }
        return best;
    };
    const auto [x0, x1] = longestRun(shot.width(), [&](int x) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            n += black(x, y);
        return n > shot.height() / 2;
    });
    const auto [y0, y1] = longestRun(shot.height(), [&](int y) {
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += black(x, y);
        return n > (x1 - x0) / 2;
    });
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Where the texts of the drawing stand on the screen, top to bottom: a point on the first stroke of each
// (LibreCAD catches a text by its strokes). Light rows inside the drawing area come in bands, one per
// line of text, while the wall line is a band one pixel high.
QList<QPoint> textsOnScreen(const QImage& shot) {
    const auto light = [&](int x, int y) { return qGray(shot.pixel(x, y)) > 160; };
    const QRect area = drawingArea(shot);
    QList<QPoint> out;
    int bandTop = -1;
    for (int y = area.top() + 2; y <= area.bottom() - 2; ++y) {
        bool lit = false;
        for (int x = area.left() + 2; x <= area.right() - 2 && !lit; ++x)
            lit = light(x, y);
        if (lit && bandTop < 0)
            bandTop = y;
        if (lit || bandTop < 0)
            continue;
        if (y - bandTop >= 8) {
            const int middle = (bandTop + y - 1) / 2;
            for (int x = area.left() + 2; x <= area.right() - 2; ++x)
                if (light(x, middle)) {
                    out << QPoint(x, middle);
                    break;
                }
        }
        bandTop = -1;
    }
    return out;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

class WithLibrecad : public lctest::LibrecadTest, protected apptest::EditorFixture {
protected:
    void SetUp() override {
        LibrecadTest::SetUp();
        if (!HasFatalFailure())
            openEditor(dir.path(), cad::dbus::makeSessionConnector());
    }
    void TearDown() override {
        closeEditor();
        LibrecadTest::TearDown();
    }

    // Runs "取得" while a person works LibreCAD's window: once the plugin asks for the pick, the texts of
    // the given lines (0 the top one) are clicked, then keys are pressed. A pick the person never got to
    // see is cancelled (Escape), so the test never waits for ever. Returns what went wrong, if anything.
    QString acquireByHand(const QList<int>& lines, const QString& keys) {
        QString trouble;
        std::thread person([&] {
            const auto press = [](const QString& k) { xdotool({QStringLiteral("key"), k}); };
            if (!librecadSays(QStringLiteral("click the texts to edit"), 30000)) {
                trouble = QStringLiteral("the plugin did not ask for a pick");
                press(QStringLiteral("Escape"));
                return;
            }
            QThread::msleep(300);
            xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("880")});
            const QList<QPoint> texts = textsOnScreen(screenshot());
            for (int line : lines) {
                if (line >= texts.size()) {
                    trouble = QStringLiteral("%1 texts on the screen").arg(texts.size());
                    press(QStringLiteral("Escape"));
                    return;
                }
                xdotool({QStringLiteral("mousemove"), QString::number(texts[line].x()),
                         QString::number(texts[line].y()), QStringLiteral("click"), QStringLiteral("1")});
                QThread::msleep(300);
            }
            press(keys);
        });
        form->SpeedButton1Click();
        person.join();
        return trouble;
    }

    // The whole screen as it stands.
    QImage screenshot() {
        const QString path = dir.filePath(QStringLiteral("screen.png"));
        QFile::remove(path);
        QProcess::execute(QStringLiteral(GRAB_SCREEN), {path});
        return QImage(path);
    }

    // Keys typed into LibreCAD's window, with the pointer over its drawing area. Without a window manager
    // the editor's window keeps the input focus once it has it: LibreCAD's window is given it first.
    void typeIntoLibrecad(const QString& keys) {
        ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("450")}));
        QThread::msleep(200);
        ASSERT_TRUE(xdotool({QStringLiteral("key"), keys}));
        QThread::msleep(500);
    }

    // Ctrl+Enter with these lines; the messages the editor gave.
    QStringList writeBack(const QStringList& lines) {
        sink.informations.clear();
        sink.errors.clear();
        form->setEditorLines(lines);
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
        return sink.informations + sink.errors;
    }

    // LibreCAD's File ▸ Save, then the texts of the saved file.
    QStringList savedTexts() {
        const QDBusMessage saved = scripting(QStringLiteral("Save"));
        EXPECT_EQ(saved.type(), QDBusMessage::ReplyMessage) << saved.errorMessage().toStdString();
        return textsOf(drawing).keys();
    }

    // The editor holds the lines before (acquired): a write-back of them with `from` replaced by `first`,
    // LibreCAD's Ctrl+Z (the file LibreCAD saves then holds the texts as before), and a write-back of
    // them with `from` replaced by `second`. The file then holds what the editor shows, or the editor
    // said what failed and the file holds the texts as before.
    void writeBackUndoAndWriteBackAgain(const QString& from, const QString& first, const QString& second) {
        const QStringList before = form->editorLines();
        QStringList changed = before;
        changed.replaceInStrings(from, first);
        ASSERT_EQ(writeBack(changed), QStringList());
        ASSERT_EQ(savedTexts(), sorted(changed));

        typeIntoLibrecad(QStringLiteral("ctrl+z"));
        ASSERT_EQ(savedTexts(), sorted(before)) << "LibreCAD's undo did not take the write-back back";

        changed = before;
        changed.replaceInStrings(from, second);
        const QStringList said = writeBack(changed);
        const QStringList saved = savedTexts();
        if (said.isEmpty())
            EXPECT_EQ(saved, sorted(changed));
        else
            EXPECT_EQ(saved, sorted(before)) << said.join(u'|').toStdString();
    }
};

// A drawing of many texts.
class WithManyTexts : public WithLibrecad {
protected:
    WithManyTexts() { textCount = 300; }
};

class WithTenThousandTexts : public WithLibrecad {
protected:
    WithTenThousandTexts() { textCount = 10000; }
};

// The numbered texts of the drawing with a prefix, sorted.
QStringList numberedTexts(int count, const QString& prefix = QString()) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << prefix + QStringLiteral("T%1").arg(i, 5, 10, QChar(u'0'));
    return out;
}

TEST_F(WithLibrecad, EditAlignSaveAndPickTheSameTextsAgain) {
    const QStringList texts = drawingTexts();
    const QString p1 = texts[0], p2 = texts[1], p3 = texts[2], p4 = texts[3];
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {everyHandle()}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    // Top to bottom; the wall line is not a text.
    ASSERT_EQ(form->editorLines(), (QStringList{p1, p2, p3, p4}));
    QStringList handles;
    for (const auto& rec : textRecs) {
        EXPECT_EQ(rec.sHnd, rec.sHnd.toUpper());
        handles << rec.sHnd;
    }

    // The first changed, the second blanked (erased), a new fifth line.
    const QString p1New = QStringLiteral("P-001 BOLT M16"), p5 = QStringLiteral("P-005 PIN 8");
    form->setEditorLines({p1New, QString(), p3, p4, p5});
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    // Aligned at a step of 500 down from the first.
    form->Edit1->setText(QStringLiteral("0"));
    form->Edit2->setText(QStringLiteral("-500"));
    form->SpeedButton6Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();

    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << saved.errorMessage().toStdString();
    const QMap<QString, QPointF> after = textsOf(drawing);
    EXPECT_EQ(after.keys(), (QStringList{p1New, p3, p4, p5}));
    // Each line keeps its place in the step, the blanked one too.
    EXPECT_EQ(after.value(p1New), QPointF(1000, 3000));
    EXPECT_EQ(after.value(p3), QPointF(1000, 2000));
    EXPECT_EQ(after.value(p4), QPointF(1000, 1500));
    EXPECT_EQ(after.value(p5), QPointF(1000, 1000));

    // The same texts by their handles, as a script picks them: the handles outlive LibreCAD's
    // replacement of each changed text.
    // The blanked line keeps its record, without a handle.
    QStringList kept;
    for (const auto& rec : textRecs)
        if (!rec.sHnd.isEmpty())
            kept << rec.sHnd;
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept.first(), handles.first());
    form->setEditorLines({});
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {kept}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(form->editorLines(), (QStringList{p1New, p3, p4, p5}));
}

// With "マルチテキストと属性も取得" checked, the note is one more line, its paragraphs joined by the
// editor's sign; its edited line reaches the file LibreCAD saves.
TEST_F(WithLibrecad, AMultiLineTextIsEditedLikeTheOthers) {
    form->mtextAndAttributesItem->setChecked(true);
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {everyHandle()}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    const QString para(QChar(0x2029));
    QStringList lines = drawingTexts();
    lines << cad::editorLineOf(QStringLiteral("MEMO 1") + para + QStringLiteral("line 2"));
    ASSERT_EQ(form->editorLines(), lines);

    lines.last() = cad::editorLineOf(QStringLiteral("MEMO 2") + para + QStringLiteral("line 2"));
    form->setEditorLines(lines);
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(sink.informations.isEmpty()) << sink.informations.join(u'|').toStdString();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << saved.errorMessage().toStdString();
    EXPECT_EQ(mtextsOf(drawing), QStringList{QStringLiteral("MEMO 2\\Pline 2")});
    EXPECT_EQ(textsOf(drawing).keys(), drawingTexts());
}

// A person picks in LibreCAD's window: texts clicked, then Enter takes them; Escape takes nothing, even
// after clicks.
TEST_F(WithLibrecad, TextsClickedInLibrecadAreAcquiredAndEscapeTakesNothing) {
    showWholeDrawing();
    ASSERT_EQ(acquireByHand({0, 2}, QStringLiteral("Return")), QString());
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(form->editorLines(), (QStringList{drawingTexts()[0], drawingTexts()[2]}));

    form->setEditorLines({});
    ASSERT_EQ(acquireByHand({1}, QStringLiteral("Escape")), QString());
    EXPECT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    EXPECT_EQ(form->editorLines(), QStringList());
}

// The texts were read from one drawing, and another one is current in LibreCAD when the editor writes:
// the editor refuses, naming both files, and neither drawing changes.
TEST_F(WithLibrecad, NothingIsWrittenIntoADrawingOtherThanTheOneRead) {
    ASSERT_EQ(scripting(QStringLiteral("QueuePick"), {everyHandle()}).type(), QDBusMessage::ReplyMessage);
    form->SpeedButton1Click();
    ASSERT_EQ(form->editorLines().size(), 4);

    // File ▸ Open of a second drawing in LibreCAD, through its file dialog.
    const QString other = dir.filePath(QStringLiteral("other.dxf"));
    ASSERT_EQ(QProcess::execute(python(), {QStringLiteral(MAKE_DRAWING_SCRIPT), other}), 0);
    showWholeDrawing();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+o")}));
    QThread::msleep(1500);
    ASSERT_TRUE(xdotool({QStringLiteral("type"), other}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QString otherWindow;
    for (int i = 0; i < 100 && otherWindow.isEmpty(); ++i) {
        otherWindow = windowNamed(QStringLiteral("other.dxf"));
        QThread::msleep(100);
    }
    ASSERT_FALSE(otherWindow.isEmpty()) << "LibreCAD did not open " << other.toStdString();

    form->setEditorLines({QStringLiteral("CHANGED"), QString(), QString(), QString()});
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sink.informations,
              QStringList{cad::otherDrawingMessage(cad::CadWrite::WriteBack, drawing, other)});
    form->Edit1->setText(QStringLiteral("0"));
    form->Edit2->setText(QStringLiteral("-500"));
    form->SpeedButton6Click();
    EXPECT_EQ(sink.informations.value(1), cad::otherDrawingMessage(cad::CadWrite::Align, drawing, other));

    // LibreCAD saves the drawing current in it, as the ezdxf script made it.
    const QDBusMessage saved = scripting(QStringLiteral("Save"));
    ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << saved.errorMessage().toStdString();
    EXPECT_EQ(textsOf(other), textsOf(drawing));
}

// A person selects every text of the drawing with a window in LibreCAD (dragged from corner to corner
// of its drawing area), then clicks "取得": the editor holds every text and nothing else (the wall line
// inside the window is no text). Then a write-back, LibreCAD's Ctrl+Z and another write-back.
TEST_F(WithManyTexts, AWindowPickThenWriteBackUndoInLibrecadAndWriteBackAgain) {
    showWholeDrawing();
    const QRect area = drawingArea(screenshot());
    ASSERT_GT(area.width(), 200);
    ASSERT_GT(area.height(), 200);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(area.left() + 4),
                         QString::number(area.top() + 4), QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 4; ++step)
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"),
                             QString::number(area.left() + 4 + (area.width() - 8) * step / 4),
                             QString::number(area.top() + 4 + (area.height() - 8) * step / 4)}));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QThread::msleep(300);
    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    const QStringList picked = form->editorLines();
    ASSERT_EQ(sorted(picked), numberedTexts(textCount));
    writeBackUndoAndWriteBackAgain(QStringLiteral("T"), QStringLiteral("室"), QStringLiteral("間"));
}

// Ten thousand texts, selected with LibreCAD's Select All (Ctrl+A) before "取得", every one changed and
// written back in one Ctrl+Enter, taken back with LibreCAD's Ctrl+Z, and written back changed otherwise:
// no call times out (LibreCAD drops the undone write-back as the plugin's next command begins).
TEST_F(WithTenThousandTexts, EveryTextWrittenBackUndoneInLibrecadAndWrittenBackAgain) {
    showWholeDrawing();
    typeIntoLibrecad(QStringLiteral("ctrl+a"));
    form->SpeedButton1Click();
    ASSERT_TRUE(sink.errors.isEmpty()) << sink.errors.join(u'|').toStdString();
    const QStringList picked = form->editorLines();
    ASSERT_EQ(sorted(picked), numberedTexts(textCount));
    writeBackUndoAndWriteBackAgain(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("M"));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
