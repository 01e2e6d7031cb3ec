// The in-memory drawing: entities, texts and selection sets behind the automation interface.
#include "cad/memory/MemoryCad.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>

#include <deque>
#include <map>
#include <vector>

namespace cad::memory {

namespace {

const QString kTextClass = QStringLiteral("AcDbText");

using EntityRec = EntityState;

struct SetRec {
    int id = 0;
    QString name;
    QStringList handles;
};

} // namespace

struct MemoryModel::Impl {
    // Entities in drawing order, each under a place that sorts as that order. Erasing costs the same
    // however large the drawing, and an entity brought back by undo returns to the place it had.
    std::map<qint64, QString> order;
    QHash<QString, qint64> placeOf;
    qint64 nextPlace = 0;

    qint64 list(const QString& handle) {
        const qint64 place = nextPlace++;
        placeOf.insert(handle, place);
        order.emplace(place, handle);
        return place;
    }
    // The place the entity had, or -1 where it was not listed.
    qint64 unlist(const QString& handle) {
        const auto it = placeOf.constFind(handle);
        if (it == placeOf.cend())
            return -1;
        const qint64 place = *it;
        order.erase(place);
        placeOf.erase(it);
        return place;
    }
    QHash<QString, EntityRec> entities;
    std::vector<SetRec> sets; // collection order; deleted sets are removed
    int nextSetId = 1;
    int regenerates = 0;
    // The largest hexadecimal handle ever used: handles of erased entities are never handed out again.
    quint64 handleSeed = 0;

    void noteHandle(const QString& handle) {
        bool ok = false;
        const quint64 v = handle.toULongLong(&ok, 16);
        if (ok && v > handleSeed)
            handleSeed = v;
    }

    std::function<QString()> allocator;
    DrawingObserver* observer = nullptr;
    PickHandler* pickHandler = nullptr;
    WindowHooks* windowHooks = nullptr;
    int windowState = 1;

    std::deque<std::optional<QStringList>> queuedPicks;
    // The interactive pick still running: ends it as cancelled.
    std::function<void()> cancelRunningPick;
    QString noDrawingReason;

    int failAtCall = 0;                        // counts down; the call that brings it to 0 fails
    QHash<QString, QString> failingOperations; // operation -> the error kind it throws
    QHash<QString, int> counts;
    int total = 0;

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

    // Every operation passes here first: counted, then failed when a fault is armed for it.
    void call(const char* operation) {
        const QString op = QLatin1String(operation);
        ++counts[op];
        ++total;
        if (failAtCall > 0 && --failAtCall == 0)
            throw CadError(QStringLiteral("%1 failed (injected fault)").arg(op));
        if (const auto it = failingOperations.constFind(op); it != failingOperations.cend())
            throw CadError(QStringLiteral("%1 failed (injected fault)").arg(op), *it);
    }

    EntityRec& live(const QString& handle) {
        auto it = entities.find(handle);
        if (it == entities.end())
            throw CadError(QStringLiteral("No entity bears the handle \"%1\".").arg(handle),
                           QStringLiteral("NotFound"));
        return *it;
    }
    EntityRec& liveTextRec(const QString& handle) {
        EntityRec& rec = live(handle);
        if (!rec.isText)
            throw CadError(QStringLiteral("The entity \"%1\" is not a single-line text.").arg(handle),
                           QStringLiteral("NoInterface"));
        return rec;
    }
    TextState& liveText(const QString& handle) { return liveTextRec(handle).state; }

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
            if (h.isEmpty() || entities.contains(h))
                throw CadError(QStringLiteral("No free handle for a new entity."));
            return h;
        }
        return QString::number(++handleSeed, 16).toUpper();
    }

    bool passes(const EntityRec& rec, const QList<qint16>& types, const QVariantList& values) const {
        for (int k = 0; k < types.size(); ++k) {
            const QString value = values[k].toString();
            switch (types[k]) {
            case 0:
                if (rec.dxfType.compare(value, Qt::CaseInsensitive) != 0)
                    return false;
                break;
            case 8:
                if (rec.state.layer.compare(value, Qt::CaseInsensitive) != 0)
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
            auto it = entities.constFind(h);
            if (it != entities.constEnd() && passes(*it, types, values) && !held.contains(h)) {
                held.insert(h);
                set.handles << h;
            }
        }
    }

    std::vector<EntityChange>* journal = nullptr;
    int undoDepth = 0;

    // A text's state is changed by edit, noted in the journal and told to the observer.
    template <class Edit> void changeText(const QString& handle, Edit&& edit) {
        EntityRec& rec = liveTextRec(handle);
        if (journal) {
            EntityChange c{handle, rec, std::nullopt, -1};
            edit(rec.state);
            c.after = rec;
            journal->push_back(std::move(c));
        } else {
            edit(rec.state);
        }
        if (observer)
            observer->textChanged(handle);
    }
    void insertAt(const EntityRec& rec, qint64 place) {
        entities.insert(rec.state.handle, rec);
        if (place < 0 || order.contains(place))
            place = nextPlace++;
        placeOf.insert(rec.state.handle, place);
        order.emplace(place, rec.state.handle);
    }
    void remove(const QString& handle) {
        entities.remove(handle);
        unlist(handle);
    }

    // The pick of set id without blocking (see MemoryModel::pickAsync). A pick that ends after the
    // model is gone fails.
    static void pickAsync(const std::shared_ptr<Impl>& d, int id, const QList<qint16>& filterTypes,
                          const QVariantList& filterValues,
                          std::function<void(std::optional<CadError>)> done) {
        try {
            d->call("PickOnScreen");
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
                auto it = d->entities.constFind(handle);
                return it != d->entities.constEnd() && d->passes(*it, filterTypes, filterValues);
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
    MemText(const std::shared_ptr<Impl>& d, QString handle) : ModelObject(d), h(std::move(handle)) {}
    const QString& handle() const { return h; }

    QString ClassName() override {
        const auto d = lock();
        d->call("ClassName");
        return d->live(h).className;
    }
    QString Handle() override {
        const auto d = lock();
        d->call("Handle");
        d->live(h);
        return h;
    }
    std::shared_ptr<cad::Text> QueryText() override {
        const auto d = lock();
        d->call("QueryText");
        d->liveText(h);
        return std::make_shared<MemText>(d, h);
    }
    QString GetContents() override {
        const auto d = lock();
        d->call("GetContents");
        return d->liveText(h).contents;
    }
    void SetContents(const QString& contents) override {
        const auto d = lock();
        d->call("SetContents");
        d->changeText(h, [&](TextState& t) { t.contents = contents; });
    }
    int GetAlignment() override {
        const auto d = lock();
        d->call("GetAlignment");
        return d->liveText(h).alignment;
    }
    void SetAlignment(int code) override {
        const auto d = lock();
        d->call("SetAlignment");
        d->liveText(h);
        if (code < 0 || code > 14)
            throw CadError(QStringLiteral("Alignment code %1 is out of range.").arg(code),
                           QStringLiteral("InvalidArgs"));
        d->changeText(h, [&](TextState& t) { t.alignment = code; });
    }
    Point GetInsertionPoint() override {
        const auto d = lock();
        d->call("GetInsertionPoint");
        return d->liveText(h).insertion;
    }
    void SetInsertionPoint(const Point& p) override {
        const auto d = lock();
        d->call("SetInsertionPoint");
        d->changeText(h, [&](TextState& t) { t.insertion = p; });
    }
    Point GetAlignmentPoint() override {
        const auto d = lock();
        d->call("GetAlignmentPoint");
        return d->liveText(h).alignmentPoint;
    }
    void SetAlignmentPoint(const Point& p) override {
        const auto d = lock();
        d->call("SetAlignmentPoint");
        d->changeText(h, [&](TextState& t) { t.alignmentPoint = p; });
    }
    QString Layer() override {
        const auto d = lock();
        d->call("Layer");
        return d->live(h).state.layer;
    }
    std::shared_ptr<cad::Text> Copy() override {
        const auto d = lock();
        d->call("Copy");
        EntityRec copy = d->live(h);
        if (!copy.isText)
            throw CadError(QStringLiteral("Only texts can be copied."), QStringLiteral("NoInterface"));
        const QString fresh = d->newHandle();
        copy.state.handle = fresh;
        d->entities.insert(fresh, copy);
        d->noteHandle(fresh);
        const qint64 place = d->list(fresh);
        if (d->journal)
            d->journal->push_back(EntityChange{fresh, std::nullopt, copy, place});
        if (d->observer)
            d->observer->textCopied(h, fresh);
        return std::make_shared<MemText>(d, fresh);
    }
    void Update() override {
        const auto d = lock();
        d->call("Update");
        d->liveText(h);
        if (d->observer)
            d->observer->textUpdated(h);
    }
    void Erase() override {
        const auto d = lock();
        d->call("Erase");
        const EntityRec rec = d->live(h);
        d->entities.remove(h);
        const qint64 place = d->unlist(h);
        if (d->journal)
            d->journal->push_back(EntityChange{h, rec, std::nullopt, place});
        if (d->observer)
            d->observer->entityErased(h);
    }

private:
    QString h;
};

class MemSet final : public cad::SelectionSet, ModelObject {
public:
    MemSet(const std::shared_ptr<Impl>& d, int id) : ModelObject(d), id(id) {}
    int setId() const { return id; }

    QString Name() override {
        const auto d = lock();
        d->call("Name");
        return d->liveSet(id).name;
    }
    void Clear() override {
        const auto d = lock();
        d->call("Clear");
        d->liveSet(id).handles.clear();
    }
    void Delete() override {
        const auto d = lock();
        d->call("Delete");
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
        d->call("Count");
        return d->liveSet(id).handles.size();
    }
    std::shared_ptr<cad::Entity> Item(int index) override {
        const auto d = lock();
        d->call("Item");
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
        d->call("Count");
        return int(d->sets.size());
    }
    std::shared_ptr<cad::SelectionSet> Item(int index) override {
        const auto d = lock();
        d->call("Item");
        if (index < 0 || index >= int(d->sets.size()))
            throw CadError(QStringLiteral("Selection set %1 is out of range.").arg(index),
                           QStringLiteral("InvalidArgs"));
        return std::make_shared<MemSet>(d, d->sets[index].id);
    }
    std::shared_ptr<cad::SelectionSet> Add(const QString& name) override {
        const auto d = lock();
        d->call("Add");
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
        call(*d, "SelectionSets");
        return d->setsObject;
    }
    std::shared_ptr<cad::Entity> ObjectByHandle(const QString& handle) override {
        const auto d = lock();
        call(*d, "ObjectByHandle");
        d->live(handle);
        return std::make_shared<MemText>(d, handle);
    }
    void Regenerate() override {
        const auto d = lock();
        call(*d, "Regenerate");
        ++d->regenerates;
        if (d->observer)
            d->observer->regenerated();
    }
    bool StartUndoMark() override {
        const auto d = lock();
        d->call("StartUndoMark");
        if (++d->undoDepth == 1 && d->observer)
            d->observer->undoGroupOpened();
        return true;
    }
    void EndUndoMark() override {
        const auto d = lock();
        d->call("EndUndoMark");
        if (d->undoDepth > 0 && --d->undoDepth == 0 && d->observer)
            d->observer->undoGroupClosed();
    }
    QString FullName() override {
        const auto d = lock();
        call(*d, "FullName");
        return d->fullName;
    }
    QString Name() override {
        const auto d = lock();
        call(*d, "Name");
        return QFileInfo(d->fullName).fileName();
    }
    QString Identity() const override { return QStringLiteral("memory/%1/%2").arg(serial).arg(document); }

private:
    // Counted, and refused once another document has replaced this one.
    void call(Impl& d, const char* operation) const {
        d.call(operation);
        if (document != d.document)
            throw CadError(QStringLiteral("The drawing is no longer open."), QStringLiteral("NotFound"));
    }

    quint64 serial;
    int document;
};

class MemApplication final : public cad::Application, ModelObject {
public:
    explicit MemApplication(const std::shared_ptr<Impl>& d) : ModelObject(d) {}
    quint64 MainWindowHandle() override {
        const auto d = lock();
        d->call("MainWindowHandle");
        return d->windowHooks ? d->windowHooks->handle() : 0;
    }
    int GetWindowState() override {
        const auto d = lock();
        d->call("GetWindowState");
        return d->windowHooks ? d->windowHooks->state() : d->windowState;
    }
    void SetWindowState(int state) override {
        const auto d = lock();
        d->call("SetWindowState");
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
        d->call("ActiveDrawing");
        if (!d->noDrawingReason.isEmpty())
            throw CadError(d->noDrawingReason, QStringLiteral("NotFound"));
        return d->drawingObject;
    }
    void Activate() override {
        const auto d = lock();
        d->call("Activate");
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

private:
};

} // namespace

MemoryModel::MemoryModel() : d(std::make_shared<Impl>()) {
    d->app = std::make_shared<MemApplication>(d);
    d->drawingObject = std::make_shared<MemDrawing>(d, d->document);
    d->setsObject = std::make_shared<MemSets>(d);
}

MemoryModel::~MemoryModel() = default;

QString MemoryModel::addText(const TextState& text) {
    EntityRec rec;
    rec.className = kTextClass;
    rec.dxfType = QStringLiteral("TEXT");
    rec.isText = true;
    rec.state = text;
    if (rec.state.handle.isEmpty())
        rec.state.handle = d->newHandle();
    if (d->entities.contains(rec.state.handle))
        throw CadError(QStringLiteral("The handle \"%1\" is taken.").arg(rec.state.handle));
    d->entities.insert(rec.state.handle, rec);
    d->list(rec.state.handle);
    d->noteHandle(rec.state.handle);
    d->documentUsed = true;
    return rec.state.handle;
}

QString MemoryModel::addEntity(const QString& handle, const QString& className, const QString& dxfType,
                               const QString& layer) {
    EntityRec rec;
    rec.className = className;
    rec.dxfType = dxfType;
    rec.state.handle = handle.isEmpty() ? d->newHandle() : handle;
    rec.state.layer = layer;
    if (d->entities.contains(rec.state.handle))
        throw CadError(QStringLiteral("The handle \"%1\" is taken.").arg(rec.state.handle));
    d->entities.insert(rec.state.handle, rec);
    d->list(rec.state.handle);
    d->noteHandle(rec.state.handle);
    d->documentUsed = true;
    return rec.state.handle;
}

void MemoryModel::reserve(qsizetype entities) {
    d->entities.reserve(d->entities.size() + entities);
    d->placeOf.reserve(d->placeOf.size() + entities);
}

QStringList MemoryModel::handles() const {
    QStringList live;
    live.reserve(qsizetype(d->order.size()));
    for (const auto& [place, h] : d->order)
        live << h;
    return live;
}

std::optional<TextState> MemoryModel::text(const QString& handle) const {
    auto it = d->entities.constFind(handle);
    if (it == d->entities.constEnd() || !it->isText)
        return std::nullopt;
    return it->state;
}

bool MemoryModel::contains(const QString& handle) const {
    return d->entities.contains(handle);
}

void MemoryModel::eraseBehindBack(const QString& handle) {
    d->entities.remove(handle);
    d->unlist(handle);
}

void MemoryModel::clear() {
    d->entities.clear();
    d->order.clear();
    d->placeOf.clear();
    d->sets.clear();
    d->fullName.clear();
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
            d->remove(it->handle);
        else if (!it->after)
            d->insertAt(*it->before, it->place);
        else
            d->entities.insert(it->handle, *it->before);
    }
}

void MemoryModel::reapply(const std::vector<EntityChange>& changes) {
    for (const EntityChange& c : changes) {
        if (!c.after)
            d->remove(c.handle);
        else if (!c.before)
            d->insertAt(*c.after, c.place);
        else
            d->entities.insert(c.handle, *c.after);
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

void MemoryModel::failCallNumber(int k) {
    d->failAtCall = k;
}

void MemoryModel::failOperation(const QString& operation, const QString& kind) {
    d->failingOperations.insert(operation, kind);
}

void MemoryModel::clearFaults() {
    d->failAtCall = 0;
    d->failingOperations.clear();
}

int MemoryModel::callCount(const QString& operation) const {
    return d->counts.value(operation);
}

int MemoryModel::totalCalls() const {
    return d->total;
}

void MemoryModel::resetCallCounts() {
    d->counts.clear();
    d->total = 0;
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

} // namespace cad::memory
