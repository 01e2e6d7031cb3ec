// The automation interface's objects over an entity store.
#include "cad/memory/ServedObjects.h"

#include "cad/MText.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <deque>
#include <utility>
#include <vector>

namespace cad::memory {

namespace {

// A selection set's record. Its id never changes and is never reused, so served set objects find
// it by id, not by position; its handles keep their pick order, and fillPick keeps them free of
// repeats.
struct SetRec {
    int id = 0;
    QString name;
    QStringList handles;
};

} // namespace

// The shared state behind every served object. The served objects hold it weakly, so they fail
// cleanly once it is destroyed. The store is only referenced, so it must outlive this state.
struct ServedObjects::Impl {
    explicit Impl(EntityStore& store) : store(store) {}
    EntityStore& store;

    // Sets are found by a linear scan of their ids. newDocument clears the list but leaves
    // nextSetId running, so a set object from a closed document fails with NotFound instead of
    // reaching a newer set.
    std::vector<SetRec> sets; // collection order; deleted sets are removed
    int nextSetId = 1;

    // Neither pointer is owned. A null pickHandler leaves only queued picks; null windowHooks
    // keeps the window state in windowState.
    PickHandler* pickHandler = nullptr;
    WindowHooks* windowHooks = nullptr;
    // 1 is the restored state, the only state kept when there are no hooks; SetWindowState accepts
    // 1 to 3.
    int windowState = 1;
    std::function<void(const QStringList&)> highlighter;
    std::function<void(const QString&, const QString&)> activationWatcher;

    // Each entry answers the next pick in turn, ahead of any handler; an empty entry answers it as
    // cancelled.
    std::deque<std::optional<QStringList>> queuedPicks;
    // The interactive pick still running: ends it as cancelled.
    std::function<void()> cancelRunningPick;
    // When non-empty, ActiveDrawing throws with this text as its message.
    QString noDrawingReason;

    // Read only by the connector: IsCadRunning checks registered before running.
    bool running = true;
    bool registered = true;

    // Told apart from every other drawing of the process, so that their documents differ too.
    const quint64 serial = [] {
        // The counter is shared by every drawing in the process, so the first drawing gets serial
        // 1, the second 2, and so on.
        static std::atomic<quint64> drawings{0};
        return ++drawings;
    }();
    // Starts at 1 and grows only in newDocument. Entity and drawing objects capture it and refuse
    // calls once it has moved on.
    int document = 1;
    bool setsUsed = false; // a selection set was added to the open document
    QString fullName;
    // The nesting depth of StartUndoMark calls; the store hears only the 0→1 and 1→0 steps.
    int undoDepth = 0;

    // These objects point back at this state weakly, so owning them here forms no cycle.
    // setsObject serves every document, while newDocument may replace drawingObject.
    std::shared_ptr<cad::Application> app;
    std::shared_ptr<cad::Drawing> drawingObject;
    std::shared_ptr<cad::SelectionSets> setsObject;

    // The check run before reading anything about a handle; a missing handle fails with NotFound.
    void live(const QString& handle) const {
        if (!store.contains(handle))
            throw CadError(QStringLiteral("No entity bears the handle \"%1\".").arg(handle),
                           QStringLiteral("NotFound"));
    }
    // A missing handle fails with NotFound; a live entity with no text state fails with
    // NoInterface.
    TextState liveText(const QString& handle) const {
        live(handle);
        if (auto t = store.text(handle))
            return *std::move(t);
        throw CadError(QStringLiteral("The entity \"%1\" is not a single-line text.").arg(handle),
                       QStringLiteral("NoInterface"));
    }
    // A multi-line text keeps its formatting codes inside its contents, so its getters and setters
    // convert them.
    bool isMText(const QString& handle) const { return store.className(handle) == kMTextClass; }
    // Refuses what an attribute cannot do: it belongs to its block reference.
    void refuseForAttribute(const QString& handle, const char* what) const {
        // The liveness check runs first, so a missing handle reports NotFound rather than
        // NotSupported.
        live(handle);
        if (store.className(handle) == kAttributeClass)
            throw CadError(QStringLiteral("An attribute cannot be %1: it belongs to its block reference.")
                               .arg(QLatin1String(what)),
                           QStringLiteral("NotSupported"));
    }
    // A live text changed by edit and given back to the store.
    template <class Edit> void changeText(const QString& handle, Edit&& edit) {
        // A read-modify-write of the whole state. liveText throws before edit runs, so a refused
        // call leaves the store unchanged.
        TextState t = liveText(handle);
        edit(t);
        store.setText(t);
    }

    SetRec* findSet(int id) {
        for (auto& s : sets)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    // Also fails for every set of a closed document, because newDocument removes them.
    SetRec& liveSet(int id) {
        if (SetRec* s = findSet(id))
            return *s;
        throw CadError(QStringLiteral("The selection set was deleted."), QStringLiteral("NotFound"));
    }

    // Whether type is one of the comma-separated types of a filter value ("TEXT,MTEXT,INSERT").
    static bool anyTypeOf(const QString& type, const QString& value) {
        // Example: type "MTEXT" with value "TEXT, MTEXT" splits into "TEXT" and " MTEXT"; the
        // second, trimmed, matches case-insensitively, so the result is true.
        for (const QString& v : value.split(QLatin1Char(',')))
            if (type.compare(v.trimmed(), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // Whether a live entity meets every condition of the filter.
    bool passes(const QString& handle, const QList<qint16>& types, const QVariantList& values) const {
        // A handle erased since it was picked never passes, so a stale pick drops it.
        if (!store.contains(handle))
            return false;
        // The types and values are parallel lists; pickAsync rejects lists of unequal length
        // before any pick can reach this loop.
        for (int k = 0; k < types.size(); ++k) {
            const QString value = values[k].toString();
            switch (types[k]) {
            // Example: a filter of type 0 "TEXT" and type 8 "Notes" passes a TEXT entity on layer
            // "NOTES", but fails an MTEXT on "Notes". Layer values are compared whole, not split
            // at commas.
            case 0:
                if (!anyTypeOf(store.dxfType(handle), value))
                    return false;
                break;
            case 8:
                if (store.layer(handle).compare(value, Qt::CaseInsensitive) != 0)
                    return false;
                break;
            // pickAsync has already refused every other group code, so this case fails closed.
            default:
                return false;
            }
        }
        return true;
    }

    // Puts the picked entities that exist and pass the filter into the set, after what it holds.
    void fillPick(int setId, const QStringList& picked, const QList<qint16>& types,
                  const QVariantList& values) {
        // The set may have been deleted while a person was picking; the thrown NotFound reaches
        // done through finish.
        SetRec& set = liveSet(setId);
        // A set is a list without repeats; a window pick may bring thousands of entities.
        QSet<QString> held(set.handles.cbegin(), set.handles.cend());
        // New handles keep the pick's order, and held also drops repeats within the pick itself.
        // Example: a set holding {A} given {B, A, B} becomes {A, B}.
        for (const QString& h : picked) {
            if (passes(h, types, values) && !held.contains(h)) {
                held.insert(h);
                set.handles << h;
            }
        }
    }

    // The pick of set id without blocking (see ServedObjects::pickAsync). A pick that ends after the
    // drawing is gone fails.
    static void pickAsync(const std::shared_ptr<Impl>& d, int id, const QList<qint16>& filterTypes,
                          const QVariantList& filterValues,
                          std::function<void(std::optional<CadError>)> done) {
        // A refused argument reaches done, not the caller, and does so before pickAsync returns.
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
        // Only one interactive pick runs at a time. The older one is detached first, then told it
        // was cancelled, so its done hears Cancelled before this pick starts.
        if (d->cancelRunningPick)
            std::exchange(d->cancelRunningPick, nullptr)();
        // The callbacks may run after the drawing is destroyed, so they capture it weakly and
        // check it each time.
        const std::weak_ptr<Impl> served = d;
        // Settles a pick in one of three ways. No list means Cancelled. A destroyed drawing means
        // NotFound. Otherwise the handles are filled into the set and done gets no error.
        const auto finish = [served, id, filterTypes, filterValues, done](std::optional<QStringList> picked) {
            if (!picked) {
                done(CadError(QStringLiteral("The pick was cancelled."), QStringLiteral("Cancelled")));
                return;
            }
            const auto d = served.lock();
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
        // A queued answer is used even when a handler is present, and done runs before pickAsync
        // returns; PickOnScreen then does not wait.
        if (!d->queuedPicks.empty()) {
            auto picked = d->queuedPicks.front();
            d->queuedPicks.pop_front();
            finish(std::move(picked));
            return;
        }
        // With no queued answer and no handler, the pick ends at once as cancelled.
        if (!d->pickHandler) {
            done(CadError(QStringLiteral("Nobody is there to pick."), QStringLiteral("Cancelled")));
            return;
        }
        // The pick ends once: by its handler, or as cancelled when a newer pick takes its place.
        auto settled = std::make_shared<bool>(false);
        // Both the handler's callback and a cancel by a newer pick can end this pick; the shared
        // flag lets only the first of them through.
        const auto finishOnce = [settled, finish](std::optional<QStringList> picked) {
            if (!std::exchange(*settled, true))
                finish(std::move(picked));
        };
        // Asks the handler to stop, then settles the pick as cancelled. If the handler answers
        // during cancelPick, its answer settles first and the later cancel does nothing.
        d->cancelRunningPick = [served, finishOnce] {
            if (const auto d = served.lock(); d && d->pickHandler)
                d->pickHandler->cancelPick();
            finishOnce(std::nullopt);
        };
        d->pickHandler->startPick(
            [served, filterTypes, filterValues](const QString& handle) {
                const auto d = served.lock();
                return d && d->passes(handle, filterTypes, filterValues);
            },
            [served, settled, finishOnce](std::optional<QStringList> picked) {
                if (const auto d = served.lock(); d && !*settled)
                    d->cancelRunningPick = nullptr;
                finishOnce(std::move(picked));
            });
    }
};

namespace {

using Impl = ServedObjects::Impl;

// An object of the drawing: it holds the drawing weakly, and once the drawing is gone every call fails
// as a call on a removed object does, instead of reaching freed memory.
class ServedObject {
protected:
    // Holds the drawing weakly, so an object can outlive it safely.
    explicit ServedObject(const std::shared_ptr<Impl>& d) : served(d) {}
    // The drawing for the length of one call.
    std::shared_ptr<Impl> lock() const {
        // The returned pointer keeps the drawing alive until the call returns, even if its owner
        // lets go of it during the call.
        if (auto d = served.lock())
            return d;
        throw CadError(QStringLiteral("The drawing is closed."), QStringLiteral("NotFound"));
    }

private:
    std::weak_ptr<Impl> served;
};

// Serves every kind of entity through the text interface. Text-only members fail with NoInterface
// on other kinds through liveText. It captures the document number in force when it was made.
class EntityObject final : public cad::Text, ServedObject {
public:
    EntityObject(const std::shared_ptr<Impl>& d, QString handle)
        : ServedObject(d), h(std::move(handle)), document(d->document) {}
    const QString& handle() const { return h; }

    QString ClassName() override {
        const auto d = enter();
        d->live(h);
        return d->store.className(h);
    }
    QString Handle() override {
        const auto d = enter();
        d->live(h);
        return h;
    }
    // Checks that the entity is a text, then returns a new object over the same handle.
    std::shared_ptr<cad::Text> QueryText() override {
        const auto d = enter();
        d->liveText(h);
        return std::make_shared<EntityObject>(d, h);
    }
    // A multi-line text returns only its visible text, with the formatting codes removed; a
    // single-line text returns its contents as stored.
    QString GetContents() override {
        const auto d = enter();
        const QString contents = d->liveText(h).contents;
        return d->isMText(h) ? mtextVisibleText(contents) : contents;
    }
    // For a multi-line text, the new visible text is merged into the existing coded contents, so
    // its formatting codes are kept.
    void SetContents(const QString& contents) override {
        const auto d = enter();
        const bool mtext = d->isMText(h);
        d->changeText(h, [&](TextState& t) {
            t.contents = mtext ? mtextWithVisibleText(t.contents, contents) : contents;
        });
    }
    int GetAlignment() override {
        const auto d = enter();
        return d->liveText(h).alignment;
    }
    // The order of checks decides which error a caller sees: a missing handle first, then a code
    // outside 0–14, then a multi-line text given anything but kAlignLeft.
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
        d->changeText(h, [&](TextState& t) { t.alignment = code; });
    }
    Point GetInsertionPoint() override {
        const auto d = enter();
        return d->liveText(h).insertion;
    }
    void SetInsertionPoint(const Point& p) override {
        const auto d = enter();
        d->changeText(h, [&](TextState& t) { t.insertion = p; });
    }
    // A multi-line text has no alignment point of its own, so its insertion point is returned; the
    // setter refuses one.
    Point GetAlignmentPoint() override {
        const auto d = enter();
        const TextState t = d->liveText(h);
        return d->isMText(h) ? t.insertion : t.alignmentPoint;
    }
    void SetAlignmentPoint(const Point& p) override {
        const auto d = enter();
        d->liveText(h);
        if (d->isMText(h))
            throw CadError(QStringLiteral("A multi-line text has no alignment point."),
                           QStringLiteral("InvalidArgs"));
        d->changeText(h, [&](TextState& t) { t.alignmentPoint = p; });
    }
    QString Layer() override {
        const auto d = enter();
        d->live(h);
        return d->store.layer(h);
    }
    // Attributes are refused with NotSupported before the text check. The copy gets a fresh handle
    // from the store.
    std::shared_ptr<cad::Text> Copy() override {
        const auto d = enter();
        d->refuseForAttribute(h, "copied");
        if (!d->store.text(h))
            throw CadError(QStringLiteral("Only texts can be copied."), QStringLiteral("NoInterface"));
        return std::make_shared<EntityObject>(d, d->store.copyText(h));
    }
    // Changes nothing; only texts pass the check, and the store is then told of the update.
    void Update() override {
        const auto d = enter();
        d->liveText(h);
        d->store.textUpdated(h);
    }
    // Any live entity except an attribute can be erased, not only texts.
    void Erase() override {
        const auto d = enter();
        d->refuseForAttribute(h, "erased");
        d->store.erase(h);
    }

    // Only block references are accepted. Attributes the store lists but no longer holds are
    // skipped, so {A1, A2} with A2 erased yields one object.
    std::vector<std::shared_ptr<cad::Text>> GetAttributes() override {
        const auto d = enter();
        d->live(h);
        if (d->store.className(h) != kBlockReferenceClass)
            throw CadError(QStringLiteral("The entity \"%1\" is not a block reference.").arg(h),
                           QStringLiteral("NoInterface"));
        std::vector<std::shared_ptr<cad::Text>> out;
        for (const QString& a : d->store.attributes(h))
            if (d->store.contains(a))
                out.push_back(std::make_shared<EntityObject>(d, a));
        return out;
    }

private:
    // The drawing for one call; refused once another document has replaced the entity's own, whose
    // handles may name other entities of the new one.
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

// Holds only the set id, and each call finds the record afresh, so a deleted set fails with
// NotFound.
class SetObject final : public cad::SelectionSet, ServedObject {
public:
    SetObject(const std::shared_ptr<Impl>& d, int id) : ServedObject(d), id(id) {}
    int setId() const { return id; }

    QString Name() override { return lock()->liveSet(id).name; }
    void Clear() override { lock()->liveSet(id).handles.clear(); }
    // Checking first makes a second Delete fail with NotFound instead of doing nothing.
    void Delete() override {
        const auto d = lock();
        d->liveSet(id);
        std::erase_if(d->sets, [this](const SetRec& s) { return s.id == id; });
    }
    // A blocking form of pickAsync. When done runs at once (a refused argument, a queued answer,
    // no handler), no loop runs. Otherwise a nested event loop spins until done quits it.
    void PickOnScreen(const QList<qint16>& filterTypes, const QVariantList& filterValues) override {
        const auto d = lock();
        // The outer level is empty until the pick ends; the inner level holds the error, if any.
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
        // A finished pick that carries an error rethrows it, so the caller sees the same error
        // done received.
        if (*result)
            throw **result;
    }
    int Count() override { return lock()->liveSet(id).handles.size(); }
    // Example: on a set of two handles, index 2 fails with InvalidArgs reporting that the set
    // holds 2.
    std::shared_ptr<cad::Entity> Item(int index) override {
        const auto d = lock();
        const SetRec& s = d->liveSet(id);
        if (index < 0 || index >= s.handles.size())
            throw CadError(QStringLiteral("Item %1 is out of range (the set holds %2).")
                               .arg(index)
                               .arg(s.handles.size()),
                           QStringLiteral("InvalidArgs"));
        return std::make_shared<EntityObject>(d, s.handles[index]);
    }

private:
    int id;
};

// Item counts positions in the collection, so positions shift after a Delete; Add accepts repeated
// names.
class SetsObject final : public cad::SelectionSets, ServedObject {
public:
    explicit SetsObject(const std::shared_ptr<Impl>& d) : ServedObject(d) {}
    int Count() override { return int(lock()->sets.size()); }
    std::shared_ptr<cad::SelectionSet> Item(int index) override {
        const auto d = lock();
        if (index < 0 || index >= int(d->sets.size()))
            throw CadError(QStringLiteral("Selection set %1 is out of range.").arg(index),
                           QStringLiteral("InvalidArgs"));
        return std::make_shared<SetObject>(d, d->sets[index].id);
    }
    // Marks the document as used, so the next newDocument moves to a new document number even if
    // no entity was ever added.
    std::shared_ptr<cad::SelectionSet> Add(const QString& name) override {
        const auto d = lock();
        SetRec s;
        s.id = d->nextSetId++;
        s.name = name;
        d->sets.push_back(s);
        d->setsUsed = true;
        return std::make_shared<SetObject>(d, s.id);
    }
};

class DrawingObject final : public cad::Drawing, ServedObject {
public:
    DrawingObject(const std::shared_ptr<Impl>& d, int document)
        : ServedObject(d), serial(d->serial), document(document) {}
    std::shared_ptr<cad::SelectionSets> SelectionSets() override { return enter()->setsObject; }
    std::shared_ptr<cad::Entity> ObjectByHandle(const QString& handle) override {
        const auto d = enter();
        d->live(handle);
        return std::make_shared<EntityObject>(d, handle);
    }
    void Regenerate() override { enter()->store.regenerated(); }
    // Nested marks notify once each way: Start, Start, End, End opens one group and closes one.
    bool StartUndoMark() override {
        const auto d = enter();
        if (++d->undoDepth == 1)
            d->store.undoGroupOpened();
        return true;
    }
    // An End with no open mark is ignored.
    void EndUndoMark() override {
        const auto d = enter();
        if (d->undoDepth > 0 && --d->undoDepth == 0)
            d->store.undoGroupClosed();
    }
    QString FullName() override { return enter()->fullName; }
    // Example: the full name "/plans/a.dxf" gives "a.dxf"; with no full name set, the result is
    // empty.
    QString Name() override { return QFileInfo(enter()->fullName).fileName(); }
    QString Identity() const override { return identityOf(serial, document); }
    // Without a highlighter the base Drawing::Highlight handles the call; otherwise handles no
    // longer in the store are dropped before highlighting.
    void Highlight(const QStringList& handles) override {
        const auto d = enter();
        if (!d->highlighter)
            return Drawing::Highlight(handles);
        QStringList live;
        for (const QString& h : handles)
            if (d->store.contains(h))
                live << h;
        d->highlighter(live);
    }

    static QString identityOf(quint64 serial, int document) {
        return QStringLiteral("memory/%1/%2").arg(serial).arg(document);
    }

private:
    // Refused once another document has replaced this one.
    std::shared_ptr<Impl> enter() const {
        auto d = lock();
        if (document != d->document)
            throw CadError(QStringLiteral("The drawing is no longer open."), QStringLiteral("OtherDrawing"));
        return d;
    }

    quint64 serial;
    int document;
};

class ApplicationObject final : public cad::Application, ServedObject {
public:
    explicit ApplicationObject(const std::shared_ptr<Impl>& d) : ServedObject(d) {}
    // Without window hooks there is no window, and 0 is returned.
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
    // Returns the drawing object in force at the time of the call; newDocument may later replace
    // it.
    std::shared_ptr<cad::Drawing> ActiveDrawing() override {
        const auto d = lock();
        if (!d->noDrawingReason.isEmpty())
            throw CadError(d->noDrawingReason, QStringLiteral("NotFound"));
        return d->drawingObject;
    }
    // Without hooks, activating only puts the kept state back to 1.
    void Activate() override {
        const auto d = lock();
        if (d->windowHooks)
            d->windowHooks->activate();
        else
            d->windowState = 1;
    }
};

class ConnectorObject final : public cad::Connector, ServedObject {
public:
    explicit ConnectorObject(const std::shared_ptr<Impl>& d) : ServedObject(d) {}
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
    // Accepts only the exact form identityOf produces. "memory/1/02" parses to 2, but it is not
    // "memory/1/2", so the result is null. A number other than the current one gives an object
    // whose calls fail with OtherDrawing.
    std::shared_ptr<cad::Drawing> DrawingOf(const QString& identity) override {
        const auto d = lock();
        const QStringList parts = identity.split(u'/');
        bool numbered = false;
        const int document = parts.size() == 3 ? parts[2].toInt(&numbered) : 0;
        if (!numbered || identity != DrawingObject::identityOf(d->serial, document))
            return nullptr;
        return std::make_shared<DrawingObject>(d, document);
    }
    // A new watcher replaces any earlier one.
    void WatchActivations(std::function<void(const QString&, const QString&)> activated) override {
        lock()->activationWatcher = std::move(activated);
    }
};

} // namespace

// The state exists before the objects that point back at it weakly are made.
ServedObjects::ServedObjects(EntityStore& store) : d(std::make_shared<Impl>(store)) {
    d->app = std::make_shared<ApplicationObject>(d);
    d->drawingObject = std::make_shared<DrawingObject>(d, d->document);
    d->setsObject = std::make_shared<SetsObject>(d);
}

ServedObjects::~ServedObjects() = default;

EntityStore& ServedObjects::store() const {
    return d->store;
}

bool ServedObjects::contains(const QString& handle) const {
    return d->store.contains(handle);
}

// used reports whether the store ever held an entity. If neither entities nor sets were used, the
// document number stays, and objects of the empty document remain valid.
void ServedObjects::newDocument(bool used) {
    d->sets.clear();
    d->fullName.clear();
    // The groups open in the document that closes end with it: the next one starts with none.
    if (std::exchange(d->undoDepth, 0) > 0)
        d->store.undoGroupClosed();
    if (used || d->setsUsed) {
        ++d->document;
        d->setsUsed = false;
        // Binding the new object to the new number makes objects from the old document fail with
        // OtherDrawing.
        d->drawingObject = std::make_shared<DrawingObject>(d, d->document);
    }
}

void ServedObjects::setNoDrawingReason(const QString& reason) {
    d->noDrawingReason = reason;
}

int ServedObjects::documentNumber() const {
    return d->document;
}

void ServedObjects::setFullName(const QString& fullName) {
    d->fullName = fullName;
}

QStringList ServedObjects::selectionSetNames() const {
    QStringList names;
    for (const auto& s : d->sets)
        names << s.name;
    return names;
}

int ServedObjects::undoGroupDepth() const {
    return d->undoDepth;
}

void ServedObjects::setPickHandler(PickHandler* handler) {
    d->pickHandler = handler;
}

void ServedObjects::setWindowHooks(WindowHooks* hooks) {
    d->windowHooks = hooks;
}

void ServedObjects::setHighlighter(std::function<void(const QStringList&)> highlight) {
    d->highlighter = std::move(highlight);
}

// The watcher is told the identity of the current drawing together with the handle.
void ServedObjects::activate(const QString& handle) {
    if (d->activationWatcher)
        d->activationWatcher(d->drawingObject->Identity(), handle);
}

void ServedObjects::queuePick(const QStringList& handles) {
    d->queuedPicks.push_back(handles);
}

void ServedObjects::queueCancel() {
    d->queuedPicks.push_back(std::nullopt);
}

// A null set, or one not made here, gives id -1. Ids start at 1, so done then receives NotFound.
void ServedObjects::pickAsync(const std::shared_ptr<cad::SelectionSet>& set, const QList<qint16>& filterTypes,
                              const QVariantList& filterValues,
                              std::function<void(std::optional<cad::CadError>)> done) {
    Impl::pickAsync(d, set ? selectionSetId(*set) : -1, filterTypes, filterValues, std::move(done));
}

std::shared_ptr<cad::Application> ServedObjects::application() {
    return d->app;
}

std::shared_ptr<cad::Connector> ServedObjects::connector() {
    // Each call makes a new connector; the application object, by contrast, is shared.
    return std::make_shared<ConnectorObject>(d);
}

void ServedObjects::setRunning(bool running) {
    d->running = running;
}

void ServedObjects::setRegistered(bool registered) {
    d->registered = registered;
}

std::shared_ptr<cad::Drawing> ServedObjects::drawing() {
    return d->drawingObject;
}

// The handle is not checked here; a missing handle fails on the object's first call.
std::shared_ptr<cad::Entity> ServedObjects::entityObject(const QString& handle) {
    return std::make_shared<EntityObject>(d, handle);
}

std::shared_ptr<cad::SelectionSet> ServedObjects::selectionSetById(int id) {
    return std::make_shared<SetObject>(d, id);
}

bool ServedObjects::hasSelectionSet(int id) const {
    return std::any_of(d->sets.cbegin(), d->sets.cend(), [id](const auto& s) { return s.id == id; });
}

// Returns -1 for selection sets from another implementation.
int ServedObjects::selectionSetId(const cad::SelectionSet& set) const {
    const auto* s = dynamic_cast<const SetObject*>(&set);
    return s ? s->setId() : -1;
}

// Returns an empty string for entities from another implementation.
QString ServedObjects::handleOf(const cad::Entity& entity) const {
    const auto* t = dynamic_cast<const EntityObject*>(&entity);
    return t ? t->handle() : QString();
}

} // namespace cad::memory
