// Number addition and serial-number generation over the radix helpers.
#include "transform/NumberCommands.h"

#include "transform/TextLines.h"
#include "transform/ZeltoUnit.h"

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

QString zeroFill(QString s, int width) {
    if (s.size() < width)
        s.prepend(QString(width - s.size(), u'0'));
    return s;
}

} // namespace

void SplitNumber(const QString& line, bool fromTail, QString& before, QString& number, QString& after) {
    const QString t = text::trimBlanks(line);
    const qsizetype n = t.size();
    qsizetype b = 0;
    qsizetype e = 0;
    if (!fromTail) {
        while (b < n && !isAsciiDigit(t.at(b)))
            ++b;
        e = b;
        while (e < n && isAsciiDigit(t.at(e)))
            ++e;
    } else {
        e = n;
        while (e > 0 && !isAsciiDigit(t.at(e - 1)))
            --e;
        b = e;
        while (b > 0 && isAsciiDigit(t.at(b - 1)))
            --b;
        if (b == e)
            b = e = 0; // no digit: everything is the part after
    }
    before = t.left(b);
    number = t.mid(b, e - b);
    after = t.mid(e);
}

namespace xform {

QString upperAscii(QString s) {
    for (QChar& c : s) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 0x20);
    }
    return s;
}

QString decimalWithWidth(qint32 value, int width) {
    if (value >= 0)
        return zeroFill(IntToStr(value), width);
    QString magnitude = QString::number(-static_cast<qint64>(value));
    return QLatin1Char('-') + zeroFill(magnitude, width - 1);
}

bool addToLine(QString& line, const AddSettings& settings) {
    if (text::isBlank(line))
        return false;
    if (settings.radix == Radix::Decimal) {
        QString before, number, after;
        SplitNumber(line, settings.fromTail, before, number, after);
        if (number.isEmpty())
            return false;
        bool fits = false;
        const qint32 value = number.toInt(&fits);
        if (!fits)
            return false;
        const qint32 sum = wrapAdd(value, settings.addend);
        // The run's digit count is kept for the magnitude; a minus sign comes in front of it.
        const QString result =
            sum >= 0 ? zeroFill(IntToStr(sum), number.size()) : decimalWithWidth(sum, number.size() + 1);
        line = before + result + after;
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

QStringList addNumber(QStringList lines, const AddSettings& settings, const Pump& pump) {
    const qsizetype n = lines.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!addToLine(lines[i], settings))
            continue;
        if (!pump())
            break;
    }
    return lines;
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
