// What a Document holds, shared by the layers of the DXF reader and writer: the file's tags (TagScanner.h),
// its records grouped into sections (Structure.cpp), the strings' codec (Encoding.h), the edits
// (Edits.cpp) and the writer (Writer.cpp).
#pragma once

#include "Encoding.h"
#include "TagScanner.h"

#include "cadhost/dxf/DxfDocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QMultiHash>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace dxf::detail {

constexpr qint64 kMaxFileSize = (qint64(1) << 31) - 1;

// Asks for large pages under a large buffer about to be filled: a 50 MB drawing then costs a few dozen
// page faults instead of tens of thousands. A hint only; nothing changes where it is not taken.
void adviseLargePages(void* data, std::size_t bytes);
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A tag of an edited or added record, owning its bytes.
struct OwnedTag {
    int code;
    QByteArray codeLine; // with its line ending
    QByteArray value;
    QByteArray eol;
};

inline qint64 bytesOf(const std::vector<OwnedTag>& t) {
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

// A record as it stood at one moment: its place in the file, flags and, when it owns them, its tags.
struct RecordState {
    std::uint32_t record = 0;
    Record rec;
    std::vector<OwnedTag> tags;
};

// What a run of edits changed (Changes.cpp): the first state of each record it touched and the last,
// the handle seed's tag and the next handle to give out.
struct ChangeData {
    std::vector<RecordState> before;
    std::vector<RecordState> after;
    struct SeedTag {
        std::uint32_t record = 0;
        qsizetype tag = 0;
        QByteArray before, after;
    };
    std::optional<SeedTag> seed;
    bool handlesTouched = false;
    std::optional<quint64> nextHandleBefore, nextHandleAfter;
    QHash<std::uint32_t, qsizetype> touched; // record -> index into before, while recording

    bool isEmpty() const { return before.empty() && !seed && !handlesTouched; }
};

// Counts a reader sizes its arrays by: each must be a number from 0 to the record's own tag count.
struct CountRule {
    const char* type;
    int countCode;
    int countedCode; // the group that occurs once per counted item
};
constexpr CountRule kCountRules[] = {
    {"LWPOLYLINE", 90, 10}, {"SPLINE", 72, 40}, {"SPLINE", 73, 10}, {"SPLINE", 74, 11}};

inline bool isSoundCount(QByteArrayView raw, qsizetype tagCount) {
    const auto n = parseInteger(raw);
    return n && *n >= 0 && *n <= tagCount;
}

// Records that give the drawing its shape: an erase never takes one of them along.
bool isStructural(QByteArrayView type);

// The records that belong to the POLYLINE or INSERT before them.
inline bool isSequenceMember(QByteArrayView type) {
    type = trimmed(type);
    return type == "VERTEX" || type == "ATTRIB" || type == "SEQEND";
}

struct DocumentData {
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
    StringCodec strings;
    bool modified = false;
    bool paddedCodes = true;
    bool crlf = false; // the file's lines end in CR LF
    // Reading as a CAD's recover does: damage is repaired (and noted) instead of refused.
    bool recovering = false;
    std::vector<Repair> repairs;
    mutable QHash<QByteArray, std::uint32_t> byHandle;
    mutable bool indexed = false;
    std::optional<quint64> nextHandle;
    QMultiHash<QByteArray, std::uint32_t> objectsByHandle; // OBJECTS records by their own handle
    bool objectsIndexed = false;
    qint64 outputSize = 0;                 // bytes toBytes() gives
    std::unique_ptr<ChangeData> recording; // what the edits since the last takeChange() changed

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
    TagLines lines(std::uint32_t i) const {
        return tagLines(buf.constData(), tags[i].start, tags[i + 1].start);
    }
    QByteArrayView tagValue(std::uint32_t i) const {
        const TagLines l = lines(i);
        return QByteArrayView(buf.constData() + l.valueStart, l.valueEnd - l.valueStart);
    }
    qsizetype find(std::uint32_t r, int c, qsizetype from = 0) const {
        const qsizetype n = tagCount(r);
        for (qsizetype i = from; i < n; ++i)
            if (code(r, i) == c)
                return i;
        return -1;
    }

    // --- strings ---
    QString decode(QByteArrayView raw) const { return strings.decode(raw); }
    QByteArray encode(const QString& s) { return strings.encode(s); }

    // --- writing ---
    template <class Sink> bool writeTo(Sink&& sink) const;

    // --- structure ---
    void parse();
    void analyse();
    void checkCounts(std::uint32_t r, const char* type);
    // --- recovering ---
    void repaired(qint64 line, const QString& what) { repairs.push_back(Repair{line, what}); }
    // Tags made in the file's style (padded codes, its line ending).
    std::vector<OwnedTag> madeTags(std::initializer_list<std::pair<int, const char*>> made) const;
    // Appends a record made of tags, standing in the file before tag at.
    void addRecord(std::uint32_t at, Section section, std::vector<OwnedTag> made);
    // Adds the ENDSEC of an open section before tag at.
    void closeSection(std::uint32_t at, Section section);
    // Ends a file that stops without EOF (called once the sentinel tag is in place): the last record left
    // out when the file broke off in it (cutShort), an open vertex or attribute list ended, the open
    // section closed, EOF added.
    void finishTruncated(Section open, bool cutShort, bool inSectionName);
    void buildIndex() const;
    void ownedObjects(std::uint32_t r, std::vector<std::uint32_t>& out);
    // A POLYLINE, or an INSERT with attributes (66 not 0): the sequence members after it are its own.
    bool opensSequence(std::uint32_t r) const;
    // Whether, with the records [first, end) gone, the reader would tie a sequence member that stands on
    // its own after them to an owner or a sequence before them.
    bool erasingJoinsSequence(std::uint32_t first, std::uint32_t end) const;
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
    [[noreturn]] void fail(const QString& what, qint64 line) const { failAt(sourceName, what, line); }

    // --- editing ---
    std::vector<OwnedTag> ownedCopy(std::uint32_t r) const;
    std::vector<OwnedTag>& editable(std::uint32_t r) {
        touch(r);
        return ownTags(r);
    }
    // The record's own tags, copied from the file on first use, without noting a change.
    std::vector<OwnedTag>& ownTags(std::uint32_t r) {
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
    // Record r when it is a live TEXT, MTEXT or ATTRIB; throws DxfError naming handle (or r's own) if not.
    std::uint32_t textRecord(std::uint32_t r, const QString& handle = {}) const;
    quint64 allocateHandle();
    qint64 recordBytes(std::uint32_t r) const;
    template <class F> void editRecord(std::uint32_t r, F&& edit);
    // counted: the record lies where the reader checks counts (ENTITIES, BLOCKS).
    void checkReadable(const std::vector<OwnedTag>& t, qint64 growth, bool counted) const;

    // --- recording changes for undo (Changes.cpp) ---
    RecordState stateOf(std::uint32_t r) const {
        const Record& rec = records[r];
        return RecordState{r, rec, rec.edit >= 0 ? edits[rec.edit] : std::vector<OwnedTag>()};
    }
    // Notes the state of a record before its first change of the change being recorded.
    void touch(std::uint32_t r) {
        if (!recording || recording->touched.contains(r))
            return;
        recording->touched.insert(r, qsizetype(recording->before.size()));
        recording->before.push_back(stateOf(r));
    }
    // Notes a record that the change adds: before it, the record stood erased.
    void touchAdded(std::uint32_t r);
    // Forgets that the change being recorded touched r, when it touched r last (an edit refused).
    void untouch(std::uint32_t r);
    // Notes the handle seed's tag before its first change of the change being recorded.
    void touchSeed(std::uint32_t r, qsizetype tag);
    void restore(const std::vector<RecordState>& states);
    void putSeed(const ChangeData::SeedTag& seed, const QByteArray& value);
};

} // namespace dxf::detail
