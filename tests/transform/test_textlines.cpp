// Line splitting and trimming shared by the editor and the text commands.
#include "transform/TextLines.h"

#include <gtest/gtest.h>

// CRLF counts as one break, and a lone CR or LF as one each. Only the last empty line is dropped:
// "a\n" gives one line, "\n\n" two empty lines, and a null string none.
TEST(TextLines, SplitsAtEveryBreakKindAndDropsTheFinalEmptyLine) {
    EXPECT_EQ(xform::splitLines(QString()), QStringList());
    EXPECT_EQ(xform::splitLines(QStringLiteral("a\r\nb\rc\nd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(xform::splitLines(QStringLiteral("a\n")), QStringList{"a"});
    EXPECT_EQ(xform::splitLines(QStringLiteral("\n\n")), (QStringList{"", ""}));
}

TEST(TextLines, TrimsControlCharactersButKeepsIdeographicSpace) {
    // Control characters, tabs, CR, LF and spaces are stripped from both ends. Blanks inside the
    // text and the ideographic space U+3000 are kept, so a line of U+3000 is not blank.
    EXPECT_EQ(xform::trimBlanks(QStringLiteral(" \t\x01"
                                               "a b\r\n")),
              QStringLiteral("a b"));
    EXPECT_EQ(xform::trimBlanks(QStringLiteral("\u3000x\u3000")), QStringLiteral("\u3000x\u3000"));
    EXPECT_TRUE(xform::isBlank(QStringLiteral(" \t")));
    EXPECT_FALSE(xform::isBlank(QStringLiteral("\u3000")));
}

TEST(TextLines, ChangedSpan) {
    struct {
        const char* name;
        const char* before;
        const char* after;
        qsizetype start, removed, inserted;
    } const cases[] = {
        {"equal", "abc", "abc", 3, 0, 0},
        {"bothEmpty", "", "", 0, 0, 0},
        {"middle", "a-b-c", "a-X-c", 2, 1, 1},
        {"grows", "ab\ncd\n", "ab\nccd\n", 4, 0, 1}, // the common head is taken first
        {"shrinks", "aab", "ab", 1, 1, 0},
        {"appended", "ab", "ab\n", 2, 0, 1},
        {"allNew", "abc", "xyz", 0, 3, 3},
        {"fromEmpty", "", "ab", 0, 0, 2},
        {"repeatsDoNotOverlap", "aaa", "aaaa", 3, 0, 1},
    };
    // start is the length of the common head. The common tail is then measured only over what the
    // head left. For "aaa" → "aaaa" the head is 3, so no tail remains: removed 0, inserted 1. For
    // "grows" the head "ab\nc" is 4 and the tail "d\n" is 2, giving removed 0 and inserted 1.
    for (const auto& c : cases) {
        const xform::TextChange got =
            xform::changedSpan(QString::fromUtf8(c.before), QString::fromUtf8(c.after));
        EXPECT_EQ(got.start, c.start) << c.name;
        EXPECT_EQ(got.removed, c.removed) << c.name;
        EXPECT_EQ(got.inserted, c.inserted) << c.name;
    }
}
