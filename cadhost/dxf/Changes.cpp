// Undo of a document's edits: the states of the records a run of edits touched, before and after.
#include "DocumentData.h"

#include <utility>

namespace dxf {

using namespace detail;

void DocumentData::touchAdded(std::uint32_t r) {
    if (!recording)
        return;
    RecordState absent{r, records[r], {}};
    absent.rec.flags |= Erased;
    absent.rec.edit = -1;
    recording->touched.insert(r, qsizetype(recording->before.size()));
    recording->before.push_back(std::move(absent));
}

void DocumentData::untouch(std::uint32_t r) {
    if (!recording)
        return;
    const auto it = recording->touched.constFind(r);
    if (it == recording->touched.cend() || it.value() != qsizetype(recording->before.size()) - 1)
        return;
    recording->touched.erase(it);
    recording->before.pop_back();
}

void DocumentData::touchSeed(std::uint32_t r, qsizetype tag) {
    if (recording && !recording->seed)
        recording->seed = ChangeData::SeedTag{r, tag, value(r, tag).toByteArray(), {}};
}

void DocumentData::restore(const std::vector<RecordState>& states) {
    for (const RecordState& st : states) {
        const std::uint32_t r = st.record;
        const QByteArray was = indexed ? handleOf(r) : QByteArray();
        outputSize -= recordBytes(r);
        records[r] = st.rec;
        if (st.rec.edit >= 0)
            edits[st.rec.edit] = st.tags;
        outputSize += recordBytes(r);
        if (!indexed || records[r].section != Section::Entities || (records[r].flags & Attached))
            continue;
        if (!was.isEmpty() && byHandle.value(was, kNone) == r)
            byHandle.remove(was);
        const QByteArray now = handleOf(r);
        if (!(records[r].flags & Erased) && !now.isEmpty())
            byHandle.insert(now, r);
    }
    modified = true;
}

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
    return !d_ || d_->isEmpty();
}

void Document::startRecording() {
    if (!d_->recording)
        d_->recording = std::make_unique<ChangeData>();
}

Change Document::takeChange() {
    Change out;
    if (!d_->recording)
        return out;
    out.d_ = std::exchange(d_->recording, std::make_unique<ChangeData>());
    ChangeData& c = *out.d_;
    c.touched = {};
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
    d_->restore(c.after);
    if (c.seed)
        d_->putSeed(*c.seed, c.seed->after);
    if (c.handlesTouched)
        d_->nextHandle = c.nextHandleAfter;
}

} // namespace dxf
