// A multi-line text's visible text, and the contents an edited visible text gives back.
#include "cad/MText.h"

#include <gtest/gtest.h>

namespace {

// One edit case: the stored contents, the text shown for them, the user's change to that text and
// the contents the mapping must write back.
struct MTextCase {
    const char* name;
    QString contents;
    QString visible;  // what the editor shows
    QString edited;   // what the user makes of it
    QString expected; // the contents written back
};

// A paragraph code \P shows as this paragraph separator in the visible text.
const QString kPara = QString(QChar(0x2029));

} // namespace

// Codes around the changed span survive and codes wholly inside it go. For "ab\C1;cd\C2;ef" edited
// to "abXf", the span cde becomes X: the \C1; at its start stays and the \C2; inside it is
// dropped.
TEST(MTextMapping, KeepsTheCodesOutsideTheChangedSpan) {
    const MTextCase cases[] = {
        {"no codes", "Room 101", "Room 101", "Room 102", "Room 102"},
        {"paragraphs", "A\\PB", "A" + kPara + "B", "A" + kPara + "C" + kPara + "B", "A\\PC\\PB"},
        {"code before the change", "{\\fArial|b1;Room} 101", "Room 101", "Room 205",
         "{\\fArial|b1;Room} 205"},
        {"code after the change", "101{\\C1; red}", "101 red", "7 red", "7{\\C1; red}"},
        {"codes on both sides kept", "\\A1;{\\H2.5x;A}-{\\C3;B}", "A-B", "A+B", "\\A1;{\\H2.5x;A}+{\\C3;B}"},
        {"code inside the change dropped", "ab\\C1;cd\\C2;ef", "abcdef", "abXf", "ab\\C1;Xf"},
        {"underline ended inside the change still ends", "ab\\Lcd\\lef", "abcdef", "abXf", "ab\\LX\\lf"},
        {"codes around a replaced character stay", "a{\\C1;b}c", "abc", "aXc", "a{\\C1;X}c"},
        {"brace pair inside the change dropped", "ab{\\C1;c}de", "abcde", "aXe", "aXe"},
        {"brace half inside the change kept", "{\\C1;ab}cd", "abcd", "aXYd", "{\\C1;aXY}d"},
        {"stacked fraction", "1\\S1/2;\"", "11/2\"", "13/4\"", "1\\S3/4;\""},
        {"stacked fraction with caret", "\\S1^2;", "1/2", "1/3", "\\S1^3;"},
        {"stacked fraction replaced", "x\\S1#2;y", "x1/2y", "xzy", "xzy"},
        {"escaped braces and backslashes", "\\{a\\\\b\\}", "{a\\b}", "{a\\c}", "\\{a\\\\c\\}"},
        {"new braces and backslashes escaped", "ab", "ab", "a{\\}b", "a\\{\\\\\\}b"},
        {"special codes hidden", "%%c10\\~mm %%D \\U+2205", "10mm  ", "12mm  ", "%%c12\\~mm %%D \\U+2205"},
        {"insertion follows the character before", "{\\C1;ab}", "ab", "abc", "{\\C1;abc}"},
        {"insertion at the start follows the opening codes", "\\A1;{\\C1;ab}", "ab", "xab",
         "\\A1;{\\C1;xab}"},
        {"everything blanked keeps the outer codes", "\\A1;{\\C1;ab}", "ab", "", "\\A1;{\\C1;}"},
        {"japanese text", "{\\fMS Gothic|c128;会議室}\\P３階", "会議室" + kPara + "３階",
         "会議室" + kPara + "４階", "{\\fMS Gothic|c128;会議室}\\P４階"},
        {"yen sign is text", "¥1,000\\P¥P", "¥1,000" + kPara + "¥P", "¥2,000" + kPara + "¥P", "¥2,000\\P¥P"},
        {"empty contents", "", "", "new", "new"},
    };
    for (const MTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cad::mtextVisibleText(c.contents), c.visible);
        // An unchanged visible text must give the contents back exactly as they were.
        EXPECT_EQ(cad::mtextWithVisibleText(c.contents, c.visible), c.contents);
        const QString written = cad::mtextWithVisibleText(c.contents, c.edited);
        EXPECT_EQ(written, c.expected);
        // The written contents must show exactly the edited text again.
        EXPECT_EQ(cad::mtextVisibleText(written), c.edited);
    }
}
