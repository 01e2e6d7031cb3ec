// cadhost's undo: every change through the automation interface taken back and made again in the model,
// the file's bytes and the scene; undo groups as one step; the Edit menu; the recovery file.
#include "cad/Commands.h"
#include "cadhost/HostDrawing.h"
#include "cadhost/HostWindow.h"
#include "cadhost/Recovery.h"
#include "test_host_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace cadhost;
using cad::memory::TextState;
using hosttest::handleOfText;
using hosttest::readWithEzdxf;

namespace {

// Fixture for every undo test. ezdxf reads the sample copy before cadhost opens it, so `before`
// holds the untouched file's handles, and `original` holds the copy's bytes that later saves are
// compared against.
class Undo : public testing::Test {
protected:
    void SetUp() override {
        before = readWithEzdxf(sample.path);
        // Stops the test when the script failed. With an empty dump, handle() would return empty
        // strings for every text.
        ASSERT_FALSE(before.isEmpty());
        drawing.open(sample.path);
        original = sample.bytes();
    }
    // Looks the contents up in the dump taken in SetUp, not in the live model. handle(kKitchen)
    // still gives the kitchen text's handle after its contents became "saved".
    QString handle(const QString& contents) const { return handleOfText(before, contents); }
    // Goes through the automation interface (application, active drawing, object by handle).
    // Changes made on the returned Text are the ones the undo history records.
    std::shared_ptr<cad::Text> text(const QString& h) {
        return model.application()->ActiveDrawing()->ObjectByHandle(h)->QueryText();
    }
    // What a user sees of the drawing: the model's entities, the file as it would be saved, the scene.
    struct State {
        QStringList handles;
        std::vector<std::optional<TextState>> texts;
        QByteArray bytes;
        // True where the scene has an item for the handle; kept in the same order as handles.
        QList<bool> drawn; // each entity's place on the scene
        bool operator==(const State&) const = default;
    };
    // Handles are filled first so the loop can add one texts entry and one drawn entry per handle.
    // The bytes are what saving now would write, not the file on disk.
    State state() const {
        State s{model.handles(), {}, drawing.doc().toBytes(), {}};
        for (const QString& h : s.handles) {
            s.texts.push_back(model.text(h));
            s.drawn << (drawing.scene().indexOf(h) >= 0);
        }
        return s;
    }

    hosttest::SampleCopy sample;
    QJsonObject before;
    QByteArray original;
    HostDrawing drawing;
    // Bound from drawing. This is only valid because drawing is declared, and so constructed,
    // before this member.
    cad::memory::ServedObjects& model = drawing.model();
};

// Yields an empty array when the file cannot be opened, so a missing recovery file never equals
// the document's bytes.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The step fields of the editor: one step down.
struct StepDown : cad::CommandView {
    QString stepYText() const override { return QStringLiteral("-100"); }
};

// Contents of texts in the sample, as ezdxf reads them; tests reach the texts through handle()
// with these.
const QString kKitchen = QStringLiteral("ｷｯﾁﾝ");
const QString kPart = QStringLiteral("P-001 ｱﾝｶｰﾎﾞﾙﾄ M12");

} // namespace

// Each kind of change, alone: one step, named after what it did, taken back to the drawing as opened
// and made again to the drawing as changed.
TEST_F(Undo, EachKindOfChangeIsOneStepBackAndForth) {
    // A text of the drawing by its contents.
    using TextOf = std::function<std::shared_ptr<cad::Text>(const QString&)>;
    using Change = std::function<void(const TextOf&)>;
    // One row per kind of change: a trace name, the change made through TextOf, and the Edit menu
    // name expected for its step.
    const struct {
        const char* name;
        Change change;
        const char* step;
    } cases[] = {
        {"contents", [](const TextOf& t) { t(kKitchen)->SetContents(QStringLiteral("キッチン")); },
         "Change Text"},
        {"alignment", [](const TextOf& t) { t(kPart)->SetAlignment(10); }, "Change Alignment"},
        {"insertion point",
         [](const TextOf& t) {
             t(kPart)->SetInsertionPoint({1, 2, 3});
         },
         "Move Text"},
        {"alignment point",
         [](const TextOf& t) {
             t(kKitchen)->SetAlignmentPoint({4, 5, 0});
         },
         "Move Text"},
        {"copy", [](const TextOf& t) { t(kPart)->Copy(); }, "Copy Text"},
        {"erase", [](const TextOf& t) { t(kKitchen)->Erase(); }, "Erase"},
    };
    // Resolves contents to a handle through the opening dump on each call, then to the live Text.
    const TextOf textOf = [this](const QString& contents) { return text(handle(contents)); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening clears the model and the history left by the previous case. That is why a
        // single undo below must leave nothing to undo.
        drawing.open(sample.path);
        const State opened = state();
        c.change(textOf);
        const State changed = state();
        // Guards against a change with no visible effect, which would let every later comparison
        // pass trivially.
        ASSERT_NE(changed, opened);
        EXPECT_TRUE(drawing.isModified());
        EXPECT_EQ(drawing.undoText().toStdString(), c.step);
        ASSERT_TRUE(drawing.undo());
        EXPECT_TRUE(state() == opened);
        EXPECT_FALSE(drawing.isModified());
        // Nothing left to undo after one undo: the change made exactly one step.
        EXPECT_FALSE(drawing.canUndo());
        ASSERT_TRUE(drawing.redo());
        EXPECT_TRUE(state() == changed);
        EXPECT_TRUE(drawing.isModified());
    }
}

// Seven calls make seven steps. They are the copy, its contents, its insertion point, erasing the
// kitchen text, the alignment, erasing the copy, and the part label's contents. Looking texts up
// makes no step.
TEST_F(Undo, AMixedSequenceUndoneToTheStartSavesTheOriginalBytes) {
    const State opened = state();
    const auto copy = text(handle(kPart))->Copy();
    const QString copied = copy->Handle();
    copy->SetContents(QStringLiteral("P-099 新規"));
    copy->SetInsertionPoint({100, 200, 0});
    text(handle(kKitchen))->Erase();
    text(handle(kPart))->SetAlignment(14);
    copy->Erase();
    text(handle(kPart))->SetContents(QStringLiteral("P-001 changed"));
    const State changed = state();
    int steps = 0;
    // undo() returns false once the history is empty, so the loop counts the steps taken back. The
    // redo loop below counts them down to zero.
    while (drawing.undo())
        ++steps;
    EXPECT_EQ(steps, 7);
    EXPECT_TRUE(state() == opened);
    while (drawing.redo())
        --steps;
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(state() == changed);
    while (drawing.undo()) {
    }
    drawing.save();
    // Undoing everything restores the file byte for byte. The next line shows that taking back the
    // copy also takes back the handle it was given.
    EXPECT_EQ(sample.bytes(), original);
    // The copy's handle is given out again.
    EXPECT_EQ(text(handle(kPart))->Copy()->Handle(), copied);
}

// A saved step followed by an unsaved one. One undo lands on the save point (clean); a second goes
// before it (modified). Saving there moves the save point to the start, so redo is modified again
// and the next save gives the first save's bytes.
TEST_F(Undo, UndoPastASaveMarksTheDrawingModifiedAndRedoBackToItClean) {
    HostWindow window(drawing);
    text(handle(kKitchen))->SetContents(QStringLiteral("saved"));
    drawing.save();
    const QByteArray saved = sample.bytes();
    text(handle(kPart))->SetContents(QStringLiteral("unsaved"));
    EXPECT_TRUE(window.isWindowModified());
    drawing.undo();
    EXPECT_FALSE(window.isWindowModified()) << "back where the file stands";
    drawing.undo();
    EXPECT_TRUE(window.isWindowModified()) << "before the save";
    EXPECT_EQ(model.text(handle(kKitchen))->contents, kKitchen);
    drawing.save();
    EXPECT_EQ(sample.bytes(), original);
    drawing.redo();
    EXPECT_TRUE(window.isWindowModified());
    drawing.save();
    EXPECT_EQ(sample.bytes(), saved);
}

// After the second change, the first is gone from redo, and kKitchen keeps its opened contents.
TEST_F(Undo, ANewChangeClearsWhatCouldBeRedone) {
    text(handle(kKitchen))->SetContents(QStringLiteral("first"));
    drawing.undo();
    EXPECT_TRUE(drawing.canRedo());
    text(handle(kPart))->SetContents(QStringLiteral("second"));
    EXPECT_FALSE(drawing.canRedo());
    EXPECT_FALSE(drawing.redo());
    EXPECT_EQ(model.text(handle(kKitchen))->contents, kKitchen);
}

TEST_F(Undo, ARefusedOrEmptyChangeMakesNoStep) {
    // Contents with a line break are refused with CadError and record nothing.
    EXPECT_THROW(text(handle(kKitchen))->SetContents(QStringLiteral("two\nlines")), cad::CadError);
    // Setting a text to the contents it already has makes no step either.
    text(handle(kKitchen))->SetContents(kKitchen);
    EXPECT_FALSE(drawing.canUndo());
    EXPECT_FALSE(drawing.isModified());
}

// A group that erases the copies it made (a write-back whose added line is blank) leaves the drawing as
// it was, file bytes and all: Undo after it takes back the change before it.
TEST_F(Undo, AGroupThatErasesItsOwnCopyMakesNoStep) {
    // The group below copies, edits and erases its own copy, which leaves the state and the undo
    // name as this change left them.
    text(handle(kKitchen))->SetContents(QStringLiteral("changed"));
    const State changed = state();
    const auto dwg = model.application()->ActiveDrawing();
    dwg->StartUndoMark();
    const auto copy = text(handle(kPart))->Copy();
    const QString copied = copy->Handle();
    copy->SetContents(QStringLiteral("gone again"));
    copy->Erase();
    dwg->EndUndoMark();
    EXPECT_TRUE(state() == changed);
    EXPECT_EQ(drawing.undoText().toStdString(), "Change Text");
    ASSERT_TRUE(drawing.undo());
    EXPECT_EQ(model.text(handle(kKitchen))->contents, kKitchen);
    EXPECT_FALSE(drawing.canUndo());
    // The group took nothing back into use, so the next copy gets the same handle the erased one
    // had.
    EXPECT_EQ(text(handle(kPart))->Copy()->Handle(), copied);
}

// Undo is refused while a group is open. Nested marks fold into the outer one, and an extra
// EndUndoMark is ignored.
TEST_F(Undo, AnUndoGroupIsOneStepAndNoUndoRunsWhileItIsOpen) {
    const State opened = state();
    const auto dwg = model.application()->ActiveDrawing();
    text(handle(kKitchen))->SetContents(QStringLiteral("alone"));
    ASSERT_TRUE(dwg->StartUndoMark());
    dwg->StartUndoMark(); // nested: the outer pair makes the step
    text(handle(kPart))->Copy()->SetContents(QStringLiteral("copied"));
    dwg->EndUndoMark();
    text(handle(kPart))->Erase();
    EXPECT_FALSE(drawing.canUndo());
    EXPECT_FALSE(drawing.undo());
    dwg->EndUndoMark();
    dwg->EndUndoMark(); // none open: nothing happens
    // The step is named after the texts it touched: the copy and the erased part label.
    EXPECT_EQ(drawing.undoText(), QStringLiteral("Edit 2 Texts"));
    ASSERT_TRUE(drawing.undo());
    EXPECT_EQ(model.text(handle(kKitchen))->contents, QStringLiteral("alone"));
    // Taking back the group removes the copy and restores the part label, so the handle list
    // matches the opened drawing.
    EXPECT_EQ(model.handles(), opened.handles);
    ASSERT_TRUE(drawing.undo());
    EXPECT_TRUE(state() == opened);
}

// The editor's write-back of many lines, taken back by one Ctrl+Z in the window: the file saved after it
// is the file as it was.
TEST_F(Undo, AWriteBackOfManyLinesIsUndoneWithOneCtrlZ) {
    // The window is shown and made active so QTest's key clicks reach its shortcuts.
    HostWindow window(drawing);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    cad::TextRecs recs;
    QStringList lines;
    for (const QString& h : model.handles()) {
        const auto t = model.text(h);
        if (!t)
            continue;
        recs.push_back(cad::Zelto{h, t->contents, t->insertion, t->alignment, t->layer});
        lines << t->contents + QStringLiteral(" 改");
    }
    ASSERT_GT(lines.size(), 10);
    // A blank line erases its text; the two appended lines become copies.
    lines[1].clear(); // erased
    lines << QStringLiteral("added 1") << QStringLiteral("added 2");
    StepDown view;
    cad::writeBackTexts(*model.connector(), recs, lines, view);
    // The write-back closed every undo group it opened; otherwise undo would still be blocked.
    EXPECT_EQ(model.undoGroupDepth(), 0);
    ASSERT_TRUE(drawing.canUndo());
    EXPECT_TRUE(window.isWindowModified());
    QAction* undo = nullptr;
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text().startsWith(QStringLiteral("&Undo")))
            undo = a;
    ASSERT_NE(undo, nullptr);
    // Every text changed or erased, and two copies.
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Edit %1 Texts").arg(lines.size()));

    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(drawing.canUndo());
    EXPECT_FALSE(window.isWindowModified());
    drawing.save();
    EXPECT_EQ(sample.bytes(), original);

    QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(window.isWindowModified());
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Y redoes, Ctrl+Z undoes again, and Ctrl+Shift+Z redoes too, so the first text ends with
    // its changed contents.
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.text(recs[0].sHnd)->contents, lines[0]);
}

// --- recovery ---

class Recover : public Undo {
protected:
    // Inside the sample's temporary folder, so recovery files go with it.
    QString folder() const { return sample.dir.filePath(QStringLiteral("state")); }
};

// The recovery file tracks whether the drawing differs from the file. It appears after a completed
// step and disappears when undo or save brings the two level.
TEST_F(Recover, UnsavedChangesAreWrittenBesideAndGoWhenSavedOrUndone) {
    Recovery recovery(drawing, folder());
    const QString file = recovery.fileFor(sample.path);
    EXPECT_TRUE(file.startsWith(folder()));
    EXPECT_FALSE(QFile::exists(file));
    text(handle(kKitchen))->SetContents(QStringLiteral("キッチン"));
    ASSERT_TRUE(QFile::exists(file)) << "written when the step completes";
    EXPECT_EQ(fileBytes(file), drawing.doc().toBytes());
    EXPECT_EQ(sample.bytes(), original) << "never over the user's file";
    drawing.undo();
    EXPECT_FALSE(QFile::exists(file)) << "nothing unsaved";
    drawing.redo();
    EXPECT_TRUE(QFile::exists(file));
    drawing.save();
    EXPECT_FALSE(QFile::exists(file));
}

// A cadhost that ended with unsaved changes, and the next one on the same drawing.
struct OfferCase {
    const char* name;
    RecoveryChoice choice;
    QMessageBox::ButtonRole answer; // for Ask: the button clicked (InvalidRole: the box is closed)
    bool restored;
    bool kept; // the recovery file is still there
};

// Lets gtest print the case by its name.
void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class Offer : public Recover, public testing::WithParamInterface<OfferCase> {};

// The first block leaves a recovery file holding two unsaved changes. A second HostDrawing with
// its own Recovery then opens the same file.
TEST_P(Offer, RestoresOrDiscardsAsChosen) {
    const OfferCase& c = GetParam();
    {
        Recovery recovery(drawing, folder());
        text(handle(kKitchen))->SetContents(QStringLiteral("キッチン"));
        text(handle(kPart))->Erase();
    } // ends without saving
    HostDrawing next;
    cad::memory::ServedObjects& nextModel = next.model();
    Recovery recovery(next, folder());
    HostWindow window(next);
    window.setRecovery(&recovery);
    ASSERT_TRUE(window.openFile(sample.path));
    const QString file = recovery.pending();
    ASSERT_FALSE(file.isEmpty());
    QString asked;
    // A zero timer fires once an event loop runs, which is inside the modal dialog when one is
    // shown. It clicks the button with the wanted role, or closes the dialog when none has it.
    // Without a dialog it leaves `asked` empty.
    QTimer::singleShot(0, &window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == c.answer) {
                b->click();
                return;
            }
        box->reject();
    });
    const QString said = window.offerRecovery(c.choice);
    EXPECT_EQ(asked.isEmpty(), c.choice != RecoveryChoice::Ask);
    EXPECT_TRUE(asked.isEmpty() || asked.contains(QStringLiteral("floorplan.dxf"))) << asked.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("floorplan.dxf"))) << said.toStdString();
    EXPECT_EQ(window.statusText(), said);
    EXPECT_EQ(nextModel.text(handle(kKitchen))->contents, c.restored ? QStringLiteral("キッチン") : kKitchen);
    EXPECT_EQ(nextModel.contains(handle(kPart)), !c.restored);
    EXPECT_EQ(window.isWindowModified(), c.restored);
    // A restore is not a step: the user cannot undo it.
    EXPECT_FALSE(next.canUndo());
    // Restoring keeps the recovery file until the drawing is saved, as the save below shows;
    // discarding removes it.
    EXPECT_EQ(QFile::exists(file), c.kept);
    EXPECT_EQ(sample.bytes(), original);
    if (c.restored) {
        next.save();
        EXPECT_FALSE(QFile::exists(file));
        // After saving, ezdxf finds the restored contents under the handle the kitchen text had
        // when opened.
        EXPECT_EQ(handleOfText(readWithEzdxf(sample.path), QStringLiteral("キッチン")), handle(kKitchen));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Offer,
    testing::Values(OfferCase{"Restore", RecoveryChoice::Restore, QMessageBox::InvalidRole, true, true},
                    OfferCase{"Discard", RecoveryChoice::Discard, QMessageBox::InvalidRole, false, false},
                    OfferCase{"AskRestore", RecoveryChoice::Ask, QMessageBox::AcceptRole, true, true},
                    OfferCase{"AskDiscard", RecoveryChoice::Ask, QMessageBox::DestructiveRole, false, false},
                    OfferCase{"AskClosedKeepsTheFile", RecoveryChoice::Ask, QMessageBox::InvalidRole, false,
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

// The drawing's modification time is set a minute ahead, so it is newer than the recovery file.
// pending() then stays empty after open.
TEST_F(Recover, AFileOlderThanTheDrawingIsNotOffered) {
    {
        Recovery recovery(drawing, folder());
        text(handle(kKitchen))->SetContents(QStringLiteral("old"));
    }
    QFile f(sample.path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    Recovery recovery(drawing, folder());
    drawing.open(sample.path);
    EXPECT_TRUE(recovery.pending().isEmpty());
}
