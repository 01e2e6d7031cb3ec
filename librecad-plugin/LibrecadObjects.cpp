// LibreCAD's objects reached through the headers of its source package. The program exports no function,
// so only data members are read and written (the drawing held by the document interface, the drawing's
// entity list, an entity's flags) and virtual functions called (the drawing's extents).
#include "LibrecadObjects.h"

#include "doc_plugin_interface.h"
#include "rs.h"
#include "rs_entitycontainer.h"
#include "rs_flags.h"

#include <QCoreApplication>
#include <QSet>

namespace zelto::librecad {

namespace {

// Members LibreCAD's classes keep to themselves, named through explicit instantiations, which the
// language lets name any member.
template <typename Tag, typename Tag::type M> struct Reach {
    friend typename Tag::type member(Tag) { return M; }
};
struct EntityOf {
    using type = RS_Entity* Plugin_Entity::*;
    friend type member(EntityOf);
};
template struct Reach<EntityOf, &Plugin_Entity::entity>;
struct DrawingOf {
    using type = RS_Document* Doc_plugin_interface::*;
    friend type member(DrawingOf);
};
template struct Reach<DrawingOf, &Doc_plugin_interface::doc>;
struct EntitiesOf {
    using type = QList<RS_Entity*> RS_EntityContainer::*;
    friend type member(EntitiesOf);
};
template struct Reach<EntitiesOf, &RS_EntityContainer::entities>;
struct FlagsOf {
    using type = unsigned RS_Flags::*;
    friend type member(FlagsOf);
};
template struct Reach<FlagsOf, &RS_Flags::flags>;

unsigned& flagsOf(RS_Entity* e) {
    return static_cast<RS_Flags*>(e)->*member(FlagsOf{});
}

QList<RS_Entity*>& entitiesOf(void* drawing) {
    return static_cast<RS_EntityContainer*>(static_cast<RS_Document*>(drawing))->*member(EntitiesOf{});
}

// The entities of doc as its interface hands them out, shown ones only or all.
QList<const void*> objectsOf(Document_Interface& doc, bool shownOnly) {
    QList<Plug_Entity*> all;
    doc.getAllEntities(&all, shownOnly);
    QList<const void*> out;
    out.reserve(all.size());
    for (const Plug_Entity* e : all)
        out << objectOf(e);
    qDeleteAll(all);
    return out;
}

} // namespace

const void* objectOf(const Plug_Entity* e) {
    // LibreCAD hands out its Plugin_Entity as a Plug_Entity (one is cast to the other).
    return reinterpret_cast<const Plugin_Entity*>(e)->*member(EntityOf{});
}

std::optional<DrawingObjects> DrawingObjects::of(Document_Interface& doc) {
    // The headers are those of LIBRECAD_VERSION; another LibreCAD may lay its objects out otherwise.
    if (!QCoreApplication::applicationVersion().startsWith(QStringLiteral(LIBRECAD_VERSION)))
        return std::nullopt;
    RS_Document* drawing = static_cast<Doc_plugin_interface&>(doc).*member(DrawingOf{});
    if (!drawing)
        return std::nullopt;
    const QList<const void*> all = objectsOf(doc, false);
    const QList<RS_Entity*>& own = entitiesOf(drawing);
    if (own.size() != all.size())
        return std::nullopt;
    for (qsizetype k = 0; k < all.size(); ++k)
        if (own[k] != all[k])
            return std::nullopt;
    for (const void* shown : objectsOf(doc, true)) {
        const unsigned flags = flagsOf(static_cast<RS_Entity*>(const_cast<void*>(shown)));
        if (!(flags & RS2::FlagVisible) || (flags & RS2::FlagUndone))
            return std::nullopt;
    }
    return DrawingObjects(drawing);
}

QList<const void*> DrawingObjects::hideShown() const {
    QList<const void*> hidden;
    for (RS_Entity* e : entitiesOf(drawing)) {
        unsigned& flags = flagsOf(e);
        if (flags & RS2::FlagVisible) {
            flags &= ~unsigned(RS2::FlagVisible);
            hidden << e;
        }
    }
    return hidden;
}

void DrawingObjects::showAgain(const QList<const void*>& hidden) const {
    const QSet<const void*> toShow(hidden.begin(), hidden.end());
    // Entities dropped meanwhile are gone from the list (and deleted): only the list is walked.
    for (RS_Entity* e : entitiesOf(drawing))
        if (toShow.contains(e))
            flagsOf(e) |= RS2::FlagVisible;
    static_cast<RS_Entity*>(static_cast<RS_Document*>(drawing))->calculateBorders();
}

} // namespace zelto::librecad
