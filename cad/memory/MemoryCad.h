// The in-memory drawing: an entity store with the automation interface's objects over it, complete for
// tests, and the LibreCAD plugin's mirror of its drawing.
#pragma once

#include "cad/Cad.h"
#include "cad/memory/EntityStore.h"
#include "cad/memory/ServedObjects.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cad::memory {

// Told of every change the automation interface makes, so that a host can mirror it. All calls come on
// the caller's thread, after the change has been made in the model.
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
    // The outermost undo group opened (StartUndoMark) and closed (the matching EndUndoMark).
    virtual void undoGroupOpened() {}
    virtual void undoGroupClosed() {}
};

// The entities in memory, in drawing order.
class MemoryStore final : public EntityStore {
public:
    MemoryStore();
    ~MemoryStore() override;

    // Adds a text at the end of the drawing. An empty handle gets a fresh one; returns the handle.
    QString addText(const TextState& text, TextKind kind = TextKind::Text);
    // Names the attributes a block reference (an entity of class "AcDbBlockReference") carries, in order.
    void setAttributes(const QString& blockReference, const QStringList& attributes);
    // Gives a live text this state (its handle names it) without telling the observer: a host taking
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
    // Removes an entity behind the automation interface's back (as a user deleting it in the CAD). The
    // observer is not told: whoever calls this made the change.
    void eraseBehindBack(const QString& handle);
    // Empties the drawing; returns whether it ever held an entity since the last clear.
    bool clear();
    int regenerateCount() const;
    // New handles come from here; the default counts upward in upper-case hex above the largest handle
    // ever used (erased handles are not reused).
    void setHandleAllocator(std::function<QString()> next);
    void setObserver(DrawingObserver* observer);

    // EntityStore; handles() lists copies at the end.
    bool contains(const QString& handle) const override;
    QString className(const QString& handle) const override;
    QString dxfType(const QString& handle) const override;
    QString layer(const QString& handle) const override;
    std::optional<TextState> text(const QString& handle) const override;
    QStringList attributes(const QString& blockReference) const override;
    QStringList handles() const override;
    void setText(const TextState& text) override;
    QString copyText(const QString& handle) override;
    void erase(const QString& handle) override;
    void textUpdated(const QString& handle) override;
    void regenerated() override;
    void undoGroupOpened() override;
    void undoGroupClosed() override;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

namespace detail {
// Holds the store, so that it is made before the objects served over it and goes after them.
struct HoldsMemoryStore {
    MemoryStore memory;
};
} // namespace detail

// The in-memory drawing served: a MemoryStore with the automation interface's objects over it.
class MemoryModel : private detail::HoldsMemoryStore, public ServedObjects {
public:
    MemoryModel() : ServedObjects(memory) {}

    // --- building and inspecting the drawing (see MemoryStore) ---
    QString addText(const TextState& text, TextKind kind = TextKind::Text) {
        return memory.addText(text, kind);
    }
    void setAttributes(const QString& blockReference, const QStringList& attributes) {
        memory.setAttributes(blockReference, attributes);
    }
    void resetText(const TextState& text) { memory.resetText(text); }
    QString addEntity(const QString& handle, const QString& className, const QString& dxfType,
                      const QString& layer = QStringLiteral("0")) {
        return memory.addEntity(handle, className, dxfType, layer);
    }
    quint64 handleKey(const QString& handle) { return memory.handleKey(handle); }
    quint32 kindNumber(const QString& className, const QString& dxfType) {
        return memory.kindNumber(className, dxfType);
    }
    quint32 layerNumber(const QString& layer) { return memory.layerNumber(layer); }
    void addEntity(quint64 key, quint32 kind, quint32 layer) { memory.addEntity(key, kind, layer); }
    void reserve(qsizetype entities) { memory.reserve(entities); }
    void eraseBehindBack(const QString& handle) { memory.eraseBehindBack(handle); }
    // Empties the drawing (entities and selection sets) for a new document (see
    // ServedObjects::newDocument).
    void clear() { newDocument(memory.clear()); }
    int regenerateCount() const { return memory.regenerateCount(); }
    void setHandleAllocator(std::function<QString()> next) { memory.setHandleAllocator(std::move(next)); }
    void setObserver(DrawingObserver* observer) { memory.setObserver(observer); }
};

} // namespace cad::memory
