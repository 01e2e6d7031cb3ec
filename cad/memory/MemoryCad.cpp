// The in-memory drawing: entities, texts and selection sets behind the automation interface.
#include "cad/memory/MemoryCad.h"

#include "cad/HandleKeys.h"
#include "cad/MText.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <utility>
#include <vector>

namespace cad::memory {

namespace {

struct SetRec {
    int id = 0;
    QString name;
    QStringList handles;
};

// One entity in drawing order. An erased entity stays as a tombstone, so that undo brings it back to
// the place it had; its key stays with it.
struct Slot {
    quint64 key = 0;  // the handle (cad::HandleKeys)
    quint32 kind = 0; // index into the kinds, with the flags below
    quint32 item = 0; // a text: index into the texts; any other entity: index into the layers
};
constexpr quint32 kTextFlag = 1u << 31;
constexpr quint32 kErasedFlag = 1u << 30;
constexpr quint32 kKindMask = kErasedFlag - 1;
constexpr quint32 kNoSlot = 0xFFFFFFFFu;

bool isText(const Slot& s) {
    return s.kind & kTextFlag;
}
bool isErased(const Slot& s) {
    return s.kind & kErasedFlag;
}

// A text as the model keeps it: its handle is in its slot, its layer numbered.
struct TextRec {
    QString contents;
    Point insertion{0, 0, 0};
    Point alignmentPoint{0, 0, 0};
    quint32 layer = 0;
    int alignment = 0;
};

// The texts, in blocks of a fixed size: growing moves none and leaves at most one block partly empty.
class TextStore {
public:
    TextRec& operator[](quint32 i) { return blocks[i >> kBits][i & kMask]; }
    const TextRec& operator[](quint32 i) const { return blocks[i >> kBits][i & kMask]; }
    // A new empty text; returns its number.
    quint32 add() {
        if ((count & kMask) == 0)
            blocks.push_back(std::make_unique<TextRec[]>(kMask + 1));
        return count++;
    }
    void clear() {
        blocks.clear();
        blocks.shrink_to_fit();
        count = 0;
    }

private:
    static constexpr int kBits = 10;
    static constexpr quint32 kMask = (1u << kBits) - 1;
    std::vector<std::unique_ptr<TextRec[]>> blocks;
    quint32 count = 0;
};

// Strings that many entities share (types, class names, layers), each held once and numbered.
template <class Value> class Numbered {
public:
    quint32 number(const Value& v) {
        if (const auto it = numbers.constFind(v); it != numbers.cend())
            return *it;
        const quint32 n = quint32(values.size());
        values.push_back(v);
        numbers.insert(v, n);
        return n;
    }
    const Value& operator[](quint32 n) const { return values[n]; }
    void clear() {
        values.clear();
        numbers.clear();
    }

private:
    std::vector<Value> values;
    QHash<Value, quint32> numbers;
};

// The slot of each key: an open-addressing table of slot numbers, probed linearly, that compares the
// keys held in the slots. Keys are never taken out (an erased entity's key leads to its tombstone) until
// the whole table is cleared.
class SlotIndex {
public:
    // The slot of the key, or kNoSlot.
    quint32 find(quint64 key, const std::vector<Slot>& order) const {
        if (table.empty())
            return kNoSlot;
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            const quint32 s = table[i];
            if (s == kNoSlot || order[s].key == key)
                return s;
        }
    }
    // Points the key at a slot, adding the key when it is new.
    void put(quint64 key, quint32 slot, const std::vector<Slot>& order) {
        if ((used + 1) * 4 > table.size() * 3)
            rehash(std::max<size_t>(16, table.size() * 2), order);
        size_t i = home(key);
        while (table[i] != kNoSlot && order[table[i]].key != key)
            i = (i + 1) & mask();
        if (table[i] == kNoSlot)
            ++used;
        table[i] = slot;
    }
    // Room for that many keys in all without growing.
    void reserve(size_t keys, const std::vector<Slot>& order) {
        size_t size = 16;
        while (keys * 4 > size * 3)
            size *= 2;
        if (size > table.size())
            rehash(size, order);
    }
    void clear() {
        table = {};
        used = 0;
    }

private:
    size_t mask() const { return table.size() - 1; }
    // Fibonacci hashing: consecutive handles land far apart.
    size_t home(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits)) & mask(); }
    void rehash(size_t size, const std::vector<Slot>& order) {
        std::vector<quint32> old = std::exchange(table, std::vector<quint32>(size, kNoSlot));
        bits = std::countr_zero(size);
        for (quint32 s : old) {
            if (s == kNoSlot)
                continue;
            size_t i = home(order[s].key);
            while (table[i] != kNoSlot)
                i = (i + 1) & mask();
            table[i] = s;
        }
    }

    std::vector<quint32> table; // slot numbers; the size is a power of two
    int bits = 0;
    size_t used = 0;
};

} // namespace

struct MemoryModel::Impl {
    // The entities in drawing order, erased ones as tombstones: an entity's place is its slot's number.
    // Erasing costs the same however large the drawing, and an entity brought back by undo returns to
    // the place it had.
    std::vector<Slot> order;
    SlotIndex index;
    HandleKeys keys;
    TextStore texts;
    Numbered<std::pair<QString, QString>> kinds; // (class name, type)
    Numbered<QString> layers;

    // The attributes of each block reference that has some, by keys, in the order it holds them.
    QHash<quint64, std::vector<quint64>> attributes;

    const QString& classOf(const Slot& s) const { return kinds[s.kind & kKindMask].first; }

    // The slot of a live entity, or kNoSlot.
    quint32 liveSlot(QStringView handle) const {
        const auto key = keys.find(handle);
        if (!key)
            return kNoSlot;
        const quint32 s = index.find(*key, order);
        return s != kNoSlot && !isErased(order[s]) ? s : kNoSlot;
    }
    QString handleOf(const Slot& s) const { return keys.handle(s.key); }
    const QString& typeOf(const Slot& s) const { return kinds[s.kind & kKindMask].second; }
    const QString& layerOf(const Slot& s) const { return layers[isText(s) ? texts[s.item].layer : s.item]; }
    TextState textOf(const Slot& s) const {
        const TextRec& t = texts[s.item];
        return TextState{handleOf(s), layers[t.layer], t.contents,
                         t.alignment, t.insertion,     t.alignmentPoint};
    }
    EntityState stateOf(const Slot& s) const {
        EntityState e;
        const auto& [className, dxfType] = kinds[s.kind & kKindMask];
        e.className = className;
        e.dxfType = dxfType;
        e.isText = isText(s);
        if (e.isText) {
            e.state = textOf(s);
        } else {
            e.state.handle = handleOf(s);
            e.state.layer = layers[s.item];
        }
        return e;
    }
    // Makes the slot hold the entity (live).
    void write(Slot& s, const EntityState& e) {
        const quint32 kind = kinds.number({e.className, e.dxfType});
        if (e.isText) {
            if (!isText(s)) {
                s.item = texts.add();
            }
            const TextState& t = e.state;
            texts[s.item] =
                TextRec{t.contents, t.insertion, t.alignmentPoint, layers.number(t.layer), t.alignment};
        } else {
            if (isText(s))
                texts[s.item] = TextRec();
            s.item = layers.number(e.state.layer);
        }
        s.kind = kind | (e.isText ? kTextFlag : 0);
    }
    // A new slot at the end of the drawing, for the key; returns its place.
    quint32 append(quint64 key, quint32 kind, quint32 item) {
        const quint32 s = quint32(order.size());
        order.push_back(Slot{key, kind, item});
        index.put(key, s, order);
        return s;
    }
    // Adds an entity at the end of the drawing. An empty handle gets a fresh one; a handle in use is
    // refused. Returns the handle.
    QString add(EntityState e) {
        if (e.state.handle.isEmpty())
            e.state.handle = newHandle();
        const quint64 key = keys.key(e.state.handle);
        if (const quint32 s = index.find(key, order); s != kNoSlot && !isErased(order[s]))
            throw CadError(QStringLiteral("The handle \"%1\" is taken.").arg(e.state.handle));
        write(order[append(key, kErasedFlag, 0)], e);
        noteHandle(key);
        documentUsed = true;
        return e.state.handle;
    }
    // Takes an entity out of the drawing order, leaving its tombstone; returns its place, or -1 where it
    // was not there.
    qint64 unlist(QStringView handle) {
        const quint32 s = liveSlot(handle);
        if (s == kNoSlot)
            return -1;
        Slot& slot = order[s];
        if (isText(slot))
            texts[slot.item] = TextRec();
        slot.kind |= kErasedFlag;
        return s;
    }

    std::vector<SetRec> sets; // collection order; deleted sets are removed
    int nextSetId = 1;
    int regenerates = 0;
    // The largest hexadecimal handle ever used: handles of erased entities are never handed out again.
    quint64 handleSeed = 0;

    void noteHandle(quint64 key) {
        bool ok = true;
        const quint64 v = key & HandleKeys::kTableBit ? keys.handle(key).toULongLong(&ok, 16) : key;
        if (ok && v > handleSeed)
            handleSeed = v;
    }

    std::function<QString()> allocator;
    DrawingObserver* observer = nullptr;
    PickHandler* pickHandler = nullptr;
    WindowHooks* windowHooks = nullptr;
    int windowState = 1;
    std::function<void(const QStringList&)> highlighter;
    std::function<void(const QString&, const QString&)> activationWatcher;

    std::deque<std::optional<QStringList>> queuedPicks;
    // The interactive pick still running: ends it as cancelled.
    std::function<void()> cancelRunningPick;
    QString noDrawingReason;

    bool running = true;
    bool registered = true;

    // Told apart from every other model of the process, so that documents of two models differ too.
    const quint64 serial = [] {
        static std::atomic<quint64> models{0};
        return ++models;
    }();
    int document = 1;
    bool documentUsed = false; // an entity or a selection set was ever added to the open document
    QString fullName;

    std::shared_ptr<cad::Application> app;
    std::shared_ptr<cad::Drawing> drawingObject;
    std::shared_ptr<cad::SelectionSets> setsObject;

    Slot& live(const QString& handle) {
        const quint32 s = liveSlot(handle);
        if (s == kNoSlot)
            throw CadError(QStringLiteral("No entity bears the handle \"%1\".").arg(handle),
                           QStringLiteral("NotFound"));
        return order[s];
    }
    Slot& liveTextSlot(const QString& handle) {
        Slot& s = live(handle);
        if (!isText(s))
            throw CadError(QStringLiteral("The entity \"%1\" is not a single-line text.").arg(handle),
                           QStringLiteral("NoInterface"));
        return s;
    }
    const TextRec& liveText(const QString& handle) { return texts[liveTextSlot(handle).item]; }
    bool isMText(const QString& handle) { return classOf(liveTextSlot(handle)) == kMTextClass; }
    // Refuses what an attribute cannot do: it belongs to its block reference.
    void refuseForAttribute(const QString& handle, const char* what) {
        if (classOf(live(handle)) == kAttributeClass)
            throw CadError(QStringLiteral("An attribute cannot be %1: it belongs to its block reference.")
                               .arg(QLatin1String(what)),
                           QStringLiteral("NotSupported"));
    }

    SetRec* findSet(int id) {
        for (auto& s : sets)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    SetRec& liveSet(int id) {
        if (SetRec* s = findSet(id))
            return *s;
        throw CadError(QStringLiteral("The selection set was deleted."), QStringLiteral("NotFound"));
    }

    QString newHandle() {
        if (allocator) {
            QString h = allocator();
            if (h.isEmpty() || liveSlot(h) != kNoSlot)
                throw CadError(QStringLiteral("No free handle for a new entity."));
            return h;
        }
        return QString::number(++handleSeed, 16).toUpper();
    }

    // Whether type is one of the comma-separated types of a filter value ("TEXT,MTEXT,INSERT").
    static bool anyTypeOf(const QString& type, const QString& value) {
        for (const QString& v : value.split(QLatin1Char(',')))
            if (type.compare(v.trimmed(), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    bool passes(const Slot& s, const QList<qint16>& types, const QVariantList& values) const {
        for (int k = 0; k < types.size(); ++k) {
            const QString value = values[k].toString();
            switch (types[k]) {
            case 0:
                if (!anyTypeOf(typeOf(s), value))
                    return false;
                break;
            case 8:
                if (layerOf(s).compare(value, Qt::CaseInsensitive) != 0)
                    return false;
                break;
            default:
                return false;
            }
        }
        return true;
    }

    // Puts the picked entities that exist and pass the filter into the set, after what it holds.
    void fillPick(int setId, const QStringList& picked, const QList<qint16>& types,
                  const QVariantList& values) {
        SetRec& set = liveSet(setId);
        // A set is a list without repeats; a window pick may bring thousands of entities.
        QSet<QString> held(set.handles.cbegin(), set.handles.cend());
        for (const QString& h : picked) {
            const quint32 s = liveSlot(h);
            if (s != kNoSlot && passes(order[s], types, values) && !held.contains(h)) {
                held.insert(h);
                set.handles << h;
            }
        }
    }

    std::vector<EntityChange>* journal = nullptr;
    int undoDepth = 0;

    // A text's state is changed by edit, noted in the journal and told to the observer.
    template <class Edit> void changeText(const QString& handle, Edit&& edit) {
        const Slot& s = liveTextSlot(handle);
        if (journal) {
            EntityChange c{handle, stateOf(s), std::nullopt, -1};
            edit(texts[s.item]);
            c.after = stateOf(s);
            journal->push_back(std::move(c));
        } else {
            edit(texts[s.item]);
        }
        if (observer)
            observer->textChanged(handle);
    }
    // Puts an entity back: at its place when that is still its tombstone, else at the end; an entity
    // that is there takes the state in place.
    void insertAt(const EntityState& e, qint64 place) {
        const quint64 key = keys.key(e.state.handle);
        if (const quint32 s = index.find(key, order); s != kNoSlot && !isErased(order[s])) {
            write(order[s], e);
            return;
        }
        quint32 s;
        if (place >= 0 && place < qint64(order.size()) && order[place].key == key && isErased(order[place])) {
            s = quint32(place);
            index.put(key, s, order);
        } else {
            s = append(key, kErasedFlag, 0);
        }
        write(order[s], e);
    }
    // Gives an entity the state, wherever it stands.
    void put(const EntityState& e) { insertAt(e, -1); }

    // The pick of set id without blocking (see MemoryModel::pickAsync). A pick that ends after the
    // model is gone fails.
    static void pickAsync(const std::shared_ptr<Impl>& d, int id, const QList<qint16>& filterTypes,
                          const QVariantList& filterValues,
                          std::function<void(std::optional<CadError>)> done) {
        try {
            d->liveSet(id);
            if (filterTypes.size() != filterValues.size())
                throw CadError(QStringLiteral("The pick filter's types and values differ in length."),
                               QStringLiteral("InvalidArgs"));
            for (qint16 code : filterTypes)
                if (code != 0 && code != 8)
                    throw CadError(
                        QStringLiteral("The pick filter's group code %1 is not understood (0 and 8 are).")
                            .arg(code),
                        QStringLiteral("InvalidArgs"));
        } catch (const CadError& e) {
            done(e);
            return;
        }
        if (d->cancelRunningPick)
            std::exchange(d->cancelRunningPick, nullptr)();
        const std::weak_ptr<Impl> model = d;
        const auto finish = [model, id, filterTypes, filterValues, done](std::optional<QStringList> picked) {
            if (!picked) {
                done(CadError(QStringLiteral("The pick was cancelled."), QStringLiteral("Cancelled")));
                return;
            }
            const auto d = model.lock();
            if (!d) {
                done(CadError(QStringLiteral("The drawing is closed."), QStringLiteral("NotFound")));
                return;
            }
            try {
                d->fillPick(id, *picked, filterTypes, filterValues);
            } catch (const CadError& e) {
                done(e);
                return;
            }
            done(std::nullopt);
        };
        if (!d->queuedPicks.empty()) {
            auto picked = d->queuedPicks.front();
            d->queuedPicks.pop_front();
            finish(std::move(picked));
            return;
        }
        if (!d->pickHandler) {
            done(CadError(QStringLiteral("Nobody is there to pick."), QStringLiteral("Cancelled")));
            return;
        }
        // The pick ends once: by its handler, or as cancelled when a newer pick takes its place.
        auto settled = std::make_shared<bool>(false);
        const auto finishOnce = [settled, finish](std::optional<QStringList> picked) {
            if (!std::exchange(*settled, true))
                finish(std::move(picked));
        };
        d->cancelRunningPick = [model, finishOnce] {
            if (const auto d = model.lock(); d && d->pickHandler)
                d->pickHandler->cancelPick();
            finishOnce(std::nullopt);
        };
        d->pickHandler->startPick(
            [model, filterTypes, filterValues](const QString& handle) {
                const auto d = model.lock();
                if (!d)
                    return false;
                const quint32 s = d->liveSlot(handle);
                return s != kNoSlot && d->passes(d->order[s], filterTypes, filterValues);
            },
            [model, settled, finishOnce](std::optional<QStringList> picked) {
                if (const auto d = model.lock(); d && !*settled)
                    d->cancelRunningPick = nullptr;
                finishOnce(std::move(picked));
            });
    }
};

namespace {

using Impl = MemoryModel::Impl;

// An object of the drawing: it holds the model weakly, and once the model is gone every call fails as
// a call on a removed object does, instead of reaching freed memory.
class ModelObject {
protected:
    explicit ModelObject(const std::shared_ptr<Impl>& d) : model(d) {}
    // The model for the length of one call.
    std::shared_ptr<Impl> lock() const {
        if (auto d = model.lock())
            return d;
        throw CadError(QStringLiteral("The drawing is closed."), QStringLiteral("NotFound"));
    }

private:
    std::weak_ptr<Impl> model;
};

class MemText final : public cad::Text, ModelObject {
public:
    MemText(const std::shared_ptr<Impl>& d, QString handle)
        : ModelObject(d), h(std::move(handle)), document(d->document) {}
    const QString& handle() const { return h; }

    QString ClassName() override {
        const auto d = enter();
        return d->kinds[d->live(h).kind & kKindMask].first;
    }
    QString Handle() override {
        const auto d = enter();
        d->live(h);
        return h;
    }
    std::shared_ptr<cad::Text> QueryText() override {
        const auto d = enter();
        d->liveText(h);
        return std::make_shared<MemText>(d, h);
    }
    QString GetContents() override {
        const auto d = enter();
        const QString& contents = d->liveText(h).contents;
        return d->isMText(h) ? mtextVisibleText(contents) : contents;
    }
    void SetContents(const QString& contents) override {
        const auto d = enter();
        if (d->isMText(h)) {
            const QString raw = mtextWithVisibleText(d->liveText(h).contents, contents);
            d->changeText(h, [&](TextRec& t) { t.contents = raw; });
            return;
        }
        d->changeText(h, [&](TextRec& t) { t.contents = contents; });
    }
    int GetAlignment() override {
        const auto d = enter();
        return d->liveText(h).alignment;
    }
    void SetAlignment(int code) override {
        const auto d = enter();
        d->liveText(h);
        if (code < 0 || code > 14)
            throw CadError(QStringLiteral("Alignment code %1 is out of range.").arg(code),
                           QStringLiteral("InvalidArgs"));
        if (code != kAlignLeft && d->isMText(h))
            throw CadError(
                QStringLiteral("A multi-line text is placed by its insertion point (code 0), not by code %1.")
                    .arg(code),
                QStringLiteral("InvalidArgs"));
        d->changeText(h, [&](TextRec& t) { t.alignment = code; });
    }
    Point GetInsertionPoint() override {
        const auto d = enter();
        return d->liveText(h).insertion;
    }
    void SetInsertionPoint(const Point& p) override {
        const auto d = enter();
        d->changeText(h, [&](TextRec& t) { t.insertion = p; });
    }
    Point GetAlignmentPoint() override {
        const auto d = enter();
        const TextRec& t = d->liveText(h);
        return d->isMText(h) ? t.insertion : t.alignmentPoint;
    }
    void SetAlignmentPoint(const Point& p) override {
        const auto d = enter();
        if (d->isMText(h))
            throw CadError(QStringLiteral("A multi-line text has no alignment point."),
                           QStringLiteral("InvalidArgs"));
        d->changeText(h, [&](TextRec& t) { t.alignmentPoint = p; });
    }
    QString Layer() override {
        const auto d = enter();
        return d->layerOf(d->live(h));
    }
    std::shared_ptr<cad::Text> Copy() override {
        const auto d = enter();
        d->refuseForAttribute(h, "copied");
        EntityState copy = d->stateOf(d->live(h));
        if (!copy.isText)
            throw CadError(QStringLiteral("Only texts can be copied."), QStringLiteral("NoInterface"));
        const QString fresh = d->newHandle();
        copy.state.handle = fresh;
        const quint64 key = d->keys.key(fresh);
        const quint32 place = d->append(key, kErasedFlag, 0);
        d->write(d->order[place], copy);
        d->noteHandle(key);
        if (d->journal)
            d->journal->push_back(EntityChange{fresh, std::nullopt, copy, place});
        if (d->observer)
            d->observer->textCopied(h, fresh);
        return std::make_shared<MemText>(d, fresh);
    }
    void Update() override {
        const auto d = enter();
        d->liveText(h);
        if (d->observer)
            d->observer->textUpdated(h);
    }
    void Erase() override {
        const auto d = enter();
        d->refuseForAttribute(h, "erased");
        const EntityState rec = d->stateOf(d->live(h));
        const qint64 place = d->unlist(h);
        if (d->journal)
            d->journal->push_back(EntityChange{h, rec, std::nullopt, place});
        if (d->observer)
            d->observer->entityErased(h);
    }

    std::vector<std::shared_ptr<cad::Text>> GetAttributes() override {
        const auto d = enter();
        const Slot& s = d->live(h);
        if (d->classOf(s) != kBlockReferenceClass)
            throw CadError(QStringLiteral("The entity \"%1\" is not a block reference.").arg(h),
                           QStringLiteral("NoInterface"));
        std::vector<std::shared_ptr<cad::Text>> out;
        for (quint64 key : d->attributes.value(s.key)) {
            const quint32 a = d->index.find(key, d->order);
            if (a != kNoSlot && !isErased(d->order[a]))
                out.push_back(std::make_shared<MemText>(d, d->handleOf(d->order[a])));
        }
        return out;
    }

private:
    // The model for one call; refused once another document has replaced the text's own, whose
    // handles may name other texts of the new one.
    std::shared_ptr<Impl> enter() const {
        auto d = lock();
        if (document != d->document)
            throw CadError(QStringLiteral("The drawing of this text is no longer open."),
                           QStringLiteral("OtherDrawing"));
        return d;
    }

    QString h;
    int document;
};

class MemSet final : public cad::SelectionSet, ModelObject {
public:
    MemSet(const std::shared_ptr<Impl>& d, int id) : ModelObject(d), id(id) {}
    int setId() const { return id; }

    QString Name() override {
        const auto d = lock();
        return d->liveSet(id).name;
    }
    void Clear() override {
        const auto d = lock();
        d->liveSet(id).handles.clear();
    }
    void Delete() override {
        const auto d = lock();
        d->liveSet(id);
        std::erase_if(d->sets, [this](const SetRec& s) { return s.id == id; });
    }
    void PickOnScreen(const QList<qint16>& filterTypes, const QVariantList& filterValues) override {
        const auto d = lock();
        std::optional<std::optional<CadError>> result;
        QEventLoop* waiting = nullptr;
        Impl::pickAsync(d, id, filterTypes, filterValues, [&](std::optional<CadError> error) {
            result = std::move(error);
            if (waiting)
                waiting->quit();
        });
        if (!result) { // an interactive pick: wait for the person
            QEventLoop loop;
            waiting = &loop;
            loop.exec();
            waiting = nullptr;
        }
        if (!result) // the event loop was ended from outside before the person finished
            throw CadError(QStringLiteral("The pick was cancelled."), QStringLiteral("Cancelled"));
        if (*result)
            throw **result;
    }
    int Count() override {
        const auto d = lock();
        return d->liveSet(id).handles.size();
    }
    std::shared_ptr<cad::Entity> Item(int index) override {
        const auto d = lock();
        const SetRec& s = d->liveSet(id);
        if (index < 0 || index >= s.handles.size())
            throw CadError(QStringLiteral("Item %1 is out of range (the set holds %2).")
                               .arg(index)
                               .arg(s.handles.size()),
                           QStringLiteral("InvalidArgs"));
        return std::make_shared<MemText>(d, s.handles[index]);
    }

private:
    int id;
};

class MemSets final : public cad::SelectionSets, ModelObject {
public:
    explicit MemSets(const std::shared_ptr<Impl>& d) : ModelObject(d) {}
    int Count() override {
        const auto d = lock();
        return int(d->sets.size());
    }
    std::shared_ptr<cad::SelectionSet> Item(int index) override {
        const auto d = lock();
        if (index < 0 || index >= int(d->sets.size()))
            throw CadError(QStringLiteral("Selection set %1 is out of range.").arg(index),
                           QStringLiteral("InvalidArgs"));
        return std::make_shared<MemSet>(d, d->sets[index].id);
    }
    std::shared_ptr<cad::SelectionSet> Add(const QString& name) override {
        const auto d = lock();
        SetRec s;
        s.id = d->nextSetId++;
        s.name = name;
        d->sets.push_back(s);
        d->documentUsed = true;
        return std::make_shared<MemSet>(d, s.id);
    }

private:
};

class MemDrawing final : public cad::Drawing, ModelObject {
public:
    MemDrawing(const std::shared_ptr<Impl>& d, int document)
        : ModelObject(d), serial(d->serial), document(document) {}
    std::shared_ptr<cad::SelectionSets> SelectionSets() override {
        const auto d = lock();
        checkOpen(*d);
        return d->setsObject;
    }
    std::shared_ptr<cad::Entity> ObjectByHandle(const QString& handle) override {
        const auto d = lock();
        checkOpen(*d);
        d->live(handle);
        return std::make_shared<MemText>(d, handle);
    }
    void Regenerate() override {
        const auto d = lock();
        checkOpen(*d);
        ++d->regenerates;
        if (d->observer)
            d->observer->regenerated();
    }
    bool StartUndoMark() override {
        const auto d = lock();
        checkOpen(*d);
        if (++d->undoDepth == 1 && d->observer)
            d->observer->undoGroupOpened();
        return true;
    }
    void EndUndoMark() override {
        const auto d = lock();
        checkOpen(*d);
        if (d->undoDepth > 0 && --d->undoDepth == 0 && d->observer)
            d->observer->undoGroupClosed();
    }
    QString FullName() override {
        const auto d = lock();
        checkOpen(*d);
        return d->fullName;
    }
    QString Name() override {
        const auto d = lock();
        checkOpen(*d);
        return QFileInfo(d->fullName).fileName();
    }
    QString Identity() const override { return identityOf(serial, document); }
    void Highlight(const QStringList& handles) override {
        const auto d = lock();
        checkOpen(*d);
        if (!d->highlighter)
            return Drawing::Highlight(handles);
        QStringList live;
        for (const QString& h : handles)
            if (d->liveSlot(h) != kNoSlot)
                live << h;
        d->highlighter(live);
    }

    static QString identityOf(quint64 serial, int document) {
        return QStringLiteral("memory/%1/%2").arg(serial).arg(document);
    }

private:
    // Refused once another document has replaced this one.
    void checkOpen(const Impl& d) const {
        if (document != d.document)
            throw CadError(QStringLiteral("The drawing is no longer open."), QStringLiteral("OtherDrawing"));
    }

    quint64 serial;
    int document;
};

class MemApplication final : public cad::Application, ModelObject {
public:
    explicit MemApplication(const std::shared_ptr<Impl>& d) : ModelObject(d) {}
    quint64 MainWindowHandle() override {
        const auto d = lock();
        return d->windowHooks ? d->windowHooks->handle() : 0;
    }
    int GetWindowState() override {
        const auto d = lock();
        return d->windowHooks ? d->windowHooks->state() : d->windowState;
    }
    void SetWindowState(int state) override {
        const auto d = lock();
        if (state < 1 || state > 3)
            throw CadError(
                QStringLiteral("Unknown window state %1 (1 restores, 2 minimises, 3 maximises).").arg(state),
                QStringLiteral("InvalidArgs"));
        if (d->windowHooks)
            d->windowHooks->setState(state);
        else
            d->windowState = state;
    }
    std::shared_ptr<cad::Drawing> ActiveDrawing() override {
        const auto d = lock();
        if (!d->noDrawingReason.isEmpty())
            throw CadError(d->noDrawingReason, QStringLiteral("NotFound"));
        return d->drawingObject;
    }
    void Activate() override {
        const auto d = lock();
        if (d->windowHooks)
            d->windowHooks->activate();
        else
            d->windowState = 1;
    }

private:
};

class MemConnector final : public cad::Connector, ModelObject {
public:
    explicit MemConnector(const std::shared_ptr<Impl>& d) : ModelObject(d) {}
    bool IsCadRunning() override {
        const auto d = lock();
        if (!d->registered)
            throw CadError(QStringLiteral("The CAD application is not registered."),
                           QStringLiteral("NotRegistered"));
        return d->running;
    }
    std::shared_ptr<cad::Application> GetApplication() override {
        const auto d = lock();
        if (!d->running)
            throw CadError(QStringLiteral("The CAD application is not running."),
                           QStringLiteral("NotRunning"));
        return d->app;
    }
    std::shared_ptr<cad::Drawing> DrawingOf(const QString& identity) override {
        const auto d = lock();
        const QStringList parts = identity.split(u'/');
        bool numbered = false;
        const int document = parts.size() == 3 ? parts[2].toInt(&numbered) : 0;
        if (!numbered || identity != MemDrawing::identityOf(d->serial, document))
            return nullptr;
        return std::make_shared<MemDrawing>(d, document);
    }
    void WatchActivations(std::function<void(const QString&, const QString&)> activated) override {
        lock()->activationWatcher = std::move(activated);
    }

private:
};

} // namespace

MemoryModel::MemoryModel() : d(std::make_shared<Impl>()) {
    d->app = std::make_shared<MemApplication>(d);
    d->drawingObject = std::make_shared<MemDrawing>(d, d->document);
    d->setsObject = std::make_shared<MemSets>(d);
}

MemoryModel::~MemoryModel() = default;

QString MemoryModel::addText(const TextState& text, TextKind kind) {
    EntityState e;
    e.className = kind == TextKind::MText       ? kMTextClass
                  : kind == TextKind::Attribute ? kAttributeClass
                                                : kTextClass;
    e.dxfType = kind == TextKind::MText       ? QStringLiteral("MTEXT")
                : kind == TextKind::Attribute ? QStringLiteral("ATTRIB")
                                              : QStringLiteral("TEXT");
    e.isText = true;
    e.state = text;
    return d->add(std::move(e));
}

QString MemoryModel::addEntity(const QString& handle, const QString& className, const QString& dxfType,
                               const QString& layer) {
    EntityState e;
    e.className = className;
    e.dxfType = dxfType;
    e.state.handle = handle;
    e.state.layer = layer;
    return d->add(std::move(e));
}

quint64 MemoryModel::handleKey(const QString& handle) {
    return d->keys.key(handle);
}

quint32 MemoryModel::kindNumber(const QString& className, const QString& dxfType) {
    return d->kinds.number({className, dxfType});
}

quint32 MemoryModel::layerNumber(const QString& layer) {
    return d->layers.number(layer);
}

void MemoryModel::addEntity(quint64 key, quint32 kind, quint32 layer) {
    if (const quint32 s = d->index.find(key, d->order); s != kNoSlot && !isErased(d->order[s]))
        throw CadError(QStringLiteral("The handle \"%1\" is taken.").arg(d->keys.handle(key)));
    d->append(key, kind, layer);
    d->noteHandle(key);
    d->documentUsed = true;
}

void MemoryModel::reserve(qsizetype entities) {
    d->order.reserve(d->order.size() + size_t(entities));
    d->index.reserve(d->order.size() + size_t(entities), d->order);
}

QStringList MemoryModel::handles() const {
    QStringList live;
    live.reserve(qsizetype(d->order.size()));
    for (const Slot& s : d->order)
        if (!isErased(s))
            live << d->handleOf(s);
    return live;
}

quint64 MemoryModel::largestHandleValue() const {
    quint64 largest = 0;
    for (const Slot& s : d->order)
        if (!isErased(s))
            largest = std::max(
                largest, s.key & HandleKeys::kTableBit ? d->handleOf(s).toULongLong(nullptr, 16) : s.key);
    return largest;
}

std::optional<TextState> MemoryModel::text(const QString& handle) const {
    const quint32 s = d->liveSlot(handle);
    if (s == kNoSlot || !isText(d->order[s]))
        return std::nullopt;
    return d->textOf(d->order[s]);
}

bool MemoryModel::contains(const QString& handle) const {
    return d->liveSlot(handle) != kNoSlot;
}

void MemoryModel::setAttributes(const QString& blockReference, const QStringList& attributes) {
    std::vector<quint64>& keys = d->attributes[d->keys.key(blockReference)];
    keys.clear();
    for (const QString& a : attributes)
        keys.push_back(d->keys.key(a));
}

void MemoryModel::resetText(const TextState& text) {
    const quint32 s = d->liveSlot(text.handle);
    if (s == kNoSlot || !isText(d->order[s]))
        return;
    EntityState e = d->stateOf(d->order[s]);
    e.state = text;
    d->write(d->order[s], e);
}

void MemoryModel::eraseBehindBack(const QString& handle) {
    d->unlist(handle);
}

void MemoryModel::clear() {
    d->order = {};
    d->index.clear();
    d->keys.clear();
    d->texts.clear();
    d->kinds.clear();
    d->layers.clear();
    d->attributes.clear();
    d->sets.clear();
    d->fullName.clear();
    // The groups open in the document that closes end with it: the next one starts with none.
    if (std::exchange(d->undoDepth, 0) > 0 && d->observer)
        d->observer->undoGroupClosed();
    if (d->documentUsed) {
        ++d->document;
        d->documentUsed = false;
        d->drawingObject = std::make_shared<MemDrawing>(d, d->document);
    }
}

int MemoryModel::documentNumber() const {
    return d->document;
}

void MemoryModel::setFullName(const QString& fullName) {
    d->fullName = fullName;
}

QStringList MemoryModel::selectionSetNames() const {
    QStringList names;
    for (const auto& s : d->sets)
        names << s.name;
    return names;
}

int MemoryModel::regenerateCount() const {
    return d->regenerates;
}

void MemoryModel::setHandleAllocator(std::function<QString()> next) {
    d->allocator = std::move(next);
}

void MemoryModel::setJournal(std::vector<EntityChange>* journal) {
    d->journal = journal;
}

void MemoryModel::revert(const std::vector<EntityChange>& changes) {
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (!it->before)
            d->unlist(it->handle);
        else if (!it->after)
            d->insertAt(*it->before, it->place);
        else
            d->put(*it->before);
    }
}

void MemoryModel::reapply(const std::vector<EntityChange>& changes) {
    for (const EntityChange& c : changes) {
        if (!c.after)
            d->unlist(c.handle);
        else if (!c.before)
            d->insertAt(*c.after, c.place);
        else
            d->put(*c.after);
    }
}

int MemoryModel::undoGroupDepth() const {
    return d->undoDepth;
}

void MemoryModel::setObserver(DrawingObserver* observer) {
    d->observer = observer;
}

void MemoryModel::setPickHandler(PickHandler* handler) {
    d->pickHandler = handler;
}

void MemoryModel::setWindowHooks(WindowHooks* hooks) {
    d->windowHooks = hooks;
}

void MemoryModel::setNoDrawingReason(const QString& reason) {
    d->noDrawingReason = reason;
}

void MemoryModel::queuePick(const QStringList& handles) {
    d->queuedPicks.push_back(handles);
}

void MemoryModel::queueCancel() {
    d->queuedPicks.push_back(std::nullopt);
}

void MemoryModel::pickAsync(const std::shared_ptr<cad::SelectionSet>& set, const QList<qint16>& filterTypes,
                            const QVariantList& filterValues,
                            std::function<void(std::optional<cad::CadError>)> done) {
    Impl::pickAsync(d, set ? selectionSetId(*set) : -1, filterTypes, filterValues, std::move(done));
}

std::shared_ptr<cad::Application> MemoryModel::application() {
    return d->app;
}

std::shared_ptr<cad::Connector> MemoryModel::connector() {
    return std::make_shared<MemConnector>(d);
}

void MemoryModel::setRunning(bool running) {
    d->running = running;
}

void MemoryModel::setRegistered(bool registered) {
    d->registered = registered;
}

std::shared_ptr<cad::Drawing> MemoryModel::drawing() {
    return d->drawingObject;
}

std::shared_ptr<cad::Entity> MemoryModel::entityObject(const QString& handle) {
    return std::make_shared<MemText>(d, handle);
}

std::shared_ptr<cad::SelectionSet> MemoryModel::selectionSetById(int id) {
    return std::make_shared<MemSet>(d, id);
}

bool MemoryModel::hasSelectionSet(int id) const {
    return std::any_of(d->sets.cbegin(), d->sets.cend(), [id](const auto& s) { return s.id == id; });
}

QString MemoryModel::handleOf(const cad::Entity& entity) const {
    const auto* t = dynamic_cast<const MemText*>(&entity);
    return t ? t->handle() : QString();
}

int MemoryModel::selectionSetId(const cad::SelectionSet& set) const {
    const auto* s = dynamic_cast<const MemSet*>(&set);
    return s ? s->setId() : -1;
}

void MemoryModel::setHighlighter(std::function<void(const QStringList&)> highlight) {
    d->highlighter = std::move(highlight);
}

void MemoryModel::activate(const QString& handle) {
    if (d->activationWatcher)
        d->activationWatcher(d->drawingObject->Identity(), handle);
}

} // namespace cad::memory
