// Radix helpers shared by the number addition and the serial numbers.
#include "transform/ZeltoUnit.h"

#include <optional>

namespace xform {

// The message is built once and kept as a member, so the pointer what() returns stays valid for as
// long as the exception lives.
ConvertError::ConvertError(const QString& text)
    : failed(text), message(QStringLiteral("'%1' は整数ではありません").arg(text).toStdString()) {}

// Going through quint32 makes the sum wrap modulo 2^32 instead of overflowing a signed type:
// 2147483647 + 1 gives -2147483648.
qint32 wrapAdd(qint32 a, qint32 b) {
    return static_cast<qint32>(static_cast<quint32>(a) + static_cast<quint32>(b));
}

qint32 wrapMul(qint32 a, qint32 b) {
    return static_cast<qint32>(static_cast<quint32>(a) * static_cast<quint32>(b));
}

// Does one wrapping multiplication per unit of exponent, so IntPow(2, 31) gives -2147483648 and
// IntPow(2, 32) gives 0.
qint32 IntPow(qint32 base, qint32 exponent) {
    qint32 result = 1;
    for (qint32 i = 0; i < exponent; ++i)
        result = wrapMul(result, base);
    return result;
}

qint32 OctToInt(const QString& text) {
    // The unsigned sum lets long text wrap: "37777777777" sums to 0xFFFFFFFF, which is returned as
    // -1, and "17" gives 1 * 8 + 7 = 15.
    quint32 sum = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'7')
            throw ConvertError(QString(c));
        sum = sum * 8 + (c.unicode() - u'0');
    }
    return static_cast<qint32>(sum);
}

QString IntToOct(qint32 value, int width) {
    QString digits = QString::number(static_cast<quint32>(value), 8);
    // QString::number gives "0" for zero; clearing it makes IntToOct(0, 3) "000" and IntToOct(0,
    // 0) empty, while IntToOct(8, 3) is "010".
    if (value == 0)
        digits.clear(); // zero is written by the fill alone
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), u'0'));
    return digits;
}

namespace {

bool allIn(const QString& text, QStringView set) {
    for (QChar c : text) {
        if (!set.contains(c))
            return false;
    }
    return true;
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

std::optional<qint32> parseInt(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    bool hex = false;
    // The sign is read before the prefix, so "-$10" gives -16 and "$-10" fails; a lone "0" stays
    // decimal because "0x" needs a second unit.
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Nothing left after the spaces, sign or prefix, as in "", "-" or "0x", means there is no
    // number.
    if (i == s.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // Because the check runs after each digit, magnitude stays below limit * 16 + 16, well inside
    // 64 bits; decimal allows 2147483648 only when the sign is negative.
    const quint64 limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < s.size(); ++i) {
        const int d = hex ? hexDigit(s[i]) : (s[i] >= u'0' && s[i] <= u'9' ? s[i].unicode() - u'0' : -1);
        if (d < 0)
            return std::nullopt;
        magnitude = magnitude * (hex ? 16 : 10) + d;
        if (magnitude > limit)
            return std::nullopt;
    }
    const quint32 bits = static_cast<quint32>(magnitude);
    // The negation is done on the unsigned bits: "-2147483648" gives 0x80000000, the lowest
    // qint32, and "-$1" gives -1.
    return static_cast<qint32>(negative ? 0u - bits : bits);
}

} // namespace

bool IsOctStr(const QString& text) {
    return allIn(text, u"01234567");
}

bool IsHexStr(const QString& text) {
    return allIn(text, u"0123456789ABCDEFabcdef");
}

qint32 StrToInt(const QString& text) {
    if (auto v = parseInt(text))
        return *v;
    throw ConvertError(text);
}

qint32 StrToIntDef(const QString& text, qint32 def) {
    return parseInt(text).value_or(def);
}

qint32 HexToInt(const QString& text) {
    const QString prefixed = QString(u'$') + text;
    if (auto v = parseInt(prefixed))
        return *v;
    throw ConvertError(prefixed);
}

QString IntToStr(qint32 value) {
    return QString::number(value);
}

QString IntToHex(qint32 value, int digits) {
    // Unlike IntToOct, zero keeps its "0": IntToHex(0, 0) is "0", IntToHex(255, 4) is "00FF" and
    // IntToHex(-1, 2) is "FFFFFFFF".
    QString s = QString::number(static_cast<quint32>(value), 16).toUpper();
    if (s.size() < digits)
        s.prepend(QString(digits - s.size(), u'0'));
    return s;
}

} // namespace xform
