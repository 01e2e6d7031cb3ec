// Undo of a document's edits: the states of the records a run of edits touched, before and after.
#include "DocumentData.h"

#include <algorithm>
#include <utility>

namespace dxf {

using namespace detail;

// The before state is the record as it now stands, marked Erased and with no own tags, so a revert
// takes the added record out of the drawing and out of the handle index. Its position in before
// goes into touched, so a later touch() of the same record keeps this state.
void DocumentData::touchAdded(std::uint32_t r) {
    if (!recording)
        return;
    RecordState absent{r, records[r], {}};
    absent.rec.flags |= Erased;
    absent.rec.edit = -1;
    recording->touched.insert(r, qsizetype(recording->before.size()));
    recording->before.push_back(std::move(absent));
}

// Only the entry noted last is dropped, because touched maps each record to its position in before
// and removing an earlier entry would shift the positions of the ones after it. If r is not that
// last entry, nothing changes.
void DocumentData::untouch(std::uint32_t r) {
    if (!recording)
        return;
    const auto it = recording->touched.constFind(r);
    if (it == recording->touched.cend() || it.value() != qsizetype(recording->before.size()) - 1)
        return;
    recording->touched.erase(it);
    recording->before.pop_back();
}

// Only the first call of a recording takes effect, so the value kept is the seed tag's value
// before any edit of the change. The after value stays empty until takeChange().
void DocumentData::touchSeed(std::uint32_t r, qsizetype tag) {
    if (recording && !recording->seed)
        recording->seed = ChangeData::SeedTag{r, tag, value(r, tag).toByteArray(), {}};
}

// Each state replaces the record whole, and outputSize moves by the difference in the record's
// bytes. The record's handle is read first, before records[r] is overwritten, so the index can
// still drop the old key.
void DocumentData::restore(const std::vector<RecordState>& states) {
    for (const RecordState& st : states) {
        const std::uint32_t r = st.record;
        const QByteArray was = indexed ? handleOf(r) : QByteArray();
        outputSize -= recordBytes(r);
        records[r] = st.rec;
        // A state that owns tags puts them back into the same edits slot. A state without own tags
        // reads its file range again.
        if (st.rec.edit >= 0)
            edits[st.rec.edit] = st.tags;
        outputSize += recordBytes(r);
        if (!indexed || records[r].section != Section::Entities || (records[r].flags & Attached))
            continue;
        // The old key is removed only while it still maps to this record, so a record elsewhere
        // that shares the handle keeps its entry.
        if (!was.isEmpty() && byHandle.value(was, kNone) == r)
            byHandle.remove(was);
        const QByteArray now = handleOf(r);
        if (!(records[r].flags & Erased) && !now.isEmpty())
            byHandle.insert(now, r);
    }
    modified = true;
}

// ownTags() copies the record's file tags into edits if the record does not own them yet. The size
// is taken before and after so that outputSize follows the new value's length.
void DocumentData::putSeed(const ChangeData::SeedTag& seed, const QByteArray& value) {
    outputSize -= recordBytes(seed.record);
    ownTags(seed.record)[seed.tag].value = value;
    outputSize += recordBytes(seed.record);
}

Change::Change() = default;
Change::~Change() = default;
Change::Change(Change&&) noexcept = default;
Change& Change::operator=(Change&&) noexcept = default;

bool Change::isEmpty() const {
    // A default-built or moved-from Change has no data and counts as empty.
    return !d_ || d_->isEmpty();
}

namespace {

bool sameTags(const std::vector<OwnedTag>& a, const std::vector<OwnedTag>& b) {
    // The four-iterator std::equal also compares the lengths, so lists of different sizes differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const OwnedTag& x, const OwnedTag& y) {
        return x.code == y.code && x.codeLine == y.codeLine && x.value == y.value && x.eol == y.eol;
    });
}

// Whether a record stands the same in two states: erased in both, or the same tags at the same place.
bool sameState(const RecordState& a, const RecordState& b) {
    // Two erased states match whatever their tags are. An added copy that is erased again thus
    // matches its before state.
    if ((a.rec.flags & Erased) && (b.rec.flags & Erased))
        return true;
    const Record &x = a.rec, &y = b.rec;
    // Both states must agree on whether the record owns its tags. Owned tags are compared by
    // content; otherwise the file ranges [first, end) must be the same.
    if (x.flags != y.flags || x.section != y.section || x.seqEnd != y.seqEnd ||
        (x.edit >= 0) != (y.edit >= 0))
        return false;
    return x.edit >= 0 ? sameTags(a.tags, b.tags) : x.first == y.first && x.end == y.end;
}

} // namespace

bool Change::leavesEntitiesAsTheyWere() const {
    if (!d_)
        return true;
    // takeChange() fills after in the order of before, so index i pairs the same record's two
    // states. A missing after state counts as a difference.
    for (size_t i = 0; i < d_->before.size(); ++i)
        if (i >= d_->after.size() || !sameState(d_->before[i], d_->after[i]))
            return false;
    return true;
}

void Document::startRecording() {
    // A second call keeps the recording already running, with what it has noted.
    if (!d_->recording)
        d_->recording = std::make_unique<ChangeData>();
}

Change Document::takeChange() {
    Change out;
    if (!d_->recording)
        return out;
    // A fresh ChangeData is swapped in so that recording goes on for the next change.
    out.d_ = std::exchange(d_->recording, std::make_unique<ChangeData>());
    ChangeData& c = *out.d_;
    // touched is needed only while recording.
    c.touched = {};
    // The after states are read now from the document, one for each record in before.
    c.after.reserve(c.before.size());
    for (const RecordState& st : c.before)
        c.after.push_back(d_->stateOf(st.record));
    if (c.seed)
        c.seed->after = d_->value(c.seed->record, c.seed->tag).toByteArray();
    if (c.handlesTouched)
        c.nextHandleAfter = d_->nextHandle;
    return out;
}

void Document::revert(const Change& change) {
    if (change.isEmpty())
        return;
    const ChangeData& c = *change.d_;
    // The seed is put after the record states, so its before value is the one that stays even when
    // the same record's state was restored.
    d_->restore(c.before);
    if (c.seed)
        d_->putSeed(*c.seed, c.seed->before);
    if (c.handlesTouched)
        d_->nextHandle = c.nextHandleBefore;
}

void Document::reapply(const Change& change) {
    if (change.isEmpty())
        return;
    const ChangeData& c = *change.d_;
    // This mirrors revert() with the after states, the seed's after value and nextHandleAfter.
    d_->restore(c.after);
    if (c.seed)
        d_->putSeed(*c.seed, c.seed->after);
    if (c.handlesTouched)
        d_->nextHandle = c.nextHandleAfter;
}

} // namespace dxf
