// Number addition and serial-number generation over the radix helpers.
#include "transform/NumberCommands.h"

#include "transform/TextLines.h"
#include "transform/ZeltoUnit.h"

#include <QStringView>

#include <algorithm>
#include <limits>
#include <utility>

namespace xform {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Appends value in decimal: "-" for a negative value, then the magnitude filled with "0" in front to at
// least digits.
void appendFilledDecimal(QString& out, qint32 value, qsizetype digits) {
    char16_t reversed[10];
    qsizetype count = 0;
    quint32 magnitude = value < 0 ? 0u - quint32(value) : quint32(value);
    do {
        reversed[count++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        out.append(u'-');
    for (qsizetype z = count; z < digits; ++z)
        out.append(u'0');
    while (count > 0)
        out.append(QChar(reversed[--count]));
}

// The first (fromTail false) or last maximal run of ASCII digits in t, as [begin, end); without a digit
// the run is empty and sits at t's end (from the head) or its start (from the tail).
std::pair<qsizetype, qsizetype> digitRun(QStringView t, bool fromTail) {
    const qsizetype n = t.size();
    if (!fromTail) {
        qsizetype b = 0;
        while (b < n && !isAsciiDigit(t[b]))
            ++b;
        qsizetype e = b;
        while (e < n && isAsciiDigit(t[e]))
            ++e;
        return {b, e};
    }
    qsizetype e = n;
    while (e > 0 && !isAsciiDigit(t[e - 1]))
        --e;
    qsizetype b = e;
    while (b > 0 && isAsciiDigit(t[b - 1]))
        --b;
    if (b == e)
        return {0, 0}; // no digit: everything is the part after
    return {b, e};
}

} // namespace

void SplitNumber(const QString& line, bool fromTail, QString& before, QString& number, QString& after) {
    const QStringView t = xform::trimmedView(line);
    const auto [b, e] = digitRun(t, fromTail);
    before = t.left(b).toString();
    number = t.mid(b, e - b).toString();
    after = t.mid(e).toString();
}

QString upperAscii(QString s) {
    for (QChar& c : s) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 0x20);
    }
    return s;
}

QString decimalWithWidth(qint32 value, int width) {
    QString out;
    appendFilledDecimal(out, value, value >= 0 ? width : width - 1);
    return out;
}

bool addToLine(QString& line, const AddSettings& settings) {
    if (xform::isBlank(line))
        return false;
    if (settings.radix == Radix::Decimal) {
        // SplitNumber's parts, as views of the line: the result is built in one step.
        const QStringView t = xform::trimmedView(line);
        const auto [b, e] = digitRun(t, settings.fromTail);
        if (b == e)
            return false;
        const QStringView number = t.mid(b, e - b);
        // The run's value; a run beyond 32 signed bits is left as it is.
        quint64 value = 0;
        for (QChar c : number) {
            value = value * 10 + (c.unicode() - u'0');
            if (value > quint64(std::numeric_limits<qint32>::max()))
                return false;
        }
        const qint32 sum = wrapAdd(qint32(value), settings.addend);
        QString rebuilt;
        rebuilt.reserve(t.size() + 12);
        rebuilt.append(t.left(b));
        // The run's digit count is kept for the magnitude; a minus sign comes in front of it.
        appendFilledDecimal(rebuilt, sum, number.size());
        rebuilt.append(t.mid(e));
        line = std::move(rebuilt);
        return true;
    }
    const int d = qBound(1, settings.digits, 8);
    const qsizetype cut = line.size() > d ? line.size() - d : 0;
    const QString number = line.mid(cut);
    QString result;
    if (settings.radix == Radix::Hexadecimal) {
        if (!IsHexStr(number))
            return false;
        result = IntToHex(wrapAdd(HexToInt(number), settings.addend), d);
    } else {
        if (!IsOctStr(number))
            return false;
        result = IntToOct(wrapAdd(OctToInt(number), settings.addend), d);
    }
    line = line.left(cut) + result;
    return true;
}

LineStep addStep(const AddSettings& settings, const Pump& pump) {
    return [settings, pump](QString& line) { return !addToLine(line, settings) || pump(); };
}

QStringList addNumber(QStringList lines, const AddSettings& settings, const Pump& pump) {
    return processLines(std::move(lines), addStep(settings, pump));
}

qint32 readSerialStart(Radix radix, const QString& start) {
    switch (radix) {
    case Radix::Hexadecimal:
        return HexToInt(start);
    case Radix::Octal:
        return OctToInt(start);
    case Radix::Decimal:
        break;
    }
    return StrToInt(start);
}

QString formatSerial(Radix radix, qint32 v, int digits) {
    switch (radix) {
    case Radix::Hexadecimal:
        return IntToHex(v, digits);
    case Radix::Octal:
        return IntToOct(v, digits);
    case Radix::Decimal:
        break;
    }
    return decimalWithWidth(v, digits);
}

QStringList serialLines(const SerialSettings& s) {
    QStringList out;
    if (s.start.isEmpty()) {
        const QString line = upperAscii(s.front + s.back);
        const qint32 count = StrToInt(s.count);
        for (qint32 k = 0; k < count; ++k)
            out << line;
        return out;
    }
    const qint32 start = readSerialStart(s.radix, s.start);
    const qint32 step = StrToIntDef(s.step, 0);
    const qint32 count = StrToInt(s.count);
    const int digits = static_cast<int>(s.start.size());
    out.reserve(qBound(0, count, 1 << 16));
    for (qint32 k = 0; k < count; ++k)
        out << upperAscii(s.front + formatSerial(s.radix, wrapAdd(start, wrapMul(step, k)), digits) + s.back);
    return out;
}

QString serialPreview(const SerialSettings& s) {
    const QString first = s.front + s.start + s.back;
    if (s.start.isEmpty())
        return QStringLiteral("[ ") + upperAscii(first) + QStringLiteral(" ] x ") +
               IntToStr(StrToIntDef(s.count, 0));
    const qint32 start = readSerialStart(s.radix, s.start);
    const qint32 count = StrToInt(s.count);
    const qint32 step = StrToIntDef(s.step, 0);
    const qint32 lastValue = wrapAdd(start, wrapMul(step, wrapAdd(count, -1)));
    const QString last =
        s.front + formatSerial(s.radix, lastValue, static_cast<int>(s.start.size())) + s.back;
    return upperAscii(QStringLiteral("[ ") + first + QStringLiteral(" ] \uFF5E [ ") + last +
                      QStringLiteral(" ]"));
}

} // namespace xform
