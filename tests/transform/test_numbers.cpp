// SplitNumber, the number addition in each radix, and the serial-number lines and preview.
#include "transform/NumberCommands.h"
#include "transform/ZeltoUnit.h"

#include <gtest/gtest.h>

using namespace xform;

// SplitNumber splits a line into the text before, a run of ASCII digits 0-9, and the text after.
// It takes the first run from the head or the last run from the tail, and the outer blanks are
// trimmed. With no digit, the whole line goes to before (head) or to after (tail).
TEST(SplitNumber, HeadAndTail) {
    struct {
        const char* line;
        bool fromTail;
        const char* before;
        const char* number;
        const char* after;
    } const cases[] = {
        {"12AB34", false, "", "12", "AB34"},
        {"12AB34", true, "12AB", "34", ""},
        {"  A-009B \t", true, "A-", "009", "B"},
        {"abc", false, "abc", "", ""},
        {"abc", true, "", "", "abc"},
        {"", true, "", "", ""},
        {"x１２", true, "", "", "x１２"}, // full-width digits are not digits
    };
    for (const auto& c : cases) {
        QString before, number, after;
        SplitNumber(QString::fromUtf8(c.line), c.fromTail, before, number, after);
        EXPECT_EQ(before, QString::fromUtf8(c.before)) << c.line;
        EXPECT_EQ(number, QString::fromUtf8(c.number)) << c.line;
        EXPECT_EQ(after, QString::fromUtf8(c.after)) << c.line;
    }
}

TEST(Addition, Lines) {
    struct {
        const char* name;
        Radix radix;
        bool fromTail;
        int digits;
        qint32 addend;
        const char* line;
        const char* expected; // nullptr: unchanged
    } const cases[] = {
        {"decMinusIsText", Radix::Decimal, true, 2, 1, "A-009B", "A-010B"},
        {"decGrows", Radix::Decimal, true, 2, 1, "X99", "X100"},
        {"decTail", Radix::Decimal, true, 2, 1, "12AB34", "12AB35"},
        {"decHead", Radix::Decimal, false, 2, 1, "12AB34", "13AB34"},
        {"decKeepsWidth", Radix::Decimal, true, 2, -5, "item 010", "item 005"},
        {"decNegativeFillsMagnitude", Radix::Decimal, true, 2, -15, "item 010", "item -005"},
        {"decDropsOuterBlanks", Radix::Decimal, true, 2, 1, "  a1 ", "a2"},
        {"decNoDigitKeepsBlanks", Radix::Decimal, true, 2, 1, " abc ", nullptr},
        {"decFullWidthDigits", Radix::Decimal, true, 2, 1, "１２", nullptr},
        {"decTooLongRunStays", Radix::Decimal, true, 2, 1, "n99999999999", nullptr},
        {"decLongZeroRunFits", Radix::Decimal, true, 2, 1, "n000000000007", "n000000000008"},
        {"decLargestRunFits", Radix::Decimal, true, 2, -1, "2147483647", "2147483646"},
        {"decJustTooLarge", Radix::Decimal, true, 2, -1, "x2147483648", nullptr},
        {"decWraps", Radix::Decimal, true, 2, 1, "2147483647", "-2147483648"},
        {"hexCarry", Radix::Hexadecimal, true, 2, 1, "AB0F", "AB10"},
        {"hexKeepsPartCase", Radix::Hexadecimal, true, 2, 1, "ab0f", "ab10"},
        {"hexGrows", Radix::Hexadecimal, true, 2, 1, "FF", "100"},
        {"hexRejects", Radix::Hexadecimal, true, 2, 1, "x1G", nullptr},
        {"hexShortLineFilled", Radix::Hexadecimal, true, 4, 1, "12", "0013"},
        {"hexNegative", Radix::Hexadecimal, true, 2, -2, "X01", "XFFFFFFFF"},
        {"hexNotTrimmed", Radix::Hexadecimal, true, 2, 1, "A0 ", nullptr},
        {"octCarry", Radix::Octal, true, 2, 1, "A07", "A10"},
        {"octRejects8", Radix::Octal, true, 2, 1, "A08", nullptr},
        {"octNegative", Radix::Octal, true, 2, -2, "01", "37777777777"},
        {"emptyLine", Radix::Hexadecimal, true, 2, 1, "", nullptr},
        {"blankLine", Radix::Octal, true, 2, 1, " \t", nullptr},
        {"blankLineDec", Radix::Decimal, true, 2, 1, "   ", nullptr},
    };
    // addToLine returns true only when it changed the line. A nullptr expectation means false and
    // the input unchanged.
    for (const auto& c : cases) {
        AddSettings s{c.radix, c.fromTail, c.digits, c.addend};
        QString line = QString::fromUtf8(c.line);
        // For example, decNegativeFillsMagnitude gives 10-15=-5, padded to the old run's width of
        // 3 as "005" with the sign in front. decWraps gives 2147483647+1, which wraps to the
        // qint32 minimum. hexNegative gives 1-2=-1, printed as unsigned 32-bit FFFFFFFF.
        // octNegative gives the same bits as 37777777777. hexShortLineFilled pads "13" to 4
        // digits.
        const bool changed = addToLine(line, s);
        EXPECT_EQ(changed, c.expected != nullptr) << c.name;
        EXPECT_EQ(line, QString::fromUtf8(c.expected ? c.expected : c.line)) << c.name;
    }
}

// With default AddSettings, the pump runs once per changed line only, so "" and "text" don't
// count. It returns false after "b1" changes, which leaves "c1" untouched.
TEST(Addition, PumpFollowsChangedLinesOnlyAndStops) {
    const QStringList lines{"a1", "", "text", "b1", "c1"};
    int pumps = 0;
    const QStringList out = addNumber(lines, AddSettings{}, [&] { return ++pumps < 2; });
    EXPECT_EQ(out, (QStringList{"a2", "", "text", "b2", "c1"}));
    EXPECT_EQ(pumps, 2);
}

namespace {
// Builds SerialSettings in the field order radix, front, start, back, step, count.
SerialSettings serial(Radix radix, const char* front, const char* start, const char* back, const char* step,
                      const char* count) {
    return {radix,
            QString::fromUtf8(front),
            QString::fromUtf8(start),
            QString::fromUtf8(back),
            QString::fromUtf8(step),
            QString::fromUtf8(count)};
}
} // namespace

// The preview shows the first and last lines, or "x count" when there is no start.
TEST(Serial, LinesAndPreview) {
    struct {
        const char* name;
        SerialSettings s;
        QStringList lines;
        const char* preview;
    } const cases[] = {
        {"defaults", serial(Radix::Decimal, "", "00", "", "1", "3"), {"00", "01", "02"}, "[ 00 ] ～ [ 02 ]"},
        {"frontUpperCased",
         serial(Radix::Decimal, "No.", "1", "", "2", "3"),
         {"NO.1", "NO.3", "NO.5"},
         "[ NO.1 ] ～ [ NO.5 ]"},
        {"widthKept",
         serial(Radix::Decimal, "", "008", "", "1", "3"),
         {"008", "009", "010"},
         "[ 008 ] ～ [ 010 ]"},
        {"hex", serial(Radix::Hexadecimal, "", "0f", "", "1", "3"), {"0F", "10", "11"}, "[ 0F ] ～ [ 11 ]"},
        {"oct", serial(Radix::Octal, "", "06", "", "1", "3"), {"06", "07", "10"}, "[ 06 ] ～ [ 10 ]"},
        {"step5",
         serial(Radix::Decimal, "", "10", "", "5", "4"),
         {"10", "15", "20", "25"},
         "[ 10 ] ～ [ 25 ]"},
        {"noStart", serial(Radix::Decimal, "A", "", "b", "1", "3"), {"AB", "AB", "AB"}, "[ AB ] x 3"},
        {"fullWidthNotUpperCased", serial(Radix::Decimal, "ａ", "", "", "1", "1"), {"ａ"}, "[ ａ ] x 1"},
        {"badStepCountsAsZero", serial(Radix::Decimal, "", "7", "", "", "2"), {"7", "7"}, "[ 7 ] ～ [ 7 ]"},
        {"zeroCount", serial(Radix::Decimal, "", "1", "", "1", "0"), {}, "[ 1 ] ～ [ 0 ]"},
        {"negativeDecimal",
         serial(Radix::Decimal, "", "-2", "", "1", "3"),
         {"-2", "-1", "00"},
         "[ -2 ] ～ [ 00 ]"},
    };
    // In zeroCount, the last value is start + (count-1)*step = 1 + (0-1)*1 = 0, so the preview
    // reads 1 to 0 while no lines are made. In negativeDecimal, -2, -1, 0 keep width 2 ("00"). An
    // empty step reads as 0, which repeats 7.
    for (const auto& c : cases) {
        EXPECT_EQ(serialLines(c.s), c.lines) << c.name;
        EXPECT_EQ(serialPreview(c.s), QString::fromUtf8(c.preview)) << c.name;
    }
}

// A ConvertError is thrown for a start that isn't valid in the chosen radix: "1x" in decimal, "18"
// in octal, "1g" in hexadecimal.
TEST(Serial, ParseFailures) {
    EXPECT_THROW(serialLines(serial(Radix::Decimal, "", "1x", "", "1", "3")), ConvertError);
    EXPECT_THROW(serialPreview(serial(Radix::Decimal, "", "1x", "", "1", "3")), ConvertError);
    EXPECT_THROW(serialLines(serial(Radix::Octal, "", "18", "", "1", "3")), ConvertError);
    EXPECT_THROW(serialLines(serial(Radix::Hexadecimal, "", "1g", "", "1", "3")), ConvertError);
    // The count must parse for the lines, with or without a start; the preview without a start defaults.
    EXPECT_THROW(serialLines(serial(Radix::Decimal, "", "1", "", "1", "")), ConvertError);
    EXPECT_THROW(serialLines(serial(Radix::Decimal, "A", "", "", "1", "")), ConvertError);
    // Without a start, the preview reads an empty count as 0 instead of throwing.
    EXPECT_EQ(serialPreview(serial(Radix::Decimal, "A", "", "", "1", "")), "[ A ] x 0");
}
