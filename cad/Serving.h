// What a server of the automation interface needs of the drawing it serves, beyond cad::Application:
// objects by the ids that name them on the wire, the pick without blocking, scripted picks and the
// document's file operations. The served objects over an entity store (cad/memory/ServedObjects.h)
// implement it, for the in-memory drawing and for cadhost's document alike; the D-Bus adaptor serves
// through it and so depends on no implementation.
#pragma once

#include "cad/Cad.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace cad {

class ServedDrawing {
public:
    virtual ~ServedDrawing() = default;

    // The application and drawing objects as a client reaches them.
    virtual std::shared_ptr<Application> application() = 0;
    virtual std::shared_ptr<Drawing> drawing() = 0;
    // The open document's number: each document opened gets a new one, and the objects of an earlier
    // one are closed.
    virtual int documentNumber() const = 0;

    // --- objects by their wire ids ---
    // Whether a live entity bears the handle.
    virtual bool contains(const QString& handle) const = 0;
    // The object of a handle; when no live entity bears it, an object whose every call throws CadError.
    virtual std::shared_ptr<Entity> entityObject(const QString& handle) = 0;
    // Selection sets by a stable id (ids are never reused); a deleted or unknown id gives an object whose
    // every call throws CadError.
    virtual std::shared_ptr<SelectionSet> selectionSetById(int id) = 0;
    // Whether a set of this id exists (made and not deleted).
    virtual bool hasSelectionSet(int id) const = 0;
    // -1 for a set not made by this drawing.
    virtual int selectionSetId(const SelectionSet& set) const = 0;
    // The handle an entity object of this drawing stands for (empty for a foreign object).
    virtual QString handleOf(const Entity& entity) const = 0;

    // --- picking ---
    // The pick without blocking, for a server that must keep its event loop running while a person
    // picks: fails like PickOnScreen, or calls done exactly once (std::nullopt on
    // success, the error when the pick failed or was cancelled). A queued pick completes before this
    // returns; an interactive one completes when the person has picked.
    virtual void pickAsync(const std::shared_ptr<SelectionSet>& set, const QList<qint16>& filterTypes,
                           const QVariantList& filterValues,
                           std::function<void(std::optional<CadError>)> done) = 0;
    // Scripted picks, consumed in order by the next picks, which then return at once: these handles, or
    // a cancel as by the user's Escape.
    virtual void queuePick(const QStringList& handles) = 0;
    virtual void queueCancel() = 0;
};

// The document's file operations, as a script reaches them. Each throws CadError on failure.
class ScriptingHost {
public:
    virtual ~ScriptingHost() = default;
    virtual void open(const QString& path) = 0;
    virtual void save() = 0;
    virtual void saveAs(const QString& path) = 0;
    // The drawing's undo and redo: whether a step was taken back or made again. By default a host has
    // no undo (the call fails as not supported).
    virtual bool undo() { throw notSupported(QStringLiteral("Undo")); }
    virtual bool redo() { throw notSupported(QStringLiteral("Redo")); }
    // Double-clicks the entity of handle in the window, as a user would outside a pick. By default a host
    // has no window to click in.
    virtual void doubleClick(const QString& handle) {
        Q_UNUSED(handle);
        throw notSupported(QStringLiteral("DoubleClick"));
    }

protected:
    static CadError notSupported(const QString& what) {
        return CadError(QStringLiteral("%1 is not supported by this server.").arg(what),
                        QStringLiteral("NotSupported"));
    }
};

} // namespace cad
