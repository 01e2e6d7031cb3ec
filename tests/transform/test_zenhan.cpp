// The class tables and their one-pass conversions, checked against a plain table-order reference.
#include "transform/zenHanUtil.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Conversion = void (*)(QString&);

// Copies the text, converts the copy in place through the given function and returns it.
QString run(Conversion f, const char16_t* text) {
    QString s = QString::fromUtf16(text);
    f(s);
    return s;
}

// The literal recipe: replace every occurrence of each entry, in table order.
QString tableOrder(QString s, const char16_t* const* from, const char16_t* const* to, int n) {
    // Each entry replaces all of its occurrences before the next entry runs. A later entry
    // therefore sees text that earlier entries already produced. The one-pass conversions must
    // reproduce exactly this result.
    for (int i = 0; i < n; ++i)
        s.replace(QString::fromUtf16(from[i]), QString::fromUtf16(to[i]));
    return s;
}

// from and to are parallel arrays of n entries, and convert should map every from[i] to to[i].
struct Pair {
    const char* name;
    Conversion convert;
    const char16_t* const* from;
    const char16_t* const* to;
    int n;
};

// Each class appears in both directions with from and to swapped. The alphabet drawn from the from
// sides therefore covers both columns of every table.
const Pair kPairs[] = {
    {"HanKataToZen", xform::HanKataToZen, xform::HanKata, xform::ZenKata, xform::KataCount},
    {"ZenKataToHan", xform::ZenKataToHan, xform::ZenKata, xform::HanKata, xform::KataCount},
    {"HanNumToZen", xform::HanNumToZen, xform::HanNum, xform::ZenNum, xform::NumCount},
    {"ZenNumToHan", xform::ZenNumToHan, xform::ZenNum, xform::HanNum, xform::NumCount},
    {"HanValToZen", xform::HanValToZen, xform::HanVal, xform::ZenVal, xform::ValCount},
    {"ZenValToHan", xform::ZenValToHan, xform::ZenVal, xform::HanVal, xform::ValCount},
    {"HanAlphaToZen", xform::HanAlphaToZen, xform::HanAlpha, xform::ZenAlpha, xform::AlphaCount},
    {"ZenAlphaToHan", xform::ZenAlphaToHan, xform::ZenAlpha, xform::HanAlpha, xform::AlphaCount},
    {"HanKigoToZen", xform::HanKigoToZen, xform::HanKigo, xform::ZenKigo, xform::KigoCount},
    {"ZenKigoToHan", xform::ZenKigoToHan, xform::ZenKigo, xform::HanKigo, xform::KigoCount},
};

// Mixed text drawn from every table entry of every class, the lone sound marks, letters outside
// the tables, line-ish blanks and a lone surrogate.
QStringList alphabet() {
    QStringList pieces;
    for (const Pair& p : kPairs) {
        for (int i = 0; i < p.n; ++i)
            pieces << QString::fromUtf16(p.from[i]);
    }
    // Each extra piece is a single UTF-16 unit; 0xD800 on its own is an unpaired high surrogate.
    for (char16_t c : {0xFF9E, 0xFF9F, 0x30F6, 0x30FB, 0x3042, 0x6F22, 0xFF02, 0xFF07, 0x09, 0xD800})
        pieces << QString(QChar{c});
    return pieces;
}

} // namespace

TEST(ZenHan, OnePassEqualsTableOrderOnMixedText) {
    const QStringList pieces = alphabet();
    // The fixed seed makes every run draw the same texts, so a failing round number reproduces.
    QRandomGenerator rng(20261215);
    for (int round = 0; round < 400; ++round) {
        QString text;
        // bounded(1, 40) excludes its upper bound, so each text has 1 to 39 pieces, and a piece
        // may be two units.
        const int len = rng.bounded(1, 40);
        for (int k = 0; k < len; ++k)
            text += pieces.at(rng.bounded(pieces.size()));
        for (const Pair& p : kPairs) {
            QString fast = text;
            p.convert(fast);
            // ASSERT stops the test at the first mismatch, naming the conversion and the round.
            ASSERT_EQ(fast, tableOrder(text, p.from, p.to, p.n)) << p.name << " on round " << round;
        }
    }
}

TEST(ZenHan, TablesPairOneUnitEntriesExceptTheSoundMarkedKatakana) {
    for (const Pair& p : kPairs) {
        for (int i = 0; i < p.n; ++i) {
            // Only the first 26 HanKata entries are two units, a letter followed by a sound mark.
            // Every other entry of every table is one unit.
            const bool twoUnits = p.from == xform::HanKata && i < 26;
            EXPECT_EQ(QString::fromUtf16(p.from[i]).size(), twoUnits ? 2 : 1) << p.name << " " << i;
        }
    }
    // Entry 32 of the symbol tables pairs U+FFE5 with the backslash, so HanKigoToZen turns "\"
    // into U+FFE5.
    EXPECT_EQ(QString::fromUtf16(xform::ZenKigo[32]), QString(QChar(0xFFE5)));
    EXPECT_EQ(QString::fromUtf16(xform::HanKigo[32]), QStringLiteral("\\"));
}

struct ConvCase {
    const char* name;
    Conversion convert;
    const char16_t* in;
    const char16_t* out;
};

// Unlike ToZenkaku, HanKataToZen leaves a mark that cannot join its letter as the half-width
// U+FF9E. The symbol class maps the space, backslash and both ASCII quotes, but ZenKigoToHan keeps
// U+FF02 and U+FF07. HanNumToZen widens digits only, while HanValToZen also widens the sign, comma
// and point. ZenAlphaToHan narrows letters and keeps full-width digits.
const ConvCase kCases[] = {
    {"kanaJoinsMarks", xform::HanKataToZen, u"\uFF76\uFF9E\uFF77\uFF9E\uFF78\uFF9E", u"\u30AC\u30AE\u30B0"},
    {"kanaSemiVoiced", xform::HanKataToZen, u"\uFF8A\uFF9F", u"\u30D1"},
    {"kanaVu", xform::HanKataToZen, u"\uFF73\uFF9E", u"\u30F4"},
    {"kanaMarkAfterA", xform::HanKataToZen, u"\uFF71\uFF9E", u"\u30A2\uFF9E"},
    {"kanaSplitsGa", xform::ZenKataToHan, u"\u30AC", u"\uFF76\uFF9E"},
    {"kanaSplitsVu", xform::ZenKataToHan, u"\u30F4", u"\uFF73\uFF9E"},
    {"kanaKeepsKeAndDot", xform::ZenKataToHan, u"\u30F6\u30FB", u"\u30F6\u30FB"},
    {"kigoToZen", xform::HanKigoToZen, u"a b\\\"'", u"a\u3000b\uFFE5\u201D\u2019"},
    {"kigoToHan", xform::ZenKigoToHan, u"\u3000\uFFE5\u201D\u2019\uFF02\uFF07", u" \\\"'\uFF02\uFF07"},
    {"valToZen", xform::HanValToZen, u"-1,234.5", u"\uFF0D\uFF11\uFF0C\uFF12\uFF13\uFF14\uFF0E\uFF15"},
    {"numToZenDigitsOnly", xform::HanNumToZen, u"-1,234.5", u"-\uFF11,\uFF12\uFF13\uFF14.\uFF15"},
    {"alphaToHanKeepsOthers", xform::ZenAlphaToHan, u"a1\uFF11\uFF21\uFF5A", u"a1\uFF11Az"},
};

TEST(ZenHan, Cases) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.convert, c.in), QString::fromUtf16(c.out));
    }
}
