// The open drawing: edits through the model written into the DXF document and read back by ezdxf, open
// errors, refused values, and the window's pick and window state as the automation interface sees them.
#include "cadhost/DrawingView.h"
#include "cadhost/HostDrawing.h"
#include "cadhost/HostWindow.h"
#include "cadhost/LayersDock.h"
#include "cadhost/WindowPlace.h"
#include "test_host_support.h"
#include "tests/support/Cases.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace cadhost;
using hosttest::handleOfText;
using hosttest::readWithEzdxf;

namespace {

using testsupport::PrintTo;

// Builds a three-element JSON array in x, y, z order, the shape in which readWithEzdxf reports
// points, so that expected objects compare equal to what ezdxf read.
QJsonArray array(const cad::Point& p) {
    return {p[0], p[1], p[2]};
}

// Compared as text, so that a failure shows what differs.
std::string json(const QJsonObject& o) {
    // QJsonDocument::toJson writes indented text by default, so a failed comparison shows one key
    // per line. QJsonObject keeps its keys sorted, so the order in which keys were inserted never
    // matters.
    return QJsonDocument(o).toJson().toStdString();
}

// Each test gets its own SampleCopy. It is read by ezdxf into `before` first, so `before` always
// describes the untouched file and can serve as the reference for every later comparison.
class Drawing : public testing::Test {
protected:
    // The ezdxf read must come before open: otherwise anything open writes would end up in the
    // reference. A fatal failure here keeps the test body from running.
    void SetUp() override {
        before = readWithEzdxf(sample.path);
        ASSERT_FALSE(before.isEmpty());
        drawing.open(sample.path);
    }
    // Looks the text up by its contents in `before`, not in the model. The same call therefore
    // still finds a text whose contents a test has already changed.
    std::shared_ptr<cad::Text> text(const QString& contents) {
        return model.application()
            ->ActiveDrawing()
            ->ObjectByHandle(handleOfText(before, contents))
            ->QueryText();
    }

    // Members are initialised in declaration order. The sample file must exist before SetUp reads
    // it, and `model` binds to `drawing`, so `drawing` has to be declared above it.
    hosttest::SampleCopy sample;
    QJsonObject before;
    HostDrawing drawing;
    cad::memory::ServedObjects& model = drawing.model();
};

// has_value adds 1 for each handle that holds a text and 0 otherwise. The model's texts must match
// ezdxf's texts in number, and all its handles must match ezdxf's entity types in number.
TEST_F(Drawing, OpensEveryEntityIntoTheModelAndTheScene) {
    const QJsonObject texts = before[QStringLiteral("texts")].toObject();
    int modelTexts = 0;
    for (const QString& h : model.handles())
        modelTexts += model.text(h).has_value();
    EXPECT_EQ(modelTexts, texts.size());
    EXPECT_EQ(model.handles().size(), before[QStringLiteral("types")].toArray().size());
    const QString kitchen = handleOfText(before, QStringLiteral("ｷｯﾁﾝ"));
    EXPECT_EQ(model.text(kitchen)->alignment, 10); // middle centre
    // indexOf is non-negative only for an entity present in the scene. A negative result, as
    // checked for the erased text below, means it is gone.
    EXPECT_GE(drawing.scene().indexOf(kitchen), 0);
    EXPECT_FALSE(drawing.isModified());
}

TEST_F(Drawing, EditsThroughTheModelAreSavedAndReadBackByEzdxf) {
    // Captured before any edit, because the .bak written by save must hold exactly these bytes.
    const QByteArray original = sample.bytes();
    QSignalSpy modified(&drawing, &HostDrawing::modifiedChanged);
    const QString kitchen = handleOfText(before, QStringLiteral("ｷｯﾁﾝ"));
    const QString part = handleOfText(before, QStringLiteral("P-001 ｱﾝｶｰﾎﾞﾙﾄ M12"));
    const QString entrance = handleOfText(before, QStringLiteral("玄関"));

    text(QStringLiteral("ｷｯﾁﾝ"))->SetContents(QStringLiteral("キッチン"));
    const auto right = text(QStringLiteral("P-001 ｱﾝｶｰﾎﾞﾙﾄ M12"));
    // The alignment is set before the alignment point. The saved file is then expected to hold
    // halign 2 and valign 0 with that point.
    right->SetAlignment(2);
    right->SetAlignmentPoint({16500, 7400, 0});
    // The copy keeps every other field of its source. Its expected entry below is therefore built
    // from the source's entry, with only the text and insert replaced.
    const auto copy = text(QStringLiteral("P-010 ｶﾞｲﾄﾞﾚｰﾙ 1800"))->Copy();
    copy->SetInsertionPoint({14500, 1400, 0});
    copy->SetContents(QStringLiteral("P-011 ﾎﾞﾙﾄ 追加"));
    text(QStringLiteral("玄関"))->Erase();
    // Regenerate runs after the whole batch of edits. The scene checks and the modified state
    // below then describe all of the edits.
    model.application()->ActiveDrawing()->Regenerate();

    EXPECT_TRUE(drawing.isModified());
    ASSERT_FALSE(modified.isEmpty());
    EXPECT_TRUE(modified.last()[0].toBool());
    EXPECT_GE(drawing.scene().indexOf(copy->Handle()), 0);
    EXPECT_LT(drawing.scene().indexOf(entrance), 0);
    // The copy's handle is the one the drawing's handle seed promised, in the model and the file alike.
    EXPECT_EQ(copy->Handle(), before[QStringLiteral("handseed")].toString());

    // Saving clears the modified state and emits modifiedChanged(false), checked through the last
    // recorded signal.
    drawing.save();
    EXPECT_FALSE(drawing.isModified());
    EXPECT_FALSE(modified.last()[0].toBool());
    const QJsonObject after = readWithEzdxf(sample.path);
    // An empty list of ezdxf audit errors shows that the written file is structurally sound as
    // ezdxf sees it.
    EXPECT_EQ(after[QStringLiteral("audit_errors")].toArray(), QJsonArray());
    // The expected texts start from the ezdxf reference and apply only the four edits. Any other
    // change the save made to a text would make the comparison fail.
    QJsonObject expected = before[QStringLiteral("texts")].toObject();
    QJsonObject k = expected[kitchen].toObject();
    k[QStringLiteral("text")] = QStringLiteral("キッチン");
    expected[kitchen] = k;
    QJsonObject p = expected[part].toObject();
    p[QStringLiteral("halign")] = 2;
    p[QStringLiteral("valign")] = 0;
    p[QStringLiteral("align_point")] = array({16500, 7400, 0});
    expected[part] = p;
    QJsonObject c = expected[handleOfText(before, QStringLiteral("P-010 ｶﾞｲﾄﾞﾚｰﾙ 1800"))].toObject();
    c[QStringLiteral("text")] = QStringLiteral("P-011 ﾎﾞﾙﾄ 追加");
    c[QStringLiteral("insert")] = array({14500, 1400, 0});
    expected[copy->Handle()] = c;
    expected.remove(entrance);
    EXPECT_EQ(json(after[QStringLiteral("texts")].toObject()), json(expected));
    // Handles are hexadecimal, so both sides are parsed in base 16. The seed saved in the file
    // must lie past the copy's handle so that the next new entity cannot reuse it.
    EXPECT_GT(after[QStringLiteral("handseed")].toString().toULongLong(nullptr, 16),
              copy->Handle().toULongLong(nullptr, 16));

    QFile bak(sample.path + QStringLiteral(".bak"));
    ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
    EXPECT_EQ(bak.readAll(), original);
}

// With no edits, save must leave the file byte for byte as it was.
TEST_F(Drawing, SavingUntouchedKeepsTheBytes) {
    const QByteArray original = sample.bytes();
    drawing.save();
    EXPECT_EQ(sample.bytes(), original);
}

TEST_F(Drawing, AValueTheFileCannotHoldIsRefusedAndTheModelKeepsTheOldOne) {
    const auto t = text(QStringLiteral("ｷｯﾁﾝ"));
    // A newline cannot be held in this value, so the setter throws and the old contents stay.
    EXPECT_THROW(t->SetContents(QStringLiteral("two\nlines")), cad::CadError);
    EXPECT_EQ(t->GetContents(), QStringLiteral("ｷｯﾁﾝ"));
    // A NaN coordinate is refused in the same way. The x coordinate is then compared with what
    // ezdxf read from the file.
    EXPECT_THROW(t->SetInsertionPoint({qQNaN(), 0, 0}), cad::CadError);
    EXPECT_EQ(t->GetInsertionPoint()[0],
              before[QStringLiteral("texts")][t->Handle()][QStringLiteral("insert")][0].toDouble());
    // Refused values do not count as changes.
    EXPECT_FALSE(drawing.isModified());
}

TEST_F(Drawing, ABrokenFileIsReportedWithItsLineAndTheOpenDrawingStays) {
    // Not a drawing at all: no recover reads it.
    const QString broken = sample.write(QStringLiteral("broken.dxf"), "  0\nLINE\nten\n1.0\n");
    // The open must throw dxf::DxfError with a positive line number that also appears in its
    // message. Falling through to ADD_FAILURE means the broken file was accepted.
    try {
        drawing.open(broken);
        ADD_FAILURE() << "a broken file opened";
    } catch (const dxf::DxfError& e) {
        EXPECT_GT(e.line(), 0);
        EXPECT_TRUE(e.message().contains(QString::number(e.line()))) << e.what();
    }
    // The failed open leaves the previous drawing in place: same path, and the model still serves
    // its texts.
    EXPECT_EQ(drawing.path(), sample.path);
    EXPECT_EQ(text(QStringLiteral("ｷｯﾁﾝ"))->GetContents(), QStringLiteral("ｷｯﾁﾝ"));
}

// --- the window ---

class Window : public Drawing {
protected:
    // zoomExtents brings every entity into view. viewPointOf and the corner-to-corner drags of the
    // tests below rely on that.
    void SetUp() override {
        Drawing::SetUp();
        window.show();
        window.view()->zoomExtents();
    }
    // Starts a pick of texts as the editor does; the result lands in `outcome`.
    std::shared_ptr<cad::SelectionSet> pick() {
        // The filter pairs group code 0, the DXF entity type, with TEXT. `outcome` stays empty
        // until the pick ends, and then holds "ok" or the error's kind, such as "Cancelled".
        auto set = model.application()->ActiveDrawing()->SelectionSets()->Add(QStringLiteral("ssTemp"));
        model.pickAsync(set, {0}, {QStringLiteral("TEXT")}, [this](std::optional<cad::CadError> error) {
            outcome = error ? error->kind() : "ok";
        });
        return set;
    }
    QPoint viewPointOf(const QString& contents) const {
        // Takes the centre of the item's scene bounds in world coordinates and maps it through the
        // view transform, rounding to a widget pixel that a mouse click can hit.
        const SceneItem& item =
            drawing.scene().items()[drawing.scene().indexOf(handleOfText(before, contents))];
        return window.view()->worldToView().map(item.bounds().center()).toPoint();
    }

    // Declared after the base class's members, so `drawing` already holds the open sample when the
    // window is built on it.
    HostWindow window{drawing};
    QString outcome;
};

// Changes through the automation interface come one event-loop round apart, as calls over the bus do;
// the view is repainted far less often than once per change, and once more after the last one.
TEST_F(Window, ABurstOfChangesIsRepaintedInAFewPaintsEndingWithTheLastChange) {
    // Returning false lets every paint through; the filter only counts them.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // Lets the paints from show and zoom finish, so that only paints caused by the burst are
    // counted.
    QTest::qWait(50);
    window.view()->installEventFilter(&counter);
    const auto t = text(QStringLiteral("ｷｯﾁﾝ"));
    constexpr int kChanges = 200;
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < kChanges; ++i) {
        t->SetContents(QStringLiteral("change %1").arg(i));
        // One processEvents per change gives each change its own event-loop round, as calls
        // arriving over the bus would have.
        QCoreApplication::processEvents();
    }
    const int duringBurst = counter.paints;
    // With 200 changes, fewer than 50 paints may happen during the burst.
    EXPECT_LT(duringBurst, kChanges / 4) << "in " << burst.elapsed() << " ms";
    const int before = counter.paints;
    QTest::qWait(1100); // the longest pause between repaints
    EXPECT_GT(counter.paints, before) << "the last change is shown";
    window.view()->removeEventFilter(&counter);
}

TEST_F(Window, AClickAndEnterPickTheText) {
    const auto set = pick();
    EXPECT_TRUE(window.view()->picking());
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("Enter")));
    EXPECT_TRUE(window.view()->prompt().contains(QStringLiteral("right click")))
        << window.view()->prompt().toStdString();
    // The click goes to the text's centre in view pixels. The prompt then counts one picked entity
    // before Enter ends the pick with success.
    QTest::mouseClick(window.view(), Qt::LeftButton, {}, viewPointOf(QStringLiteral("ｷｯﾁﾝ")));
    EXPECT_TRUE(window.view()->prompt().contains(QStringLiteral("[1 picked]")))
        << window.view()->prompt().toStdString();
    QTest::keyClick(window.view(), Qt::Key_Enter);
    EXPECT_EQ(outcome, QStringLiteral("ok"));
    ASSERT_EQ(set->Count(), 1);
    EXPECT_EQ(set->Item(0)->Handle(), handleOfText(before, QStringLiteral("ｷｯﾁﾝ")));
}

TEST_F(Window, ACrossingOverEverythingTakesOnlyTheTexts) {
    const auto set = pick();
    QWidget* view = window.view();
    // Pressing near the bottom-right corner and releasing near the top-left drags from right to
    // left across the whole view, 2 pixels inside its edges.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(view->width() - 2, view->height() - 2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(1, 1));
    // The lines lie in the box too, but the editor asks for texts: the prompt counts only those.
    const qsizetype texts = before[QStringLiteral("texts")].toObject().size();
    // The view's own picked list is larger than the number of texts: it also holds the lines. The
    // prompt and the selection set count only texts.
    ASSERT_GT(window.view()->pickedHandles().size(), texts);
    EXPECT_TRUE(window.view()->prompt().endsWith(QStringLiteral("[%1 picked]").arg(texts)))
        << window.view()->prompt().toStdString();
    // A right click ends the pick as Enter does.
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(outcome, QStringLiteral("ok"));
    EXPECT_EQ(set->Count(), texts);
    EXPECT_EQ(window.statusText(), QStringLiteral("%1 picked.").arg(texts));
}

// A layer unticked in the Layers panel is neither drawn nor picked; the drawing does not change.
TEST_F(Window, ALayerHiddenInThePanelIsNotPicked) {
    QListWidget* layers = window.layers()->list();
    const QList<QListWidgetItem*> room = layers->findItems(QStringLiteral("ROOM"), Qt::MatchExactly);
    ASSERT_EQ(room.size(), 1);
    room[0]->setCheckState(Qt::Unchecked);
    // The row's UserRole data is the layer's index into the scene's layer list. Unticking the row
    // clears that layer's visible flag.
    const int index = room[0]->data(Qt::UserRole).toInt();
    EXPECT_FALSE(drawing.scene().layers()[index].visible);
    const auto set = pick();
    QWidget* view = window.view();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(view->width() - 2, view->height() - 2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(outcome, QStringLiteral("ok"));
    // Texts on other layers are still picked, so the crossing reached the view and the set is not
    // empty for an unrelated reason.
    EXPECT_GT(set->Count(), 0);
    for (int i = 0; i < set->Count(); ++i)
        EXPECT_NE(set->Item(i)->QueryText()->Layer(), QStringLiteral("ROOM"));
    EXPECT_FALSE(drawing.isModified());
}

TEST_F(Window, EscapeCancelsThePick) {
    const auto set = pick();
    QTest::mouseClick(window.view(), Qt::LeftButton, {}, viewPointOf(QStringLiteral("ｷｯﾁﾝ")));
    // Escape after a successful click still ends with "Cancelled", and the text clicked before is
    // not added to the set.
    QTest::keyClick(window.view(), Qt::Key_Escape);
    EXPECT_EQ(outcome, QStringLiteral("Cancelled"));
    EXPECT_EQ(set->Count(), 0);
}

TEST_F(Window, EntitiesWithoutHandlesAreDrawnButNeverPicked) {
    // Neither entity carries a handle group, so both are drawn but none gets an entry in the
    // model.
    drawing.open(sample.write(QStringLiteral("r12.dxf"),
                              "  0\nSECTION\n  2\nENTITIES\n"
                              "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n10\n 21\n10\n"
                              "  0\nTEXT\n  8\n0\n 10\n0\n 20\n20\n 40\n2.5\n  1\nHello\n"
                              "  0\nENDSEC\n  0\nEOF\n"));
    EXPECT_EQ(drawing.scene().items().size(), 2);
    EXPECT_TRUE(model.handles().isEmpty());
    // unhandledEntities reports how many drawn entities lack a handle, here the line and the text.
    EXPECT_EQ(drawing.unhandledEntities(), 2);
    const auto set = pick();
    QWidget* view = window.view();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(view->width() - 2, view->height() - 2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(window.view()->pickedHandles().isEmpty());
    // With nothing pickable the pick still ends with success, and the set stays empty.
    QTest::keyClick(view, Qt::Key_Enter);
    EXPECT_EQ(outcome, QStringLiteral("ok"));
    EXPECT_EQ(set->Count(), 0);
}

TEST_F(Window, APickRestoresTheMinimisedWindow) {
    const auto app = model.application();
    // The window handle served over the automation interface is the native id of this window.
    EXPECT_EQ(app->MainWindowHandle(), quint64(window.winId()));
    app->SetWindowState(2);
    EXPECT_EQ(app->GetWindowState(), 2);
    // Starting a pick changes state 2 to 1 without any user action. Escape then ends that pick
    // before the next check.
    pick();
    EXPECT_EQ(app->GetWindowState(), 1);
    QTest::keyClick(window.view(), Qt::Key_Escape);
    // 7 is outside the accepted states and is refused with CadError.
    EXPECT_THROW(app->SetWindowState(7), cad::CadError);
}

TEST_F(Window, TheTitleNamesTheFileAndMarksChanges) {
    // "[*]" is Qt's placeholder, shown as an asterisk only while windowModified is set.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("floorplan.dxf[*] - cadhost"));
    EXPECT_FALSE(window.isWindowModified());
    text(QStringLiteral("ｷｯﾁﾝ"))->SetContents(QStringLiteral("キッチン"));
    EXPECT_TRUE(window.isWindowModified());
    window.save();
    EXPECT_FALSE(window.isWindowModified());
}

TEST_F(Window, TheFileMenuHasTheUsualShortcutsAndSavesOnlyAnOpenDrawing) {
    // Matches the full action text, mnemonic ampersand included. It reports a failure and returns
    // nullptr when no action has that text.
    const auto action = [this](const QString& text) -> QAction* {
        for (QAction* a : window.findChildren<QAction*>())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    };
    // Whatever key scheme the platform has (a bare X11 window manager has no Save As key of its own).
    const std::pair<const char*, QKeySequence> shortcuts[] = {
        {"&Open...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"&Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"Save &As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)}};
    for (const auto& [text, key] : shortcuts) {
        QAction* a = action(QString::fromLatin1(text));
        ASSERT_NE(a, nullptr);
        // Only requires that the list of shortcuts contains each key, so extra platform shortcuts
        // do not make the check fail.
        EXPECT_TRUE(a->shortcuts().contains(key)) << text;
        EXPECT_TRUE(a->isEnabled()) << text;
    }
    // A HostDrawing never opened serves no drawing: ActiveDrawing throws NotFound with the message
    // checked below.
    HostDrawing nothingOpen;
    cad::memory::ServedObjects& emptyModel = nothingOpen.model();
    HostWindow empty(nothingOpen);
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("(no drawing)[*] - cadhost"));
    try {
        emptyModel.application()->ActiveDrawing();
        ADD_FAILURE() << "a drawing without a file was served";
    } catch (const cad::CadError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No drawing is open."));
        EXPECT_EQ(e.kind(), QStringLiteral("NotFound"));
    }
    // Every action whose text contains "Save", "Save &As..." included, must be disabled while no
    // drawing is open.
    for (QAction* a : empty.findChildren<QAction*>())
        EXPECT_TRUE(!a->text().contains(QStringLiteral("Save")) || !a->isEnabled())
            << a->text().toStdString();
}

TEST_F(Window, ADroppedFileOpens) {
    const QString other = sample.dir.filePath(QStringLiteral("other.dxf"));
    ASSERT_TRUE(QFile::copy(sample.path, other));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    const QPointF at(100, 100);
    // The drag-enter event must be accepted, or no drop would follow. The drop then opens the
    // copied file and the title follows it.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(drawing.path(), other);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("other.dxf[*] - cadhost"));
}

TEST_F(Window, ScriptedOpenOfABrokenFileFailsWithTheLine) {
    const QString broken = sample.write(QStringLiteral("broken.dxf"), "AutoCAD Binary DXF\r\n\x1a\n");
    // The window turns the read error into cad::CadError for its caller, and the title still names
    // the drawing that stays open.
    EXPECT_THROW(window.open(broken), cad::CadError);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("floorplan.dxf[*] - cadhost"));
}

// A damaged drawing (its end of file cut off) opens with what can be read; the status bar and a box say
// what was repaired; the file stays as it is until the user says that the repaired drawing replaces it.
TEST_F(Window, ADamagedDrawingOpensRepairedAndReplacesTheFileOnlyWhenTheUserSaysSo) {
    const QByteArray original = sample.bytes();
    // Cuts off the last two lines. lastIndexOf("EOF") - 2 lands inside the "  0" line before EOF,
    // and the newline found searching back from there ends the line before it. "...ENDSEC\n
    // 0\nEOF\n" becomes "...ENDSEC\n".
    const QByteArray damaged = original.left(original.lastIndexOf('\n', original.lastIndexOf("EOF") - 2) + 1);
    const QString path = sample.write(QStringLiteral("damaged.dxf"), damaged);
    // openFile is the user's path: it shows the status text and the recoveredBox message box,
    // marks the window modified and leaves the file's bytes as they were.
    ASSERT_TRUE(window.openFile(path));
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("problems repaired: line ")))
        << window.statusText().toStdString();
    const auto* box = window.findChild<QMessageBox*>(QStringLiteral("recoveredBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("end of file")))
        << box->informativeText().toStdString();
    EXPECT_TRUE(drawing.isRecovered());
    EXPECT_TRUE(window.isWindowModified());
    EXPECT_EQ(hosttest::SampleCopy::bytesOf(path), damaged);
    EXPECT_EQ(text(QStringLiteral("ｷｯﾁﾝ"))->GetContents(), QStringLiteral("ｷｯﾁﾝ"));

    // No one to ask over the bus: a plain save is refused there.
    EXPECT_THROW(window.save(), cad::CadError);
    EXPECT_EQ(hosttest::SampleCopy::bytesOf(path), damaged);
    // The user is asked; Cancel keeps the file, Replace writes the repaired drawing over it.
    for (const char* answer : {"Cancel", "&Replace"}) {
        QString asked;
        QTimer::singleShot(0, &window, [&] {
            if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = question->text();
                for (QAbstractButton* b : question->buttons())
                    if (b->text() == QLatin1String(answer))
                        b->click();
            }
        });
        // saveFile returns false when Cancel was chosen and true after Replace.
        EXPECT_EQ(window.saveFile(), QLatin1String(answer) != QLatin1String("Cancel"));
        EXPECT_TRUE(asked.contains(QStringLiteral("recovered from a damaged file"))) << asked.toStdString();
    }
    // Replace writes the repaired drawing, which must equal the original bytes, so the repair
    // restores exactly the lines that were cut off.
    EXPECT_EQ(hosttest::SampleCopy::bytesOf(path), original) << "the repair adds only the end of file";
    EXPECT_FALSE(drawing.isRecovered());
    EXPECT_FALSE(window.isWindowModified());
}

TEST_F(Window, RepeatedHandlesAreRepairedInMemoryAndTheStatusBarSaysHowMany) {
    // The fixture's text repeats the handle 41 of a block record; the seed is 50.
    const QString shared = QStringLiteral(HOST_FIXTURES_DIR "/erase_shared_handle.dxf");
    const hosttest::SampleCopy copy(shared);
    const QByteArray original = copy.bytes();
    // Opens the same file twice, first as the user and then over the bus. Each open must repair
    // the handle in memory and report it in the same way.
    for (const bool scripted : {false, true}) {
        SCOPED_TRACE(scripted ? "opened over the bus" : "opened by the user");
        if (scripted)
            window.open(copy.path);
        else
            ASSERT_TRUE(window.openFile(copy.path));
        EXPECT_EQ(drawing.repairedHandles(), 1);
        EXPECT_TRUE(window.statusText().contains(QStringLiteral("1 duplicate handle")))
            << window.statusText().toStdString();
        EXPECT_TRUE(drawing.isModified());
        EXPECT_TRUE(window.isWindowModified());
        QStringList handles = model.handles();
        // Sorted, so the check does not depend on the order in which the model lists handles.
        handles.sort();
        EXPECT_EQ(handles, (QStringList{QStringLiteral("44"), QStringLiteral("50")}));
        // The text that repeated a handle now answers to handle 50, the value of the seed.
        EXPECT_EQ(model.text(QStringLiteral("50"))->contents, QStringLiteral("Room 101"));
        EXPECT_EQ(copy.bytes(), original) << "the file changes only when it is saved";
    }
    window.save();
    const QJsonObject saved = readWithEzdxf(copy.path);
    EXPECT_EQ(saved[QStringLiteral("handles")].toArray(),
              (QJsonArray{QStringLiteral("50"), QStringLiteral("44")}));
    ASSERT_TRUE(window.openFile(copy.path));
    // After the save nothing is repeated any more: reopening repairs nothing, is not modified and
    // clears the status text.
    EXPECT_EQ(drawing.repairedHandles(), 0);
    EXPECT_FALSE(drawing.isModified());
    EXPECT_EQ(window.statusText(), QString());
}

// Closing with unsaved changes asks first; the answer decides whether the window closes and what the
// file then holds.
struct CloseCase {
    const char* name;
    // Whether the test edits a text before closing.
    bool edited;
    QMessageBox::StandardButton answer; // NoButton: no question expected
    // What window.close() is expected to return.
    bool closes;
    // Whether the file is expected to hold the edit afterwards, as read back by ezdxf.
    bool saved;
};

class Close : public Window, public testing::WithParamInterface<CloseCase> {};

TEST_P(Close, AsksBeforeLosingChanges) {
    const CloseCase& c = GetParam();
    if (c.edited)
        text(QStringLiteral("ｷｯﾁﾝ"))->SetContents(QStringLiteral("キッチン"));
    QString asked;
    // When no question appears, the timer fires later and finds no modal widget, so nothing is
    // clicked.
    QTimer::singleShot(0, &window, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->button(c.answer)->click();
        }
    });
    EXPECT_EQ(window.close(), c.closes);
    EXPECT_EQ(asked.isEmpty(), c.answer == QMessageBox::NoButton) << asked.toStdString();
    EXPECT_TRUE(asked.isEmpty() || asked.contains(QStringLiteral("floorplan.dxf"))) << asked.toStdString();
    // handleOfText finds no handle for the new contents unless the close saved the edit.
    EXPECT_EQ(handleOfText(readWithEzdxf(sample.path), QStringLiteral("キッチン")).isEmpty(), !c.saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Close,
    testing::Values(CloseCase{"UntouchedClosesWithoutAQuestion", false, QMessageBox::NoButton, true, false},
                    CloseCase{"CancelKeepsTheWindow", true, QMessageBox::Cancel, false, false},
                    CloseCase{"DiscardClosesWithoutSaving", true, QMessageBox::Discard, true, false},
                    CloseCase{"SaveSavesAndCloses", true, QMessageBox::Save, true, true}),
    testsupport::caseName);

} // namespace

// The first start leaves the editor's default place (centred) free, on small and large screens, also when
// the available area does not start at the screen's corner; a place once left is taken again.
TEST(WindowPlace, TheFirstPlaceLeavesTheEditorFreeAndThePlaceIsRemembered) {
    // The three areas are small, tall with a top offset, and offset on the left. The editor's
    // expected place is centred in each area.
    for (const QRect available :
         {QRect(0, 0, 1280, 800), QRect(0, 27, 1920, 1053), QRect(64, 0, 1024, 768)}) {
        const QRect place = firstPlace(available);
        const QSize editor = kEditorDefaultOuterSize;
        const QRect editorPlace(available.left() + (available.width() - editor.width()) / 2,
                                available.top() + (available.height() - editor.height()) / 2, editor.width(),
                                editor.height());
        // The place covers only the client area. The frame and title allowances give the outer
        // rectangle that must stay clear of the editor and inside the available area.
        const QRect outer = place.adjusted(0, 0, kFrameAllowance, kTitleAllowance);
        EXPECT_FALSE(outer.intersects(editorPlace)) << available.width() << "x" << available.height();
        EXPECT_TRUE(available.contains(outer)) << available.width() << "x" << available.height();
        // The first place must be at least a quarter of the available width.
        EXPECT_GE(place.width(), available.width() / 4);
    }

    const QTemporaryDir config;
    const cadhost::WindowPlace place(config.filePath(QStringLiteral("cadhost.conf")));
    HostDrawing drawing;
    QPoint left;
    {
        HostWindow first(drawing);
        place.restore(first);
        // With nothing saved yet, restore gives the first place computed for the primary screen's
        // available area.
        EXPECT_EQ(first.size(), firstPlace(QGuiApplication::primaryScreen()->availableGeometry()).size());
        first.resize(640, 480);
        first.move(120, 90);
        first.show();
        // The position is read after show, because a window manager may move the window while
        // mapping it.
        left = first.pos();
        // The first window is destroyed when this block ends, so the second window gets its place
        // only from the saved settings file.
        place.save(first);
    }
    HostWindow again(drawing);
    place.restore(again);
    again.show();
    EXPECT_EQ(again.size(), QSize(640, 480));
    // The restored position may differ from the recorded one by at most 4 pixels in total, in x
    // and y together.
    EXPECT_LE((again.pos() - left).manhattanLength(), 4) << again.pos().x() << ", " << again.pos().y();
}
