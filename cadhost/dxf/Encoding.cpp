// Decoding and encoding the strings of a drawing.
#include "Encoding.h"

#include "TagScanner.h"

#include <mutex>

namespace dxf::detail {

namespace {

// Any byte at 0x80 or above makes the view non-ASCII; an empty view counts as ASCII.
bool isAscii(QByteArrayView v) {
    for (char c : v)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Returns -1 for anything that is not a hex digit, which callers treat as a failed escape.
int hexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// "\U+XXXX" stands for the UTF-16 unit XXXX.
QString decodeUnicodeEscapes(QString s) {
    qsizetype at = s.indexOf(QLatin1String("\\U+"));
    if (at < 0)
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    while (at >= 0) {
        out += QStringView(s).sliced(from, at - from);
        int value = 0;
        // An escape needs seven units: "\U+" and four digits. For example, "\U+00E9" starting at 0
        // needs a size of at least 7.
        bool ok = at + 7 <= s.size();
        for (int k = 0; ok && k < 4; ++k) {
            const int h = hexDigit(s[at + 3 + k]);
            ok = h >= 0;
            value = value * 16 + h;
        }
        if (ok) {
            // Four digits never exceed 0xFFFF, so the value is one UTF-16 unit; two escaped
            // surrogates rebuild a character beyond the basic plane.
            out += QChar(char16_t(value));
            from = at + 7;
        } else {
            // Not a valid escape: only the backslash is copied and the search resumes after it, so
            // "\U+12G4" stays literal.
            out += s[at];
            from = at + 1;
        }
        at = s.indexOf(QLatin1String("\\U+"), from);
    }
    out += QStringView(s).sliced(from);
    return out;
}

} // namespace

QByteArray codecForCodePage(const QString& page) {
    const QString p = page.trimmed().toUpper();
    if (p == QLatin1String("ANSI_932"))
        return "windows-31j";
    if (p == QLatin1String("ANSI_936"))
        return "GBK";
    if (p == QLatin1String("ANSI_949"))
        return "windows-949";
    if (p == QLatin1String("ANSI_950"))
        return "Big5";
    if (p == QLatin1String("ANSI_874"))
        return "windows-874";
    // Covers ANSI_1250 to ANSI_1259: "ANSI_1251" gives mid(5) "1251", so the result is
    // "windows-1251".
    if (p.startsWith(QLatin1String("ANSI_125")) && p.size() == 9)
        return "windows-" + p.mid(5).toLatin1();
    return "windows-1252";
}

void StringCodec::setUp(bool isUtf8, const QString& codePage) {
    utf8 = isUtf8;
    codec = codecForCodePage(codePage);
    // The converters belong to the old codec; they are rebuilt lazily on next use.
    decoder.reset();
    encoder.reset();
}

QString StringCodec::decode(QByteArrayView raw) const {
    QString s;
    if (isAscii(raw)) {
        s = QString::fromLatin1(raw);
    } else if (utf8) {
        s = QString::fromUtf8(raw);
    } else {
        // Readers of one drawing may decode side by side; the decoder is one at a time.
        static std::mutex lock;
        const std::lock_guard<std::mutex> hold(lock);
        if (!decoder)
            decoder.emplace(codec.constData(), QStringConverter::Flag::Stateless);
        // An unknown codec name leaves the decoder invalid, and the bytes are then read as
        // Latin-1.
        s = decoder->isValid() ? QString(decoder->decode(raw)) : QString::fromLatin1(raw);
    }
    // Escapes are resolved after every one of the three decoding paths, UTF-8 included.
    return decodeUnicodeEscapes(std::move(s));
}

QByteArray StringCodec::encode(const QString& s) {
    if (utf8)
        return s.toUtf8();
    QByteArray out;
    out.reserve(s.size());
    if (!encoder)
        encoder.emplace(codec.constData(), QStringConverter::Flag::Stateless);
    // The decoder is needed here to check that each encoded character round-trips.
    if (!decoder)
        decoder.emplace(codec.constData(), QStringConverter::Flag::Stateless);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            continue;
        }
        // A surrogate pair is encoded as one character; a lone surrogate goes alone.
        const qsizetype len = (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
        const QStringView unit = QStringView(s).sliced(i, len);
        QByteArray bytes;
        if (encoder->isValid() && decoder->isValid()) {
            // A character the page cannot hold comes back as something else (the error flag of a
            // converter is sticky, so the round trip is the test).
            bytes = encoder->encode(unit);
            if (QString(decoder->decode(bytes)) != unit)
                bytes.clear();
        }
        // With invalid converters every non-ASCII unit is escaped; a surrogate pair becomes two
        // escapes.
        if (bytes.isEmpty()) {
            for (QChar u : unit)
                out += "\\U+" + formatHex(u.unicode(), 4);
        } else {
            out += bytes;
        }
        // Skips the low surrogate already handled with its pair.
        i += len - 1;
    }
    return out;
}

} // namespace dxf::detail
