// Line splitting and trimming shared by the editor and the text commands.
#include "transform/TextLines.h"

#include <gtest/gtest.h>

TEST(TextLines, SplitsAtEveryBreakKindAndDropsTheFinalEmptyLine) {
    EXPECT_EQ(text::splitLines(QString()), QStringList());
    EXPECT_EQ(text::splitLines(QStringLiteral("a\r\nb\rc\nd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(text::splitLines(QStringLiteral("a\n")), QStringList{"a"});
    EXPECT_EQ(text::splitLines(QStringLiteral("\n\n")), (QStringList{"", ""}));
}

TEST(TextLines, TrimsControlCharactersButKeepsIdeographicSpace) {
    EXPECT_EQ(text::trimBlanks(QStringLiteral(" \t\x01"
                                              "a b\r\n")),
              QStringLiteral("a b"));
    EXPECT_EQ(text::trimBlanks(QStringLiteral("\u3000x\u3000")), QStringLiteral("\u3000x\u3000"));
    EXPECT_TRUE(text::isBlank(QStringLiteral(" \t")));
    EXPECT_FALSE(text::isBlank(QStringLiteral("\u3000")));
}
