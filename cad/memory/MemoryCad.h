// The in-memory drawing: a complete cad::Application for tests and the model that cadhost serves over
// D-Bus.
#pragma once

#include "cad/Cad.h"
#include "cad/Serving.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cad::memory {

// One text as the model holds it (a multi-line text's contents with their inline codes).
struct TextState {
    QString handle;
    QString layer = QStringLiteral("0");
    QString contents;
    int alignment = 0;
    Point insertion{0, 0, 0};
    Point alignmentPoint{0, 0, 0};
    bool operator==(const TextState&) const = default;
};

// The kinds of text the model holds: a single-line text (TEXT), a multi-line text (MTEXT, whose
// contents the model keeps with their inline codes) and a block reference's attribute (ATTRIB).
enum class TextKind { Text, MText, Attribute };

// Told of every change the automation interface makes, so that a host can mirror it (cadhost writes
// the changes into its DXF document and redraws). All calls come on the caller's thread, after the
// change has been made in the model.
class DrawingObserver {
public:
    virtual ~DrawingObserver() = default;
    virtual void textChanged(const QString& handle) { Q_UNUSED(handle); }
    virtual void textCopied(const QString& sourceHandle, const QString& newHandle) {
        Q_UNUSED(sourceHandle);
        Q_UNUSED(newHandle);
    }
    virtual void entityErased(const QString& handle) { Q_UNUSED(handle); }
    virtual void textUpdated(const QString& handle) { Q_UNUSED(handle); }
    virtual void regenerated() {}
    // The outermost undo group opened (StartUndoMark) and closed (the matching EndUndoMark): the changes
    // between them make one step of the host's undo.
    virtual void undoGroupOpened() {}
    virtual void undoGroupClosed() {}
};

// One entity as the model holds it.
struct EntityState {
    QString className;
    QString dxfType;
    bool isText = false;
    TextState state; // for other kinds only handle and layer are used
};

// One change of one entity, as a host's undo keeps it: the entity before and after (std::nullopt where
// it did not exist) and, for one added or erased, its place in the drawing order.
struct EntityChange {
    QString handle;
    std::optional<EntityState> before;
    std::optional<EntityState> after;
    qint64 place = -1; // sorts as the drawing order; -1 for a change in place
};

// An interactive pick (cadhost's window). startPick must call done exactly once: with the handles the
// user picked (the model applies the filter), or with std::nullopt when the user cancelled. passes
// tells which entities the pick's filter lets through (to count them for the user). cancelPick
// is called when the model ends a running pick itself (a newer pick takes its place): the handler stops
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

class MemoryModel : public cad::ServedDrawing {
public:
    MemoryModel();
    ~MemoryModel() override;
    MemoryModel(const MemoryModel&) = delete;
    MemoryModel& operator=(const MemoryModel&) = delete;

    // --- building and inspecting the drawing ---
    // Adds a text at the end of the drawing. An empty handle gets a fresh one; returns the handle.
    QString addText(const TextState& text, TextKind kind = TextKind::Text);
    // Names the attributes a block reference (an entity of class "AcDbBlockReference") carries, in order.
    void setAttributes(const QString& blockReference, const QStringList& attributes);
    // Gives a live text this state (its handle names it) without journal or observer: a host taking
    // back a change it could not make. A multi-line text's contents are its contents with their codes.
    void resetText(const TextState& text);
    // Adds an entity that is not a single-line text (className such as "AcDbLine", dxfType "LINE").
    QString addEntity(const QString& handle, const QString& className, const QString& dxfType,
                      const QString& layer = QStringLiteral("0"));
    // Filling a large drawing without a string per entity: kinds (class name and type) and layers are
    // numbered once, and each entity is added by its handle's key and those numbers (what addEntity
    // above does with strings). handleKey gives the key of any handle (see cad::HandleKeys; the usual
    // hexadecimal form is its own key).
    quint64 handleKey(const QString& handle);
    quint32 kindNumber(const QString& className, const QString& dxfType);
    quint32 layerNumber(const QString& layer);
    void addEntity(quint64 key, quint32 kind, quint32 layer);
    // Makes room for that many more entities, so that filling a large drawing grows nothing.
    void reserve(qsizetype entities);
    // The live entities' handles in drawing order (copies are appended at the end).
    QStringList handles() const;
    // The largest value of a live entity's handle read as hexadecimal (0 for a handle that is not, and
    // when the drawing is empty).
    quint64 largestHandleValue() const;
    std::optional<TextState> text(const QString& handle) const;
    bool contains(const QString& handle) const override;
    // Removes an entity behind the automation interface's back (as a user deleting it in the CAD). The
    // observer is not told: whoever calls this made the change.
    void eraseBehindBack(const QString& handle);
    // Empties the drawing (entities and selection sets) for a new document, which has no file yet;
    // faults, counts, queued picks and hooks stay. Undo groups left open end with the old document. The
    // new document gets the next number, unless the one it replaces never held an entity or a selection
    // set: no one can have read from that one. Objects of an earlier document fail every call (kind
    // "OtherDrawing"), also where a handle of the new one is the same.
    void clear();
    // With a reason, the host has no drawing open: ActiveDrawing fails with that message (kind
    // NotFound). Empty (the default): a drawing is open.
    void setNoDrawingReason(const QString& reason);
    // The open document's number, from 1; drawing objects of an earlier document fail every call.
    int documentNumber() const override;
    // The document's file (Drawing::FullName; Drawing::Name is its last part).
    void setFullName(const QString& fullName);
    // Names of the selection sets in collection order.
    QStringList selectionSetNames() const;
    int regenerateCount() const;
    // New handles come from here; the default counts upward in upper-case hex above the largest handle
    // ever used (erased handles are not reused).
    void setHandleAllocator(std::function<QString()> next);

    // --- hooks for a host ---
    // While journal is set, every change made through the automation interface is appended to it (before
    // the observer is told).
    void setJournal(std::vector<EntityChange>* journal);
    // Takes changes back (newest first) or makes them again (oldest first), without journal or observer.
    // Valid when the drawing stands as the changes left it (revert) or found it (reapply).
    void revert(const std::vector<EntityChange>& changes);
    void reapply(const std::vector<EntityChange>& changes);
    // How many undo groups are open (StartUndoMark calls not yet ended).
    int undoGroupDepth() const;
    void setObserver(DrawingObserver* observer);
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

    // --- the automation interface over this model ---
    // The objects handed out may outlive the model: every call on them then throws CadError.
    std::shared_ptr<cad::Application> application() override;
    // A connector that reports this model as running (or not, or not even registered).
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
    // Shared with the objects handed out, which hold it weakly: an object that outlives its model fails
    // every call with CadError.
    std::shared_ptr<Impl> d;
};

} // namespace cad::memory
