// The width mapping: full width and half width over ASCII, katakana with sound marks, and the signs.
#include "transform/AcadCtrl2016.h"

#include <gtest/gtest.h>

namespace {

QString zen(QString s) {
    xform::ToZenkaku(s);
    return s;
}
QString han(QString s) {
    xform::ToHankaku(s);
    return s;
}

struct WidthCase {
    const char* name;
    const char16_t* half;
    const char16_t* full;
};

// Pairs that map onto each other in both directions.
const WidthCase kRoundTrips[] = {
    {"empty", u"", u""},
    {"ascii", u"Ab1 ~!", u"\uFF21\uFF42\uFF11\u3000\uFF5E\uFF01"},
    {"backslash", u"\\", u"\uFF3C"},
    {"plainKana", u"\uFF71\uFF72\uFF73", u"\u30A2\u30A4\u30A6"}, // ｱｲｳ / アイウ
    {"voiced", u"\uFF76\uFF9E\uFF8A\uFF9F", u"\u30AC\u30D1"},    // ｶﾞﾊﾟ / ガパ
    {"vu", u"\uFF73\uFF9E", u"\u30F4"},                          // ｳﾞ / ヴ
    {"punctuation", u"\uFF61\uFF62\uFF63\uFF64\uFF65\uFF70", u"\u3002\u300C\u300D\u3001\u30FB\u30FC"},
    {"signs", u"\u00A2\u00A3\u00AC\u00AF\u00A6\u00A5\u20A9", u"\uFFE0\uFFE1\uFFE2\uFFE3\uFFE4\uFFE5\uFFE6"},
    {"kanjiStays", u"\u6F22\u5B57\u3042", u"\u6F22\u5B57\u3042"},
};

} // namespace

TEST(WidthMapping, RoundTrips) {
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zen(QString::fromUtf16(c.half)), QString::fromUtf16(c.full));
        EXPECT_EQ(han(QString::fromUtf16(c.full)), QString::fromUtf16(c.half));
    }
}

TEST(WidthMapping, OneWayCases) {
    // A sound mark that cannot join its letter becomes the full-width mark; a lone mark too.
    EXPECT_EQ(zen(QString::fromUtf16(u"\uFF71\uFF9E")), QString::fromUtf16(u"\u30A2\u309B"));
    EXPECT_EQ(zen(QString::fromUtf16(u"\uFF9F")), QString::fromUtf16(u"\u309C"));
    // A combining voiced mark becomes the half-width mark.
    EXPECT_EQ(han(QString::fromUtf16(u"\u30AB\u3099")), QString::fromUtf16(u"\uFF76\uFF9E"));
    // Letters without a half-width form stay; tabs and line breaks are not widened.
    EXPECT_EQ(han(QString::fromUtf16(u"\u30F6\u30EE")), QString::fromUtf16(u"\u30F6\u30EE"));
    EXPECT_EQ(zen(QStringLiteral("\t\n")), QStringLiteral("\t\n"));
}

TEST(WidthMapping, EveryHalfWidthKanaRoundTrips) {
    for (char16_t c = 0xFF61; c <= 0xFF9D; ++c) {
        const QString half(QChar{c});
        EXPECT_EQ(han(zen(half)), half) << std::hex << int(c);
    }
}
