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

// Where the texts of the drawing stand on the screen, top to bottom: a point on the first stroke of each
// (LibreCAD catches a text by its strokes). LibreCAD draws light on black: the drawing area is the
// columns and rows mostly black; light rows inside it come in bands, one per line of text, while the wall
// line is a band one pixel high.
QList<QPoint> textsOnScreen(const QImage& shot) {
    const auto black = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == 0; };
    const auto light = [&](int x, int y) { return qGray(shot.pixel(x, y)) > 160; };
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
    QList<QPoint> out;
    int bandTop = -1;
    for (int y = y0 + 2; y <= y1 - 2; ++y) {
        bool lit = false;
        for (int x = x0 + 2; x <= x1 - 2 && !lit; ++x)
            lit = light(x, y);
        if (lit && bandTop < 0)
            bandTop = y;
        if (lit || bandTop < 0)
            continue;
        if (y - bandTop >= 8) {
            const int middle = (bandTop + y - 1) / 2;
            for (int x = x0 + 2; x <= x1 - 2; ++x)
                if (light(x, middle)) {
                    out << QPoint(x, middle);
                    break;
                }
        }
        bandTop = -1;
    }
    return out;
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
            const QString shotPath = dir.filePath(QStringLiteral("screen.png"));
            xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("880")});
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"), shotPath});
            const QList<QPoint> texts = textsOnScreen(QImage(shotPath));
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
};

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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
