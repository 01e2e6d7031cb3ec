// The structure of a drawing: records (a group 0 and the tags up to the next) grouped into sections,
// tables, blocks and entities, the sequences attached to their owners, handles and ownership.
#include "DocumentData.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dxf::detail {

namespace {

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

} // namespace

bool isStructural(QByteArrayView type) {
    static constexpr const char* kTypes[] = {
        "SECTION", "ENDSEC", "EOF",   "TABLE", "ENDTAB", "BLOCK", "ENDBLK", "BLOCK_RECORD", "LAYOUT",
        "LAYER",   "LTYPE",  "STYLE", "VIEW",  "UCS",    "VPORT", "APPID",  "DIMSTYLE",     "CLASS"};
    type = trimmed(type);
    return std::any_of(std::begin(kTypes), std::end(kTypes), [type](const char* t) { return type == t; });
}

void DocumentData::parse() {
    const char* data = buf.constData();
    const qsizetype size = buf.size();
    if (buf.startsWith("AutoCAD Binary DXF"))
        fail(QCoreApplication::translate("dxf", "binary DXF is not supported, only ASCII DXF"), 1);
    if (buf.startsWith("\xEF\xBB\xBF"))
        prefixLen = 3;

    const qsizetype lines = std::count(data, data + size, '\n') + 1;
    tags.reserve(std::size_t(lines / 2 + 2));
    adviseLargePages(tags.data(), tags.capacity() * sizeof(Tag));
    // Records hold several tags each: room for one per two tags is not outgrown by a drawing, and the
    // part of it a drawing leaves unused is never touched.
    records.reserve(tags.capacity() / 2);

    enum class State { Preamble, SectionName, InSection, Between };
    State state = State::Preamble;
    Section current = Section::None;
    // While recovering: the section closed last and its ENDSEC, reopened when records follow it.
    Section closed = Section::None;
    std::uint32_t closedBy = kNone;
    std::uint32_t recordStart = 0;
    bool sawEof = false;
    bool sawSection = false;
    // While recovering: the file broke off inside the last record (in the middle of a tag).
    bool brokeOff = false;
    auto closeRecord = [&](std::uint32_t endTag) {
        if (endTag > recordStart && !records.empty())
            records.back().end = endTag;
    };
    // A record that the recover leaves out.
    auto drop = [&](std::uint32_t r) {
        records[r].flags |= Erased;
        if (r == entitiesEnd)
            entitiesEnd = kNone;
    };
    // Tags the recover adds copy the file's style; the first group code line tells it.
    paddedCodes = size > prefixLen && data[prefixLen] == ' ';
    const qsizetype firstBreak = buf.indexOf('\n'); // searching "\r\n" would read a file of LF lines whole
    crlf = firstBreak > 0 && data[firstBreak - 1] == '\r';
    TagScanner scanner(buf, prefixLen, tags, sourceName);
    while (!scanner.atEnd()) {
        const std::uint32_t index = std::uint32_t(tags.size());
        const qint64 line = lineOf(index);
        QByteArrayView read;
        if (!recovering || records.empty()) {
            read = scanner.next();
        } else {
            try {
                read = scanner.next();
            } catch (const DxfError&) {
                // What follows cannot be read as tags up to the next line that starts a record: the
                // record broken there and those lines are left out.
                closeRecord(index);
                const std::uint32_t broken = std::uint32_t(records.size() - 1);
                const qsizetype resume = scanner.nextRecordStart();
                // The damage as a tag of its own (never read as one), which ends the broken record's last.
                tags.push_back(Tag{std::uint32_t(scanner.position()), 999});
                if (state == State::SectionName) {
                    repaired(line,
                             QCoreApplication::translate("dxf", "a section without a name was left out"));
                    drop(broken);
                    state = State::Between;
                } else if (!isStructural(value(broken, 0))) {
                    drop(broken);
                }
                recordStart = index;
                records.push_back(Record{index, index + 1, -1, kNone, Section::None, Erased});
                if (resume >= size) {
                    brokeOff = true;
                    repaired(line,
                             QCoreApplication::translate("dxf", "the file breaks off; its last lines were "
                                                                "left out"));
                    scanner.skipTo(size);
                    break;
                }
                repaired(line, QCoreApplication::translate("dxf", "lines that are not group codes and values "
                                                                  "were left out"));
                scanner.skipTo(resume);
                continue;
            }
        }
        const int code = tags.back().code;

        if (state == State::SectionName) {
            if (code != 2) {
                if (!recovering)
                    fail(QCoreApplication::translate("dxf", "a section name (group 2) was expected"), line);
                // A SECTION without its name: left out, and what follows it lies outside any section.
                repaired(line, QCoreApplication::translate("dxf", "a section without a name was left out"));
                drop(std::uint32_t(records.size() - 1));
                state = State::Between;
                if (code != 0)
                    continue;
            } else {
                current = sectionNamed(read);
                records.back().section = current;
                if (current == Section::Header && headerRecord == kNone)
                    headerRecord = std::uint32_t(records.size() - 1);
                state = State::InSection;
                sawSection = true;
                continue;
            }
        }
        if (code != 0) {
            if (records.empty() && code != 999)
                fail(QCoreApplication::translate("dxf", "the file does not start with a group 0"), line);
            continue;
        }
        closeRecord(index);
        const QByteArrayView word = trimmed(read);
        if (records.empty() && index > 0) {
            // Comments before the first record become a record of their own.
            records.push_back(Record{0, index, -1, kNone, Section::None, 0});
        }
        if ((word == "SECTION" || word == "EOF") && state == State::InSection) {
            if (!recovering)
                fail(word == "SECTION"
                         ? QCoreApplication::translate("dxf", "a section begins before the previous one ends")
                         : QCoreApplication::translate("dxf",
                                                       "the file ends inside a section (EOF before ENDSEC)"),
                     line);
            closeSection(index, current);
            repaired(line, QCoreApplication::translate("dxf", "a section that was not closed was closed"));
            state = State::Between;
            current = Section::None;
        } else if (recovering && state == State::Between && closed != Section::None && word != "SECTION" &&
                   word != "EOF") {
            // Records after a section's end and before the next section (or a second ENDSEC): the end
            // came too early, and the records are the section's.
            drop(closedBy);
            repaired(lineOf(records[closedBy].first),
                     QCoreApplication::translate("dxf", "an ENDSEC inside a section was left out"));
            current = closed;
            closed = Section::None;
            state = State::InSection;
        }
        recordStart = index;
        records.push_back(Record{index, index + 1, -1, kNone, current, 0});
        if (word == "SECTION") {
            state = State::SectionName;
            records.back().section = Section::Other;
            // Only the section closed right before may be reopened: a new one ends that chance.
            closed = Section::None;
        } else if (word == "ENDSEC") {
            if (state != State::InSection) {
                if (!recovering)
                    fail(QCoreApplication::translate("dxf", "ENDSEC without a section"), line);
                repaired(line,
                         QCoreApplication::translate("dxf", "an ENDSEC without a section was left out"));
                drop(std::uint32_t(records.size() - 1));
                continue;
            }
            if (current == Section::Entities && entitiesEnd == kNone)
                entitiesEnd = std::uint32_t(records.size() - 1);
            state = State::Between;
            closed = current;
            closedBy = std::uint32_t(records.size() - 1);
            current = Section::None;
        } else if (word == "EOF") {
            sawEof = true;
            break;
        } else if (state != State::InSection) {
            if (!recovering)
                fail(QCoreApplication::translate("dxf", "\"%1\" lies outside any section").arg(shown(word)),
                     line);
            repaired(line, QCoreApplication::translate("dxf", "a record outside any section was left out"));
            records.back().section = Section::None;
            drop(std::uint32_t(records.size() - 1));
        }
    }
    if (recovering && !sawSection)
        fail(QCoreApplication::translate("dxf", "no section of a DXF drawing could be read"), 1);
    if (!sawEof) {
        if (!recovering)
            fail(state == State::InSection
                     ? QCoreApplication::translate("dxf",
                                                   "the file is truncated: a section is not closed and "
                                                   "there is no EOF")
                     : QCoreApplication::translate("dxf", "the file is truncated: there is no EOF"),
                 lineOf(std::uint32_t(tags.size())));
        closeRecord(std::uint32_t(tags.size()));
    } else {
        records.back().end = std::uint32_t(tags.size());
    }
    tags.push_back(Tag{std::uint32_t(scanner.position()), 0});
    if (!sawEof)
        finishTruncated(state == State::InSection ? current : Section::None, !brokeOff && !buf.endsWith('\n'),
                        state == State::SectionName);
    originalRecords = std::uint32_t(records.size());
    // The records stay as long as the drawing: no room beyond them.
    records.shrink_to_fit();
    // New tags copy the file's style of group-code lines ("  0" or "0"), judged by its first group 0.
    const Tag& first =
        tags[records.front().section == Section::None && records.size() > 1 ? records[1].first
                                                                            : records.front().first];
    paddedCodes = data[first.start] == ' ';
}

std::vector<OwnedTag> DocumentData::madeTags(std::initializer_list<std::pair<int, const char*>> made) const {
    const QByteArray eol = crlf ? QByteArray("\r\n") : QByteArray("\n");
    std::vector<OwnedTag> out;
    for (const auto& [code, value] : made) {
        QByteArray num = QByteArray::number(code);
        if (paddedCodes)
            num = num.rightJustified(3, ' ');
        out.push_back(OwnedTag{code, num + eol, QByteArray(value), eol});
    }
    return out;
}

void DocumentData::addRecord(std::uint32_t at, Section section, std::vector<OwnedTag> made) {
    edits.push_back(std::move(made));
    records.push_back(Record{at, at, std::int32_t(edits.size() - 1), kNone, section, 0});
}

void DocumentData::closeSection(std::uint32_t at, Section section) {
    addRecord(at, section, madeTags({{0, "ENDSEC"}}));
    if (section == Section::Entities && entitiesEnd == kNone)
        entitiesEnd = std::uint32_t(records.size() - 1);
}

void DocumentData::finishTruncated(Section open, bool cutShort, bool inSectionName) {
    // Records added here stand before the sentinel tag: at the end of the file.
    const std::uint32_t end = std::uint32_t(tags.size() - 1);
    const qint64 line = lineOf(end);
    if (inSectionName) {
        records.back().flags |= Erased;
        repaired(line, QCoreApplication::translate("dxf", "a section without a name was left out"));
    }
    auto lastKept = [this]() -> std::uint32_t {
        for (std::uint32_t r = std::uint32_t(records.size()); r-- > 0;)
            if (!(records[r].flags & Erased))
                return r;
        return kNone;
    };
    std::uint32_t last = lastKept();
    if (cutShort && open != Section::None && last != kNone && !isStructural(value(last, 0))) {
        records[last].flags |= Erased;
        repaired(lineOf(records[last].first),
                 QCoreApplication::translate("dxf", "the last record, cut short, was left out"));
        last = lastKept();
    }
    if ((open == Section::Entities || open == Section::Blocks) && last != kNone &&
        records[last].section == open) {
        const QByteArrayView type = trimmed(value(last, 0));
        if (type == "POLYLINE" || type == "VERTEX" || type == "ATTRIB") {
            addRecord(end, open, madeTags({{0, "SEQEND"}}));
            repaired(line, QCoreApplication::translate("dxf", "a vertex or attribute list was ended"));
        }
    }
    if (open != Section::None) {
        closeSection(end, open);
        repaired(line, QCoreApplication::translate("dxf", "a section that was not closed was closed"));
    }
    addRecord(end, Section::None, madeTags({{0, "EOF"}}));
    repaired(line, QCoreApplication::translate("dxf", "the missing end of file was added"));
    // The bytes kept last may end without a line break: the first tag added begins with one (the rest
    // of one after a carriage return, which would otherwise become part of the value read last).
    const qsizetype keptEnd = last == kNone ? qsizetype(prefixLen) : qsizetype(tags[records[last].end].start);
    for (std::uint32_t r = last == kNone ? 0 : last + 1; r < records.size(); ++r)
        if (records[r].edit >= 0 && keptEnd > 0 && buf.at(keptEnd - 1) != '\n') {
            edits[records[r].edit].front().codeLine.prepend(crlf && buf.at(keptEnd - 1) != '\r' ? "\r\n"
                                                                                                : "\n");
            break;
        }
}

void DocumentData::checkCounts(std::uint32_t r, const char* type) {
    for (const CountRule& rule : kCountRules) {
        if (std::strcmp(rule.type, type) != 0)
            continue;
        const qsizetype i = find(r, rule.countCode);
        if (i < 0 || isSoundCount(value(r, i), tagCount(r)))
            continue;
        const qint64 line = lineOf(records[r].first + std::uint32_t(i)) + 1;
        if (!recovering)
            fail(QCoreApplication::translate("dxf", "%1 has an absurd count %2 in group %3")
                     .arg(QLatin1String(type), shown(value(r, i)))
                     .arg(rule.countCode),
                 line);
        // The count of what the record holds.
        qsizetype held = 0;
        for (qsizetype k = 0; k < tagCount(r); ++k)
            held += code(r, k) == rule.countedCode;
        ownTags(r)[i].value = QByteArray::number(held);
        repaired(line, QCoreApplication::translate("dxf", "a wrong count of %1 was set to what it holds")
                           .arg(QLatin1String(type)));
    }
}

void DocumentData::analyse() {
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
    strings.setUp(version.size() == 6 && version.startsWith(QLatin1String("AC")) &&
                      version >= QLatin1String("AC1021"),
                  codePage);

    // Members of ENTITIES and BLOCKS, with VERTEX/ATTRIB ... SEQEND sequences tied to their owner.
    std::uint32_t owner = kNone;
    bool inBlock = false;
    for (std::uint32_t r = 0; r < originalRecords; ++r) {
        Record& rec = records[r];
        if (rec.flags & Erased) {
            // Left out by the recover: read as if it were not there, as the saved file will be read; an
            // owner left out takes its sequence along.
            if ((rec.section == Section::Entities || rec.section == Section::Blocks) && opensSequence(r))
                owner = r;
            continue;
        }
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
            if (isSequenceMember(type)) {
                rec.flags |= Attached;
                // The members of a record the recover left out go with it.
                rec.flags |= records[owner].flags & Erased;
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
        if (opensSequence(r))
            owner = r;
        (rec.section == Section::Entities ? entityRecords : blockRecords).push_back(r);
    }
    entityRecords.shrink_to_fit();
    blockRecords.shrink_to_fit();
}

bool DocumentData::opensSequence(std::uint32_t r) const {
    const QByteArrayView type = trimmed(value(r, 0));
    if (type == "POLYLINE")
        return true;
    const qsizetype i = type == "INSERT" ? find(r, 66) : -1;
    return i >= 0 && parseInteger(value(r, i)).value_or(0) != 0;
}

bool DocumentData::erasingJoinsSequence(std::uint32_t first, std::uint32_t end) const {
    std::uint32_t next = end;
    while (next < originalRecords && records[next].flags & Erased)
        ++next;
    if (next >= originalRecords || records[next].flags & Attached || !isSequenceMember(value(next, 0)))
        return false;
    for (std::uint32_t prev = first; prev-- > 0;) {
        if (records[prev].flags & Erased)
            continue;
        if (records[prev].section != records[next].section)
            return false;
        if (records[prev].flags & Attached)
            return trimmed(value(prev, 0)) != "SEQEND";
        return opensSequence(prev);
    }
    return false;
}

void DocumentData::buildIndex() const {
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
    for (std::uint32_t r : entityRecords) {
        add(r);
        // A block reference's attributes are found by their handles too (edited as texts).
        const std::uint32_t end = records[r].seqEnd;
        if (end != kNone && trimmed(value(r, 0)) == "INSERT")
            for (std::uint32_t k = r + 1; k < end; ++k)
                if (trimmed(value(k, 0)) == "ATTRIB")
                    add(k);
    }
    for (std::uint32_t r : copies)
        add(r);
    indexed = true;
}

std::uint32_t DocumentData::live(const QString& handle) const {
    buildIndex();
    const auto it = byHandle.constFind(handle.trimmed().toUpper().toLatin1());
    if (it == byHandle.cend())
        throw DxfError(QCoreApplication::translate("dxf", "no entity has the handle \"%1\"").arg(handle));
    return it.value();
}

std::uint32_t DocumentData::liveText(const QString& handle) const {
    return textRecord(live(handle), handle);
}

std::uint32_t DocumentData::textRecord(std::uint32_t r, const QString& handle) const {
    const QByteArrayView type = trimmed(value(r, 0));
    if ((type != "TEXT" && type != "MTEXT" && type != "ATTRIB") || records[r].flags & Erased)
        throw DxfError(QCoreApplication::translate("dxf", "the entity \"%1\" is not a text")
                           .arg(handle.isNull() ? QString::fromLatin1(handleOf(r)) : handle));
    return r;
}

qsizetype DocumentData::ownerTag(std::uint32_t r) const {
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

// The objects record r owns: its extension dictionary (the 360 of its {ACAD_XDICTIONARY group) and,
// from there on, every object a dictionary or object names (350, 360) that also names it as its owner.
// Only records of OBJECTS that are not structural are taken, whatever else names the handles.
void DocumentData::ownedObjects(std::uint32_t r, std::vector<std::uint32_t>& out) {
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

} // namespace dxf::detail
