// LibreCAD's own objects behind its plugin interface, reached with the headers of the LibreCAD this plugin
// was built against, for what the interface cannot do. The layout is checked against what the interface
// itself reports; a LibreCAD whose objects do not match is left to the interface alone.
#pragma once

#include <QList>

#include <optional>

class Document_Interface;
class Plug_Entity;

namespace zelto::librecad {

// The entity object a wrapper of LibreCAD's plugin interface stands for. LibreCAD keeps an entity in one
// object for its life: a change replaces it by a new object, an undo shows the earlier object again.
const void* objectOf(const Plug_Entity* e);

// The drawing a document interface serves. It stays valid for as long as LibreCAD's drawing window that
// showed it exists.
class DrawingObjects {
public:
    // The drawing behind doc, when its objects are laid out as this plugin expects: the entity list read
    // from the drawing itself is the one the interface hands out, entity by entity, and the entities the
    // interface reports as shown carry LibreCAD's flag for it.
    static std::optional<DrawingObjects> of(Document_Interface& doc);

    // LibreCAD drops the steps to redo when its next command begins, and recomputes the extents of the
    // whole drawing over every shown entity (each letter stroke of each text) for every entity it drops:
    // after an undo of a large change that takes minutes. hideShown clears the shown flag of every
    // entity of the drawing (nothing is redrawn meanwhile) and returns them; showAgain sets it again on
    // those the drawing still holds. In between, that drop costs a pass over a list of entities per
    // entity dropped; showAgain then recomputes the drawing's extents once.
    QList<const void*> hideShown() const;
    void showAgain(const QList<const void*>& hidden) const;

private:
    explicit DrawingObjects(void* drawing) : drawing(drawing) {}
    void* drawing;
};

} // namespace zelto::librecad
