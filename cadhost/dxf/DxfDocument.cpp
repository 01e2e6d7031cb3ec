// The lossless DXF document: reading, tag access, edits and saving.
#include "cadhost/dxf/DxfDocument.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace dxf {

DxfError::DxfError(const QString& message, qint64 line)
    : std::runtime_error(message.toStdString()), line_(line) {}

namespace {

constexpr qint64 kMaxFileSize = (qint64(1) << 31) - 1;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr int kMaxGroupCode = 1071;

// One tag as read: offsets into the file buffer. The tags of the file tile it without gaps: a tag's value
// line, with its ending, runs up to the next tag's start. Eight bytes, as a 50 MB drawing has millions.
struct Tag {
    std::uint32_t start; // first byte of the group-code line
    std::int16_t code;
    std::uint8_t codeLineLen; // bytes of the group-code line, its line ending included
    std::uint8_t eolLen;      // bytes of the value line's ending: 2 (CR LF), 1 (LF) or 0 (end of file)
};
static_assert(sizeof(Tag) == 8);

// A tag of an edited or added record, owning its bytes.
struct OwnedTag {
    int code;
    QByteArray codeLine; // with its line ending
    QByteArray value;
    QByteArray eol;
};

qint64 bytesOf(const std::vector<OwnedTag>& t) {
    qint64 n = 0;
    for (const OwnedTag& tag : t)
        n += tag.codeLine.size() + tag.value.size() + tag.eol.size();
    return n;
}

enum class Section : std::uint8_t { None, Header, Classes, Tables, Blocks, Entities, Objects, Other };

enum RecordFlag : std::uint8_t {
    Erased = 1,
    Attached = 2, // a VERTEX/ATTRIB/SEQEND that belongs to the owner before it
};

struct Record {
    std::uint32_t first = 0; // tags [first, end) of the file; unused once edited
    std::uint32_t end = 0;
    std::int32_t edit = -1;       // index into DocumentData::edits when the record owns its tags
    std::uint32_t seqEnd = kNone; // owners of an attached sequence: one past its last record
    Section section = Section::None;
    std::uint8_t flags = 0;
};

QByteArrayView trimmed(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t'))
        ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t' || v[e - 1] == '\r'))
        --e;
    return v.sliced(b, e - b);
}

// An integer code line: optional blanks, optional sign, digits, optional blanks.
bool parseCode(QByteArrayView line, int& code) {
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

std::optional<double> parseReal(QByteArrayView raw) {
    QByteArrayView t = trimmed(raw);
    if (!t.isEmpty() && t[0] == '+')
        t = t.sliced(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size() || t.isEmpty())
        return std::nullopt;
    return v;
}

std::optional<qint64> parseInteger(QByteArrayView raw) {
    QByteArrayView t = trimmed(raw);
    if (!t.isEmpty() && t[0] == '+')
        t = t.sliced(1);
    qint64 v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size() || t.isEmpty())
        return std::nullopt;
    return v;
}

std::optional<quint64> parseHex(QByteArrayView raw) {
    QByteArrayView t = trimmed(raw);
    quint64 v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
    if (ec != std::errc() || ptr != t.data() + t.size() || t.isEmpty())
        return std::nullopt;
    return v;
}

// Counts a reader sizes its arrays by: each must be a number from 0 to the record's own tag count.
struct CountRule {
    const char* type;
    int countCode;
};
constexpr CountRule kCountRules[] = {{"LWPOLYLINE", 90}, {"SPLINE", 72}, {"SPLINE", 73}, {"SPLINE", 74}};

bool isSoundCount(QByteArrayView raw, qsizetype tagCount) {
    const auto n = parseInteger(raw);
    return n && *n >= 0 && *n <= tagCount;
}

QByteArray formatReal(double v) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    QByteArray out(buf, ptr - buf);
    if (!out.contains('.') && !out.contains('e') && !out.contains('E'))
        out += ".0";
    return out;
}

QByteArray formatHex(quint64 v, qsizetype width) {
    return QByteArray::number(v, 16).toUpper().rightJustified(width, '0');
}

// The next '\n' from p, or nullptr. Most lines of a drawing are a few bytes long: a plain loop beats a
// library call per line.
inline const char* lineEnd(const char* p, const char* end) {
    while (p < end && *p != '\n')
        ++p;
    return p < end ? p : nullptr;
}

// A value as it may be quoted in a message: trimmed, at most 40 bytes.
QString shown(QByteArrayView v) {
    v = trimmed(v);
    return QString::fromLatin1(v.first(std::min<qsizetype>(40, v.size())));
}

bool isAscii(QByteArrayView v) {
    for (char c : v)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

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
        bool ok = at + 7 <= s.size();
        for (int k = 0; ok && k < 4; ++k) {
            const int h = hexDigit(s[at + 3 + k]);
            ok = h >= 0;
            value = value * 16 + h;
        }
        if (ok) {
            out += QChar(char16_t(value));
            from = at + 7;
        } else {
            out += s[at];
            from = at + 1;
        }
        at = s.indexOf(QLatin1String("\\U+"), from);
    }
    out += QStringView(s).sliced(from);
    return out;
}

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
    if (p.startsWith(QLatin1String("ANSI_125")) && p.size() == 9)
        return "windows-" + p.mid(5).toLatin1();
    return "windows-1252";
}

Section sectionNamed(QByteArrayView name) {
    name = trimmed(name);
    if (name == "HEADER")
        return Section::Header;
    if (name == "CLASSES")
        return Section::Classes;
    if (name == "TABLES")
        return Section::Tables;
    if (name == "BLOCKS")
        return Section::Blocks;
    if (name == "ENTITIES")
        return Section::Entities;
    if (name == "OBJECTS")
        return Section::Objects;
    return Section::Other;
}

// Records that give the drawing its shape: an erase never takes one of them along.
bool isStructural(QByteArrayView type) {
    static constexpr const char* kTypes[] = {
        "SECTION", "ENDSEC", "EOF",   "TABLE", "ENDTAB", "BLOCK", "ENDBLK", "BLOCK_RECORD", "LAYOUT",
        "LAYER",   "LTYPE",  "STYLE", "VIEW",  "UCS",    "VPORT", "APPID",  "DIMSTYLE",     "CLASS"};
    type = trimmed(type);
    return std::any_of(std::begin(kTypes), std::end(kTypes), [type](const char* t) { return type == t; });
}

} // namespace

struct detail::DocumentData {
    QByteArray buf;
    QString sourceName;
    std::vector<Tag> tags; // the file's tags, then one sentinel whose start is where the tail begins
    std::vector<Record> records;
    std::vector<std::vector<OwnedTag>> edits;
    std::uint32_t prefixLen = 0;              // a byte-order mark before the first tag
    std::uint32_t originalRecords = 0;        // records read from the file; copies come after
    std::uint32_t headerRecord = kNone;       // the SECTION record holding the header variables
    std::uint32_t entitiesEnd = kNone;        // the ENDSEC record closing ENTITIES
    std::vector<std::uint32_t> entityRecords; // ENTITIES members (no attached records), file order
    std::vector<std::uint32_t> blockRecords;
    std::vector<std::uint32_t> copies;
    QString version;
    QString codePage = QStringLiteral("ANSI_1252");
    bool utf8 = false;
    bool modified = false;
    bool paddedCodes = true;
    QByteArray codec = "windows-1252";
    mutable std::optional<QStringDecoder> decoder;
    std::optional<QStringEncoder> encoder;
    mutable QHash<QByteArray, std::uint32_t> byHandle;
    mutable bool indexed = false;
    std::optional<quint64> nextHandle;
    QMultiHash<QByteArray, std::uint32_t> objectsByHandle; // OBJECTS records by their own handle
    bool objectsIndexed = false;
    qint64 outputSize = 0; // bytes toBytes() gives

    // --- tag access, uniform over file tags and owned tags ---
    qsizetype tagCount(std::uint32_t r) const {
        const Record& rec = records[r];
        return rec.edit >= 0 ? qsizetype(edits[rec.edit].size()) : qsizetype(rec.end - rec.first);
    }
    int code(std::uint32_t r, qsizetype i) const {
        const Record& rec = records[r];
        return rec.edit >= 0 ? edits[rec.edit][i].code : tags[rec.first + i].code;
    }
    QByteArrayView value(std::uint32_t r, qsizetype i) const {
        const Record& rec = records[r];
        if (rec.edit >= 0)
            return edits[rec.edit][i].value;
        return tagValue(rec.first + std::uint32_t(i));
    }
    QByteArrayView tagValue(std::uint32_t i) const {
        const std::uint32_t from = tags[i].start + tags[i].codeLineLen;
        return QByteArrayView(buf.constData() + from, tags[i + 1].start - tags[i].eolLen - from);
    }
    qsizetype find(std::uint32_t r, int c, qsizetype from = 0) const {
        const qsizetype n = tagCount(r);
        for (qsizetype i = from; i < n; ++i)
            if (code(r, i) == c)
                return i;
        return -1;
    }
    static qint64 lineOf(std::uint32_t tagIndex) { return qint64(tagIndex) * 2 + 1; }

    QString decode(QByteArrayView raw) const {
        QString s;
        if (isAscii(raw)) {
            s = QString::fromLatin1(raw);
        } else if (utf8) {
            s = QString::fromUtf8(raw);
        } else {
            if (!decoder)
                decoder.emplace(codec.constData(), QStringConverter::Flag::Stateless);
            s = decoder->isValid() ? QString(decoder->decode(raw)) : QString::fromLatin1(raw);
        }
        return decodeUnicodeEscapes(std::move(s));
    }

    QByteArray encode(const QString& s) {
        if (utf8)
            return s.toUtf8();
        QByteArray out;
        out.reserve(s.size());
        if (!encoder)
            encoder.emplace(codec.constData(), QStringConverter::Flag::Stateless);
        if (!decoder)
            decoder.emplace(codec.constData(), QStringConverter::Flag::Stateless);
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            if (c.unicode() < 0x80) {
                out += char(c.unicode());
                continue;
            }
            const qsizetype len =
                (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
            const QStringView unit = QStringView(s).sliced(i, len);
            QByteArray bytes;
            if (encoder->isValid() && decoder->isValid()) {
                // A character the page cannot hold comes back as something else (the error flag of a
                // converter is sticky, so the round trip is the test).
                bytes = encoder->encode(unit);
                if (QString(decoder->decode(bytes)) != unit)
                    bytes.clear();
            }
            if (bytes.isEmpty()) {
                for (QChar u : unit)
                    out += "\\U+" + formatHex(u.unicode(), 4);
            } else {
                out += bytes;
            }
            i += len - 1;
        }
        return out;
    }

    template <class Sink> bool writeTo(Sink&& sink) const;

    // --- structure ---
    void parse();
    void analyse();
    void checkCounts(std::uint32_t r, const char* type);
    void buildIndex() const;
    void ownedObjects(std::uint32_t r, std::vector<std::uint32_t>& out);
    // Where the record keeps its own handle: group 5, or 105 for a DIMSTYLE (whose 5 names a block);
    // -1 for the header, whose 5 is $HANDSEED's value, and for a record without one.
    qsizetype handleTag(std::uint32_t r) const {
        return r == headerRecord ? -1 : find(r, trimmed(value(r, 0)) == "DIMSTYLE" ? 105 : 5, 1);
    }
    // The record's handle in upper case, or empty.
    QByteArray handleOf(std::uint32_t r) const {
        const qsizetype i = handleTag(r);
        return i < 0 ? QByteArray() : trimmed(value(r, i)).toByteArray().toUpper();
    }
    // The owner of a record: its first 330 outside the 102 groups (which hold reactors, also 330); -1
    // or empty when it names none.
    qsizetype ownerTag(std::uint32_t r) const;
    QByteArray ownerOf(std::uint32_t r) const {
        const qsizetype i = ownerTag(r);
        return i < 0 ? QByteArray() : trimmed(value(r, i)).toByteArray().toUpper();
    }
    [[noreturn]] void fail(const QString& what, qint64 line) const {
        QString msg = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(what) : what;
        if (!sourceName.isEmpty())
            msg = sourceName + QStringLiteral(": ") + msg;
        throw DxfError(msg, line);
    }

    // --- editing ---
    std::vector<OwnedTag> ownedCopy(std::uint32_t r) const;
    std::vector<OwnedTag>& editable(std::uint32_t r) {
        Record& rec = records[r];
        if (rec.edit < 0) {
            edits.push_back(ownedCopy(r));
            rec.edit = std::int32_t(edits.size() - 1);
        }
        modified = true;
        return edits[rec.edit];
    }
    std::uint32_t live(const QString& handle) const;
    std::uint32_t liveText(const QString& handle) const;
    quint64 allocateHandle();
    qint64 recordBytes(std::uint32_t r) const;
    template <class F> void editRecord(std::uint32_t r, F&& edit);
    void checkReadable(const std::vector<OwnedTag>& t, qint64 growth) const;
};

std::vector<OwnedTag> detail::DocumentData::ownedCopy(std::uint32_t r) const {
    const Record& rec = records[r];
    if (rec.edit >= 0)
        return edits[rec.edit];
    std::vector<OwnedTag> out;
    out.reserve(rec.end - rec.first);
    for (std::uint32_t i = rec.first; i < rec.end; ++i) {
        const Tag& t = tags[i];
        const QByteArrayView v = tagValue(i);
        out.push_back(OwnedTag{t.code, QByteArray(buf.constData() + t.start, t.codeLineLen), v.toByteArray(),
                               QByteArray(v.data() + v.size(), t.eolLen)});
    }
    return out;
}

void detail::DocumentData::parse() {
    const char* data = buf.constData();
    const qsizetype size = buf.size();
    if (buf.startsWith("AutoCAD Binary DXF"))
        fail(QStringLiteral("binary DXF is not supported, only ASCII DXF"), 1);
    if (buf.startsWith("\xEF\xBB\xBF"))
        prefixLen = 3;

    const qsizetype lines = std::count(data, data + size, '\n') + 1;
    tags.reserve(std::size_t(lines / 2 + 2));

    enum class State { Preamble, SectionName, InSection, Between };
    State state = State::Preamble;
    Section current = Section::None;
    qsizetype pos = prefixLen;
    std::uint32_t recordStart = 0;
    bool sawEof = false;
    auto closeRecord = [&](std::uint32_t endTag) {
        if (endTag > recordStart && !records.empty())
            records.back().end = endTag;
    };
    while (pos < size) {
        const std::uint32_t index = std::uint32_t(tags.size());
        const qint64 line = lineOf(index);
        const char* nl = lineEnd(data + pos, data + size);
        const qsizetype codeEnd = nl ? nl - data : size;
        int code = 0;
        if (!parseCode(QByteArrayView(data + pos, codeEnd - pos), code))
            fail(QStringLiteral("a group code was expected, found \"%1\"")
                     .arg(shown(QByteArrayView(data + pos, codeEnd - pos))),
                 line);
        if (code < 0 || code > kMaxGroupCode)
            fail(QStringLiteral("group code %1 is out of range").arg(code), line);
        if (!nl || codeEnd + 1 >= size)
            fail(QStringLiteral("the file ends after a group code, without its value"), line);
        const qsizetype valueStart = codeEnd + 1;
        if (valueStart - pos > 255)
            fail(QStringLiteral("the group code line is too long"), line);
        const char* vnl = lineEnd(data + valueStart, data + size);
        qsizetype valueEnd = vnl ? vnl - data : size;
        const qsizetype next = vnl ? valueEnd + 1 : size;
        if (valueEnd > valueStart && data[valueEnd - 1] == '\r')
            --valueEnd;
        tags.push_back(Tag{std::uint32_t(pos), std::int16_t(code), std::uint8_t(valueStart - pos),
                           std::uint8_t(next - valueEnd)});
        const QByteArrayView value(data + valueStart, valueEnd - valueStart);
        pos = next;

        if (state == State::SectionName) {
            if (code != 2)
                fail(QStringLiteral("a section name (group 2) was expected"), line);
            current = sectionNamed(value);
            records.back().section = current;
            if (current == Section::Header && headerRecord == kNone)
                headerRecord = std::uint32_t(records.size() - 1);
            state = State::InSection;
            continue;
        }
        if (code != 0) {
            if (records.empty() && code != 999)
                fail(QStringLiteral("the file does not start with a group 0"), line);
            continue;
        }
        closeRecord(index);
        const QByteArrayView word = trimmed(value);
        if (records.empty() && index > 0) {
            // Comments before the first record become a record of their own.
            records.push_back(Record{0, index, -1, kNone, Section::None, 0});
        }
        recordStart = index;
        records.push_back(Record{index, index + 1, -1, kNone, current, 0});
        if (word == "SECTION") {
            if (state == State::InSection)
                fail(QStringLiteral("a section begins before the previous one ends"), line);
            state = State::SectionName;
            records.back().section = Section::Other;
        } else if (word == "ENDSEC") {
            if (state != State::InSection)
                fail(QStringLiteral("ENDSEC without a section"), line);
            if (current == Section::Entities && entitiesEnd == kNone)
                entitiesEnd = std::uint32_t(records.size() - 1);
            state = State::Between;
            current = Section::None;
        } else if (word == "EOF") {
            if (state == State::InSection || state == State::SectionName)
                fail(QStringLiteral("the file ends inside a section (EOF before ENDSEC)"), line);
            sawEof = true;
            break;
        } else if (state != State::InSection) {
            fail(QStringLiteral("\"%1\" lies outside any section").arg(shown(word)), line);
        }
    }
    if (!sawEof)
        fail(state == State::InSection ? QStringLiteral("the file is truncated: a section is not closed and "
                                                        "there is no EOF")
                                       : QStringLiteral("the file is truncated: there is no EOF"),
             lineOf(std::uint32_t(tags.size())));
    records.back().end = std::uint32_t(tags.size());
    tags.push_back(Tag{std::uint32_t(pos), 0, 0, 0});
    originalRecords = std::uint32_t(records.size());
    // New tags copy the file's style of group-code lines ("  0" or "0"), judged by its first group 0.
    const Tag& first =
        tags[records.front().section == Section::None && records.size() > 1 ? records[1].first
                                                                            : records.front().first];
    paddedCodes = data[first.start] == ' ';
}

void detail::DocumentData::checkCounts(std::uint32_t r, const char* type) {
    for (const CountRule& rule : kCountRules) {
        if (std::strcmp(rule.type, type) != 0)
            continue;
        const qsizetype i = find(r, rule.countCode);
        if (i >= 0 && !isSoundCount(value(r, i), tagCount(r)))
            fail(QStringLiteral("%1 has an absurd count %2 in group %3")
                     .arg(QLatin1String(type), shown(value(r, i)))
                     .arg(rule.countCode),
                 lineOf(records[r].first + std::uint32_t(i)) + 1);
    }
}

void detail::DocumentData::analyse() {
    // Header variables that decide how strings are read.
    if (headerRecord != kNone) {
        const qsizetype n = tagCount(headerRecord);
        for (qsizetype i = 0; i + 1 < n; ++i) {
            if (code(headerRecord, i) != 9)
                continue;
            const QByteArrayView name = trimmed(value(headerRecord, i));
            if (name == "$ACADVER")
                version = QString::fromLatin1(trimmed(value(headerRecord, i + 1)));
            else if (name == "$DWGCODEPAGE")
                codePage = QString::fromLatin1(trimmed(value(headerRecord, i + 1)));
        }
    }
    utf8 =
        version.size() == 6 && version.startsWith(QLatin1String("AC")) && version >= QLatin1String("AC1021");
    codec = codecForCodePage(codePage);

    // Members of ENTITIES and BLOCKS, with VERTEX/ATTRIB ... SEQEND sequences tied to their owner.
    std::uint32_t owner = kNone;
    bool inBlock = false;
    for (std::uint32_t r = 0; r < originalRecords; ++r) {
        Record& rec = records[r];
        if (rec.section != Section::Entities && rec.section != Section::Blocks) {
            owner = kNone;
            continue;
        }
        const QByteArrayView type = trimmed(value(r, 0));
        if (type == "SECTION")
            continue;
        char typeName[32] = {};
        std::memcpy(typeName, type.data(), std::min<qsizetype>(type.size(), 31));
        checkCounts(r, typeName);
        if (owner != kNone) {
            if (type == "VERTEX" || type == "ATTRIB" || type == "SEQEND") {
                rec.flags |= Attached;
                records[owner].seqEnd = r + 1;
                if (type == "SEQEND")
                    owner = kNone;
                continue;
            }
            owner = kNone;
        }
        if (rec.section == Section::Blocks) {
            if (type == "BLOCK") {
                inBlock = true;
                continue;
            }
            if (type == "ENDBLK") {
                inBlock = false;
                continue;
            }
            if (!inBlock)
                continue;
        } else if (type == "ENDSEC") {
            continue;
        }
        if (type == "POLYLINE") {
            owner = r;
        } else if (type == "INSERT") {
            const qsizetype i = find(r, 66);
            if (i >= 0 && parseInteger(value(r, i)).value_or(0) != 0)
                owner = r;
        }
        (rec.section == Section::Entities ? entityRecords : blockRecords).push_back(r);
    }
}

void detail::DocumentData::buildIndex() const {
    if (indexed)
        return;
    byHandle.reserve(qsizetype(entityRecords.size() + copies.size()));
    auto add = [this](std::uint32_t r) {
        if (records[r].flags & Erased)
            return;
        const QByteArray h = handleOf(r);
        if (!h.isEmpty() && !byHandle.contains(h))
            byHandle.insert(h, r);
    };
    for (std::uint32_t r : entityRecords)
        add(r);
    for (std::uint32_t r : copies)
        add(r);
    indexed = true;
}

std::uint32_t detail::DocumentData::live(const QString& handle) const {
    buildIndex();
    const auto it = byHandle.constFind(handle.trimmed().toUpper().toLatin1());
    if (it == byHandle.cend())
        throw DxfError(QStringLiteral("no entity has the handle \"%1\"").arg(handle));
    return it.value();
}

std::uint32_t detail::DocumentData::liveText(const QString& handle) const {
    const std::uint32_t r = live(handle);
    if (trimmed(value(r, 0)) != "TEXT")
        throw DxfError(QStringLiteral("the entity \"%1\" is not a text").arg(handle));
    return r;
}

quint64 detail::DocumentData::allocateHandle() {
    qsizetype seedAt = -1;
    if (headerRecord != kNone) {
        const qsizetype n = tagCount(headerRecord);
        for (qsizetype i = 0; i + 1 < n; ++i)
            if (code(headerRecord, i) == 9 && trimmed(value(headerRecord, i)) == "$HANDSEED") {
                seedAt = i + 1;
                break;
            }
    }
    if (!nextHandle) {
        // A seed at or below a handle in use would hand out a duplicate: never go below the largest.
        quint64 largest = 0;
        for (std::uint32_t r = 0; r < originalRecords; ++r) {
            const qsizetype i = handleTag(r);
            if (i >= 0)
                largest = std::max(largest, parseHex(value(r, i)).value_or(0));
        }
        const quint64 seed = seedAt >= 0 ? parseHex(value(headerRecord, seedAt)).value_or(0) : 0;
        if (largest == std::numeric_limits<quint64>::max())
            throw DxfError(QStringLiteral("the drawing has no free handle left"));
        nextHandle = std::max(seed, largest + 1);
    }
    if (*nextHandle == std::numeric_limits<quint64>::max())
        throw DxfError(QStringLiteral("the drawing has no free handle left"));
    const quint64 handle = (*nextHandle)++;
    if (seedAt >= 0) {
        const qint64 bytesBefore = recordBytes(headerRecord);
        const qsizetype width = trimmed(value(headerRecord, seedAt)).size();
        editable(headerRecord)[seedAt].value = formatHex(*nextHandle, width);
        outputSize += recordBytes(headerRecord) - bytesBefore;
    }
    return handle;
}

qsizetype detail::DocumentData::ownerTag(std::uint32_t r) const {
    bool inGroup = false;
    const qsizetype n = tagCount(r);
    for (qsizetype i = 1; i < n; ++i) {
        const int c = code(r, i);
        if (c == 102)
            inGroup = trimmed(value(r, i)).startsWith('{');
        else if (c == 330 && !inGroup)
            return i;
    }
    return -1;
}

qint64 detail::DocumentData::recordBytes(std::uint32_t r) const {
    const Record& rec = records[r];
    if (rec.flags & Erased)
        return 0;
    return rec.edit < 0 ? qint64(tags[rec.end].start) - tags[rec.first].start : bytesOf(edits[rec.edit]);
}

// The reader's own rules, applied to the tags an edit leaves: a group 0 only at the start, codes in
// range and written as the code, one line per value, sound counts, and a file below the size it reads.
void detail::DocumentData::checkReadable(const std::vector<OwnedTag>& t, qint64 growth) const {
    auto refuse = [](const QString& why) {
        throw DxfError(
            QStringLiteral("the edit is refused, the drawing could not be read again: %1").arg(why));
    };
    if (outputSize + growth > kMaxFileSize)
        refuse(QStringLiteral("it would reach 2 GiB"));
    if (t.empty() || t.front().code != 0)
        refuse(QStringLiteral("the entity does not start with its type"));
    for (std::size_t i = 0; i < t.size(); ++i) {
        const OwnedTag& tag = t[i];
        int written = -1;
        if ((i > 0) != (tag.code != 0) || tag.code < 0 || tag.code > kMaxGroupCode ||
            !tag.codeLine.endsWith('\n') || !parseCode(QByteArrayView(tag.codeLine).chopped(1), written) ||
            written != tag.code)
            refuse(QStringLiteral("group code %1 cannot stand there").arg(tag.code));
        if (t[i].value.contains('\n') || t[i].value.endsWith('\r') ||
            (i + 1 < t.size() && !t[i].eol.endsWith('\n')))
            refuse(QStringLiteral("a value of group %1 is not one line").arg(t[i].code));
    }
    const QByteArrayView type = trimmed(t.front().value);
    for (const CountRule& rule : kCountRules) {
        if (type != rule.type)
            continue;
        for (const OwnedTag& tag : t)
            if (tag.code == rule.countCode) {
                if (!isSoundCount(tag.value, qsizetype(t.size())))
                    refuse(QStringLiteral("the count in group %1 is absurd").arg(rule.countCode));
                break;
            }
    }
}

// Runs an edit of record r. When the edit throws, or leaves tags the reader would refuse, the record
// is put back as it was and the error goes on: a refused edit changes nothing.
template <class F> void detail::DocumentData::editRecord(std::uint32_t r, F&& edit) {
    const Record before = records[r];
    std::optional<std::vector<OwnedTag>> tagsBefore;
    if (before.edit >= 0)
        tagsBefore = edits[before.edit];
    const std::size_t editsBefore = edits.size();
    const bool modifiedBefore = modified;
    const qint64 bytesBefore = recordBytes(r);
    try {
        edit();
        if (records[r].edit >= 0)
            checkReadable(edits[records[r].edit], recordBytes(r) - bytesBefore);
    } catch (...) {
        if (tagsBefore)
            edits[before.edit] = std::move(*tagsBefore);
        else
            edits.resize(editsBefore);
        records[r] = before;
        modified = modifiedBefore;
        throw;
    }
    outputSize += recordBytes(r) - bytesBefore;
}

// --- Entity ---

QString Entity::type() const {
    const detail::DocumentData& d = *d_;
    return QString::fromLatin1(trimmed(d.value(record_, 0)));
}

QString Entity::handle() const {
    return QString::fromLatin1(d_->handleOf(record_));
}

QString Entity::layer() const {
    return string(8, QStringLiteral("0"));
}

bool Entity::isErased() const {
    return d_->records[record_].flags & Erased;
}

bool Entity::has(int code) const {
    return d_->find(record_, code, 1) >= 0;
}

QString Entity::string(int code, const QString& fallback) const {
    const detail::DocumentData& d = *d_;
    const qsizetype i = d.find(record_, code, 1);
    return i < 0 ? fallback : d.decode(d.value(record_, i));
}

double Entity::real(int code, double fallback) const {
    const detail::DocumentData& d = *d_;
    const qsizetype i = d.find(record_, code, 1);
    return i < 0 ? fallback : parseReal(d.value(record_, i)).value_or(fallback);
}

qint64 Entity::integer(int code, qint64 fallback) const {
    const detail::DocumentData& d = *d_;
    const qsizetype i = d.find(record_, code, 1);
    return i < 0 ? fallback : parseInteger(d.value(record_, i)).value_or(fallback);
}

QStringList Entity::strings(int code) const {
    const detail::DocumentData& d = *d_;
    QStringList out;
    const qsizetype n = d.tagCount(record_);
    for (qsizetype i = 1; i < n; ++i)
        if (d.code(record_, i) == code)
            out << d.decode(d.value(record_, i));
    return out;
}

std::vector<double> Entity::reals(int code) const {
    const detail::DocumentData& d = *d_;
    std::vector<double> out;
    const qsizetype n = d.tagCount(record_);
    for (qsizetype i = 1; i < n; ++i)
        if (d.code(record_, i) == code)
            out.push_back(parseReal(d.value(record_, i)).value_or(0));
    return out;
}

Point Entity::point(int xCode) const {
    return {real(xCode), real(xCode + 10), real(xCode + 20)};
}

std::optional<QByteArray> Entity::rawValue(int code) const {
    const detail::DocumentData& d = *d_;
    const qsizetype i = d.find(record_, code, 1);
    if (i < 0)
        return std::nullopt;
    return d.value(record_, i).toByteArray();
}

std::vector<LwVertex> Entity::lwVertices() const {
    const detail::DocumentData& d = *d_;
    std::vector<LwVertex> out;
    const qsizetype n = d.tagCount(record_);
    for (qsizetype i = 1; i < n; ++i) {
        const int c = d.code(record_, i);
        if (c == 10)
            out.push_back(LwVertex{parseReal(d.value(record_, i)).value_or(0), 0, 0});
        else if (c == 20 && !out.empty())
            out.back().y = parseReal(d.value(record_, i)).value_or(0);
        else if (c == 42 && !out.empty())
            out.back().bulge = parseReal(d.value(record_, i)).value_or(0);
    }
    return out;
}

int Entity::textAlignment() const {
    const qint64 h = integer(72, 0);
    const qint64 v = integer(73, 0);
    if (v >= 1 && v <= 3 && h >= 0 && h <= 2)
        return int((3 - v) * 3 + 6 + h);
    return (h >= 0 && h <= 5) ? int(h) : 0;
}

int Entity::tagCount() const {
    return int(d_->tagCount(record_));
}

int Entity::codeAt(int i) const {
    return d_->code(record_, i);
}

QString Entity::stringAt(int i) const {
    return d_->decode(d_->value(record_, i));
}

double Entity::realAt(int i, double fallback) const {
    return parseReal(d_->value(record_, i)).value_or(fallback);
}

qint64 Entity::integerAt(int i, qint64 fallback) const {
    return parseInteger(d_->value(record_, i)).value_or(fallback);
}

std::vector<Entity> Entity::attached() const {
    std::vector<Entity> out;
    const std::uint32_t end = d_->records[record_].seqEnd;
    if (end == kNone)
        return out;
    for (std::uint32_t r = record_ + 1; r < end; ++r)
        if (trimmed(d_->value(r, 0)) != "SEQEND")
            out.push_back(Entity(d_, r));
    return out;
}

// --- Document ---

Document::Document() : d_(std::make_unique<Impl>()) {}
Document::Document(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Document Document::load(const QString& path) {
    QFile f(path);
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A device or a pipe could block the open or never end.
    if (info.exists() && !info.isFile())
        throw DxfError(QStringLiteral("%1: not a file").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        throw DxfError(QStringLiteral("%1: cannot open the file: %2").arg(name, f.errorString()));
    if (f.size() > kMaxFileSize)
        throw DxfError(QStringLiteral("%1: the file is too large (2 GiB or more)").arg(name));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw DxfError(QStringLiteral("%1: cannot read the file: %2").arg(name, f.errorString()));
    return fromBytes(std::move(bytes), name);
}

Document Document::fromBytes(QByteArray bytes, const QString& sourceName) {
    auto d = std::make_unique<Impl>();
    d->sourceName = sourceName;
    if (bytes.size() > kMaxFileSize)
        d->fail(QStringLiteral("the file is too large (2 GiB or more)"), 0);
    d->buf = std::move(bytes);
    if (d->buf.isEmpty())
        d->fail(QStringLiteral("the file is empty"), 1);
    d->parse();
    d->analyse();
    d->outputSize = d->buf.size();
    return Document(std::move(d));
}

// Hands the file, as it would be saved, to sink(data, size) in pieces: runs of untouched records as
// slices of the buffer, edited records tag by tag. Stops and returns false when sink fails.
template <class Sink> bool detail::DocumentData::writeTo(Sink&& sink) const {
    if (tags.empty())
        return sink(buf.constData(), buf.size());
    std::uint32_t runStart = 0, runEnd = prefixLen; // a run of untouched bytes of the file
    auto flush = [&] {
        const bool ok = runEnd <= runStart || sink(buf.constData() + runStart, qsizetype(runEnd - runStart));
        runStart = runEnd;
        return ok;
    };
    auto writeOwned = [&](std::uint32_t r) {
        for (const OwnedTag& t : edits[records[r].edit])
            if (!sink(t.codeLine.constData(), t.codeLine.size()) ||
                !sink(t.value.constData(), t.value.size()) || !sink(t.eol.constData(), t.eol.size()))
                return false;
        return true;
    };
    for (std::uint32_t r = 0; r < originalRecords; ++r) {
        const Record& rec = records[r];
        if (r == entitiesEnd && !copies.empty()) {
            if (!flush())
                return false;
            for (std::uint32_t c : copies)
                if (!(records[c].flags & Erased) && !writeOwned(c))
                    return false;
        }
        const std::uint32_t from = tags[rec.first].start, to = tags[rec.end].start;
        if (rec.flags & Erased || rec.edit >= 0) {
            if (!flush() || (!(rec.flags & Erased) && !writeOwned(r)))
                return false;
            runStart = runEnd = to;
            continue;
        }
        if (from != runEnd) {
            if (!flush())
                return false;
            runStart = from;
        }
        runEnd = to;
    }
    runEnd = std::uint32_t(buf.size()); // the bytes after EOF
    return flush();
}

QByteArray Document::toBytes() const {
    QByteArray out;
    out.reserve(d_->buf.size() + 4096);
    d_->writeTo([&out](const char* data, qsizetype size) {
        out.append(data, size);
        return true;
    });
    return out;
}

void Document::save(const QString& path) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw DxfError(QStringLiteral("cannot write \"%1\": %2").arg(path, out.errorString()));
    if (!d_->writeTo([&out](const char* data, qsizetype size) { return out.write(data, size) == size; })) {
        const QString why = out.errorString();
        out.cancelWriting();
        throw DxfError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
    }
    if (QFileInfo::exists(path)) {
        // A hard link keeps the previous file as it is once the new one is renamed over it; a copy where
        // the file system has no links. A link to a symbolic link would show the new drawing: link what
        // it points at. The rename replaces an older backup in one step.
        const QString bak = path + QStringLiteral(".bak");
        const QString bakTmp = bak + QStringLiteral(".tmp");
        QFile::remove(bakTmp);
        const bool kept = ::linkat(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                                   QFile::encodeName(bakTmp).constData(), AT_SYMLINK_FOLLOW) == 0 ||
                          QFile::copy(path, bakTmp);
        if (!kept ||
            ::rename(QFile::encodeName(bakTmp).constData(), QFile::encodeName(bak).constData()) != 0) {
            QFile::remove(bakTmp);
            out.cancelWriting();
            throw DxfError(QStringLiteral("cannot keep a backup of \"%1\" as \"%2\"").arg(path, bak));
        }
    }
    if (!out.commit())
        throw DxfError(QStringLiteral("cannot write \"%1\": %2").arg(path, out.errorString()));
    d_->modified = false;
}

bool Document::isModified() const {
    return d_->modified;
}

QString Document::version() const {
    return d_->version;
}

bool Document::isUtf8() const {
    return d_->utf8;
}

QString Document::codePage() const {
    return d_->codePage;
}

std::optional<QString> Document::headerVariable(const QString& name) const {
    const Impl& d = *d_;
    if (d.headerRecord == kNone)
        return std::nullopt;
    const QByteArray key = name.toLatin1();
    const qsizetype n = d.tagCount(d.headerRecord);
    for (qsizetype i = 0; i + 1 < n; ++i)
        if (d.code(d.headerRecord, i) == 9 && trimmed(d.value(d.headerRecord, i)) == key)
            return d.decode(d.value(d.headerRecord, i + 1));
    return std::nullopt;
}

std::vector<Entity> Document::entities() const {
    std::vector<Entity> out;
    out.reserve(d_->entityRecords.size() + d_->copies.size());
    for (std::uint32_t r : d_->entityRecords)
        if (!(d_->records[r].flags & Erased))
            out.push_back(Entity(d_.get(), r));
    for (std::uint32_t r : d_->copies)
        if (!(d_->records[r].flags & Erased))
            out.push_back(Entity(d_.get(), r));
    return out;
}

std::vector<Entity> Document::blockEntities() const {
    std::vector<Entity> out;
    out.reserve(d_->blockRecords.size());
    for (std::uint32_t r : d_->blockRecords)
        out.push_back(Entity(d_.get(), r));
    return out;
}

namespace {
// The records of one section in file order, without its SECTION and ENDSEC, erased and attached ones.
template <class Section>
std::vector<Entity> sectionRecords(const detail::DocumentData& d, Section section, auto make) {
    std::vector<Entity> out;
    for (std::uint32_t r = 0; r < d.originalRecords; ++r) {
        const Record& rec = d.records[r];
        if (rec.section != section || (rec.flags & (Erased | Attached)))
            continue;
        const QByteArrayView type = trimmed(d.value(r, 0));
        if (type != "SECTION" && type != "ENDSEC")
            out.push_back(make(r));
    }
    return out;
}
} // namespace

std::vector<Entity> Document::tableRecords() const {
    return sectionRecords(*d_, Section::Tables, [this](std::uint32_t r) { return Entity(d_.get(), r); });
}

std::vector<Entity> Document::blockSection() const {
    return sectionRecords(*d_, Section::Blocks, [this](std::uint32_t r) { return Entity(d_.get(), r); });
}

Entity Document::findByHandle(const QString& handle) const {
    d_->buildIndex();
    const auto it = d_->byHandle.constFind(handle.trimmed().toUpper().toLatin1());
    return it == d_->byHandle.cend() ? Entity() : Entity(d_.get(), it.value());
}

namespace {

// The shape of a TEXT's tags: where its first subclass part ends and its extended data begins.
struct TextLayout {
    qsizetype firstPartEnd; // the second "100 AcDbText", or the extended data
    qsizetype secondMarker; // index of the second "100 AcDbText", -1 when absent
    qsizetype dataEnd;      // first 1001 (extended data), or the end
    bool hasSubclasses;
};

TextLayout layoutOf(const std::vector<OwnedTag>& t) {
    TextLayout l{qsizetype(t.size()), -1, qsizetype(t.size()), false};
    int textMarkers = 0;
    for (qsizetype i = 1; i < qsizetype(t.size()); ++i) {
        if (t[i].code == 1001) {
            l.dataEnd = i;
            break;
        }
        if (t[i].code == 100) {
            l.hasSubclasses = true;
            if (trimmed(t[i].value) == "AcDbText" && ++textMarkers == 2)
                l.secondMarker = i;
        }
    }
    l.firstPartEnd = l.secondMarker >= 0 ? l.secondMarker : l.dataEnd;
    return l;
}

qsizetype findIn(const std::vector<OwnedTag>& t, int code, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i)
        if (t[i].code == code)
            return i;
    return -1;
}

// One past the last tag in [from, to) whose code is one of codes; fallback when none.
qsizetype afterLast(const std::vector<OwnedTag>& t, std::initializer_list<int> codes, qsizetype from,
                    qsizetype to, qsizetype fallback) {
    qsizetype at = -1;
    for (qsizetype i = from; i < to; ++i)
        if (std::find(codes.begin(), codes.end(), t[i].code) != codes.end())
            at = i + 1;
    return at < 0 ? fallback : at;
}

void checkString(const QString& s, const char* what) {
    for (QChar c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0)
            throw DxfError(
                QStringLiteral("the %1 must not contain a line break or NUL").arg(QLatin1String(what)));
}

void checkPoint(const Point& p) {
    for (double v : p)
        if (!std::isfinite(v))
            throw DxfError(QStringLiteral("a coordinate is not a finite number"));
}

// A new tag shaped like the record's own (code padding and line ending of its first tag).
OwnedTag makeTag(const std::vector<OwnedTag>& like, bool padded, int code, QByteArray value) {
    QByteArray eol = like.empty() ? QByteArray("\n") : like.front().eol;
    if (eol.isEmpty())
        eol = "\n";
    QByteArray num = QByteArray::number(code);
    if (padded)
        num = num.rightJustified(3, ' ');
    return OwnedTag{code, num + eol, std::move(value), eol};
}

} // namespace

void Document::setTextContents(const QString& handle, const QString& contents) {
    checkString(contents, "text");
    const std::uint32_t r = d_->liveText(handle);
    QByteArray bytes = d_->encode(contents);
    d_->editRecord(r, [&] {
        auto& t = d_->editable(r);
        const TextLayout l = layoutOf(t);
        const qsizetype i = findIn(t, 1, 1, l.firstPartEnd);
        if (i >= 0) {
            t[i].value = std::move(bytes);
            return;
        }
        const qsizetype at = afterLast(t, {10, 20, 30, 40}, 1, l.firstPartEnd, l.firstPartEnd);
        t.insert(t.begin() + at, makeTag(t, d_->paddedCodes, 1, std::move(bytes)));
    });
}

void Document::setLayer(const QString& handle, const QString& layer) {
    checkString(layer, "layer name");
    if (layer.trimmed().isEmpty())
        throw DxfError(QStringLiteral("the layer name is empty"));
    for (QChar c : layer)
        if (QStringLiteral("<>/\\\":;?*|=`").contains(c))
            throw DxfError(QStringLiteral("a layer name cannot contain \"%1\"").arg(c));
    const std::uint32_t r = d_->live(handle);
    QByteArray bytes = d_->encode(layer);
    d_->editRecord(r, [&] {
        auto& t = d_->editable(r);
        const TextLayout l = layoutOf(t);
        const qsizetype i = findIn(t, 8, 1, l.dataEnd);
        if (i >= 0) {
            t[i].value = std::move(bytes);
            return;
        }
        // Entities on layer "0" may omit the group; it belongs after the handle and entity subclass.
        qsizetype at = 1;
        for (qsizetype k = 1; k < l.dataEnd; ++k) {
            if (t[k].code == 100 && trimmed(t[k].value) == "AcDbEntity") {
                at = k + 1;
                break;
            }
            if (t[k].code == 5 || t[k].code == 330 || t[k].code == 102 || t[k].code == 360)
                at = k + 1;
        }
        t.insert(t.begin() + at, makeTag(t, d_->paddedCodes, 8, std::move(bytes)));
    });
}

namespace {

// Writes x/y/z into codes base, base+10, base+20, adding the missing ones after anchor; a missing Z is
// only added when it is not 0.
void putPoint(std::vector<OwnedTag>& t, bool padded, int base, const Point& p, qsizetype from, qsizetype to,
              qsizetype anchor, bool forceZ) {
    qsizetype prev = anchor;
    for (int k = 0; k < 3; ++k) {
        const int code = base + 10 * k;
        const qsizetype i = findIn(t, code, from, to + 0);
        if (i >= 0) {
            t[i].value = formatReal(p[k]);
            prev = i + 1;
            continue;
        }
        if (k == 2 && p[k] == 0 && !forceZ)
            break;
        t.insert(t.begin() + prev, makeTag(t, padded, code, formatReal(p[k])));
        ++to;
        ++prev;
    }
}

void putAlignmentPoint(std::vector<OwnedTag>& t, bool padded, const Point& p) {
    const TextLayout l = layoutOf(t);
    const bool had = findIn(t, 11, 1, l.firstPartEnd) >= 0;
    const qsizetype anchor =
        afterLast(t, {1, 7, 10, 20, 30, 40, 41, 50, 51, 71, 72}, 1, l.firstPartEnd, l.firstPartEnd);
    putPoint(t, padded, 11, p, 1, l.firstPartEnd, anchor, !had);
}

} // namespace

void Document::setInsertionPoint(const QString& handle, const Point& p) {
    checkPoint(p);
    const std::uint32_t r = d_->liveText(handle);
    d_->editRecord(r, [&] {
        auto& t = d_->editable(r);
        const TextLayout l = layoutOf(t);
        qsizetype anchor = 1;
        for (qsizetype k = 1; k < l.firstPartEnd; ++k)
            if ((t[k].code == 100 && trimmed(t[k].value) == "AcDbText") || t[k].code == 8)
                anchor = k + 1;
        putPoint(t, d_->paddedCodes, 10, p, 1, l.firstPartEnd, anchor, false);
    });
}

void Document::setAlignmentPoint(const QString& handle, const Point& p) {
    checkPoint(p);
    const std::uint32_t r = d_->liveText(handle);
    d_->editRecord(r, [&] { putAlignmentPoint(d_->editable(r), d_->paddedCodes, p); });
}

void Document::setTextAlignment(const QString& handle, int code) {
    if (code < 0 || code > 14)
        throw DxfError(QStringLiteral("alignment code %1 is outside 0-14").arg(code));
    const std::uint32_t r = d_->liveText(handle);
    const int h = code <= 5 ? code : (code - 6) % 3;
    const int v = code <= 5 ? 0 : 3 - (code - 6) / 3;
    const Entity e(d_.get(), r);
    // An aligned text is placed by its alignment point: one is added where the text has none.
    const bool addPoint = code != 0 && !e.has(11);
    const Point insertion = e.point(10);
    d_->editRecord(r, [&] {
        auto& t = d_->editable(r);
        if (addPoint)
            putAlignmentPoint(t, d_->paddedCodes, insertion);
        TextLayout l = layoutOf(t);
        const qsizetype i72 = findIn(t, 72, 1, l.firstPartEnd);
        if (i72 >= 0) {
            t[i72].value = QByteArray::number(h);
        } else if (h != 0) {
            const qsizetype at =
                afterLast(t, {1, 7, 10, 20, 30, 40, 41, 50, 51, 71}, 1, l.firstPartEnd, l.firstPartEnd);
            t.insert(t.begin() + at, makeTag(t, d_->paddedCodes, 72, QByteArray::number(h)));
            l = layoutOf(t);
        }
        const qsizetype i73 = findIn(t, 73, 1, l.dataEnd);
        if (i73 >= 0) {
            t[i73].value = QByteArray::number(v);
            return;
        }
        if (v == 0)
            return;
        if (l.secondMarker >= 0) {
            t.insert(t.begin() + l.secondMarker + 1, makeTag(t, d_->paddedCodes, 73, QByteArray::number(v)));
        } else if (l.hasSubclasses) {
            t.insert(t.begin() + l.dataEnd, makeTag(t, d_->paddedCodes, 73, QByteArray::number(v)));
            t.insert(t.begin() + l.dataEnd, makeTag(t, d_->paddedCodes, 100, "AcDbText"));
        } else {
            const qsizetype at =
                afterLast(t, {1, 7, 10, 20, 30, 40, 41, 50, 51, 71, 72, 11, 21, 31, 210, 220, 230}, 1,
                          l.dataEnd, l.dataEnd);
            t.insert(t.begin() + at, makeTag(t, d_->paddedCodes, 73, QByteArray::number(v)));
        }
    });
}

QString Document::copyEntity(const QString& handle) {
    const std::uint32_t r = d_->live(handle);
    if (d_->records[r].seqEnd != kNone)
        throw DxfError(
            QStringLiteral("the entity \"%1\" has an attached sequence and cannot be copied").arg(handle));
    std::vector<OwnedTag> t = d_->ownedCopy(r);
    const qsizetype h = findIn(t, 5, 1, qsizetype(t.size()));
    if (h < 0)
        throw DxfError(QStringLiteral("the drawing has no handles; entities cannot be copied"));
    // Reactors and the extension dictionary belong to the original only. A group left open is kept:
    // where it ends is unknown.
    std::vector<OwnedTag> kept;
    kept.reserve(t.size());
    for (qsizetype i = 0; i < qsizetype(t.size()); ++i) {
        if (t[i].code == 102) {
            const QByteArrayView v = trimmed(t[i].value);
            qsizetype close = i + 1;
            while (close < qsizetype(t.size()) && !(t[close].code == 102 && trimmed(t[close].value) == "}"))
                ++close;
            if ((v == "{ACAD_REACTORS" || v == "{ACAD_XDICTIONARY") && close < qsizetype(t.size())) {
                i = close;
                continue;
            }
        }
        kept.push_back(std::move(t[i]));
    }
    d_->checkReadable(kept, bytesOf(kept));
    const QByteArray newHandle = formatHex(d_->allocateHandle(), 1);
    for (OwnedTag& tag : kept)
        if (tag.code == 5) {
            tag.value = newHandle;
            break;
        }
    Record rec;
    rec.section = Section::Entities;
    d_->outputSize += bytesOf(kept);
    d_->edits.push_back(std::move(kept));
    rec.edit = std::int32_t(d_->edits.size() - 1);
    d_->records.push_back(rec);
    const std::uint32_t added = std::uint32_t(d_->records.size() - 1);
    d_->copies.push_back(added);
    if (d_->indexed)
        d_->byHandle.insert(newHandle, added);
    d_->modified = true;
    return QString::fromLatin1(newHandle);
}

// The objects record r owns: its extension dictionary (the 360 of its {ACAD_XDICTIONARY group) and,
// from there on, every object a dictionary or object names (350, 360) that also names it as its owner.
// Only records of OBJECTS that are not structural are taken, whatever else names the handles.
void detail::DocumentData::ownedObjects(std::uint32_t r, std::vector<std::uint32_t>& out) {
    if (!objectsIndexed) {
        for (std::uint32_t k = 0; k < originalRecords; ++k) {
            if (records[k].section != Section::Objects)
                continue;
            const qsizetype i = handleTag(k);
            if (i >= 0)
                objectsByHandle.insert(trimmed(value(k, i)).toByteArray().toUpper(), k);
        }
        objectsIndexed = true;
    }
    struct Owned {
        QByteArray owner;
        QByteArray handle;
    };
    std::vector<Owned> pending;
    // Handles record k names as its own: the extension dictionary only, or for an object every entry.
    auto named = [&](std::uint32_t k, const QByteArray& self, bool entries) {
        bool inDictionary = false;
        const qsizetype n = tagCount(k);
        for (qsizetype i = 1; i < n; ++i) {
            const int c = code(k, i);
            if (c == 102)
                inDictionary = trimmed(value(k, i)) == "{ACAD_XDICTIONARY";
            else if ((c == 360 && (inDictionary || entries)) || (c == 350 && entries))
                pending.push_back({self, trimmed(value(k, i)).toByteArray().toUpper()});
        }
    };
    named(r, handleOf(r), false);
    while (!pending.empty()) {
        const Owned o = std::move(pending.back());
        pending.pop_back();
        if (o.owner.isEmpty())
            continue;
        for (auto it = objectsByHandle.constFind(o.handle);
             it != objectsByHandle.cend() && it.key() == o.handle; ++it) {
            const std::uint32_t k = it.value();
            if (records[k].flags & Erased || isStructural(value(k, 0)) || ownerOf(k) != o.owner ||
                std::find(out.begin(), out.end(), k) != out.end())
                continue;
            out.push_back(k);
            named(k, o.handle, true);
        }
    }
}

void Document::erase(const QString& handle) {
    const std::uint32_t r = d_->live(handle);
    if (isStructural(d_->value(r, 0)))
        throw DxfError(QStringLiteral("the record \"%1\" holds the drawing's structure and cannot be erased")
                           .arg(handle));
    std::vector<std::uint32_t> gone{r};
    for (std::uint32_t k = r + 1; d_->records[r].seqEnd != kNone && k < d_->records[r].seqEnd; ++k)
        gone.push_back(k);
    const std::size_t run = gone.size();
    for (std::size_t i = 0; i < run; ++i)
        d_->ownedObjects(gone[i], gone);
    for (std::uint32_t k : gone) {
        d_->outputSize -= d_->recordBytes(k);
        d_->records[k].flags |= Erased;
    }
    d_->byHandle.remove(d_->handleOf(r));
    d_->modified = true;
}

int Document::repairDuplicateHandles() {
    Impl& d = *d_;
    QHash<QByteArray, std::uint32_t> first; // each handle's first record
    struct Repair {
        std::uint32_t record;
        qsizetype handleTag;
        std::vector<std::uint32_t> movingObjects; // what the record owns and the first record does not
    };
    std::vector<Repair> repairs;
    for (std::uint32_t r = 0; r < std::uint32_t(d.records.size()); ++r) {
        const QByteArray h = d.handleOf(r);
        if (h.isEmpty() || d.records[r].flags & Erased)
            continue;
        const auto it = first.constFind(h);
        if (it == first.cend()) {
            first.insert(h, r);
            continue;
        }
        // The objects a repeated record owns follow it to its new handle, unless the first record of
        // the handle names them as its own too.
        std::vector<std::uint32_t> owned, ownedByFirst;
        d.ownedObjects(r, owned);
        d.ownedObjects(it.value(), ownedByFirst);
        std::vector<std::uint32_t> moving;
        for (std::uint32_t k : owned)
            if (d.ownerOf(k) == h &&
                std::find(ownedByFirst.begin(), ownedByFirst.end(), k) == ownedByFirst.end())
                moving.push_back(k);
        repairs.push_back({r, d.handleTag(r), std::move(moving)});
    }
    for (const Repair& repair : repairs) {
        const QByteArray fresh = formatHex(d.allocateHandle(), 1);
        d.editRecord(repair.record, [&] { d.editable(repair.record)[repair.handleTag].value = fresh; });
        for (std::uint32_t k : repair.movingObjects) {
            const qsizetype owner = d.ownerTag(k);
            d.editRecord(k, [&] { d.editable(k)[owner].value = fresh; });
        }
    }
    if (!repairs.empty()) {
        d.indexed = false;
        d.byHandle.clear();
        d.objectsIndexed = false;
        d.objectsByHandle.clear();
    }
    return int(repairs.size());
}

} // namespace dxf
