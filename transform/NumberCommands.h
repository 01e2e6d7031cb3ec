// Number addition and serial numbers: the line work behind the "加算" and "連作成番" dialogs.
#pragma once

#include "transform/LineCommands.h"

#include <QString>
#include <QStringList>

namespace xform {

enum class Radix { Decimal, Hexadecimal, Octal };

// Splits the trimmed line (codes up to 32 removed at both ends) around its first (fromTail false) or
// last (fromTail true) maximal run of ASCII digits 0–9. before + number + after is the trimmed line;
// without a digit the number is empty and the whole trimmed line is before (from the head) or after
// (from the tail).
void SplitNumber(const QString& line, bool fromTail, QString& before, QString& number, QString& after);

// What the "加算" dialog chose.
struct AddSettings {
    Radix radix = Radix::Decimal;
    bool fromTail = true; // decimal only: the last digit run rather than the first
    int digits = 2;       // hexadecimal and octal, 1–8: the number is the last `digits` characters
    qint32 addend = 1;
};

// Adds the addend to the number of one line and answers whether the line was changed. Blank lines,
// lines without a number in the radix, and decimal runs that do not fit in 32 signed bits are left as
// they are (false). Decimal: the line is rebuilt from its trimmed parts; the sum keeps at least the
// run's digit count, a negative sum as "-" followed by the zero-filled magnitude. Hexadecimal and
// octal: the last `digits` characters (or the whole line) are replaced by the sum, zero-filled to at
// least `digits`; a negative sum is written as its 32-bit two's complement.
bool addToLine(QString& line, const AddSettings& settings);

// addToLine, then pump for a changed line only (skipped lines cost nothing).
LineStep addStep(const AddSettings& settings, const Pump& pump);

// processLines with addStep: after a stop the remaining lines are returned unchanged.
QStringList addNumber(QStringList lines, const AddSettings& settings, const Pump& pump);

// Upper-cases the ASCII letters a–z only.
QString upperAscii(QString s);

// Decimal text of value filled to width: zeros before the digits; a negative value keeps its "-" first
// and is filled to width characters in all (e.g. -5 at width 3 is "-05").
QString decimalWithWidth(qint32 value, int width);

// What the "連作成番" dialog holds; every field is the text as typed.
struct SerialSettings {
    Radix radix = Radix::Decimal;
    QString front;
    QString start; // empty: no number, the fixed text is repeated
    QString back;
    QString step;  // defaulting parse, 0 when it does not parse
    QString count; // raising parse
};

// The start number read by the radix (decimal StrToInt, hexadecimal HexToInt, octal OctToInt).
// Throws ConvertError.
qint32 readSerialStart(Radix radix, const QString& start);
// v formatted by the radix with the digit count; a shorter non-negative text is filled with "0".
QString formatSerial(Radix radix, qint32 v, int digits);

// The lines of the run, upper-cased (ASCII only). Throws ConvertError for a start or a count that
// does not parse, before any line is made. A count of 0 or less gives no line.
QStringList serialLines(const SerialSettings& settings);

// The preview: "[ FIRST ] ～ [ LAST ]" with a start number, "[ TEXT ] x COUNT" without one (the count
// by the defaulting parse). Throws ConvertError as serialLines does (only with a start number).
QString serialPreview(const SerialSettings& settings);

} // namespace xform
