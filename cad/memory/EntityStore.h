// Where the entities of a served drawing live: the small interface the served objects (ServedObjects.h)
// are written against. The in-memory drawing (MemoryCad.h) is one store; cadhost's DXF document is
// another.
#pragma once

#include "cad/Cad.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cad::memory {

// One text as a store holds it (a multi-line text's contents with their inline codes).
struct TextState {
    QString handle;
    QString layer = QStringLiteral("0");
    QString contents;
    int alignment = 0;
    Point insertion{0, 0, 0};
    Point alignmentPoint{0, 0, 0};
    bool operator==(const TextState&) const = default;
};

// The kinds of text a store holds: a single-line text (TEXT), a multi-line text (MTEXT, whose contents
// are kept with their inline codes) and a block reference's attribute (ATTRIB).
enum class TextKind { Text, MText, Attribute };

class EntityStore {
public:
    virtual ~EntityStore() = default;

    // --- reading; a handle names a live entity or nothing ---
    virtual bool contains(const QString& handle) const = 0;
    // The class name ("AcDbText", "AcDbLine") and DXF type ("TEXT", "LINE") of a live entity.
    virtual QString className(const QString& handle) const = 0;
    virtual QString dxfType(const QString& handle) const = 0;
    virtual QString layer(const QString& handle) const = 0;
    // A live text's state; std::nullopt for any other handle.
    virtual std::optional<TextState> text(const QString& handle) const = 0;
    // The attributes of a live block reference, in the order it holds them.
    virtual QStringList attributes(const QString& blockReference) const = 0;
    // The live entities' handles in drawing order.
    virtual QStringList handles() const = 0;

    // --- changing; a refused change throws CadError and changes nothing ---
    // Gives a live text this state (its handle names it; its layer is kept).
    virtual void setText(const TextState& text) = 0;
    // A copy of a live text at the end of the drawing, with a fresh handle, which is returned.
    virtual QString copyText(const QString& handle) = 0;
    virtual void erase(const QString& handle) = 0;

    // --- told, for a store that shows the drawing ---
    virtual void textUpdated(const QString& handle) { Q_UNUSED(handle); }
    virtual void regenerated() {}
    // The outermost undo group opened (StartUndoMark) and closed (the matching EndUndoMark): the changes
    // between them make one step of the store's undo.
    virtual void undoGroupOpened() {}
    virtual void undoGroupClosed() {}
};

} // namespace cad::memory
