// Call counting and fault injection in front of a served drawing: every object handed out is wrapped, so
// that each operation (named as in cad::Application & co.) is counted and may be made to fail before it
// reaches the drawing behind.
#pragma once

#include "cad/Serving.h"
#include "cad/memory/MemoryCad.h"

#include <QHash>

#include <memory>
#include <utility>

namespace cadtest {

// What the wrappers share: they may outlive the CountingCad that made them.
struct CallLedger {
    int failAtCall = 0;                        // counts down; the call that brings it to 0 fails
    QHash<QString, QString> failingOperations; // operation -> the error kind it throws
    QHash<QString, int> counts;
    int total = 0;
    std::pair<QList<qint16>, QVariantList> lastFilter;

    // Counts the operation, then throws cad::CadError when a fault is armed for it.
    void call(const char* operation);
};

class CountingCad final : public cad::ServedDrawing {
public:
    // inner must outlive this object; connector (optional) is the inner drawing's connector, which
    // connector() wraps.
    explicit CountingCad(cad::ServedDrawing& inner, std::shared_ptr<cad::Connector> connector = nullptr);

    // The k-th call from now (1-based, counting every operation) throws CadError.
    void failCallNumber(int k) { ledger->failAtCall = k; }
    // Every call of this operation throws CadError (of this kind) until cleared.
    void failOperation(const QString& operation, const QString& kind = QString()) {
        ledger->failingOperations.insert(operation, kind);
    }
    void clearFaults();
    int callCount(const QString& operation) const { return ledger->counts.value(operation); }
    int totalCalls() const { return ledger->total; }
    void resetCallCounts();
    // The filter of the last pick started (types, values).
    std::pair<QList<qint16>, QVariantList> lastPickFilter() const { return ledger->lastFilter; }

    // A connector whose application is counted (nullptr without an inner connector).
    std::shared_ptr<cad::Connector> connector();

    std::shared_ptr<cad::Application> application() override;
    std::shared_ptr<cad::Drawing> drawing() override;
    int documentNumber() const override { return inner.documentNumber(); }
    bool contains(const QString& handle) const override { return inner.contains(handle); }
    std::shared_ptr<cad::Entity> entityObject(const QString& handle) override;
    std::shared_ptr<cad::SelectionSet> selectionSetById(int id) override;
    bool hasSelectionSet(int id) const override { return inner.hasSelectionSet(id); }
    int selectionSetId(const cad::SelectionSet& set) const override;
    QString handleOf(const cad::Entity& entity) const override;
    void pickAsync(const std::shared_ptr<cad::SelectionSet>& set, const QList<qint16>& filterTypes,
                   const QVariantList& filterValues,
                   std::function<void(std::optional<cad::CadError>)> done) override;
    void queuePick(const QStringList& handles) override { inner.queuePick(handles); }
    void queueCancel() override { inner.queueCancel(); }

private:
    cad::ServedDrawing& inner;
    std::shared_ptr<cad::Connector> innerConnector;
    std::shared_ptr<CallLedger> ledger = std::make_shared<CallLedger>();
};

// The in-memory drawing with the counter in front: what a test drives when it counts calls or makes them
// fail. Everything handed out (application, drawing, objects, connector) passes the counter; building
// and inspecting the drawing does not.
class CountedModel : public cad::memory::MemoryModel {
public:
    CountedModel();
    ~CountedModel() override;

    void failCallNumber(int k) { counter.failCallNumber(k); }
    void failOperation(const QString& operation, const QString& kind = QString()) {
        counter.failOperation(operation, kind);
    }
    void clearFaults() { counter.clearFaults(); }
    int callCount(const QString& operation) const { return counter.callCount(operation); }
    int totalCalls() const { return counter.totalCalls(); }
    void resetCallCounts() { counter.resetCallCounts(); }
    std::pair<QList<qint16>, QVariantList> lastPickFilter() const { return counter.lastPickFilter(); }

    std::shared_ptr<cad::Connector> connector() { return counter.connector(); }
    std::shared_ptr<cad::Application> application() override { return counter.application(); }
    std::shared_ptr<cad::Drawing> drawing() override { return counter.drawing(); }
    std::shared_ptr<cad::Entity> entityObject(const QString& handle) override {
        return counter.entityObject(handle);
    }
    std::shared_ptr<cad::SelectionSet> selectionSetById(int id) override {
        return counter.selectionSetById(id);
    }
    int selectionSetId(const cad::SelectionSet& set) const override { return counter.selectionSetId(set); }
    QString handleOf(const cad::Entity& entity) const override { return counter.handleOf(entity); }
    void pickAsync(const std::shared_ptr<cad::SelectionSet>& set, const QList<qint16>& filterTypes,
                   const QVariantList& filterValues,
                   std::function<void(std::optional<cad::CadError>)> done) override {
        counter.pickAsync(set, filterTypes, filterValues, std::move(done));
    }

private:
    // The model's own objects, as the counter reaches them.
    class Uncounted;
    std::unique_ptr<Uncounted> uncounted;
    CountingCad counter;
};

} // namespace cadtest
