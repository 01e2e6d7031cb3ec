// The objects of the automation interface over an entity store: handles as entity objects, selection
// sets and picks, undo groups, the window and the open document's identity. What the store holds, and
// how it changes, is the store's.
#pragma once

#include "cad/Cad.h"
#include "cad/Serving.h"
#include "cad/memory/EntityStore.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cad::memory {

// An interactive pick (cadhost's window). startPick must call done exactly once: with the handles the
// user picked (the filter is applied to them), or with std::nullopt when the user cancelled. passes
// tells which entities the pick's filter lets through (to count them for the user). cancelPick is
// called when a running pick is ended from here (a newer pick takes its place): the handler stops
// picking; whatever it reports for that pick afterwards is ignored.
class PickHandler {
public:
    virtual ~PickHandler() = default;
    virtual void startPick(std::function<bool(const QString& handle)> passes,
                           std::function<void(std::optional<QStringList>)> done) = 0;
    virtual void cancelPick() {}
};

// The CAD's main window as the application object reports it.
class WindowHooks {
public:
    virtual ~WindowHooks() = default;
    virtual quint64 handle() = 0;
    virtual int state() = 0;
    virtual void setState(int state) = 0;
    // Brings the window to the front with the focus (Application::Activate). By default the host cannot:
    // the call fails, and the caller asks for the window by its handle instead.
    virtual void activate() {
        throw CadError(QStringLiteral("This CAD does not bring itself to the front."),
                       QStringLiteral("NotSupported"));
    }
};

class ServedObjects : public cad::ServedDrawing {
public:
    // store must outlive this object.
    explicit ServedObjects(EntityStore& store);
    ~ServedObjects() override;
    ServedObjects(const ServedObjects&) = delete;
    ServedObjects& operator=(const ServedObjects&) = delete;

    // The store's view, for whoever inspects the drawing.
    QStringList handles() const { return store().handles(); }
    std::optional<TextState> text(const QString& handle) const { return store().text(handle); }
    bool contains(const QString& handle) const override;

    // The store now holds another document, which has no file yet: selection sets go, and undo groups
    // left open end with the old document. The new document gets the next number, unless the one it
    // replaces never held an entity (used false) nor a selection set: no one can have read from that one.
    // Objects of an earlier document fail every call (kind "OtherDrawing"), also where a handle of the new
    // one is the same. Queued picks and hooks stay.
    void newDocument(bool used);
    // With a reason, the host has no drawing open: ActiveDrawing fails with that message (kind NotFound).
    // Empty (the default): a drawing is open.
    void setNoDrawingReason(const QString& reason);
    // The open document's number, from 1.
    int documentNumber() const override;
    // The document's file (Drawing::FullName; Drawing::Name is its last part).
    void setFullName(const QString& fullName);
    // Names of the selection sets in collection order.
    QStringList selectionSetNames() const;
    // How many undo groups are open (StartUndoMark calls not yet ended).
    int undoGroupDepth() const;

    void setPickHandler(PickHandler* handler);
    void setWindowHooks(WindowHooks* hooks);
    // What Drawing::Highlight does here: it is given the live entities among the handles asked for (the
    // others are passed over). Without one (the default) Highlight fails as not supported.
    void setHighlighter(std::function<void(const QStringList& handles)> highlight);
    // The user activated the entity (a double click in the host's window): the callback given to the
    // connector's WatchActivations hears of it, with the open document's identity.
    void activate(const QString& handle);

    // --- scripted picks: consumed by the next PickOnScreen, which then returns at once ---
    void queuePick(const QStringList& handles) override;
    void queueCancel() override;
    // See cad::ServedDrawing; an interactive pick completes when the PickHandler reports. Only one pick
    // runs at a time: an interactive pick still running when another pick (queued or not) starts ends as
    // cancelled. Filter group codes: 0 (entity type; a value may list several types separated by
    // commas) and 8 (layer), values compared without regard to case; any other code fails with InvalidArgs,
    // as do types and values of different lengths.
    void pickAsync(const std::shared_ptr<cad::SelectionSet>& set, const QList<qint16>& filterTypes,
                   const QVariantList& filterValues,
                   std::function<void(std::optional<cad::CadError>)> done) override;

    // --- the automation interface ---
    // The objects handed out may outlive these: every call on them then throws CadError.
    std::shared_ptr<cad::Application> application() override;
    // A connector that reports this CAD as running (or not, or not even registered).
    std::shared_ptr<cad::Connector> connector();
    void setRunning(bool running);
    void setRegistered(bool registered);

    // --- object lookup for a server (cad::ServedDrawing) ---
    std::shared_ptr<cad::Drawing> drawing() override;
    std::shared_ptr<cad::Entity> entityObject(const QString& handle) override;
    std::shared_ptr<cad::SelectionSet> selectionSetById(int id) override;
    bool hasSelectionSet(int id) const override;
    int selectionSetId(const cad::SelectionSet& set) const override;
    QString handleOf(const cad::Entity& entity) const override;

    struct Impl;

private:
    EntityStore& store() const;
    // Shared with the objects handed out, which hold it weakly.
    std::shared_ptr<Impl> d;
};

} // namespace cad::memory
