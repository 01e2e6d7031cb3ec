// The in-memory drawing: its entities in drawing order, and the texts among them.
#include "cad/memory/MemoryCad.h"

#include "cad/HandleKeys.h"
#include "cad/MText.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace cad::memory {

namespace {

// One entity as the store holds it.
struct EntityState {
    QString className;
    QString dxfType;
    bool isText = false;
    TextState state; // for other kinds only handle and layer are used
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

struct MemoryStore::Impl {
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
        everHeld = true;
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
    bool everHeld = false; // an entity was added since the last clear

    Slot& live(const QString& handle) {
        const quint32 s = liveSlot(handle);
        if (s == kNoSlot)
            throw CadError(QStringLiteral("No entity bears the handle \"%1\".").arg(handle),
                           QStringLiteral("NotFound"));
        return order[s];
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
};

MemoryStore::MemoryStore() : d(std::make_unique<Impl>()) {}

MemoryStore::~MemoryStore() = default;

QString MemoryStore::addText(const TextState& text, TextKind kind) {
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

QString MemoryStore::addEntity(const QString& handle, const QString& className, const QString& dxfType,
                               const QString& layer) {
    EntityState e;
    e.className = className;
    e.dxfType = dxfType;
    e.state.handle = handle;
    e.state.layer = layer;
    return d->add(std::move(e));
}

quint64 MemoryStore::handleKey(const QString& handle) {
    return d->keys.key(handle);
}

quint32 MemoryStore::kindNumber(const QString& className, const QString& dxfType) {
    return d->kinds.number({className, dxfType});
}

quint32 MemoryStore::layerNumber(const QString& layer) {
    return d->layers.number(layer);
}

void MemoryStore::addEntity(quint64 key, quint32 kind, quint32 layer) {
    if (const quint32 s = d->index.find(key, d->order); s != kNoSlot && !isErased(d->order[s]))
        throw CadError(QStringLiteral("The handle \"%1\" is taken.").arg(d->keys.handle(key)));
    d->append(key, kind, layer);
    d->noteHandle(key);
    d->everHeld = true;
}

void MemoryStore::reserve(qsizetype entities) {
    d->order.reserve(d->order.size() + size_t(entities));
    d->index.reserve(d->order.size() + size_t(entities), d->order);
}

void MemoryStore::setAttributes(const QString& blockReference, const QStringList& attributes) {
    std::vector<quint64>& keys = d->attributes[d->keys.key(blockReference)];
    keys.clear();
    for (const QString& a : attributes)
        keys.push_back(d->keys.key(a));
}

void MemoryStore::resetText(const TextState& text) {
    const quint32 s = d->liveSlot(text.handle);
    if (s == kNoSlot || !isText(d->order[s]))
        return;
    EntityState e = d->stateOf(d->order[s]);
    e.state = text;
    d->write(d->order[s], e);
}

void MemoryStore::eraseBehindBack(const QString& handle) {
    d->unlist(handle);
}

bool MemoryStore::clear() {
    d->order = {};
    d->index.clear();
    d->keys.clear();
    d->texts.clear();
    d->kinds.clear();
    d->layers.clear();
    d->attributes.clear();
    return std::exchange(d->everHeld, false);
}

int MemoryStore::regenerateCount() const {
    return d->regenerates;
}

void MemoryStore::setHandleAllocator(std::function<QString()> next) {
    d->allocator = std::move(next);
}

void MemoryStore::setObserver(DrawingObserver* observer) {
    d->observer = observer;
}

bool MemoryStore::contains(const QString& handle) const {
    return d->liveSlot(handle) != kNoSlot;
}

QString MemoryStore::className(const QString& handle) const {
    const quint32 s = d->liveSlot(handle);
    return s == kNoSlot ? QString() : d->classOf(d->order[s]);
}

QString MemoryStore::dxfType(const QString& handle) const {
    const quint32 s = d->liveSlot(handle);
    return s == kNoSlot ? QString() : d->typeOf(d->order[s]);
}

QString MemoryStore::layer(const QString& handle) const {
    const quint32 s = d->liveSlot(handle);
    return s == kNoSlot ? QString() : d->layerOf(d->order[s]);
}

std::optional<TextState> MemoryStore::text(const QString& handle) const {
    const quint32 s = d->liveSlot(handle);
    if (s == kNoSlot || !isText(d->order[s]))
        return std::nullopt;
    return d->textOf(d->order[s]);
}

QStringList MemoryStore::attributes(const QString& blockReference) const {
    QStringList out;
    const auto key = d->keys.find(blockReference);
    if (!key)
        return out;
    for (quint64 a : d->attributes.value(*key))
        out << d->keys.handle(a);
    return out;
}

QStringList MemoryStore::handles() const {
    QStringList live;
    live.reserve(qsizetype(d->order.size()));
    for (const Slot& s : d->order)
        if (!isErased(s))
            live << d->handleOf(s);
    return live;
}

void MemoryStore::setText(const TextState& text) {
    Slot& s = d->live(text.handle);
    EntityState e = d->stateOf(s);
    if (!e.isText)
        throw CadError(QStringLiteral("The entity \"%1\" is not a single-line text.").arg(text.handle),
                       QStringLiteral("NoInterface"));
    e.state = text;
    d->write(s, e);
    if (d->observer)
        d->observer->textChanged(text.handle);
}

QString MemoryStore::copyText(const QString& handle) {
    EntityState copy = d->stateOf(d->live(handle));
    const QString fresh = d->newHandle();
    copy.state.handle = fresh;
    const quint64 key = d->keys.key(fresh);
    d->write(d->order[d->append(key, kErasedFlag, 0)], copy);
    d->noteHandle(key);
    if (d->observer)
        d->observer->textCopied(handle, fresh);
    return fresh;
}

void MemoryStore::erase(const QString& handle) {
    d->live(handle);
    d->unlist(handle);
    if (d->observer)
        d->observer->entityErased(handle);
}

void MemoryStore::textUpdated(const QString& handle) {
    if (d->observer)
        d->observer->textUpdated(handle);
}

void MemoryStore::regenerated() {
    ++d->regenerates;
    if (d->observer)
        d->observer->regenerated();
}

void MemoryStore::undoGroupOpened() {
    if (d->observer)
        d->observer->undoGroupOpened();
}

void MemoryStore::undoGroupClosed() {
    if (d->observer)
        d->observer->undoGroupClosed();
}

} // namespace cad::memory
