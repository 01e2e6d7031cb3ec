// xform::Radix helpers: octal and hexadecimal text, the digit-set tests and the decimal parse conventions.
#include "transform/ZeltoUnit.h"

#include <gtest/gtest.h>

#include <climits>

// IntToOct's second argument is a minimum digit count padded with leading zeros and never a cap:
// 511 with 2 still gives all three digits "777", and 0 with 2 gives "00".
TEST(Radix, IntToOct) {
    EXPECT_EQ(xform::IntToOct(8, 2), "10");
    EXPECT_EQ(xform::IntToOct(7, 3), "007");
    EXPECT_EQ(xform::IntToOct(0, 2), "00");
    EXPECT_EQ(xform::IntToOct(511, 2), "777");
    // A negative value is its 32-bit two's complement, and reads back.
    EXPECT_EQ(xform::IntToOct(-1, 2), "37777777777");
    // IntToOct(-8, 1) produces eleven octal digits, and OctToInt reads them back to the same
    // 32-bit value -8.
    EXPECT_EQ(xform::OctToInt(xform::IntToOct(-8, 1)), -8);
}

TEST(Radix, OctToInt) {
    EXPECT_EQ(xform::OctToInt("017"), 15);
    EXPECT_EQ(xform::OctToInt(""), 0);
    // Eleven digits wrap into the sign bit, so the all-ones pattern reads as -1. The empty text is
    // accepted as 0 rather than rejected.
    EXPECT_EQ(xform::OctToInt("37777777777"), -1);
    struct {
        const char* text;
        const char* offending;
    } const bad[] = {{"1x", "x"}, {"18", "8"}, {"9", "9"}, {"-1", "-"}, {" 1", " "}};
    for (const auto& b : bad) {
        try {
            xform::OctToInt(QString::fromUtf8(b.text));
            ADD_FAILURE() << b.text << " was accepted";
        } catch (const xform::ConvertError& e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(b.offending));
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("'%1' は整数ではありません").arg(b.offending));
        }
    }
}

// Both digit tests accept the empty string. IsHexStr takes either letter case but only ASCII
// digits, so a full-width digit fails.
TEST(Radix, DigitSets) {
    EXPECT_TRUE(xform::IsOctStr(""));
    EXPECT_FALSE(xform::IsOctStr("8"));
    EXPECT_TRUE(xform::IsOctStr("01234567"));
    EXPECT_TRUE(xform::IsHexStr("1aF"));
    EXPECT_FALSE(xform::IsHexStr("1G"));
    EXPECT_TRUE(xform::IsHexStr(""));
    EXPECT_FALSE(xform::IsHexStr(QString::fromUtf16(u"\uFF11"))); // full-width digit
}

// Exponents of 0 and below both give 1. Results wrap in 32 bits: 2^32 and 0x10000 × 0x10000 both
// become 0, and INT_MAX + 1 becomes INT_MIN.
TEST(Radix, IntPowWraps) {
    EXPECT_EQ(xform::IntPow(8, 0), 1);
    EXPECT_EQ(xform::IntPow(8, -1), 1);
    EXPECT_EQ(xform::IntPow(8, 3), 512);
    EXPECT_EQ(xform::IntPow(2, 32), 0);
    EXPECT_EQ(xform::wrapAdd(INT_MAX, 1), INT_MIN);
    EXPECT_EQ(xform::wrapMul(0x10000, 0x10000), 0);
}

TEST(Radix, DecimalParse) {
    struct {
        const char* text;
        qint32 value;
    } const good[] = {
        {"0", 0},
        {"  -12", -12},
        {"+7", 7},
        {"$ff", 255},
        {"x10", 16},
        {"X10", 16},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$FFFFFFFF", -1},
        {"$80000000", INT_MIN},
        {"007", 7},
    };
    // The default 99 matches none of the expected values, so StrToIntDef falling back to it would
    // fail here. Leading spaces and a sign before "$" are taken, and "-$10" gives -16. "$", "x",
    // "X", "0x" and "0X" all mean hexadecimal. "007" stays decimal 7.
    for (const auto& g : good) {
        EXPECT_EQ(xform::StrToInt(QString::fromUtf8(g.text)), g.value) << g.text;
        EXPECT_EQ(xform::StrToIntDef(QString::fromUtf8(g.text), 99), g.value) << g.text;
    }
    const char* const bad[] = {"",   " ",          "-",           "$",          "0x",  "1 ",
                               "1x", "2147483648", "-2147483649", "$100000000", "\t1", "１"};
    // Trailing blanks, a leading tab and a full-width digit are rejected. So is a decimal value
    // past the int range. Hex allows up to eight digits and wraps, so "$100000000" fails while
    // "$FFFFFFFF" gives -1.
    for (const char* b : bad) {
        EXPECT_THROW(xform::StrToInt(QString::fromUtf8(b)), xform::ConvertError) << b;
        EXPECT_EQ(xform::StrToIntDef(QString::fromUtf8(b), 99), 99) << b;
    }
    // StrToInt's message quotes the whole input "1x", unlike OctToInt, which names only the
    // offending character.
    try {
        xform::StrToInt("1x");
    } catch (const xform::ConvertError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("'1x' は整数ではありません"));
    }
}

TEST(Radix, Hexadecimal) {
    EXPECT_EQ(xform::HexToInt("0f"), 15);
    EXPECT_EQ(xform::HexToInt("FFFFFFFF"), -1);
    EXPECT_EQ(xform::HexToInt("80000000"), INT_MIN);
    // The error names the text that was parsed: the one given, with the "$" put before it.
    for (const char* b : {"", "100000000", "-1", "+1", "x1", "1G", " 1", "$1"}) {
        try {
            xform::HexToInt(QString::fromUtf8(b));
            ADD_FAILURE() << b << " was accepted";
        } catch (const xform::ConvertError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("'$%1' は整数ではありません").arg(b)) << b;
        }
    }
    // IntToHex writes upper-case digits padded to at least the given width. -1 comes out as its
    // eight-digit 32-bit pattern, whatever the width.
    EXPECT_EQ(xform::IntToHex(255, 4), "00FF");
    EXPECT_EQ(xform::IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(xform::IntToHex(0x1ABC, 2), "1ABC");
    EXPECT_EQ(xform::IntToStr(-5), "-5");
}
