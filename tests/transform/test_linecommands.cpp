// The line loops: find and replace, the parenthesis command, the stop test and the selection write-back.
#include "transform/AcadCtrl2016.h"
#include "transform/LineCommands.h"
#include "transform/TextLines.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace xform;

namespace {
bool goOn() {
    return true;
}
} // namespace

TEST(Replace, Rule) {
    struct {
        const char* name;
        const char* line;
        const char* find;
        const char* replacement;
        bool ignoreCase;
        const char* expected;
    } const cases[] = {
        {"ignoreCaseBoth", "aAb", "a", "b", true, "bbb"},
        {"exactSmallOnly", "aAb", "a", "b", false, "bAb"},
        {"noOverlapFromLeft", "aaa", "aa", "X", false, "Xa"},
        {"emptyReplacementRemoves", "a-b-c", "-", "", false, "abc"},
        {"replacementNotSearchedAgain", "ab", "a", "aa", false, "aab"},
        {"ignoreCaseKeepsUnmatchedCase", "xAy", "b", "c", true, "xAy"},
        {"emptyLineStays", "", "a", "b", true, ""},
        {"emptyFindChangesNothing", "abc", "", "z", false, "abc"},
        {"ignoreCaseFullWidthLetters", "ａＡ", "Ａ", "b", true, "bb"},
        {"expandingUpperCaseMapsBack", "straße STRASSE", "strasse", "x", true, "x x"},
        {"asciiLineUpperCaseOnly", "kelvin", "\u212Aelvin", "x", true, "kelvin"}, // Kelvin sign: no fold
        {"nonAsciiLineSameRule", "\u00E9kelvin", "\u00C9KELVIN", "x", true, "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replaceAll(QString::fromUtf8(c.line), QString::fromUtf8(c.find),
                             QString::fromUtf8(c.replacement), c.ignoreCase),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

// Lines of ASCII, kana, ideographs and full-width forms are upper-cased without asking the locale; the
// result must be what the locale's mapping gives, unit for unit.
TEST(Replace, IgnoreCaseAgreesWithTheLocaleForEveryUnit) {
    const QLocale locale;
    auto check = [&](char16_t first, char16_t last) {
        for (char32_t c = first; c <= last; ++c) {
            const QString line{QChar{char16_t(c)}};
            const QString upper = locale.toUpper(line);
            if (upper.size() != 1)
                continue;
            EXPECT_EQ(replaceAll(line, upper, "#", true), "#") << std::hex << int(c);
            EXPECT_EQ(replaceAll(QStringLiteral("a") + line, QStringLiteral("A") + upper, "#", true), "#")
                << std::hex << int(c);
        }
    };
    check(0x01, 0x7F);
    check(0x3000, 0x9FFF);
    check(0xFF01, 0xFFEF);
}

TEST(Replace, ExpandedMatchMustCoverWholeCharacters) {
    // "ß" upper-cases to "SS": a search for one "S" must not cut it in half.
    EXPECT_EQ(replaceAll(QString::fromUtf8("aßa"), "s", "-", true), QString::fromUtf8("aßa"));
}

TEST(Parens, OnlyHalfWidthParenthesesChange) {
    QString line = "f(x)=(a+b)";
    fullWidthParens(line);
    EXPECT_EQ(line, QString::fromUtf8("f（x）=（a+b）"));
    QString other = QString::fromUtf8("（x） none");
    fullWidthParens(other);
    EXPECT_EQ(other, QString::fromUtf8("（x） none"));
}

TEST(Loops, ProcessTextSplitsAndJoinsAsTheEditorDoes) {
    const LineStep keep = [](QString&) { return true; };
    for (const char* t : {"", "a", "a\n", "a\r\nb\rc\nd", "\n\n", "x\r", "\r\n\r"}) {
        const QString text = QString::fromUtf8(t);
        EXPECT_EQ(processText(text, keep), xform::joinLines(xform::splitLines(text))) << t;
    }
    // A changed line is a copy of its own, whether it is replaced or changed in place; the text it came
    // from stays as it was.
    const QString text = "(a)\ncd";
    EXPECT_EQ(processText(text, convertStep(ToZenkaku, goOn)), QString::fromUtf8("（ａ）\nｃｄ\n"));
    EXPECT_EQ(processText(text, convertStep(fullWidthParens, goOn)), QString::fromUtf8("（a）\ncd\n"));
    EXPECT_EQ(text, "(a)\ncd");
}

TEST(Loops, ProcessTextKeepsTheBreaksAsGiven) {
    const LineStep keep = [](QString&) { return true; };
    for (const char* t : {"", "a", "a\n", "a\r\nb\rc\nd", "\n\n", "x\r", "\r\n\r", "a\n\nb"}) {
        const QString text = QString::fromUtf8(t);
        EXPECT_EQ(processText(text, keep, Breaks::AsGiven), text) << t;
    }
    EXPECT_EQ(processText("(a)\r\ncd", convertStep(fullWidthParens, goOn), Breaks::AsGiven),
              QString::fromUtf8("（a）\r\ncd"));
}

TEST(Loops, ProcessTextStopsAfterTheCurrentLine) {
    int pumps = 0;
    const QString out = processText("a\r\nb\nc\rd", convertStep(ToZenkaku, [&] { return ++pumps < 2; }));
    EXPECT_EQ(out, QString::fromUtf8("ａ\nｂ\nc\nd\n"));
    EXPECT_EQ(pumps, 2);
}

TEST(Loops, StopLeavesTheCurrentLineDoneAndTheRestUnchanged) {
    const QStringList lines{"a", "b", "c", "d"};
    int pumps = 0;
    auto stopAfterSecond = [&] { return ++pumps < 2; };
    EXPECT_EQ(convertLines(lines, ToZenkaku, stopAfterSecond),
              (QStringList{QString::fromUtf8("ａ"), QString::fromUtf8("ｂ"), "c", "d"}));
    EXPECT_EQ(pumps, 2);
    pumps = 0;
    EXPECT_EQ(replaceLines(lines, "c", "z", false, stopAfterSecond), lines); // stopped before "c"
    pumps = 0;
    EXPECT_EQ(replaceLines(lines, "b", "z", false, stopAfterSecond), (QStringList{"a", "z", "c", "d"}));
}

// The selection write-back keeps every line break, those at the selection's ends included, and drops
// the spaces and tabs at its two ends.
TEST(Selection, KeepsTheNumberOfLines) {
    struct {
        const char* name;
        const char* selected;
        const char* expected;
    } const cases[] = {
        {"partOfLine", "ｂｃ", "bc"},
        {"twoLinesWithFinalBreak", "ａｂ\nｃｄ\n", "ab\ncd\n"},
        {"leadingBreak", "\nａｂ", "\nab"},
        {"leadingSpacesGo", "  ａｂ", "ab"},
        {"tabsAndSpacesAroundBreaksGo", " \t\n ａｂ \n\t", "\nab\n"},
        {"innerBlankLinesStay", "ａ\n\n \nｂ", "a\n\n \nb"},
        {"onlyBreaks", "\n\n", "\n\n"},
        {"onlyBlanks", "  ", ""},
    };
    for (const auto& c : cases) {
        const QString sel = QString::fromUtf8(c.selected);
        const QString out = selectionResult(sel, convertLines(selectionLines(sel), ToHankaku, goOn));
        EXPECT_EQ(out, QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(out.count(u'\n'), sel.count(u'\n')) << c.name;
    }
}

TEST(Selection, IdeographicSpaceIsText) {
    const QString sel = QString::fromUtf8("\u3000a ");
    EXPECT_EQ(selectionResult(sel, convertLines(selectionLines(sel), ToZenkaku, goOn)),
              QString::fromUtf8("\u3000ａ\u3000"));
}

TEST(Selection, HalfWidthTrimsAfterConversion) {
    // The full-width space at the start becomes a space, which the end trim then removes.
    const QString sel = QString::fromUtf8("\u3000ａ\n");
    EXPECT_EQ(selectionResult(sel, convertLines(selectionLines(sel), ToHankaku, goOn)), "a\n");
}

TEST(Selection, CrLfCountsAsOneBreak) {
    const QString sel = "a\r\nb\r\n";
    EXPECT_EQ(selectionResult(sel, selectionLines(sel)), "a\nb\n");
}
