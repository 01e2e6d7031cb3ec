// The find-and-replace search with its options: width-insensitive and regular-expression matching,
// replacement with groups, and the reasons an expression cannot run.
#include "transform/LineCommands.h"
#include "transform/TextSearch.h"

#include "tests/support/Cases.h"

#include <gtest/gtest.h>

using namespace xform;

namespace {

// matches is the expected result of matches(line). It is false exactly where expected equals line.
struct SearchCase {
    const char* name;
    const char* line;
    const char* find;
    const char* replacement;
    SearchOptions options;
    const char* expected; // the line after replaceIn
    bool matches;
};
using testsupport::PrintTo;

// Judging by their use, the options are ignore case, width-insensitive and regular expression, in
// that order.
constexpr SearchOptions kWidth{false, true, false};
constexpr SearchOptions kWidthCase{true, true, false};
constexpr SearchOptions kRegex{false, false, true};
constexpr SearchOptions kRegexCase{true, false, true};
constexpr SearchOptions kRegexWidth{false, true, true};

class Search : public ::testing::TestWithParam<SearchCase> {};

// isValid is asserted first so that a case whose expression or replacement cannot run reports its
// error text, not a wrong result.
TEST_P(Search, MatchesAndReplaces) {
    const SearchCase& c = GetParam();
    const TextSearch search(QString::fromUtf8(c.find), QString::fromUtf8(c.replacement), c.options);
    ASSERT_TRUE(search.isValid()) << search.error().toStdString();
    const QString line = QString::fromUtf8(c.line);
    EXPECT_EQ(search.matches(line), c.matches);
    EXPECT_EQ(search.replaceIn(line).toStdString(), std::string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    ::testing::Values(
        SearchCase{"fullDigitsFindHalf", "No.１２３", "123", "#", kWidth, "No.#", true},
        SearchCase{"halfDigitsFindFull", "No.123", "１２３", "#", kWidth, "No.#", true},
        SearchCase{"fullLettersFindHalf", "ＡＢＣ１２３", "ABC123", "x", kWidth, "x", true},
        SearchCase{"lettersKeepCaseWithoutIgnoreCase", "ａｂｃ", "ABC", "x", kWidth, "ａｂｃ", false},
        SearchCase{"lettersWithIgnoreCase", "ａｂｃ", "ABC", "x", kWidthCase, "x", true},
        SearchCase{"voicedFullFindsHalfPair", "ｶﾞｽ管", "ガス", "ガス", kWidth, "ガス管", true},
        SearchCase{"halfPairFindsVoicedFull", "ガス管", "ｶﾞｽ", "x", kWidth, "x管", true},
        SearchCase{"combiningMarkFindsVoiced", "カ\u3099ス", "ガス", "x", kWidth, "x", true},
        SearchCase{"plainLetterNotInsideVoicedFull", "ガ", "カ", "x", kWidth, "ガ", false},
        SearchCase{"plainLetterNotBeforeItsHalfMark", "ｶﾞ", "カ", "x", kWidth, "ｶﾞ", false},
        SearchCase{"markThatJoinsNothingStandsAlone", "ｱﾞ", "ｱ", "x", kWidth, "xﾞ", true},
        SearchCase{"symbolsAndSpace", "Ａ－１　（仮）", "A-1 (仮)", "x", kWidth, "x", true},
        SearchCase{"yenSign", "￥１００", "¥100", "x", kWidth, "x", true},
        SearchCase{"replacementInsertedAsTyped", "aBc", "Ｂ", "ｂ", kWidth, "aｂc", true},
        SearchCase{"regexCaptures", "A-12", "([A-Z])-(\\d+)", "\\2\\1", kRegex, "12A", true},
        SearchCase{"regexDollarGroups", "x=1,y=2", "(\\w)=(\\d)", "$2$1", kRegex, "1x,2y", true},
        SearchCase{"regexWholeMatchAndEscapes", "ab", "b", "[\\0\\\\$$]", kRegex, "a[b\\$]", true},
        SearchCase{"regexIgnoreCase", "Room r", "r", "#", kRegexCase, "#oom #", true},
        SearchCase{"regexExactCase", "Room r", "r", "#", kRegex, "Room #", true},
        SearchCase{"regexNoMatch", "abc", "\\d", "#", kRegex, "abc", false},
        SearchCase{"regexAnchors", "aXa", "^a", "#", kRegex, "#Xa", true},
        SearchCase{"regexWidthFullDigits", "第１２室", "\\d+", "<$0>", kRegexWidth, "第<１２>室", true},
        SearchCase{"regexWidthKatakana", "ｶﾞｽ", "ガ", "x", kRegexWidth, "xｽ", true},
        SearchCase{"regexGroupNotTakingPart", "b", "(a)?b", "[\\1]", kRegex, "[]", true},
        SearchCase{"regexEmptyMatches", "ab", "x*", "-", kRegex, "-a-b-", true}),
    testsupport::caseName);

TEST(SearchErrors, InvalidExpressionAndMissingGroup) {
    // A broken expression makes the search invalid. It then matches nothing, and replaceIn returns
    // the line unchanged.
    const TextSearch bad(QStringLiteral("(ab"), QString(), {false, false, true});
    EXPECT_FALSE(bad.isValid());
    EXPECT_TRUE(bad.error().startsWith(QStringLiteral("正規表現の誤り")));
    EXPECT_FALSE(bad.matches(QStringLiteral("ab")));
    EXPECT_EQ(bad.replaceIn(QStringLiteral("(ab")), QStringLiteral("(ab"));

    // A replacement naming a group the expression lacks is also invalid, and the error quotes that
    // reference.
    const TextSearch missing(QStringLiteral("(a)"), QStringLiteral("\\2"), {false, false, true});
    EXPECT_FALSE(missing.isValid());
    EXPECT_TRUE(missing.error().contains(QStringLiteral("\\2")));

    // Without the expression box, the same texts are plain text.
    const TextSearch plain(QStringLiteral("(ab"), QStringLiteral("\\2"), {});
    EXPECT_TRUE(plain.isValid());
    EXPECT_EQ(plain.replaceIn(QStringLiteral("x(ab")), QStringLiteral("x\\2"));
}

// Both boxes off: the search is the plain rule of replaceAll, with and without case.
TEST(SearchPlain, SameAsTheReplaceRule) {
    // Every line is crossed with every find, in both case modes. No line contains "#", so the
    // replacement changes a line exactly when a match occurred, which is what matches must agree
    // with. Full-width text finds only its exact form here, because width folding is off.
    const char* lines[] = {"aAb", "aaa", "straße STRASSE", "ａＡ", "", "x(y)"};
    const char* finds[] = {"a", "aa", "strasse", "Ａ", "(y"};
    for (bool ignoreCase : {false, true}) {
        for (const char* l : lines) {
            for (const char* f : finds) {
                const QString line = QString::fromUtf8(l);
                const QString find = QString::fromUtf8(f);
                const TextSearch s(find, QStringLiteral("#"), {ignoreCase, false, false});
                const QString expected = replaceAll(line, find, QStringLiteral("#"), ignoreCase);
                EXPECT_EQ(s.replaceIn(line), expected) << l << " / " << f;
                EXPECT_EQ(s.matches(line), expected != line) << l << " / " << f;
            }
        }
    }
}

// findIn returns the first match at or after a start index, with start and length in UTF-16 units.
// Restarting at start + length steps to the next match, and from index 3 nothing is left.
TEST(SearchFind, StepsThroughAndCounts) {
    const TextSearch s(QStringLiteral("１"), QString(), {false, true, false});
    const QString line = QStringLiteral("1a１b");
    auto first = s.findIn(line);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start, 0);
    auto second = s.findIn(line, first->start + first->length);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->start, 2);
    EXPECT_EQ(second->length, 1);
    EXPECT_FALSE(s.findIn(line, 3));
    // A voiced letter found in half width spans both of its units.
    const TextSearch voiced(QStringLiteral("ガ"), QString(), {false, true, false});
    auto pair = voiced.findIn(QStringLiteral("xｶﾞ"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->start, 1);
    EXPECT_EQ(pair->length, 2);
    // countMatchingLines counts the lines with at least one match under the width option: "a1" and
    // "１" give 2.
    EXPECT_EQ(countMatchingLines({"a1", "b", "１", ""}, s), 2);
}

} // namespace
