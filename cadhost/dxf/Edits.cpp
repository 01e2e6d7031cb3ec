// Edits of a drawing: each changes only the tags concerned, and one whose result the reader would refuse
// is refused and leaves the drawing as it was.
#include "DocumentData.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace dxf {

using namespace detail;

namespace detail {

std::vector<OwnedTag> DocumentData::ownedCopy(std::uint32_t r) const {
    const Record& rec = records[r];
    if (rec.edit >= 0)
        return edits[rec.edit];
    std::vector<OwnedTag> out;
    out.reserve(rec.end - rec.first);
    for (std::uint32_t i = rec.first; i < rec.end; ++i) {
        const Tag& t = tags[i];
        const TagLines l = lines(i);
        const char* data = buf.constData();
        out.push_back(OwnedTag{t.code, QByteArray(data + t.start, l.valueStart - t.start),
                               QByteArray(data + l.valueStart, l.valueEnd - l.valueStart),
                               QByteArray(data + l.valueEnd, tags[i + 1].start - l.valueEnd)});
    }
    return out;
}

quint64 DocumentData::allocateHandle() {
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
            throw DxfError(QCoreApplication::translate("dxf", "the drawing has no free handle left"));
        nextHandle = std::max(seed, largest + 1);
    }
    if (*nextHandle == std::numeric_limits<quint64>::max())
        throw DxfError(QCoreApplication::translate("dxf", "the drawing has no free handle left"));
    if (recording && !recording->handlesTouched) {
        recording->handlesTouched = true;
        recording->nextHandleBefore = nextHandle;
    }
    const quint64 handle = (*nextHandle)++;
    if (seedAt >= 0) {
        const qint64 bytesBefore = recordBytes(headerRecord);
        const qsizetype width = trimmed(value(headerRecord, seedAt)).size();
        // The header is large and only its seed changes: a change notes that one value, not the header.
        touchSeed(headerRecord, seedAt);
        ownTags(headerRecord)[seedAt].value = formatHex(*nextHandle, width);
        outputSize += recordBytes(headerRecord) - bytesBefore;
    }
    return handle;
}

qint64 DocumentData::recordBytes(std::uint32_t r) const {
    const Record& rec = records[r];
    if (rec.flags & Erased)
        return 0;
    return rec.edit < 0 ? qint64(tags[rec.end].start) - tags[rec.first].start : bytesOf(edits[rec.edit]);
}

// The reader's own rules, applied to the tags an edit leaves: a group 0 only at the start, codes in
// range and written as the code, one line per value, sound counts where it checks them, and a file below
// the size it reads.
void DocumentData::checkReadable(const std::vector<OwnedTag>& t, qint64 growth, bool counted) const {
    auto refuse = [](const QString& why) {
        throw DxfError(
            QCoreApplication::translate("dxf", "the edit is refused, the drawing could not be read again: %1")
                .arg(why));
    };
    if (outputSize + growth > kMaxFileSize)
        refuse(QCoreApplication::translate("dxf", "it would reach 2 GiB"));
    if (t.empty() || t.front().code != 0)
        refuse(QCoreApplication::translate("dxf", "the entity does not start with its type"));
    for (std::size_t i = 0; i < t.size(); ++i) {
        const OwnedTag& tag = t[i];
        int written = -1;
        if ((i > 0) != (tag.code != 0) || tag.code < 0 || tag.code > kMaxGroupCode ||
            !tag.codeLine.endsWith('\n') || !parseCode(QByteArrayView(tag.codeLine).chopped(1), written) ||
            written != tag.code)
            refuse(QCoreApplication::translate("dxf", "group code %1 cannot stand there").arg(tag.code));
        // A value may end in a carriage return that its line ending follows with another: it reads back
        // the same (the reader takes one off with the line feed).
        if (t[i].value.contains('\n') || (t[i].value.endsWith('\r') && !t[i].eol.startsWith('\r')) ||
            (i + 1 < t.size() && !t[i].eol.endsWith('\n')))
            refuse(QCoreApplication::translate("dxf", "a value of group %1 is not one line").arg(t[i].code));
    }
    if (!counted)
        return;
    const QByteArrayView type = trimmed(t.front().value);
    for (const CountRule& rule : kCountRules) {
        if (type != rule.type)
            continue;
        for (const OwnedTag& tag : t)
            if (tag.code == rule.countCode) {
                if (!isSoundCount(tag.value, qsizetype(t.size())))
                    refuse(QCoreApplication::translate("dxf", "the count in group %1 is absurd")
                               .arg(rule.countCode));
                break;
            }
    }
}

// Runs an edit of record r. When the edit throws, or leaves tags the reader would refuse, the record
// is put back as it was and the error goes on: a refused edit changes nothing.
template <class F> void DocumentData::editRecord(std::uint32_t r, F&& edit) {
    const Record before = records[r];
    std::optional<std::vector<OwnedTag>> tagsBefore;
    if (before.edit >= 0)
        tagsBefore = edits[before.edit];
    const std::size_t editsBefore = edits.size();
    const bool modifiedBefore = modified;
    const qint64 bytesBefore = recordBytes(r);
    const bool touchedBefore = recording && recording->touched.contains(r);
    try {
        edit();
        if (records[r].edit >= 0)
            checkReadable(edits[records[r].edit], recordBytes(r) - bytesBefore,
                          records[r].section == Section::Entities || records[r].section == Section::Blocks);
    } catch (...) {
        if (tagsBefore)
            edits[before.edit] = std::move(*tagsBefore);
        else
            edits.resize(editsBefore);
        records[r] = before;
        modified = modifiedBefore;
        if (!touchedBefore)
            untouch(r);
        throw;
    }
    outputSize += recordBytes(r) - bytesBefore;
}

} // namespace detail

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
            throw DxfError(QCoreApplication::translate("dxf", "the %1 must not contain a line break or NUL")
                               .arg(QLatin1String(what)));
}

void checkPoint(const Point& p) {
    for (double v : p)
        if (!std::isfinite(v))
            throw DxfError(QCoreApplication::translate("dxf", "a coordinate is not a finite number"));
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

namespace {

bool isMText(const DocumentData& d, std::uint32_t r) {
    return trimmed(d.value(r, 0)) == "MTEXT";
}

// An MTEXT's contents in the file's encoding as its chunks: group 3 values, the last value for group 1.
// The chunks of the contents before (old, as stored, group 3 values then the group 1 value) that the new
// contents begin or end with stay as they are, so that an edit changes the chunks it touches only; what
// lies between is split anew into values of at most kMTextChunkBytes (a character, and an escape, is
// never split).
std::vector<QByteArray> mtextChunks(DocumentData& d, const std::vector<QByteArray>& old,
                                    const QString& contents) {
    std::vector<QString> was;
    for (const QByteArray& b : old)
        was.push_back(d.decode(b));
    size_t head = 0;
    qsizetype from = 0;
    while (head + 1 < old.size() && QStringView(contents).mid(from).startsWith(was[head])) {
        from += was[head].size();
        ++head;
    }
    size_t tail = old.size();
    qsizetype to = contents.size();
    while (tail > head && to - was[tail - 1].size() >= from &&
           QStringView(contents).left(to).endsWith(was[tail - 1])) {
        to -= was[tail - 1].size();
        --tail;
    }
    std::vector<QByteArray> out(old.begin(), old.begin() + qsizetype(head));
    const QString middle = contents.mid(from, to - from);
    if (!middle.isEmpty())
        out.emplace_back();
    for (qsizetype i = 0; i < middle.size();) {
        const qsizetype n = middle[i].isHighSurrogate() && i + 1 < middle.size() ? 2 : 1;
        const QByteArray c = d.encode(middle.mid(i, n));
        if (!out.back().isEmpty() && out.back().size() + c.size() > Document::kMTextChunkBytes)
            out.emplace_back();
        out.back() += c;
        i += n;
    }
    out.insert(out.end(), old.begin() + qsizetype(tail), old.end());
    if (out.empty())
        out.emplace_back();
    return out;
}

// Writes an MTEXT's chunks: values of the group 3 tags and the group 1 tag that are there change in
// place; a different number of chunks replaces the group 3 tags, before the group 1.
void putMTextChunks(std::vector<OwnedTag>& t, bool padded, std::vector<QByteArray> chunks) {
    QByteArray last = std::move(chunks.back());
    chunks.pop_back();
    const TextLayout l = layoutOf(t);
    std::vector<qsizetype> threes;
    for (qsizetype i = 1; i < l.dataEnd; ++i)
        if (t[i].code == 3)
            threes.push_back(i);
    if (threes.size() == chunks.size()) {
        for (size_t k = 0; k < chunks.size(); ++k)
            t[threes[k]].value = std::move(chunks[k]);
    } else {
        for (auto it = threes.rbegin(); it != threes.rend(); ++it)
            t.erase(t.begin() + *it);
        const TextLayout now = layoutOf(t);
        qsizetype at = findIn(t, 1, 1, now.dataEnd);
        if (at < 0)
            at = afterLast(t, {10, 20, 30, 40, 41, 46, 71, 72}, 1, now.dataEnd, now.dataEnd);
        for (QByteArray& c : chunks)
            t.insert(t.begin() + at++, makeTag(t, padded, 3, std::move(c)));
    }
    const TextLayout now = layoutOf(t);
    const qsizetype i1 = findIn(t, 1, 1, now.dataEnd);
    if (i1 >= 0) {
        t[i1].value = std::move(last);
        return;
    }
    const qsizetype at = afterLast(t, {3, 10, 20, 30, 40, 41, 46, 71, 72}, 1, now.dataEnd, now.dataEnd);
    t.insert(t.begin() + at, makeTag(t, padded, 1, std::move(last)));
}

} // namespace

void Document::setTextContents(const QString& handle, const QString& contents) {
    setTextContentsAt(d_->liveText(handle), contents);
}

void Document::setTextContents(const Entity& text, const QString& contents) {
    if (text.d_ != d_.get())
        throw DxfError(QStringLiteral("the text is not one of this drawing's"));
    setTextContentsAt(d_->textRecord(text.record_), contents);
}

void Document::setTextContentsAt(std::uint32_t r, const QString& contents) {
    checkString(contents, "text");
    if (isMText(*d_, r)) {
        std::vector<QByteArray> old;
        std::optional<QByteArray> last;
        for (qsizetype i = 1; i < d_->tagCount(r) && d_->code(r, i) < 1000; ++i) {
            if (d_->code(r, i) == 3)
                old.push_back(d_->value(r, i).toByteArray());
            else if (d_->code(r, i) == 1 && !last)
                last = d_->value(r, i).toByteArray();
        }
        old.push_back(last.value_or(QByteArray()));
        std::vector<QByteArray> chunks = mtextChunks(*d_, old, contents);
        d_->editRecord(r, [&] { putMTextChunks(d_->editable(r), d_->paddedCodes, std::move(chunks)); });
        return;
    }
    QByteArray bytes = d_->encode(contents);
    const qsizetype limit = maxStringBytes();
    if (bytes.size() > limit)
        throw DxfError(
            QCoreApplication::translate(
                "dxf", "the text takes %1 bytes in the file's encoding, more than the %2 that "
                       "a DXF %3 string holds")
                .arg(bytes.size())
                .arg(limit)
                .arg(limit == kMaxStringBytes ? QStringLiteral("R2000 or later") : QStringLiteral("R12")));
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
        throw DxfError(QCoreApplication::translate("dxf", "the layer name is empty"));
    for (QChar c : layer)
        if (QStringLiteral("<>/\\\":;?*|=`").contains(c))
            throw DxfError(QCoreApplication::translate("dxf", "a layer name cannot contain \"%1\"").arg(c));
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
    if (isMText(*d_, r))
        throw DxfError(QCoreApplication::translate("dxf", "an MTEXT has no alignment point"));
    d_->editRecord(r, [&] { putAlignmentPoint(d_->editable(r), d_->paddedCodes, p); });
}

void Document::setTextAlignment(const QString& handle, int code) {
    if (code < 0 || code > 14)
        throw DxfError(QCoreApplication::translate("dxf", "alignment code %1 is outside 0-14").arg(code));
    const std::uint32_t r = d_->liveText(handle);
    if (isMText(*d_, r)) {
        if (code != 0)
            throw DxfError(QCoreApplication::translate("dxf", "an MTEXT takes alignment code 0 only"));
        return;
    }
    const bool attribute = trimmed(d_->value(r, 0)) == "ATTRIB";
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
        if (attribute) {
            // An attribute's vertical alignment is its group 74 (its 73 is the field length).
            const qsizetype i74 = findIn(t, 74, 1, l.dataEnd);
            if (i74 >= 0)
                t[i74].value = QByteArray::number(v);
            else if (v != 0)
                t.insert(t.begin() + afterLast(t, {2, 70, 73, 11, 21, 31}, 1, l.dataEnd, l.dataEnd),
                         makeTag(t, d_->paddedCodes, 74, QByteArray::number(v)));
            return;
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
        throw DxfError(QCoreApplication::translate(
                           "dxf", "the entity \"%1\" has an attached sequence and cannot be copied")
                           .arg(handle));
    // After the last entity, a lone vertex or attribute could be read as part of a polyline or block
    // reference there.
    if (isSequenceMember(d_->value(r, 0)))
        throw DxfError(
            QCoreApplication::translate("dxf", "the entity \"%1\" belongs in a sequence and cannot be copied")
                .arg(handle));
    std::vector<OwnedTag> t = d_->ownedCopy(r);
    const qsizetype h = findIn(t, 5, 1, qsizetype(t.size()));
    if (h < 0)
        throw DxfError(
            QCoreApplication::translate("dxf", "the drawing has no handles; entities cannot be copied"));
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
    d_->checkReadable(kept, bytesOf(kept), true);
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
    d_->touchAdded(added);
    d_->copies.push_back(added);
    if (d_->indexed)
        d_->byHandle.insert(newHandle, added);
    d_->modified = true;
    return QString::fromLatin1(newHandle);
}

void Document::erase(const QString& handle) {
    const std::uint32_t r = d_->live(handle);
    if (isStructural(d_->value(r, 0)))
        throw DxfError(QCoreApplication::translate(
                           "dxf", "the record \"%1\" holds the drawing's structure and cannot be erased")
                           .arg(handle));
    const std::uint32_t end = d_->records[r].seqEnd != kNone ? d_->records[r].seqEnd : r + 1;
    if (r < d_->originalRecords && d_->erasingJoinsSequence(r, end))
        throw DxfError(QCoreApplication::translate(
                           "dxf", "erasing \"%1\" would make the vertex or attribute after it part of the "
                                  "entity before it")
                           .arg(handle));
    std::vector<std::uint32_t> gone{r};
    for (std::uint32_t k = r + 1; k < end; ++k)
        gone.push_back(k);
    const std::size_t run = gone.size();
    for (std::size_t i = 0; i < run; ++i)
        d_->ownedObjects(gone[i], gone);
    for (std::uint32_t k : gone) {
        d_->touch(k);
        d_->outputSize -= d_->recordBytes(k);
        d_->records[k].flags |= Erased;
    }
    d_->byHandle.remove(d_->handleOf(r));
    d_->modified = true;
}

int Document::repairDuplicateHandles() {
    Impl& d = *d_;
    // Each later record of a handle, with the first. Hex handles are compared as numbers of the same
    // width without a string each (a large drawing has hundreds of thousands); anything else as text.
    struct HexHandle {
        quint64 value;
        std::uint8_t digits;
        std::uint32_t record;
        auto operator<=>(const HexHandle&) const = default;
    };
    std::vector<HexHandle> hex;
    hex.reserve(d.records.size());
    QHash<QByteArray, std::uint32_t> others;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> later; // (record, first record of its handle)
    for (std::uint32_t r = 0; r < std::uint32_t(d.records.size()); ++r) {
        const qsizetype i = d.handleTag(r);
        if (i < 0 || d.records[r].flags & Erased)
            continue;
        const QByteArrayView h = trimmed(d.value(r, i));
        if (h.isEmpty())
            continue;
        if (const std::optional<quint64> v = parseHex(h); v && h.size() <= 255) {
            hex.push_back({*v, std::uint8_t(h.size()), r});
            continue;
        }
        const QByteArray text = h.toByteArray().toUpper();
        if (const auto it = others.constFind(text); it != others.cend())
            later.emplace_back(r, it.value());
        else
            others.insert(text, r);
    }
    std::sort(hex.begin(), hex.end());
    for (std::size_t k = 1; k < hex.size(); ++k) {
        std::size_t first = k - 1;
        while (k < hex.size() && hex[k].value == hex[first].value && hex[k].digits == hex[first].digits)
            later.emplace_back(hex[k++].record, hex[first].record);
    }
    std::sort(later.begin(), later.end());

    struct Repair {
        std::uint32_t record;
        qsizetype handleTag;
        std::vector<std::uint32_t> movingObjects; // what the record owns and the first record does not
    };
    std::vector<Repair> repairs;
    for (const auto& [r, first] : later) {
        // The objects a repeated record owns follow it to its new handle, unless the first record of
        // the handle names them as its own too.
        const QByteArray h = d.handleOf(r);
        std::vector<std::uint32_t> owned, ownedByFirst;
        d.ownedObjects(r, owned);
        d.ownedObjects(first, ownedByFirst);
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
