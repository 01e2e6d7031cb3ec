// Every object of the counted drawing wraps the drawing's own: the call is counted, may fail, and is
// passed on.
#include "tests/support/CountingCad.h"

namespace cadtest {

// Records one call of the named operation, then may throw an injected fault. The count and the
// total go up first, so a call that fails is still counted. failAtCall counts down across all
// operations: set to 3, the first two calls pass, the third brings it to 0 and throws, and from
// then on it stays 0 and never fires again. An operation listed in failingOperations fails on
// every call, with its mapped value passed to CadError as the second argument.
void CallLedger::call(const char* operation) {
    const QString op = QLatin1String(operation);
    ++counts[op];
    ++total;
    if (failAtCall > 0 && --failAtCall == 0)
        throw cad::CadError(QStringLiteral("%1 failed (injected fault)").arg(op));
    if (const auto it = failingOperations.constFind(op); it != failingOperations.cend())
        throw cad::CadError(QStringLiteral("%1 failed (injected fault)").arg(op), *it);
}

namespace {

using Ledger = std::shared_ptr<CallLedger>;

// Wraps any entity, not only texts, since lines also come through wrapEntity. Every Entity and
// Text call is counted before it reaches the inner object. Because the wrapper itself derives from
// cad::Text, a cast of the wrapper to Text always succeeds; whether the inner object is a text
// shows only when a text method or QueryText reaches it.
class CountedText final : public cad::Text {
public:
    CountedText(Ledger ledger, std::shared_ptr<cad::Entity> inner)
        : ledger(std::move(ledger)), inner(std::move(inner)) {}
    // Lets CountingCad::handleOf pass the inner entity, not the wrapper, to the served drawing,
    // which only recognizes its own objects.
    const cad::Entity& wrapped() const { return *inner; }

    QString ClassName() override {
        ledger->call("ClassName");
        return inner->ClassName();
    }
    QString Handle() override {
        ledger->call("Handle");
        return inner->Handle();
    }
    // The inner QueryText decides whether the entity is a text and throws if it is not. A result
    // is wrapped again so that calls on it stay under the same ledger.
    std::shared_ptr<cad::Text> QueryText() override {
        ledger->call("QueryText");
        return wrap(inner->QueryText());
    }
    std::vector<std::shared_ptr<cad::Text>> GetAttributes() override {
        ledger->call("GetAttributes");
        std::vector<std::shared_ptr<cad::Text>> out;
        // Each attribute is wrapped with the same ledger, so edits made through attributes are
        // counted too.
        for (auto& a : inner->GetAttributes())
            out.push_back(wrap(std::move(a)));
        return out;
    }
    QString GetContents() override {
        ledger->call("GetContents");
        return text().GetContents();
    }
    void SetContents(const QString& contents) override {
        ledger->call("SetContents");
        text().SetContents(contents);
    }
    int GetAlignment() override {
        ledger->call("GetAlignment");
        return text().GetAlignment();
    }
    void SetAlignment(int code) override {
        ledger->call("SetAlignment");
        text().SetAlignment(code);
    }
    cad::Point GetInsertionPoint() override {
        ledger->call("GetInsertionPoint");
        return text().GetInsertionPoint();
    }
    void SetInsertionPoint(const cad::Point& p) override {
        ledger->call("SetInsertionPoint");
        text().SetInsertionPoint(p);
    }
    cad::Point GetAlignmentPoint() override {
        ledger->call("GetAlignmentPoint");
        return text().GetAlignmentPoint();
    }
    void SetAlignmentPoint(const cad::Point& p) override {
        ledger->call("SetAlignmentPoint");
        text().SetAlignmentPoint(p);
    }
    QString Layer() override {
        ledger->call("Layer");
        return text().Layer();
    }
    // The copy is wrapped as well, so calls on it, such as Update, add to the same counts.
    std::shared_ptr<cad::Text> Copy() override {
        ledger->call("Copy");
        return wrap(text().Copy());
    }
    void Update() override {
        ledger->call("Update");
        text().Update();
    }
    void Erase() override {
        ledger->call("Erase");
        text().Erase();
    }

private:
    // A null entity stays null rather than becoming a wrapper around nothing.
    std::shared_ptr<cad::Text> wrap(std::shared_ptr<cad::Entity> e) const {
        return e ? std::make_shared<CountedText>(ledger, std::move(e)) : nullptr;
    }
    // The text behind: the object itself where it is one, else its cast (which refuses a non-text).
    cad::Text& text() {
        // An inner object that is itself a Text is used directly. Otherwise QueryText is asked on
        // each call, which counts nothing but can throw for a non-text.
        if (auto* t = dynamic_cast<cad::Text*>(inner.get()))
            return *t;
        // The cast is kept in a member so the shared object stays alive while the caller uses the
        // returned reference; a local would leave that reference dangling.
        cast = inner->QueryText();
        return *cast;
    }

    Ledger ledger;
    std::shared_ptr<cad::Entity> inner;
    std::shared_ptr<cad::Text> cast;
};

// Used for every entity handed out by sets, drawings and CountingCad, so all of them share one
// ledger.
std::shared_ptr<cad::Entity> wrapEntity(const Ledger& ledger, std::shared_ptr<cad::Entity> e) {
    return e ? std::make_shared<CountedText>(ledger, std::move(e)) : nullptr;
}

class CountedSet final : public cad::SelectionSet {
public:
    CountedSet(Ledger ledger, std::shared_ptr<cad::SelectionSet> inner)
        : ledger(std::move(ledger)), inner(std::move(inner)) {}
    // Exposes the inner set so CountingCad can give the served drawing its own object in
    // selectionSetId and pickAsync.
    const std::shared_ptr<cad::SelectionSet>& wrapped() const { return inner; }

    QString Name() override {
        ledger->call("Name");
        return inner->Name();
    }
    void Clear() override {
        ledger->call("Clear");
        inner->Clear();
    }
    void Delete() override {
        ledger->call("Delete");
        inner->Delete();
    }
    void PickOnScreen(const QList<qint16>& filterTypes, const QVariantList& filterValues) override {
        // The filter is stored before the call is counted, so it is kept even when an injected
        // fault throws.
        ledger->lastFilter = {filterTypes, filterValues};
        ledger->call("PickOnScreen");
        inner->PickOnScreen(filterTypes, filterValues);
    }
    // Counted under the same "Count" key as CountedSets::Count, and Item likewise. Counts by name
    // do not tell a set's calls from the collection's.
    int Count() override {
        ledger->call("Count");
        return inner->Count();
    }
    std::shared_ptr<cad::Entity> Item(int index) override {
        ledger->call("Item");
        return wrapEntity(ledger, inner->Item(index));
    }

private:
    Ledger ledger;
    std::shared_ptr<cad::SelectionSet> inner;
};

std::shared_ptr<cad::SelectionSet> wrapSet(const Ledger& ledger, std::shared_ptr<cad::SelectionSet> s) {
    return s ? std::make_shared<CountedSet>(ledger, std::move(s)) : nullptr;
}

// Every set the collection hands out, from Item or from Add, is wrapped. A set reached this way is
// counted like one reached through CountingCad.
class CountedSets final : public cad::SelectionSets {
public:
    CountedSets(Ledger ledger, std::shared_ptr<cad::SelectionSets> inner)
        : ledger(std::move(ledger)), inner(std::move(inner)) {}
    int Count() override {
        ledger->call("Count");
        return inner->Count();
    }
    std::shared_ptr<cad::SelectionSet> Item(int index) override {
        ledger->call("Item");
        return wrapSet(ledger, inner->Item(index));
    }
    std::shared_ptr<cad::SelectionSet> Add(const QString& name) override {
        ledger->call("Add");
        return wrapSet(ledger, inner->Add(name));
    }

private:
    Ledger ledger;
    std::shared_ptr<cad::SelectionSets> inner;
};

class CountedDrawing final : public cad::Drawing {
public:
    CountedDrawing(Ledger ledger, std::shared_ptr<cad::Drawing> inner)
        : ledger(std::move(ledger)), inner(std::move(inner)) {}
    std::shared_ptr<cad::SelectionSets> SelectionSets() override {
        ledger->call("SelectionSets");
        auto sets = inner->SelectionSets();
        // A null collection stays null; otherwise the collection is wrapped with the same ledger.
        return sets ? std::make_shared<CountedSets>(ledger, std::move(sets)) : nullptr;
    }
    std::shared_ptr<cad::Entity> ObjectByHandle(const QString& handle) override {
        ledger->call("ObjectByHandle");
        // A failing inner lookup, such as a handle that does not exist, propagates after the call
        // has been counted. A found entity is wrapped.
        return wrapEntity(ledger, inner->ObjectByHandle(handle));
    }
    void Regenerate() override {
        ledger->call("Regenerate");
        inner->Regenerate();
    }
    bool StartUndoMark() override {
        ledger->call("StartUndoMark");
        return inner->StartUndoMark();
    }
    void EndUndoMark() override {
        ledger->call("EndUndoMark");
        inner->EndUndoMark();
    }
    QString FullName() override {
        ledger->call("FullName");
        return inner->FullName();
    }
    QString Name() override {
        ledger->call("Name");
        return inner->Name();
    }
    // Identity is passed on uncounted and cannot be made to fail by injection.
    QString Identity() const override { return inner->Identity(); }
    void Highlight(const QStringList& handles) override {
        ledger->call("Highlight");
        inner->Highlight(handles);
    }

private:
    Ledger ledger;
    std::shared_ptr<cad::Drawing> inner;
};

std::shared_ptr<cad::Drawing> wrapDrawing(const Ledger& ledger, std::shared_ptr<cad::Drawing> d) {
    return d ? std::make_shared<CountedDrawing>(ledger, std::move(d)) : nullptr;
}

// ActiveDrawing wraps the drawing it returns. Every path from the application down to entities
// therefore stays under the same ledger.
class CountedApplication final : public cad::Application {
public:
    CountedApplication(Ledger ledger, std::shared_ptr<cad::Application> inner)
        : ledger(std::move(ledger)), inner(std::move(inner)) {}
    quint64 MainWindowHandle() override {
        ledger->call("MainWindowHandle");
        return inner->MainWindowHandle();
    }
    int GetWindowState() override {
        ledger->call("GetWindowState");
        return inner->GetWindowState();
    }
    void SetWindowState(int state) override {
        ledger->call("SetWindowState");
        inner->SetWindowState(state);
    }
    std::shared_ptr<cad::Drawing> ActiveDrawing() override {
        ledger->call("ActiveDrawing");
        // A null drawing stays null through wrapDrawing.
        return wrapDrawing(ledger, inner->ActiveDrawing());
    }
    void Activate() override {
        ledger->call("Activate");
        inner->Activate();
    }

private:
    Ledger ledger;
    std::shared_ptr<cad::Application> inner;
};

std::shared_ptr<cad::Application> wrapApplication(const Ledger& ledger, std::shared_ptr<cad::Application> a) {
    return a ? std::make_shared<CountedApplication>(ledger, std::move(a)) : nullptr;
}

// Whether the CAD runs is asked of no object of the drawing: not counted.
class CountedConnector final : public cad::Connector {
public:
    // None of the connector's own methods touch the ledger: connecting and watching are neither
    // counted nor made to fail. Only the application and drawings it returns are wrapped.
    CountedConnector(Ledger ledger, std::shared_ptr<cad::Connector> inner)
        : ledger(std::move(ledger)), inner(std::move(inner)) {}
    bool IsCadRunning() override { return inner->IsCadRunning(); }
    std::shared_ptr<cad::Application> GetApplication() override {
        return wrapApplication(ledger, inner->GetApplication());
    }
    std::shared_ptr<cad::Drawing> DrawingOf(const QString& identity) override {
        return wrapDrawing(ledger, inner->DrawingOf(identity));
    }
    // The activation callback is handed straight to the inner connector, unwrapped.
    void WatchActivations(std::function<void(const QString&, const QString&)> activated) override {
        inner->WatchActivations(std::move(activated));
    }

private:
    Ledger ledger;
    std::shared_ptr<cad::Connector> inner;
};

} // namespace

// The served drawing is held by reference and must outlive this object. The connector may be null,
// in which case connector() returns null.
CountingCad::CountingCad(cad::ServedDrawing& inner, std::shared_ptr<cad::Connector> connector)
    : inner(inner), innerConnector(std::move(connector)) {}

// Turns off both kinds of injected fault. Counts are left as they are.
void CountingCad::clearFaults() {
    ledger->failAtCall = 0;
    ledger->failingOperations.clear();
}

// Zeroes the counts and leaves any armed faults in place; the two resets are independent.
void CountingCad::resetCallCounts() {
    ledger->counts.clear();
    ledger->total = 0;
}

// Each call makes a new wrapper over the same inner connector and ledger.
std::shared_ptr<cad::Connector> CountingCad::connector() {
    return innerConnector ? std::make_shared<CountedConnector>(ledger, innerConnector) : nullptr;
}

std::shared_ptr<cad::Application> CountingCad::application() {
    return wrapApplication(ledger, inner.application());
}

std::shared_ptr<cad::Drawing> CountingCad::drawing() {
    return wrapDrawing(ledger, inner.drawing());
}

std::shared_ptr<cad::Entity> CountingCad::entityObject(const QString& handle) {
    return wrapEntity(ledger, inner.entityObject(handle));
}

std::shared_ptr<cad::SelectionSet> CountingCad::selectionSetById(int id) {
    return wrapSet(ledger, inner.selectionSetById(id));
}

// Ids belong to the served drawing's own sets, so a counted set is unwrapped first. Any other set
// is passed as is.
int CountingCad::selectionSetId(const cad::SelectionSet& set) const {
    const auto* counted = dynamic_cast<const CountedSet*>(&set);
    return inner.selectionSetId(counted ? *counted->wrapped() : set);
}

QString CountingCad::handleOf(const cad::Entity& entity) const {
    const auto* counted = dynamic_cast<const CountedText*>(&entity);
    // An entity that is not a CountedText is passed unchanged.
    return inner.handleOf(counted ? counted->wrapped() : entity);
}

// Counted under "PickOnScreen", like the set's own method, so both ways of picking add to one
// count. An injected fault is reported through done before returning, not thrown, and the inner
// pick never starts.
void CountingCad::pickAsync(const std::shared_ptr<cad::SelectionSet>& set, const QList<qint16>& filterTypes,
                            const QVariantList& filterValues,
                            std::function<void(std::optional<cad::CadError>)> done) {
    ledger->lastFilter = {filterTypes, filterValues};
    try {
        ledger->call("PickOnScreen");
    } catch (const cad::CadError& e) {
        done(e);
        return;
    }
    const auto* counted = dynamic_cast<const CountedSet*>(set.get());
    // The inner drawing receives its own set, so it can find the set's id and fill it.
    inner.pickAsync(counted ? counted->wrapped() : set, filterTypes, filterValues, std::move(done));
}

// The model's objects as the model itself hands them out, under the counter.
class CountedModel::Uncounted final : public cad::ServedDrawing {
public:
    explicit Uncounted(cad::memory::MemoryModel& model) : model(model) {}
    // The qualified calls reach MemoryModel's own members without virtual dispatch, so an override
    // of these in CountedModel is never called back from here.
    std::shared_ptr<cad::Application> application() override { return model.MemoryModel::application(); }
    std::shared_ptr<cad::Drawing> drawing() override { return model.MemoryModel::drawing(); }
    int documentNumber() const override { return model.documentNumber(); }
    bool contains(const QString& handle) const override { return model.contains(handle); }
    std::shared_ptr<cad::Entity> entityObject(const QString& handle) override {
        return model.MemoryModel::entityObject(handle);
    }
    std::shared_ptr<cad::SelectionSet> selectionSetById(int id) override {
        return model.MemoryModel::selectionSetById(id);
    }
    bool hasSelectionSet(int id) const override { return model.hasSelectionSet(id); }
    int selectionSetId(const cad::SelectionSet& set) const override {
        return model.MemoryModel::selectionSetId(set);
    }
    QString handleOf(const cad::Entity& entity) const override { return model.MemoryModel::handleOf(entity); }
    void pickAsync(const std::shared_ptr<cad::SelectionSet>& set, const QList<qint16>& filterTypes,
                   const QVariantList& filterValues,
                   std::function<void(std::optional<cad::CadError>)> done) override {
        model.MemoryModel::pickAsync(set, filterTypes, filterValues, std::move(done));
    }
    void queuePick(const QStringList& handles) override { model.queuePick(handles); }
    void queueCancel() override { model.queueCancel(); }

private:
    cad::memory::MemoryModel& model;
};

// counter is built over *uncounted, so uncounted has to exist first. Members are initialized in
// their declaration order, not in the order they are written here.
CountedModel::CountedModel()
    : uncounted(std::make_unique<Uncounted>(*this)), counter(*uncounted, MemoryModel::connector()) {}

// Defaulted here, where Uncounted is a complete type, because the std::unique_ptr member needs
// that type complete to delete it.
CountedModel::~CountedModel() = default;

} // namespace cadtest
