// Radix helpers: the one copy of the decimal, hexadecimal and octal conversions that the number
// addition and the serial numbers share. All arithmetic is 32-bit and wraps.
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace xform {

// The conversion error "'<text>' は整数ではありません"; what() is that message in UTF-8.
class ConvertError : public std::exception {
public:
    explicit ConvertError(const QString& text);
    const char* what() const noexcept override { return message.c_str(); }
    // The text that did not convert.
    const QString& text() const { return failed; }

private:
    QString failed;
    std::string message;
};

// Wrapping 32-bit arithmetic (no undefined behaviour on overflow).
qint32 wrapAdd(qint32 a, qint32 b);
qint32 wrapMul(qint32 a, qint32 b);

// base to the power exponent, wrapping; an exponent of 0 or less gives 1.
qint32 IntPow(qint32 base, qint32 exponent);

// Reads octal text: every character must be one of 0–7 (8 and 9 are rejected too); empty text gives
// 0; the value wraps at 32 bits. Throws ConvertError naming the first offending character.
qint32 OctToInt(const QString& text);

// Octal text of value, filled with "0" on the left to at least width characters; never cut. A negative
// value is written as its 32-bit two's complement (eleven digits, e.g. -1 gives 37777777777), which
// OctToInt reads back to the same value.
QString IntToOct(qint32 value, int width);

// True when every character is an octal (0–7) or hexadecimal (0–9, A–F, a–f) digit; empty text is true.
bool IsOctStr(const QString& text);
bool IsHexStr(const QString& text);

// The raising decimal parse: optional leading spaces, an optional sign, then decimal digits, or after
// one of the prefixes "$", "x", "X", "0x", "0X" hexadecimal digits; nothing may follow. Decimal must
// fit in 32 signed bits; hexadecimal may go up to FFFFFFFF (80000000 and up come out negative).
// Throws ConvertError naming the whole text.
qint32 StrToInt(const QString& text);
// The same parse, returning def instead of throwing.
qint32 StrToIntDef(const QString& text, qint32 def);
// The hexadecimal parse: "$" put before the text, then StrToInt; so no sign, no prefix, no blanks, at
// most FFFFFFFF. Throws ConvertError naming the text that was parsed, "$" included.
qint32 HexToInt(const QString& text);

// Signed decimal text, no leading zeros.
QString IntToStr(qint32 value);
// The 32-bit two's complement in upper-case hexadecimal, filled with "0" to at least digits; never cut.
QString IntToHex(qint32 value, int digits);

} // namespace xform
