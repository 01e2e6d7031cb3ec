// The text records' helpers: sorting, data-line counts, the temporary selection set, the template search.
#include "cad/Commands.h"
#include "cad/TextRecords.h"
#include "cad/memory/MemoryCad.h"
#include "tests/support/CountingCad.h"

#include <gtest/gtest.h>

using cad::CadError;
using cad::Point;
using cad::TextRecs;
using cad::Zelto;
using cad::memory::MemoryModel;

namespace {

// Builds a record with only a handle and an insertion point at height 0.
Zelto at(const QString& name, double x, double y) {
    Zelto r;
    r.sHnd = name;
    r.insPt = Point{x, y, 0};
    return r;
}

// Returns the handles in list order, so a sort result is one list compare.
QStringList namesOf(const TextRecs& recs) {
    QStringList out;
    for (const auto& r : recs)
        out << r.sHnd;
    return out;
}

struct SortCase {
    const char* name;
    int mode;
    TextRecs in;
    QStringList expected;
};

} // namespace

// Mode 3 picks the axis by spread: wider than tall sorts by x rising, taller or equal sorts by y
// falling; mode 0 is x, mode 1 is y, and 2 or a negative mode leaves the list alone.
TEST(SortTextRecs, OrdersAsTheExchangeSortDoes) {
    const SortCase cases[] = {
        {"wider_than_tall_goes_left_to_right",
         3,
         {at("c", 20, 5), at("a", 0, 0), at("b", 10, 0)},
         {"a", "b", "c"}},
        {"taller_than_wide_goes_top_down",
         3,
         {at("a", 0, 10), at("c", 1, 0), at("b", 2, 5)},
         {"a", "b", "c"}},
        {"equal_spreads_go_top_down", 3, {at("low", 0, 0), at("high", 5, 5)}, {"high", "low"}},
        {"equal_x_keys_end_reversed", 0, {at("A", 1, 0), at("B", 1, 0), at("C", 0, 0)}, {"C", "B", "A"}},
        {"equal_y_keys_in_mode_1", 1, {at("A", 0, 1), at("B", 5, 1), at("C", 0, 2)}, {"C", "B", "A"}},
        {"mode_2_leaves_the_order", 2, {at("b", 5, 0), at("a", 0, 0)}, {"b", "a"}},
        {"negative_mode_leaves_the_order", -1, {at("b", 5, 0), at("a", 0, 0)}, {"b", "a"}},
        {"one_record", 3, {at("a", 0, 0)}, {"a"}},
        {"no_record", 3, {}, {}},
    };
    // Ties are not kept stable. For the x keys A=1, B=1, C=0, swapping A with C gives C, B, A, and
    // the equal B and A are never exchanged back.
    for (const auto& c : cases) {
        TextRecs recs = c.in;
        cad::SortTextRecs(recs, c.mode);
        EXPECT_EQ(namesOf(recs), c.expected) << c.name;
    }
}

TEST(SortTextRecs, ExchangesWholeRecordsAndRefusesARecordWithoutPoint) {
    // Only b's other fields are set, so finding them at index 1 after the sort shows that the
    // whole record moved, not just its point.
    TextRecs recs{at("b", 5, 0), at("a", 0, 0)};
    recs[0].text = "bee";
    recs[0].txtAli = 4;
    recs[0].lay = "L";
    cad::SortTextRecs(recs, 0);
    EXPECT_EQ(recs[1].text, "bee");
    EXPECT_EQ(recs[1].txtAli, 4);
    EXPECT_EQ(recs[1].lay, "L");
    EXPECT_EQ(*recs[1].insPt, (Point{5, 0, 0}));

    // Zelto{} has no insertion point; the sort throws in the spread mode just as in the x mode.
    TextRecs broken{at("a", 0, 0), Zelto{}};
    EXPECT_THROW(cad::SortTextRecs(broken, 3), CadError);
    EXPECT_THROW(cad::SortTextRecs(broken, 0), CadError);
}

TEST(SortTextRecs, ARecordWithoutPointLeavesTheListAsFarAsTheSortGot) {
    // 0: "c" and "a" are exchanged, then the record without a point is read.
    TextRecs recs{at("c", 3, 0), at("a", 1, 0), Zelto{}, at("b", 2, 0)};
    recs[2].sHnd = "none";
    EXPECT_THROW(cad::SortTextRecs(recs, 0), CadError);
    // There is no rollback: the exchange already made stays when the throw comes.
    EXPECT_EQ(namesOf(recs), (QStringList{"a", "c", "none", "b"}));
}

// The sort as the procedure states it, on whole records: the reference for long lists full of equal keys.
void referenceExchangeSort(TextRecs& recs, int mode) {
    // Compares every pair i < j and swaps when they are out of order: x rising for mode 0, y
    // falling for any other mode, so it is only called with 0 and 1.
    for (size_t i = 0; i + 1 < recs.size(); ++i)
        for (size_t j = i + 1; j < recs.size(); ++j)
            if (mode == 0 ? (*recs[i].insPt)[0] > (*recs[j].insPt)[0]
                          : (*recs[i].insPt)[1] < (*recs[j].insPt)[1])
                std::swap(recs[i], recs[j]);
}

TEST(SortTextRecs, LongListsWithManyEqualKeysEndAsTheProcedureLeavesThem) {
    for (int mode : {0, 1}) {
        for (int seed = 1; seed <= 20; ++seed) {
            TextRecs recs;
            // A linear congruential step from the seed, so each seed builds the same 300 records
            // on every run.
            quint32 state = quint32(seed);
            for (int i = 0; i < 300; ++i) {
                state = state * 1664525u + 1013904223u;
                // Few distinct values, negative zero among them, so that ties abound.
                const double x = double(int(state >> 24) % 7) - 3.0;
                // About one y in five is -0.0, which compares equal to 0.0; the rest are halves
                // from 0 to 4.
                const double y = (state >> 8) % 5 == 0 ? -0.0 : double(int(state >> 16) % 9) * 0.5;
                recs.push_back(at(QString::number(i), x, y));
            }
            TextRecs expected = recs;
            referenceExchangeSort(expected, mode);
            cad::SortTextRecs(recs, mode);
            // Despite all the ties, the order must match the pair-by-pair exchange record for
            // record.
            EXPECT_EQ(namesOf(recs), namesOf(expected)) << "mode " << mode << " seed " << seed;
        }
    }
}

// Trailing blank lines are not counted, but blank lines inside are: "a", "", "b", "  " gives 3.
// Tabs, spaces and control characters count as blank, while a full-width space is text.
TEST(DataLineCount, CountsUpToTheLastNonBlankLine) {
    const struct {
        const char* name;
        QStringList lines;
        int expected;
    } cases[] = {
        {"empty_editor", {}, 0},
        {"letter_empty_letter_spaces", {"a", "", "b", "  "}, 3},
        {"single_tab", {"\t"}, 0},
        {"control_characters_are_blank", {"x", "\x01\x1f \r"}, 1},
        {"full_width_space_is_text", {"", "\u3000"}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cad::DataLineCount(c.lines), c.expected) << c.name;
}

// formatStep writes two decimals with the locale's decimal sign and no grouping. parseStep accepts
// surrounding blanks but gives 0 for a group separator, the other locale's decimal sign, words, an
// empty string and inf.
TEST(StepFields, FormatAndParseWithTheLocaleAndNoGroupSeparator) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(cad::formatStep(12345.678, german), "12345,68");
    EXPECT_EQ(cad::formatStep(12345.678, us), "12345.68");
    EXPECT_EQ(cad::formatStep(-10, QLocale::c()), "-10.00");
    const struct {
        const char* text;
        QLocale locale;
        double expected;
    } parses[] = {
        {"1,5", german, 1.5},
        {" 2,5\t", german, 2.5},
        {"-12345,50", german, -12345.5},
        {"1.500", german, 0}, // a group separator: not a number, not 1500
        {"1,500.5", us, 0},   // likewise
        {"1.5", german, 0},   // the other locale's decimal point
        {"-5.00", QLocale::c(), -5.0},
        {"abc", QLocale::c(), 0},
        {"", QLocale::c(), 0},
        {"inf", QLocale::c(), 0},
    };
    for (const auto& p : parses)
        EXPECT_EQ(cad::parseStep(p.text, p.locale), p.expected) << p.text;
}

TEST(GetTempSelectionSet, ReusesTheFirstExactMatchOrAddsOne) {
    MemoryModel m;
    auto sets = m.drawing()->SelectionSets();
    sets->Add("other");
    // Two sets share the name; the first one must be the one reused.
    auto first = sets->Add("ssTemp");
    sets->Add("ssTemp");
    m.addText({});
    m.queuePick(m.handles());
    // Filling the first set shows that reuse also clears it: its count drops from 1 to 0.
    first->PickOnScreen({}, {});
    ASSERT_EQ(first->Count(), 1);
    auto got = cad::GetTempSelectionSet(*m.drawing());
    // Sets are compared by id, since two sets with the same name cannot be told apart by name.
    EXPECT_EQ(m.selectionSetId(*got), m.selectionSetId(*first));
    EXPECT_EQ(first->Count(), 0);

    MemoryModel n;
    // The match is case-sensitive: SSTEMP is left alone and a new ssTemp is added after it.
    n.drawing()->SelectionSets()->Add("SSTEMP");
    cad::GetTempSelectionSet(*n.drawing());
    EXPECT_EQ(n.selectionSetNames(), (QStringList{"SSTEMP", "ssTemp"}));
}

TEST(FindTemplateText, SkipsErasedEntitiesAndMakesNoCallForEmptyHandles) {
    cadtest::CountedModel m;
    // addText with an empty state returns the handle the allocator gave.
    const QString a = m.addText({});
    const QString b = m.addText({});
    TextRecs recs{at(a, 0, 0), at(b, 0, 0), at("", 0, 0)};
    // b is erased behind the proxies' back; the search returns a, the first record that names a
    // live text.
    m.eraseBehindBack(b);
    auto t = cad::FindTemplateText(recs, *m.drawing());
    ASSERT_TRUE(t);
    EXPECT_EQ(m.handleOf(*t), a);

    TextRecs none{at("", 0, 0), at("", 1, 1)};
    m.resetCallCounts();
    // Records with empty handles are skipped without a single call to the drawing.
    EXPECT_FALSE(cad::FindTemplateText(none, *m.drawing()));
    EXPECT_EQ(m.totalCalls(), 0);
}

TEST(IsCadRunning, NotRunningIsFalseAndNotRegisteredThrows) {
    MemoryModel m;
    // The free function follows the connector: true, then false when not running, then a throw
    // when not registered.
    EXPECT_TRUE(cad::IsCadRunning(*m.connector()));
    m.setRunning(false);
    EXPECT_FALSE(cad::IsCadRunning(*m.connector()));
    m.setRegistered(false);
    EXPECT_THROW(cad::IsCadRunning(*m.connector()), CadError);
}

// Each break shows as a sign followed by U+FE00. A sign already in the text before U+FE00 or
// U+FE01 gets a U+FE01 put in between, so every shown line reads back to its text.
TEST(EditorLines, BreaksShowAsMarkedSignsAndEveryTextReadsBack) {
    struct {
        const char16_t* contents;
        const char16_t* shown;
    } const cases[] = {
        {u"plain", u"plain"},
        {u"a\nb", u"a\u21B5\uFE00b"},
        {u"a\r\nb", u"a\u23CE\uFE00\u21B5\uFE00b"},
        {u"\v\f\u0085", u"\u21E3\uFE00\u21A1\uFE00\u21B2\uFE00"},
        {u"A\u2029B\u2028C", u"A\u204B\uFE00B\u21A9\uFE00C"},
        {u"\uFDD0x\uFDD1", u"\u21A5\uFE00x\u21A7\uFE00"},
        // Signs standing in the text itself are shown as they are, with the escape before a mark.
        {u"\u21A9", u"\u21A9"},
        {u"\u21A9\uFE0F", u"\u21A9\uFE0F"},
        {u"\u21B5\uFE00", u"\u21B5\uFE01\uFE00"},
        {u"\u21B5\uFE01", u"\u21B5\uFE01\uFE01"},
        {u"\n\u21B5\n", u"\u21B5\uFE00\u21B5\u21B5\uFE00"},
        {u"\n\uFE00", u"\u21B5\uFE00\uFE00"},
        {u"\uFE00\uFE01", u"\uFE00\uFE01"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const QString contents = QString::fromUtf16(c.contents);
        const QString shown = cad::editorLineOf(contents);
        EXPECT_EQ(shown, QString::fromUtf16(c.shown)) << contents.toStdString();
        // The round trip must give back the exact contents.
        EXPECT_EQ(cad::contentsOfEditorLine(shown), contents) << contents.toStdString();
    }
    // A text of breaks alone is a data line, not a blank one, so that a write-back keeps it.
    EXPECT_FALSE(cad::isBlankLine(cad::editorLineOf(QStringLiteral("\v"))));
}

// What the user typed or pasted goes to the drawing as it stands: every sign without the mark is itself,
// also the emoji form of ↩ (with U+FE0F).
TEST(EditorLines, SignsTypedByTheUserStayTheirCharacters) {
    // Each sign typed without the U+FE00 mark must come back as the same character, not as a
    // break.
    for (const char16_t* typed : {u"\u21B5", u"\u23CE", u"\u21E3", u"\u21A1", u"\u21B2", u"\u21A9", u"\u204B",
                                  u"\u21A5", u"\u21A7", u"\u21A9\uFE0F"}) {
        const QString line = QStringLiteral("x") + QString::fromUtf16(typed) + QStringLiteral("y");
        EXPECT_EQ(cad::contentsOfEditorLine(line), line) << line.toStdString();
    }
}
