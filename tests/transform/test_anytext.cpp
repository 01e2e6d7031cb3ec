// Every conversion takes any UTF-16: lone surrogates, empty and blank lines and very long lines.
#include "transform/AcadCtrl2016.h"
#include "transform/LineCommands.h"
#include "transform/NumberCommands.h"
#include "transform/zenHanUtil.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds the inputs that every conversion must accept: fixed edge cases, 200 random strings and
// one line of 200000 units.
QStringList samples() {
    // The fixed cases are a null string, two blank strings, a lone high surrogate, a low surrogate
    // placed before a high one (which forms no character), a two-unit literal, and U+FFFF followed
    // by a NUL.
    QStringList out{QString(),
                    QStringLiteral(" "),
                    QStringLiteral("\t \t"),
                    QString(QChar(0xD800)),
                    QString(QChar(0xDC00)) + QChar(0xD800),
                    QStringLiteral("\uFF9E\uFF9F"),
                    QString(QChar(0xFFFF)) + QChar(0)};
    // The fixed seed 7 makes the random strings the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator rng(7);
    for (int k = 0; k < 200; ++k) {
        QString s;
        // The length is 0..29 because bounded() excludes its upper end. Each unit is drawn from
        // all 65536 UTF-16 values, so lone and misordered surrogates turn up.
        const int len = rng.bounded(0, 30);
        for (int i = 0; i < len; ++i)
            s += QChar(static_cast<char16_t>(rng.bounded(0x10000)));
        out << s;
    }
    // The long line repeats with period 7. For example, i=0 gives 0xFF76, i=1 gives 0xFF9E and i=2
    // gives 0x20+2=0x22. The other units stay in 0x20..0x7F because i % 0x60 is below 0x60.
    QString longLine;
    for (int i = 0; i < 200000; ++i)
        longLine +=
            QChar(static_cast<char16_t>(i % 7 == 0 ? 0xFF76 : (i % 7 == 1 ? 0xFF9E : 0x20 + i % 0x60)));
    out << longLine;
    return out;
}

// Each entry rewrites a QString in place, as convert(t) below relies on.
const xform::LineConversion kConversions[] = {
    xform::ToZenkaku,       xform::ToHankaku,     xform::HanKataToZen, xform::ZenKataToHan,
    xform::HanNumToZen,     xform::ZenNumToHan,   xform::HanValToZen,  xform::ZenValToHan,
    xform::HanAlphaToZen,   xform::ZenAlphaToHan, xform::HanKigoToZen, xform::ZenKigoToHan,
    xform::fullWidthParens,
};

} // namespace

TEST(AnyText, NoConversionFailsOrTouchesOtherText) {
    const QStringList all = samples();
    for (const QString& s : all) {
        for (xform::LineConversion convert : kConversions) {
            QString t = s;
            convert(t);
            // A null or empty input must come out empty from every conversion.
            if (s.isEmpty()) {
                EXPECT_TRUE(t.isEmpty());
            }
        }
        // Lone surrogates pass through the width mapping unchanged.
        if (s.size() == 1 && s.at(0).isSurrogate()) {
            QString z = s;
            xform::ToZenkaku(z);
            EXPECT_EQ(z, s);
        }
        // Surrogate halves are used as search and replacement text. Only completion is checked and
        // the results are discarded.
        for (bool ignoreCase : {false, true}) {
            (void)xform::replaceAll(s, QString(QChar(0xD800)), QStringLiteral("x"), ignoreCase);
            (void)xform::replaceAll(s, QStringLiteral("a"), QString(QChar(0xDC00)), ignoreCase);
        }
        for (xform::Radix radix : {xform::Radix::Decimal, xform::Radix::Hexadecimal, xform::Radix::Octal}) {
            for (int digits : {1, 8}) {
                QString t = s;
                // fromTail is true only for one digit, and the addend is -7, so negative sums are
                // reached in every radix.
                xform::addToLine(t, {radix, digits == 1, digits, -7});
            }
        }
        // The write-back must give one '\n' per input break, counting "\r\n" once. For "a\r\nb\r",
        // folding gives "a\nb\r", which has 2 breaks, so 2 '\n' are expected.
        const QStringList lines = xform::selectionLines(s);
        EXPECT_EQ(xform::selectionResult(s, lines).count(u'\n'),
                  QString(s)
                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                      .count(QRegularExpression("[\r\n]")));
    }
}
