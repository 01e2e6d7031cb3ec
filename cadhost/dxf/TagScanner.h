// The bottom layer of the DXF reader: the file as group-code/value line pairs ("tags"), each with the
// line it starts on, and the parsing and formatting of single values.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace dxf::detail {

constexpr int kMaxGroupCode = 1071;

// One tag as read: offsets into the file buffer. The tags of the file tile it without gaps: a tag's value
// line, with its ending, runs up to the next tag's start. Six bytes, as a 50 MB drawing has millions: the
// lengths of a tag's lines are read again from the bytes when asked (tagLines()).
#pragma pack(push, 1)
struct Tag {
    std::uint32_t start; // first byte of the group-code line
    std::int16_t code;
};
#pragma pack(pop)
static_assert(sizeof(Tag) == 6);

// Where a tag's value lies: [valueStart, valueEnd), its line ending from valueEnd to the next tag.
struct TagLines {
    std::uint32_t valueStart;
    std::uint32_t valueEnd;
};

// The lines of the tag that starts at start and ends where the next begins (next). The code line ends
// in '\n' (the scanner made sure); the value line's ending is CR LF or LF, or at the end of the file
// nothing or a lone CR, as the scanner read it.
inline TagLines tagLines(const char* data, std::uint32_t start, std::uint32_t next) {
    std::uint32_t from = start;
    // Bounded: a stretch of damage the recover left out is a tag with no line break in it.
    while (from < next && data[from] != '\n')
        ++from;
    if (from < next)
        ++from;
    std::uint32_t end = next;
    if (end > from && data[end - 1] == '\n') {
        --end;
        if (end > from && data[end - 1] == '\r')
            --end;
    } else if (end > from && data[end - 1] == '\r') {
        --end;
    }
    return {from, end};
}

// The 1-based line of the file where the tag of this index begins (tags are two lines each).
inline qint64 lineOf(std::uint32_t tagIndex) {
    return qint64(tagIndex) * 2 + 1;
}

// A value without the blanks around it (and the CR of a CR LF line ending).
inline QByteArrayView trimmed(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t'))
        ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t' || v[e - 1] == '\r'))
        --e;
    return v.sliced(b, e - b);
}

// An integer code line: optional blanks, optional sign, digits, optional blanks.
inline bool parseCode(QByteArrayView line, int& code) {
    QByteArrayView t = trimmed(line);
    if (t.isEmpty() || t.size() > 8)
        return false;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        ++i;
    }
    if (i == t.size())
        return false;
    int value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        value = value * 10 + (t[i] - '0');
    }
    code = negative ? -value : value;
    return true;
}

// A whole value as a number (blanks around it and a leading '+' allowed), or nullopt.
template <class T, int Base = 10> std::optional<T> parseNumber(QByteArrayView raw) {
    QByteArrayView t = trimmed(raw);
    if (Base == 10 && !t.isEmpty() && t[0] == '+')
        t = t.sliced(1);
    T v = 0;
    std::from_chars_result r;
    if constexpr (Base == 10)
        r = std::from_chars(t.data(), t.data() + t.size(), v);
    else
        r = std::from_chars(t.data(), t.data() + t.size(), v, Base);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || t.isEmpty())
        return std::nullopt;
    return v;
}
inline std::optional<double> parseReal(QByteArrayView raw) {
    return parseNumber<double>(raw);
}
inline std::optional<qint64> parseInteger(QByteArrayView raw) {
    return parseNumber<qint64>(raw);
}
inline std::optional<quint64> parseHex(QByteArrayView raw) {
    return parseNumber<quint64, 16>(raw);
}

// The shortest text that reads back as v, with ".0" where it would look like an integer.
QByteArray formatReal(double v);
// Upper-case hex, zero-filled to width.
QByteArray formatHex(quint64 v, qsizetype width);
// A value as it may be quoted in a message: trimmed, at most 40 bytes.
QString shown(QByteArrayView v);

// Throws DxfError "<source>: line <line>: <what>" (the parts that apply).
[[noreturn]] void failAt(const QString& source, const QString& what, qint64 line);

// Reads a file's tags one at a time, appending each to tags: one pass over the bytes, so that whoever
// reads the structure can stop at EOF and leave what follows untouched.
class TagScanner {
public:
    // Starts at byte start of buf (after a byte-order mark); tags gets a tag per next().
    TagScanner(const QByteArray& buf, qsizetype start, std::vector<Tag>& tags, const QString& source)
        : data(buf.constData()), size(buf.size()), pos(start), tags(tags), source(source) {}

    bool atEnd() const { return pos >= size; }
    // Where the next tag would begin: after the last, the start of the bytes that follow the tags.
    qsizetype position() const { return pos; }

    // Reads the next tag and returns its value line without its ending. Throws DxfError naming the line
    // for a code line that is not an integer in range or too long, and for a file that ends after a code.
    QByteArrayView next() {
        const std::uint32_t index = std::uint32_t(tags.size());
        const char* nl = lineEnd(data + pos);
        const qsizetype codeEnd = nl ? nl - data : size;
        int code = 0;
        if (!parseCode(QByteArrayView(data + pos, codeEnd - pos), code))
            badCode(index, codeEnd);
        if (code < 0 || code > kMaxGroupCode)
            failAt(source, QCoreApplication::translate("dxf", "group code %1 is out of range").arg(code),
                   lineOf(index));
        if (!nl || codeEnd + 1 >= size)
            failAt(source,
                   QCoreApplication::translate("dxf", "the file ends after a group code, without its value"),
                   lineOf(index));
        const qsizetype valueStart = codeEnd + 1;
        if (valueStart - pos > 255)
            failAt(source, QCoreApplication::translate("dxf", "the group code line is too long"),
                   lineOf(index));
        const char* vnl = lineEnd(data + valueStart);
        qsizetype valueEnd = vnl ? vnl - data : size;
        const qsizetype after = vnl ? valueEnd + 1 : size;
        if (valueEnd > valueStart && data[valueEnd - 1] == '\r')
            --valueEnd;
        tags.push_back(Tag{std::uint32_t(pos), std::int16_t(code)});
        pos = after;
        return QByteArrayView(data + valueStart, valueEnd - valueStart);
    }

    // Where the next record seems to begin after damage: the first line after the current one that reads
    // as group code 0 and is followed by a record type (an upper-case word); the end when none does.
    qsizetype nextRecordStart() const {
        const char* end = data + size;
        const char* line = lineEnd(data + pos);
        while (line && line + 1 < end) {
            const char* start = line + 1;
            const char* next = lineEnd(start);
            if (!next)
                break;
            if (trimmed(QByteArrayView(start, next - start)) == "0") {
                const char* after = lineEnd(next + 1);
                const QByteArrayView type =
                    trimmed(QByteArrayView(next + 1, (after ? after : end) - next - 1));
                if (!type.isEmpty() && std::all_of(type.begin(), type.end(), [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                    }))
                    return start - data;
            }
            line = next;
        }
        return size;
    }
    // Goes on reading at byte at.
    void skipTo(qsizetype at) { pos = at; }

private:
    // The next '\n' from p, or nullptr. Most lines of a drawing are a few bytes long: a plain loop beats a
    // library call per line.
    const char* lineEnd(const char* p) const {
        const char* end = data + size;
        while (p < end && *p != '\n')
            ++p;
        return p < end ? p : nullptr;
    }
    [[noreturn]] void badCode(std::uint32_t index, qsizetype codeEnd) const;

    const char* data;
    qsizetype size;
    qsizetype pos;
    std::vector<Tag>& tags;
    const QString& source;
};

} // namespace dxf::detail
