// Acquire, write back and align against the in-memory drawing: the edge cases and a fault matrix.
#include "CommandTestKit.h"

#include <gtest/gtest.h>

#include <functional>

using cad::CadError;
using cad::Point;
using cad::TextRecs;
using cad::Zelto;
using MemoryModel = cadtest::CountedModel;
using namespace cadtest;

namespace {

class Commands : public ::testing::Test {
protected:
    // The C locale makes step texts such as "-10" and "0.001" parse, and progress texts such as "1
    // / 3" format, the same way on every machine these tests run on.
    void SetUp() override { useCLocale(); }

    // A counted in-memory drawing: besides holding texts it counts calls by name, can make a named
    // call or the k-th call fail, and queues what the next pick returns.
    MemoryModel m;
    TextRecs recs;
    RecordingView view;

    // The queued handles are the pick's order, not the records' order: the acquisition sorts them
    // by position, so picking C, A, B still yields records A, B, C.
    void acquire(const QStringList& picked) {
        m.queuePick(picked);
        cad::acquireTexts(*m.connector(), recs, view);
    }
    // Both commands read their step from view.dx and view.dy, so a test sets those before calling;
    // the default "0.00" counts as a zero step.
    void writeBack(const QStringList& lines) { cad::writeBackTexts(*m.connector(), recs, lines, view); }
    void align(const QStringList& lines) { cad::alignTexts(*m.connector(), recs, lines, view); }

    // Texts A, B, C stacked at Y 30, 20, 10, acquired in that order.
    void acquireStack() {
        m.addText(textAt("A", "alpha", 0, 30));
        m.addText(textAt("B", "beta", 0, 20));
        m.addText(textAt("C", "gamma", 0, 10));
        // Picked out of order on purpose, so the records' order A, B, C comes from the sort, top
        // to bottom.
        acquire({"C", "A", "B"});
        // A new view, so later assertions see only what the command under test showed, not the
        // acquisition's boxes, step or progress.
        view = RecordingView();
    }
    QString contents(const QString& h) const {
        // Erased handles read as "<gone>", so one EXPECT_EQ can tell a kept, rewritten or erased
        // text apart.
        return m.text(h) ? m.text(h)->contents : QStringLiteral("<gone>");
    }
    // Shadows the kit's free function for this fixture, so the call is qualified to reach the
    // kit's version on the fixture's records.
    QStringList handlesOf() const { return cadtest::handlesOf(recs); }
};

// ---- acquire ----

TEST_F(Commands, AcquireWithTheCadNotRunningChangesNothingButRaisesTheMainWindow) {
    // A record left from an earlier run, to show that a CAD that is not running leaves the records
    // as they were.
    recs = {Zelto{"X", "old", Point{1, 1, 0}, 0, "0"}};
    m.setRunning(false);
    cad::acquireTexts(*m.connector(), recs, view);
    EXPECT_EQ(recs.size(), 1u);
    EXPECT_FALSE(view.acquired);
    EXPECT_TRUE(view.informations.isEmpty());
    // Only the editor is raised, with force (window 7, true); the CAD is never asked to the front.
    EXPECT_EQ(view.fronts, (QList<std::pair<quint64, bool>>{{7, true}}));
}

TEST_F(Commands, AcquireOfNothingOrACancelledPickOnlyDeletesTheSet) {
    m.addText(textAt("A", "a", 0, 0));
    recs = {Zelto{"X", "old", Point{1, 1, 0}, 0, "0"}};
    // Both empty outcomes run on the same model and records; each must leave the old record "X",
    // show nothing and delete the temporary selection set.
    for (bool cancel : {true, false}) {
        if (cancel)
            m.queueCancel();
        else
            m.queuePick({});
        cad::acquireTexts(*m.connector(), recs, view);
        EXPECT_EQ(recs[0].sHnd, "X");
        EXPECT_FALSE(view.acquired);
        EXPECT_FALSE(view.shownStep);
        EXPECT_FALSE(view.buttons);
        EXPECT_TRUE(m.selectionSetNames().isEmpty());
        EXPECT_EQ(view.fronts.last(), (std::pair<quint64, bool>{7, true}));
    }
}

// The CAD or its drawing went away after it answered the pick (the user closed it while picking) but
// before the set was deleted: a cancelled pick ends as an Escape; after a pick that took texts, it is an
// error. (Gone before the set's Count is end to end in test_host_e2e.)
TEST_F(Commands, ACadClosedAfterACancelledPickIsAnEscape) {
    m.addText(textAt("A", "a", 0, 0));
    for (const char* gone : {"Disconnected", "NotFound"}) {
        for (bool cancel : {true, false}) {
            recs = {Zelto{"X", "old", Point{1, 1, 0}, 0, "0"}};
            view = RecordingView();
            if (cancel)
                m.queueCancel();
            else
                m.queuePick({"A"});
            // Deleting the selection set fails with the given error name, as if the CAD or its
            // drawing went away between the pick and the clean-up.
            m.failOperation("Delete", gone);
            if (cancel) {
                EXPECT_NO_THROW(cad::acquireTexts(*m.connector(), recs, view)) << gone;
                EXPECT_EQ(recs[0].sHnd, "X") << gone;
                EXPECT_FALSE(view.acquired) << gone;
            } else {
                // With a text picked, the same failure must escape as a CadError instead of being
                // taken for an Escape.
                EXPECT_THROW(cad::acquireTexts(*m.connector(), recs, view), CadError) << gone;
            }
            // Faults stay set until cleared, so each combination starts with a model that fails
            // nowhere.
            m.clearFaults();
        }
    }
}

TEST_F(Commands, AcquireShowsTheStepOfTheLastTwoTexts) {
    // Each case: texts placed, the editor lines expected after the sort, the step shown, whether
    // it is shown red with the zero-step box, and which command buttons are offered.
    const struct {
        const char* name;
        QList<cad::memory::TextState> texts;
        QStringList lines;
        QString dx, dy;
        bool red;
        std::pair<bool, bool> buttons;
    } cases[] = {
        {"one_text", {textAt("A", "a", 3, 4)}, {"a"}, "0.00", "0.00", true, {true, false}},
        {"stacked",
         {textAt("A", "y20", 0, 20), textAt("B", "y10", 0, 10), textAt("C", "y30", 0, 30)},
         {"y30", "y20", "y10"},
         "0.00",
         "-10.00",
         false,
         {true, true}},
        {"in_a_row",
         {textAt("A", "x10", 10, 0), textAt("B", "x0", 0, 0), textAt("C", "x5", 5, 0)},
         {"x0", "x5", "x10"},
         "5.00",
         "0.00",
         false,
         {true, true}},
        {"tiny_step_reads_back_as_zero",
         {textAt("A", "a", 0, 0), textAt("B", "b", 0.004, 0.003)},
         {"a", "b"},
         "0.00",
         "0.00",
         true,
         {true, true}},
    };
    // Each case gets its own model, so handles and counts from one case cannot reach the next.
    for (const auto& c : cases) {
        MemoryModel model;
        QStringList handles;
        for (const auto& t : c.texts)
            handles << model.addText(t);
        model.queuePick(handles);
        TextRecs r;
        RecordingView v;
        cad::acquireTexts(*model.connector(), r, v);
        ASSERT_TRUE(v.acquired) << c.name;
        EXPECT_EQ(*v.acquired, c.lines) << c.name;
        // The step is the last text minus the one before it: stacked sorts to y30, y20, y10 and
        // gives dy 10 − 20 = −10.00; in_a_row sorts left to right to x0, x5, x10 and gives dx 10 −
        // 5 = 5.00.
        EXPECT_EQ(v.shownStep, (std::pair<QString, QString>{c.dx, c.dy})) << c.name;
        EXPECT_EQ(v.red, c.red) << c.name;
        // The zero-step box appears exactly when the step is shown red: a single text, or a step
        // like (0.004, 0.003) that reads back as 0.00.
        EXPECT_EQ(v.informations, c.red ? QStringList{cad::kMsgStepZero} : QStringList{}) << c.name;
        // Write-back is always offered; align only with two or more texts.
        EXPECT_EQ(v.buttons, c.buttons) << c.name;
        EXPECT_TRUE(model.selectionSetNames().isEmpty()) << c.name;
    }
}

TEST_F(Commands, AcquireRecordsThePointTheAlignmentCodeNames) {
    // A has code 0, so its far-off alignment point must be ignored; B has code 10 and a bogus
    // insertion point, so only its alignment point (50, 60, 3) may be recorded.
    auto left = textAt("A", "left", 1, 2);
    left.alignmentPoint = {100, 100, 0};
    auto centred = textAt("B", "centred", 50, 60, 10, 3);
    centred.insertion = {-1, -1, -1};
    m.addText(left);
    m.addText(centred);
    acquire({"A", "B"});
    // B at Y 60 sorts above A at Y 2, so B is record 0.
    ASSERT_EQ(recs.size(), 2u); // top to bottom: B first
    EXPECT_EQ(recs[1].sHnd, "A");
    EXPECT_EQ(*recs[1].insPt, (Point{1, 2, 0}));
    EXPECT_EQ(recs[0].sHnd, "B");
    EXPECT_EQ(recs[0].txtAli, 10);
    EXPECT_EQ(*recs[0].insPt, (Point{50, 60, 3}));
    EXPECT_EQ(recs[0].text, "centred");
    // textAt leaves the layer at the text state's default, which the record must report as "0".
    EXPECT_EQ(recs[0].lay, "0");
}

TEST_F(Commands, AcquireReusesAnExistingTempSetAndRestoresAMinimisedCad) {
    m.addText(textAt("A", "a", 0, 0));
    // A set with the temporary set's name already exists, so the command must reuse it: no Add
    // call is expected.
    m.drawing()->SelectionSets()->Add("ssTemp");
    // The window state starts at 2; after the acquisition it must be 1, with one waitAfterRestore.
    m.application()->SetWindowState(2);
    m.resetCallCounts();
    acquire({"A"});
    EXPECT_EQ(m.application()->GetWindowState(), 1);
    EXPECT_EQ(view.waits, 1);
    EXPECT_TRUE(m.selectionSetNames().isEmpty());
    EXPECT_EQ(m.callCount("Add"), 0);
}

TEST_F(Commands, ASecondAcquisitionOfFewerTextsShrinksTheRecords) {
    acquireStack();
    // A second acquisition replaces the records instead of merging with them: three records become
    // one.
    acquire({"B"});
    EXPECT_EQ(handlesOf(), (QStringList{"B"}));
    EXPECT_EQ(*view.acquired, (QStringList{"beta"}));
}

TEST_F(Commands, AFailedReadLeavesRecordsAndEditorAsTheyWereAndDeletesTheSet) {
    acquireStack();
    const TextRecs before = recs;
    // The layer read fails partway through the acquisition, after the pick.
    m.failOperation("Layer");
    m.queuePick({"A"});
    EXPECT_THROW(cad::acquireTexts(*m.connector(), recs, view), CadError);
    EXPECT_EQ(handlesOf(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(recs.size(), before.size());
    EXPECT_FALSE(view.acquired);
    EXPECT_TRUE(m.selectionSetNames().isEmpty());
    // The view was reset after acquireStack, so these are the failed run's raises: two of them,
    // the last not the forced raise of the editor.
    EXPECT_TRUE(view.fronts.size() == 2 && !view.fronts.last().second)
        << "no ForceForeground after a failure";
}

TEST_F(Commands, PickedItemsThatAreNotSingleLineTextsGetNoRecord) {
    acquireStack();
    // A CAD that lets another kind through the TEXT filter.
    m.addEntity("M", "AcDbMLeader", "TEXT");
    acquire({"M", "B"});
    EXPECT_EQ(handlesOf(), (QStringList{"B"}));
    EXPECT_EQ(*view.acquired, (QStringList{"beta"}));
    acquire({"M"});
    // When every picked item is skipped, the acquisition acts as if nothing was picked and keeps
    // the earlier records.
    EXPECT_EQ(handlesOf(), (QStringList{"B"})) << "only non-texts: as if nothing was picked";
}

// A multi-line text M at Y 40, a block reference I whose attributes T1 and T2 stand at Y 30 and 20, and
// a single-line text A at Y 10.
void addEveryKind(MemoryModel& m) {
    // The multi-line contents carry a colour code and a paragraph break, so the tests can check
    // that the editor shows plain text and that write-back restores the codes.
    m.addText(textAt("M", "{\\C1;multi}\\Pline", 0, 40), cad::memory::TextKind::MText);
    m.addEntity("I", cad::kBlockReferenceClass, "INSERT");
    m.addText(textAt("T1", "Pump 1", 0, 30), cad::memory::TextKind::Attribute);
    m.addText(textAt("T2", "P-01", 0, 20, 1), cad::memory::TextKind::Attribute);
    m.setAttributes("I", {"T1", "T2"});
    m.addText(textAt("A", "alpha", 0, 10));
}

TEST_F(Commands, MultiLineTextsAndAttributesArePickedOnlyWhenSwitchedOn) {
    addEveryKind(m);
    // Off: the one condition of single-line texts.
    acquire({"M", "I", "A"});
    // The pick filter is group code 0 with the entity names joined by commas.
    EXPECT_EQ(m.lastPickFilter(), (std::pair<QList<qint16>, QVariantList>{{0}, {QStringLiteral("TEXT")}}));
    EXPECT_EQ(handlesOf(), (QStringList{"A"}));
    EXPECT_EQ(*view.acquired, (QStringList{"alpha"}));
    // On: one line per multi-line text and per attribute, sorted together.
    view = RecordingView();
    view.mtextAndAttributes = true;
    acquire({"A", "I", "M"});
    EXPECT_EQ(m.lastPickFilter(),
              (std::pair<QList<qint16>, QVariantList>{{0}, {QStringLiteral("TEXT,MTEXT,INSERT")}}));
    // The block reference itself gets no record; its attributes sort among the texts by Y: M 40,
    // T1 30, T2 20, A 10.
    EXPECT_EQ(handlesOf(), (QStringList{"M", "T1", "T2", "A"}));
    // The editor line of the multi-line text drops its format codes and turns the paragraph break
    // into U+2029.
    EXPECT_EQ(*view.acquired, (QStringList{cad::editorLineOf("multi\u2029line"), "Pump 1", "P-01", "alpha"}));
    EXPECT_EQ(recs[2].txtAli, 1);
    EXPECT_TRUE(recs[1].isAttribute && recs[2].isAttribute && !recs[0].isAttribute && !recs[3].isAttribute);
    // The last two records, T2 at Y 20 and A at Y 10, give a step of −10, so no zero-step box
    // appears.
    EXPECT_EQ(view.informations, (QStringList{})) << "the step is -10 in Y";
}

TEST_F(Commands, ABlankAttributeLineEmptiesItsValueAndAnAttributeIsNeverATemplate) {
    addEveryKind(m);
    view.mtextAndAttributes = true;
    acquire({"M", "I", "A"});
    // A nonzero step, so the extra fifth line is not refused.
    view.dy = "-10";
    // The multi-line text keeps its codes, T1 is blanked, the single-line text erased, one line added.
    writeBack({"multi\u2029lines", " ", "P-02", "", "new"});
    EXPECT_TRUE(view.informations.isEmpty()) << view.informations.join(u'|').toStdString();
    // The edited plain text is mapped back into M, keeping its leading colour code around the
    // first paragraph.
    EXPECT_EQ(contents("M"), "{\\C1;multi}\\Plines");
    // A blank line empties an attribute's value; it does not erase the attribute.
    EXPECT_EQ(contents("T1"), "");
    EXPECT_EQ(contents("T2"), "P-02");
    EXPECT_EQ(contents("A"), "<gone>");
    // The new text is a copy of the multi-line text, the last record that is no attribute.
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(m.entityObject(recs[4].sHnd)->ClassName(), cad::kMTextClass);
    // The copy keeps the template's leading format group and takes the new line as its text.
    EXPECT_EQ(contents(recs[4].sHnd), "{\\C1;new}");
    EXPECT_EQ(FindTemplateText(recs, *m.drawing())->Handle(), recs[4].sHnd);

    // Only attributes picked: an extra line has no template and the write-back says it failed, after
    // writing the lines it could.
    acquire({"I"});
    view = RecordingView();
    view.dy = "-10";
    writeBack({"Pump 9", "P-09", "extra"});
    ASSERT_EQ(view.informations.size(), 1);
    EXPECT_TRUE(isFailureBox(view.informations[0], cad::kMsgWriteBackFailed))
        << view.informations[0].toStdString();
    EXPECT_EQ(contents("T1"), "Pump 9");
    EXPECT_EQ(contents("T2"), "P-09");
    // Five handles: M, I, T1, T2 and the earlier copy, with A erased; the failed extra line added
    // none.
    EXPECT_EQ(m.handles().size(), 5) << "nothing was added";
    EXPECT_EQ(FindTemplateText(recs, *m.drawing()), nullptr);
}

// Picks that mix multi-line texts with single-line texts of another alignment code. The line of a
// record whose text was erased comes back as a copy that keeps to what its kind allows (a multi-line text
// has code 0 alone), and "整列" then moves every text by the point its own code places it by.
TEST(MixedKinds, ACopyKeepsToItsKindAndAlignMovesEveryTextByItsOwnPoint) {
    using Kind = cad::memory::TextKind;
    // Each case: the kind and alignment code of texts A, B and C at Y 30, 20 and 10, and the class
    // expected for the copy that refills B's record.
    const struct {
        const char* name;
        Kind kinds[3];
        int codes[3];
        QString copyClass;
    } cases[] = {
        {"multi-line template, last text centred",
         {Kind::MText, Kind::Text, Kind::Text},
         {0, 0, 2},
         cad::kMTextClass},
        {"centred template, multi-line text erased",
         {Kind::Text, Kind::MText, Kind::Text},
         {2, 0, 2},
         cad::kTextClass},
    };
    // A plain TEST has no fixture SetUp, so it sets the locale itself.
    useCLocale();
    for (const auto& c : cases) {
        MemoryModel m;
        const QStringList handles{"A", "B", "C"};
        for (int i = 0; i < 3; ++i)
            m.addText(textAt(handles[i], handles[i].toLower(), 0, 30 - 10 * i, c.codes[i]), c.kinds[i]);
        TextRecs recs;
        RecordingView view;
        view.mtextAndAttributes = true;
        m.queuePick({"C", "A", "B"});
        cad::acquireTexts(*m.connector(), recs, view);
        ASSERT_EQ(handlesOf(recs), handles) << c.name;
        // A blank line for B erases its text and empties the record's handle while the record
        // keeps its point.
        cad::writeBackTexts(*m.connector(), recs, {"a", " ", "c"}, view);
        ASSERT_TRUE(recs[1].sHnd.isEmpty()) << c.name;

        view = RecordingView();
        // Writing to the handle-less record makes a copy at the point that record kept, (0, 20,
        // 0); no step is needed.
        cad::writeBackTexts(*m.connector(), recs, {"a", "b2", "c"}, view);
        EXPECT_TRUE(view.informations.isEmpty())
            << c.name << ": " << view.informations.join(u'|').toStdString();
        const QString copy = recs[1].sHnd;
        ASSERT_FALSE(copy.isEmpty()) << c.name;
        EXPECT_EQ(m.entityObject(copy)->ClassName(), c.copyClass) << c.name;
        EXPECT_EQ(m.text(copy)->contents, "b2") << c.name;
        // placed() reads the point the copy's own code names, so both a code-0 text and a centred
        // one are checked at (0, 20).
        EXPECT_EQ(placed(*m.text(copy)), (Point{0, 20, 0})) << c.name;

        view = RecordingView();
        view.dy = "-5";
        cad::alignTexts(*m.connector(), recs, {"a", "b2", "c"}, view);
        EXPECT_TRUE(view.informations.isEmpty())
            << c.name << ": " << view.informations.join(u'|').toStdString();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(placed(*m.text(recs[i].sHnd)), (Point{0, 30.0 - 5 * i, 0})) << c.name << ", line " << i;
    }
}

// ---- write back ----

TEST_F(Commands, WriteBackDoesNothingForAnEmptyEditorOrACadNotRunning) {
    acquireStack();
    // An empty editor is a no-op; the second call finds the CAD not running.
    writeBack({});
    m.setRunning(false);
    writeBack({"x"});
    EXPECT_EQ(m.regenerateCount(), 0);
    EXPECT_EQ(view.begins, 0);
    EXPECT_EQ(contents("A"), "alpha");
    EXPECT_EQ(recs.size(), 3u);
}

TEST_F(Commands, WriteBackWithoutRecordsOnlyPadsThem) {
    m.addText(textAt("A", "a", 0, 0));
    view.dy = "-5";
    // Trailing blanks are not data lines: four lines give three records, one per line up to the
    // last non-blank one.
    writeBack({"x", "", "y", ""});
    EXPECT_EQ(m.handles(), (QStringList{"A"}));
    ASSERT_EQ(recs.size(), 3u);
    // With no records there is no template, so padding adds records without handle or point and no
    // text is made.
    for (const auto& r : recs)
        EXPECT_TRUE(r.sHnd.isEmpty() && !r.insPt);
    // The drawing is still regenerated once and the CAD write is reported, though nothing changed.
    EXPECT_EQ(m.regenerateCount(), 1);
    EXPECT_TRUE(view.cadWrite);
}

TEST_F(Commands, WriteBackWritesOnlyChangedLinesExactly) {
    acquireStack();
    m.resetCallCounts();
    // Record A's line is unchanged and is not written; leading and trailing spaces and a lone
    // ideographic space are kept exactly, not treated as blank.
    writeBack({"alpha", "  beta ", "\u3000"});
    EXPECT_EQ(contents("A"), "alpha");
    EXPECT_EQ(contents("B"), "  beta ");
    EXPECT_EQ(contents("C"), "\u3000");
    // Two SetContents calls: B and C only.
    EXPECT_EQ(m.callCount("SetContents"), 2);
    EXPECT_EQ(view.progress, (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(view.ends, 1);
    EXPECT_TRUE(view.informations.isEmpty());
}

TEST_F(Commands, BlankLinesAndLinesPastTheDataErase) {
    acquireStack();
    // Spaces and tabs count as blank and erase A; the two trailing blanks lie past the data lines,
    // so C is erased too.
    writeBack({" \t", "beta2", "", ""});
    EXPECT_FALSE(m.contains("A"));
    EXPECT_EQ(contents("B"), "beta2");
    EXPECT_FALSE(m.contains("C"));
    // The records are cut to the two data lines; A's record stays in place without a handle.
    EXPECT_EQ(handlesOf(), (QStringList{"", "B"}));
    EXPECT_EQ(m.regenerateCount(), 1);
}

TEST_F(Commands, ExtraLinesWithAZeroStepAreRefused) {
    acquireStack();
    // A zero step, a text that does not parse, and a step below 0.001 must all refuse the extra
    // lines.
    for (const char* dy : {"0", "abc", "0.0009"}) {
        view.dx = "0";
        view.dy = dy;
        view.informations.clear();
        writeBack({"alpha", "beta", "gamma", "delta", "eps"});
        EXPECT_EQ(view.informations, QStringList{cad::kMsgStepZeroNoExtra}) << dy;
        EXPECT_EQ(m.handles().size(), 3) << dy;
        // The records are still padded to five lines; extra records get neither handle nor point.
        ASSERT_EQ(recs.size(), 5u) << dy;
        EXPECT_TRUE(recs[3].sHnd.isEmpty() && !recs[3].insPt) << dy;
        // Back to three records, so each iteration starts from the acquired stack.
        recs.resize(3);
    }
}

TEST_F(Commands, ExtraLinesAreSteppedFromTheLastRecordWithAGapForABlankLine) {
    m.addText(textAt("A", "a", 10, 30, 0, 2));
    m.addText(textAt("B", "b", 10, 20, 0, 2));
    acquire({"A", "B"});
    view.dx = "0";
    view.dy = "-5";
    // Stepping −5 from the last record B at Y 20: c at 15, the blank line at 10, e at 5; Z stays
    // 2.
    writeBack({"a", "b", "c", "", "e"});
    ASSERT_EQ(recs.size(), 5u);
    const QString c = recs[2].sHnd, e = recs[4].sHnd;
    EXPECT_EQ(m.text(c)->contents, "c");
    EXPECT_EQ(m.text(c)->insertion, (Point{10, 15, 2}));
    EXPECT_TRUE(recs[3].sHnd.isEmpty());
    // The blank extra line makes no text, but its record keeps the point, so the line after it
    // leaves a gap.
    EXPECT_EQ(*recs[3].insPt, (Point{10, 10, 2}));
    EXPECT_EQ(m.text(e)->insertion, (Point{10, 5, 2}));
    EXPECT_EQ(recs[4].text, "e");
    EXPECT_EQ(*recs[4].insPt, (Point{10, 5, 2}));
    // Four texts: A, B, c and e.
    EXPECT_EQ(m.handles().size(), 4);
}

TEST_F(Commands, AStepOfExactlyOneThousandthMakesExtraLines) {
    acquireStack();
    // A step of exactly 0.001 counts as nonzero: D is made at C's point (0, 10) plus (0.001, 0).
    view.dx = "0.001";
    view.dy = "0";
    writeBack({"a", "b", "c", "d"});
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(m.text(recs[3].sHnd)->insertion, (Point{0.001, 10, 0}));
}

TEST_F(Commands, ABlankedLastLineStillStepsFromItsRecordCopyingTheLastLiveText) {
    // B is centred and on its own layer, so the copy shows whether it takes B's or A's properties.
    auto centred = textAt("B", "b", 0, 20, 10);
    centred.layer = "L2";
    m.addText(textAt("A", "a", 0, 30));
    m.addText(centred);
    acquire({"A", "B"});
    view.dy = "-10";
    // B's line is blank, so B is erased, but its record keeps its point.
    writeBack({"a", "", "c"});
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_FALSE(m.contains("B"));
    const auto made = *m.text(recs[2].sHnd);
    EXPECT_EQ(made.contents, "c");
    EXPECT_EQ(made.alignment, 0) << "copied from A";
    // The new text steps from B's record, 20 − 10 = 10, but copies A, the last text still in the
    // drawing, so its code is 0.
    EXPECT_EQ(made.insertion, (Point{0, 10, 0}));
}

TEST_F(Commands, RecordsWhoseTextsAreGoneAreRefusedBeforeAnyChange) {
    // An undo or an erase in the CAD after the acquisition: neither command changes anything, and each
    // says which lines to acquire again.
    for (const cad::CadWrite command : {cad::CadWrite::WriteBack, cad::CadWrite::Align}) {
        // Each command starts from a cleared model and empty records.
        m.clear();
        recs.clear();
        acquireStack();
        // Erases B in the model without touching the records, as an undo or erase in the CAD
        // would.
        m.eraseBehindBack("B");
        const TextRecs before = recs;
        const int regenerates = m.regenerateCount();
        view.dy = "-10";
        if (command == cad::CadWrite::WriteBack)
            writeBack({"A1", "B1", "C1", "D1"});
        else
            align({"A1", "B1", "C1", "D1"});
        // The message names the stale record by its index, 1 for B, and the command; nothing is
        // written, erased or added.
        EXPECT_EQ(view.informations, QStringList{cad::staleRecordsMessage(command, {1})});
        EXPECT_EQ(contents("A"), "alpha");
        EXPECT_EQ(contents("C"), "gamma");
        EXPECT_EQ(m.handles().size(), 2);
        EXPECT_EQ(handlesOf(), cadtest::handlesOf(before));
        EXPECT_EQ(m.regenerateCount(), regenerates);
        // The refusal comes before the long operation begins.
        EXPECT_EQ(view.begins, 0);
    }
}

TEST_F(Commands, LinesTheCadRefusesAreListedOnceAtTheEnd) {
    acquireStack();
    view.dy = "-10";
    // Every SetContents call fails with InvalidArgs.
    m.failOperation("SetContents", "InvalidArgs");
    writeBack({"A1", "beta", "C1"});
    ASSERT_EQ(view.informations.size(), 1);
    const QString box = view.informations[0];
    EXPECT_TRUE(box.startsWith("書き込めなかった行が 2 行あります．")) << box.toStdString();
    EXPECT_TRUE(box.contains("\n1 行目: " + cad::failureMeaning("InvalidArgs"))) << box.toStdString();
    EXPECT_TRUE(box.contains("\n3 行目: ")) << box.toStdString();
    EXPECT_FALSE(box.contains("2 行目")) << "an unchanged line is written";
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(m.regenerateCount(), 1);

    view = RecordingView();
    view.dy = "-10";
    align({"A2", "beta", "C2"});
    ASSERT_EQ(view.informations.size(), 1);
    EXPECT_TRUE(view.informations[0].startsWith("書き込めなかった行が 2 行あります．"))
        << view.informations[0].toStdString();
    // C's expected point is the stepped one, 30 − 2 × 10 = 10, reached while its contents failed.
    EXPECT_EQ(m.text("C")->insertion, (Point{0, 10, 0})) << "moved all the same";
}

TEST(NewTexts, AreRecordedAsSoonAsTheirHandleIsKnown) {
    // A read that fails after the copy exists leaves the copy in the records: the next write-back
    // writes its line into it instead of copying the line again.
    useCLocale();
    // Each of these reads fails the first time it is called, in a run that must copy a text.
    for (const char* failing :
         {"GetContents", "SetAlignment", "GetAlignment", "Layer", "GetInsertionPoint"}) {
        for (const bool extraLine : {true, false}) {
            const std::string name =
                std::string(failing) + (extraLine ? ", an extra line" : ", a record without text");
            MemoryModel m;
            m.addText(textAt("A", "alpha", 0, 30));
            m.addText(textAt("B", "beta", 0, 20));
            m.addText(textAt("C", "gamma", 0, 10));
            TextRecs recs{recordOf(m, "A"), recordOf(m, "B"), recordOf(m, "C")};
            QStringList lines{"A1", "B1", "C1"};
            // Either an extra line D1 needs a new text, or B's record has lost its text and handle
            // and needs a copy.
            if (extraLine) {
                lines << "D1";
            } else {
                m.eraseBehindBack("B");
                recs[1].sHnd.clear();
            }
            RecordingView view;
            view.dy = "-10";
            m.failOperation(failing);
            cad::writeBackTexts(*m.connector(), recs, lines, view);
            m.clearFaults();
            view = RecordingView();
            view.dy = "-10";
            // The second run has no faults; if the first run's copy had not been recorded, it
            // would copy the line again.
            cad::writeBackTexts(*m.connector(), recs, lines, view);
            QStringList texts;
            for (const QString& h : m.handles())
                texts << m.text(h)->contents;
            texts.sort();
            // Sorted texts equal the lines exactly: one text per line, with no duplicate.
            EXPECT_EQ(texts, lines) << name;
            EXPECT_TRUE(view.informations.isEmpty()) << name << view.informations.join("|").toStdString();
        }
    }
}

TEST_F(Commands, StopDuringTheRecordLoopLeavesTheRestAlone) {
    acquireStack();
    view.dy = "-10";
    // pump answers Stop from its first call; by then A has been written, so B and C stay as they
    // were.
    view.stopAtPump = 1;
    writeBack({"A1", "B1", "C1", "D1", "E1"});
    EXPECT_EQ(contents("A"), "A1");
    EXPECT_EQ(contents("B"), "beta");
    EXPECT_EQ(m.handles().size(), 3);
    // Records are padded to the five lines even though the loop stopped.
    EXPECT_EQ(recs.size(), 5u);
    // Stopping still regenerates once and shows no box.
    EXPECT_EQ(m.regenerateCount(), 1);
    EXPECT_TRUE(view.informations.isEmpty());
}

TEST_F(Commands, RecordsWithoutHandleGetCopiesOnlyWhenATemplateLives) {
    // Two records without handles and no living text among the records, so there is no template to
    // copy.
    recs = {Zelto{"", "", Point{5, 5, 0}, 0, ""}, Zelto{"", "", Point{6, 6, 0}, 0, ""}};
    m.addText(textAt("Z", "z", 0, 0));
    writeBack({"x", "y"});
    EXPECT_EQ(m.handles(), (QStringList{"Z"}));

    acquireStack();
    // A's blank line erases it.
    writeBack({"", "beta", "gamma"}); // A erased; its record keeps its place without handle
    ASSERT_TRUE(recs[0].sHnd.isEmpty());
    // The copy takes this last record's code 9 and is placed by its alignment point at A's
    // recorded point (0, 30, 0).
    recs[2].txtAli = 9; // the copy takes the last record's code and is placed by it
    writeBack({"again", "beta", "gamma"});
    const auto made = *m.text(recs[0].sHnd);
    EXPECT_EQ(made.contents, "again");
    EXPECT_EQ(made.alignment, 9);
    EXPECT_EQ(made.alignmentPoint, (Point{0, 30, 0}));
    // Writing a copy does not refresh the record's stored text.
    EXPECT_EQ(recs[0].text, "alpha") << "text is not refreshed";
}

TEST_F(Commands, ARecordWithoutPointIsPlacedOneStepOnFromTheRecordBefore) {
    acquireStack();
    view.dx = "0";
    view.dy = "0";
    // A zero step refuses the extra line: a fourth record is added with neither handle nor point.
    writeBack({"alpha", "beta", "gamma", "delta"}); // refused extra: an empty record is added
    ASSERT_EQ(recs.size(), 4u);
    ASSERT_FALSE(recs[3].insPt);
    view.dy = "-10";
    writeBack({"alpha", "beta", "gamma", "delta"});
    ASSERT_FALSE(recs[3].sHnd.isEmpty());
    // With step −10, the pointless record is placed one step from C's record: 10 − 10 = 0.
    EXPECT_EQ(m.text(recs[3].sHnd)->insertion, (Point{0, 0, 0}));
    // The record keeps the point it was given.
    EXPECT_EQ(*recs[3].insPt, (Point{0, 0, 0}));
}

// ---- align ----

TEST_F(Commands, AlignWithFewerThanTwoRecordsOnlyRaisesTheCad) {
    m.addText(textAt("A", "a", 0, 0));
    acquire({"A"});
    view = RecordingView();
    view.dy = "-5";
    // The two trailing blanks leave one data line, so with one record there is nothing to align.
    align({"x", "", ""});
    EXPECT_EQ(contents("A"), "a");
    EXPECT_EQ(m.regenerateCount(), 0);
    // The CAD raises itself through Activate, so the view is not asked to raise any window; the
    // long operation is still bracketed.
    EXPECT_EQ(m.callCount("Activate"), 1) << "the CAD brings itself to the front";
    EXPECT_TRUE(view.fronts.isEmpty());
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(view.ends, 1);
}

TEST_F(Commands, AlignAsksForTheCadWindowWhereTheCadCannotBringItselfToTheFront) {
    m.addText(textAt("A", "a", 0, 0));
    m.addText(textAt("B", "b", 0, -5));
    acquire({"A", "B"});
    view = RecordingView();
    view.dy = "-5";
    // Activate fails, so the command falls back to the view with the CAD's window handle, 0 in
    // this model.
    m.failOperation("Activate");
    align({"a", "b"});
    EXPECT_EQ(view.fronts, (QList<std::pair<quint64, bool>>{{0, false}}));
    EXPECT_TRUE(view.informations.isEmpty());
}

TEST_F(Commands, AlignThresholdsDifferForXAndY) {
    // B sits at X 7, off the column of A and C; it moves only if the step passes the threshold of
    // its own axis.
    const struct {
        const char* dx;
        const char* dy;
        bool moves;
    } cases[] = {{"0.1", "0", true}, {"0", "0.01", true}, {"0.09", "0.009", false}, {"-0.1", "0", true}};
    for (const auto& c : cases) {
        MemoryModel model;
        model.addText(textAt("A", "a", 0, 30));
        model.addText(textAt("B", "b", 7, 20));
        model.addText(textAt("C", "c", 0, 10));
        model.queuePick({"A", "B", "C"});
        TextRecs r;
        RecordingView v;
        cad::acquireTexts(*model.connector(), r, v);
        v.dx = c.dx;
        v.dy = c.dy;
        cad::alignTexts(*model.connector(), r, {"a", "b2"}, v);
        // Below the thresholds B is neither rewritten nor moved.
        EXPECT_EQ(model.text("B")->contents == "b2", c.moves) << c.dx << " " << c.dy;
        EXPECT_EQ(model.text("B")->insertion[0] != 7, c.moves) << c.dx << " " << c.dy;
        // Only two data lines: C's text is erased in every case, but its record stays, so there
        // are still three.
        EXPECT_FALSE(model.contains("C")) << "past the data lines: erased in every case";
        EXPECT_EQ(r.size(), 3u);
        EXPECT_EQ(model.regenerateCount(), 1);
    }
}

TEST_F(Commands, AlignPlacesByTheNamedPointAndKeepsZ) {
    // A's Z is 1; B is placed by its code-7 alignment point with Z 2 and a bogus insertion point
    // that must not move.
    auto a = textAt("A", "a", 10, 20, 0, 1);
    auto b = textAt("B", "b", 12, 14, 7, 2);
    b.insertion = {99, 99, 99};
    m.addText(a);
    m.addText(b);
    m.addText(textAt("C", "c", 11, 9, 0, 3));
    acquire({"A", "B", "C"});
    view.dx = "0";
    view.dy = "-5";
    align({"a", "b", "c"});
    EXPECT_EQ(m.text("A")->insertion, (Point{10, 20, 1}));
    // X comes from the first record (10); Y steps by −5 from 20; each text keeps its own Z.
    EXPECT_EQ(m.text("B")->alignmentPoint, (Point{10, 15, 2}));
    EXPECT_EQ(m.text("B")->insertion, (Point{99, 99, 99}));
    EXPECT_EQ(m.text("B")->alignment, 7);
    EXPECT_EQ(m.text("C")->insertion, (Point{10, 10, 3}));
    // Nothing is erased, so no regeneration.
    EXPECT_EQ(m.regenerateCount(), 0);
    EXPECT_EQ(view.progress, (QStringList{"1 / 3", "2 / 3", "3 / 3"}));
}

TEST_F(Commands, AlignErasesForBlankLinesAndMakesTextsForLinesPastTheRecords) {
    acquireStack();
    view.dy = "-10";
    // A blank line erases A; a blank line past the records makes a gap record; d and e are new
    // texts.
    align({"", "beta", "gamma", "", "d", "e"});
    EXPECT_FALSE(m.contains("A"));
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_TRUE(recs[0].sHnd.isEmpty());
    EXPECT_TRUE(recs[3].sHnd.isEmpty());
    // The gap record is stepped from C: 10 − 10 = 0; d is at −10, e at −20.
    EXPECT_EQ(*recs[3].insPt, (Point{0, 0, 0}));
    const auto d = *m.text(recs[4].sHnd), e = *m.text(recs[5].sHnd);
    EXPECT_EQ(d.contents, "d");
    EXPECT_EQ(d.insertion, (Point{0, -10, 0}));
    EXPECT_EQ(e.insertion, (Point{0, -20, 0}));
    // Four texts: B, C, d and e.
    EXPECT_EQ(m.handles().size(), 4);
}

TEST_F(Commands, AlignErasesRecordsPastTheDataLinesButKeepsThem) {
    acquireStack();
    view.dy = "-10";
    align({"alpha", "", "  "});
    EXPECT_EQ(handlesOf(), (QStringList{"A", "", ""}));
    EXPECT_EQ(m.handles(), (QStringList{"A"}));
    EXPECT_EQ(m.regenerateCount(), 1);
}

TEST_F(Commands, AlignEndsOnAFirstRecordWithoutPointWithItsMessageAndTheCause) {
    acquireStack();
    view.dy = "-5";
    // Without the first record's point there is nowhere to start from.
    recs[0].insPt.reset();
    align({"a", "b", "c"});
    ASSERT_EQ(view.informations.size(), 1);
    EXPECT_TRUE(isFailureBox(view.informations[0], cad::kMsgAlignFailed))
        << view.informations[0].toStdString();
    // The long operation is closed even though align failed.
    EXPECT_EQ(view.ends, 1);
}

// ---- only into the drawing the records came from ----

// Each record as "handle|text|x,y".
QStringList summary(const TextRecs& recs) {
    QStringList out;
    for (const Zelto& r : recs)
        out << QStringLiteral("%1|%2|%3,%4").arg(r.sHnd, r.text).arg((*r.insPt)[0]).arg((*r.insPt)[1]);
    return out;
}

TEST_F(Commands, WriteBackAndAlignIntoAnotherDrawingChangeNothingAndSaySo) {
    // What happens between acquisition and command: another drawing opened, the same file
    // reopened, another drawing opened in a CAD whose name query fails, or the same drawing saved
    // under another name.
    enum class Then { OpenAnother, OpenTheSameAgain, OpenAnotherWithoutNames, SaveAs };
    const struct {
        const char* name;
        Then then;
        cad::CadWrite command;
    } cases[] = {
        {"write_back_other_file", Then::OpenAnother, cad::CadWrite::WriteBack},
        {"align_other_file", Then::OpenAnother, cad::CadWrite::Align},
        {"write_back_reopened", Then::OpenTheSameAgain, cad::CadWrite::WriteBack},
        {"align_reopened", Then::OpenTheSameAgain, cad::CadWrite::Align},
        {"write_back_cad_without_names", Then::OpenAnotherWithoutNames, cad::CadWrite::WriteBack},
        {"align_saved_as_is_the_same_drawing", Then::SaveAs, cad::CadWrite::Align},
    };
    const QStringList edited{"one", "two", "three"};
    for (const auto& c : cases) {
        MemoryModel model;
        model.setFullName("/w/a.dxf");
        // The name query fails from the start, so no drawing name is ever known.
        if (c.then == Then::OpenAnotherWithoutNames)
            model.failOperation("FullName");
        model.addText(textAt("A", "alpha", 0, 30));
        model.addText(textAt("B", "beta", 0, 20));
        model.queuePick({"A", "B"});
        TextRecs r;
        RecordingView v;
        v.dy = "-5";
        cad::acquireTexts(*model.connector(), r, v);
        ASSERT_EQ(r.size(), 2u) << c.name;
        v = RecordingView();
        v.dy = "-5";
        // The records, including their source identity, before the command.
        const TextRecs before = r;
        // The next drawing bears the same handles, as drawings do.
        QString acquired = "/w/a.dxf", active = "/w/b.dxf";
        switch (c.then) {
        case Then::OpenAnotherWithoutNames:
            // With no names known, the expected message gets empty names; the case then opens
            // another drawing.
            acquired = active = QString();
            [[fallthrough]];
        case Then::OpenAnother:
        case Then::OpenTheSameAgain:
            // clear() opens a new document, which counts as another drawing even when its name and
            // handles match.
            model.clear();
            model.setFullName(c.then == Then::OpenTheSameAgain ? "/w/a.dxf" : "/w/b.dxf");
            // The same name on both sides selects the reopened wording.
            if (c.then == Then::OpenTheSameAgain)
                active = acquired;
            model.addText(textAt("A", "alpha", 0, 30));
            model.addText(textAt("B", "beta", 0, 20));
            break;
        // Only the name changes; the document stays open, so the command must write.
        case Then::SaveAs:
            model.setFullName("/w/b.dxf");
            break;
        }
        const int regenerated = model.regenerateCount();
        if (c.command == cad::CadWrite::WriteBack)
            cad::writeBackTexts(*model.connector(), r, edited, v);
        else
            cad::alignTexts(*model.connector(), r, edited, v);
        if (c.then == Then::SaveAs) {
            EXPECT_EQ(model.text("A")->contents, "one") << c.name;
            EXPECT_TRUE(v.informations.isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(model.text("A")->contents, "alpha") << c.name;
        EXPECT_EQ(model.text("B")->contents, "beta") << c.name;
        EXPECT_EQ(model.handles(), (QStringList{"A", "B"})) << c.name;
        EXPECT_EQ(model.text("B")->insertion, (Point{0, 20, 0})) << c.name;
        EXPECT_EQ(model.regenerateCount(), regenerated) << c.name;
        // The refused command leaves every record and the source identity unchanged.
        EXPECT_EQ(summary(r), summary(before)) << c.name;
        EXPECT_EQ(r.source.identity, before.source.identity) << c.name;
        EXPECT_EQ(v.informations, QStringList{cad::otherDrawingMessage(c.command, acquired, active)})
            << c.name;
        // The refusal comes before the long operation and before the CAD write is reported.
        EXPECT_EQ(v.begins, 0) << c.name;
        EXPECT_FALSE(v.cadWrite) << c.name;
    }
}

TEST(OtherDrawingMessage, NamesTheDrawingsItKnows) {
    using cad::CadWrite;
    const struct {
        CadWrite command;
        QString acquired, active, expected;
    } cases[] = {
        {CadWrite::WriteBack, "/w/a.dxf", "/w/b.dxf",
         "作業中の図面は[取得]した図面ではないため、更新を中止しました．\n図面は変更していません．もう一度["
         "取得]"
         "してください．\n\n[取得]した図面: /w/a.dxf\n作業中の図面: /w/b.dxf"},
        {CadWrite::Align, "/w/a.dxf", "",
         "作業中の図面は[取得]した図面ではないため、整列を中止しました．\n図面は変更していません．もう一度["
         "取得]"
         "してください．\n\n[取得]した図面: /w/a.dxf\n作業中の図面: （不明）"},
        {CadWrite::WriteBack, "", "",
         "作業中の図面は[取得]した図面ではないため、更新を中止しました．\n図面は変更していません．もう一度["
         "取得]"
         "してください．"},
        {CadWrite::Align, "/w/a.dxf", "/w/a.dxf",
         "[取得]した後に図面 /w/a.dxf "
         "が開き直されたため、整列を中止しました．\n図面は変更していません．もう一度["
         "取得]してください．"},
    };
    // Different names list both drawings; an unknown active name reads as "（不明）"; no names leave
    // that section out; equal names use the reopened wording.
    for (const auto& c : cases)
        EXPECT_EQ(cad::otherDrawingMessage(c.command, c.acquired, c.active), c.expected)
            << c.expected.toStdString();
}

TEST(DrawingIdentity, EachOpenedDocumentIsAnotherDrawing) {
    MemoryModel m;
    // A document that never held anything keeps its number: no one can have read from it.
    m.clear();
    EXPECT_EQ(m.documentNumber(), 1);
    const auto first = m.application()->ActiveDrawing();
    m.addText(textAt("A", "a", 0, 0));
    // Adding a text keeps the drawing's identity.
    EXPECT_EQ(first->Identity(), m.application()->ActiveDrawing()->Identity());
    m.clear();
    // Clearing a document that held content opens document 2 with a new identity.
    EXPECT_EQ(m.documentNumber(), 2);
    const auto second = m.application()->ActiveDrawing();
    EXPECT_NE(first->Identity(), second->Identity());
    // A handle to the earlier document fails on use.
    EXPECT_THROW(first->Regenerate(), CadError) << "the earlier document is closed";
    MemoryModel other;
    // Another model's drawing never shares an identity with this one.
    EXPECT_NE(other.application()->ActiveDrawing()->Identity(), first->Identity());
}

// ---- undo groups ----

// Write-back and align each run in one undo group, closed before a message waits for the user; a CAD
// without groups (or whose group fails to open) gets the same calls with the same effects.
TEST(UndoGroups, EachWriteBackAndAlignIsOneGroupAndTheSameWithoutOne) {
    const struct {
        const char* name;
        // Each command gets the same two records and the same lines: A rewritten, B blank, C1 with
        // no record to fill (only one record has a living text), D1 beyond.
        std::function<void(MemoryModel&, TextRecs&, RecordingView&)> run;
    } commands[] = {
        {"write_back",
         [](MemoryModel& m, TextRecs& recs, RecordingView& v) {
             cad::writeBackTexts(*m.connector(), recs, {"A1", "", "C1", "D1"}, v);
         }},
        {"align",
         [](MemoryModel& m, TextRecs& recs, RecordingView& v) {
             cad::alignTexts(*m.connector(), recs, {"A1", "", "C1", "D1"}, v);
         }},
    };
    // A view that records the undo group's depth at each box shown.
    struct Group : RecordingView {
        MemoryModel* m = nullptr;
        QList<int> depths; // the group's depth when each message was shown
        void information(const QString& text) override {
            depths << m->undoGroupDepth();
            RecordingView::information(text);
        }
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        std::optional<QStringList> withGroup;
        for (bool groups : {true, false}) {
            MemoryModel m;
            m.addText(textAt("A", "alpha", 0, 30));
            m.addText(textAt("B", "beta", 0, 20));
            TextRecs recs{recordOf(m, "A"), recordOf(m, "B")};
            Group v;
            v.m = &m;
            v.dy = "-10";
            if (!groups)
                m.failOperation("StartUndoMark");
            c.run(m, recs, v);
            EXPECT_EQ(m.callCount("StartUndoMark"), 1);
            // EndUndoMark is called only when the group opened.
            EXPECT_EQ(m.callCount("EndUndoMark"), groups ? 1 : 0);
            EXPECT_EQ(m.undoGroupDepth(), 0);
            QStringList drawing;
            for (const QString& h : m.handles())
                drawing << h + "=" + m.text(h)->contents;
            if (!withGroup)
                withGroup = drawing;
            // The run with groups sets the expected drawing; the run without must match it.
            EXPECT_EQ(drawing, *withGroup) << "the same effects without a group";
        }
    }
    // A message shown by a failed write-back waits with the group closed.
    MemoryModel m;
    m.addText(textAt("A", "alpha", 0, 30));
    TextRecs recs{recordOf(m, "A"), Zelto{}};
    Group v;
    v.m = &m;
    // Copying fails, so the write-back of B1 into the empty record shows its failure box.
    m.failOperation("Copy");
    cad::writeBackTexts(*m.connector(), recs, {"A1", "B1"}, v);
    ASSERT_EQ(v.informations.size(), 1);
    EXPECT_TRUE(isFailureBox(v.informations[0], cad::kMsgWriteBackFailed));
    // The box waits with the group closed, depth 0.
    EXPECT_EQ(v.depths, QList<int>{0});

    // A CAD that takes a group's changes in when the group ends, and fails there: the command says so.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        MemoryModel failing;
        failing.addText(textAt("A", "alpha", 0, 30));
        failing.addText(textAt("B", "beta", 0, 20));
        TextRecs two{recordOf(failing, "A"), recordOf(failing, "B")};
        RecordingView seen;
        seen.dy = "-10";
        // Closing the group fails; the box must give that call as the cause.
        failing.failOperation("EndUndoMark");
        c.run(failing, two, seen);
        ASSERT_EQ(seen.informations.size(), 1);
        EXPECT_TRUE(isFailureBox(seen.informations[0], cad::kMsgWriteBackFailed) ||
                    isFailureBox(seen.informations[0], cad::kMsgAlignFailed))
            << seen.informations[0].toStdString();
        EXPECT_TRUE(seen.informations[0].contains(QStringLiteral("EndUndoMark"))) << "the cause is told";
    }
}

// ---- every CAD call failing in turn ----

template <class Setup, class Run> int countCalls(Setup setup, Run run) {
    // Runs setup uncounted, then returns how many calls the command made: the range of k in the
    // fault matrices.
    MemoryModel m;
    TextRecs recs;
    RecordingView view;
    setup(m, recs);
    m.resetCallCounts();
    run(m, recs, view);
    return m.totalCalls();
}

template <class Setup, class Run> Outcome failCall(int k, Setup setup, Run run) {
    MemoryModel m;
    Outcome out;
    setup(m, out.recs);
    m.resetCallCounts();
    // The k-th counted call fails; a failure that escapes the command is kept as its text in
    // errorBox.
    m.failCallNumber(k);
    try {
        run(m, out.recs, out.view);
    } catch (const std::exception& e) {
        out.errorBox = QString::fromUtf8(e.what());
    }
    return out;
}

void stackOf(MemoryModel& m, TextRecs& recs) {
    // Builds records straight from the model, without an acquisition; the matrices are plain
    // TESTs, so the locale is set here.
    useCLocale();
    m.addText(textAt("A", "alpha", 0, 30));
    m.addText(textAt("B", "beta", 0, 20));
    m.addText(textAt("C", "gamma", 0, 10));
    for (const char* h : {"A", "B", "C"})
        recs.push_back(recordOf(m, h));
    // B's text still lives, but its record has lost its handle, so the command must copy.
    recs[1].sHnd.clear(); // a record that needs a copy
}

// A1 and B1 fill records, the blank erases C, and D1 and E1 are extra lines stepped by −10.
const QStringList kLines{"A1", "B1", "", "D1", "E1"};

} // namespace

TEST(FaultMatrix, AcquireChangesRecordsAndEditorTogetherOrNotAtAll) {
    const auto setup = [](MemoryModel& m, TextRecs& recs) {
        stackOf(m, recs);
        m.queuePick({"C", "A", "B"});
    };
    const auto run = [](MemoryModel& m, TextRecs& recs, RecordingView& v) {
        cad::acquireTexts(*m.connector(), recs, v);
    };
    const int calls = countCalls(setup, run);
    ASSERT_GT(calls, 10);
    for (int k = 1; k <= calls; ++k) {
        const Outcome o = failCall(k, setup, run);
        // B at index 1 tells new records from the old ones, since stackOf emptied that handle.
        const bool replaced = o.recs.size() == 3 && o.recs[1].sHnd == "B";
        EXPECT_EQ(bool(o.view.acquired), replaced) << "call " << k;
        if (!replaced) {
            // Not replaced means untouched: B's handle is still empty.
            EXPECT_EQ(o.recs[1].sHnd, "") << "call " << k;
        }
        // A failed acquisition never shows a box.
        EXPECT_TRUE(o.view.informations.isEmpty()) << "call " << k;
    }
}

TEST(FaultMatrix, WriteBackEndsWithItsMessageAndCutsTheRecords) {
    const auto run = [](MemoryModel& m, TextRecs& recs, RecordingView& v) {
        v.dy = "-10";
        cad::writeBackTexts(*m.connector(), recs, kLines, v);
    };
    const int calls = countCalls(stackOf, run);
    ASSERT_GT(calls, 20);
    WriteBackTally tally;
    for (int k = 1; k <= calls; ++k)
        tallyWriteBackRun(k, failCall(k, stackOf, run), 5, tally);
    EXPECT_GT(tally.messages, 0);
    // Both outcomes must occur somewhere in the matrix.
    EXPECT_GT(tally.swallowed, 0) << "failures on an existing text are swallowed record by record";
}

TEST(FaultMatrix, AlignEndsWithItsMessageAndNeverShortensTheRecords) {
    const auto run = [](MemoryModel& m, TextRecs& recs, RecordingView& v) {
        v.dy = "-10";
        cad::alignTexts(*m.connector(), recs, kLines, v);
    };
    const int calls = countCalls(stackOf, run);
    ASSERT_GT(calls, 20);
    int messages = 0;
    for (int k = 1; k <= calls; ++k) {
        const Outcome o = failCall(k, stackOf, run);
        if (o.errorBox) {
            // Only these lookups may escape align, and always before the long operation begins.
            EXPECT_TRUE(o.errorBox->contains("ActiveDrawing") || o.errorBox->contains("MainWindowHandle"))
                << k;
            EXPECT_EQ(o.view.begins, 0) << k;
            continue;
        }
        EXPECT_LE(o.view.begins, 1) << k << ": none when the lookup before any change failed";
        EXPECT_EQ(o.view.ends, o.view.begins) << k;
        // Align never cuts records below the three set up.
        EXPECT_GE(o.recs.size(), 3u) << k;
        EXPECT_LE(o.view.informations.size(), 1) << k;
        const QString box = o.view.informations.value(0);
        EXPECT_TRUE(box.isEmpty() || isFailureBox(box, cad::kMsgAlignFailed) || listsUnwrittenLines(box))
            << k << ": " << box.toStdString();
        messages += o.view.informations.size();
    }
    // At least one run shows a box.
    EXPECT_GT(messages, 0);
}
