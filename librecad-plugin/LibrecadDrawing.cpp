// Reading LibreCAD's entities into the in-memory model and writing the editor's changes back.
#include "LibrecadDrawing.h"

#include "document_interface.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointF>
#include <QVariant>

#include <memory>

namespace zelto::librecad {

namespace {

using Data = QHash<int, QVariant>;

Data dataOf(Plug_Entity& e) {
    Data d;
    e.getData(&d);
    return d;
}

qulonglong idIn(const Data& d) {
    return d.value(DPI::EID).toULongLong();
}

// Class name and DXF type of the kinds LibreCAD reports, as the editor sees them.
std::pair<QString, QString> kindOf(int type) {
    static const QHash<int, std::pair<QString, QString>> kinds{
        {DPI::POINT, {QStringLiteral("AcDbPoint"), QStringLiteral("POINT")}},
        {DPI::LINE, {QStringLiteral("AcDbLine"), QStringLiteral("LINE")}},
        {DPI::CIRCLE, {QStringLiteral("AcDbCircle"), QStringLiteral("CIRCLE")}},
        {DPI::ARC, {QStringLiteral("AcDbArc"), QStringLiteral("ARC")}},
        {DPI::ELLIPSE, {QStringLiteral("AcDbEllipse"), QStringLiteral("ELLIPSE")}},
        {DPI::IMAGE, {QStringLiteral("AcDbRasterImage"), QStringLiteral("IMAGE")}},
        {DPI::SOLID, {QStringLiteral("AcDbTrace"), QStringLiteral("SOLID")}},
        {DPI::MTEXT, {QStringLiteral("AcDbMText"), QStringLiteral("MTEXT")}},
        {DPI::INSERT, {QStringLiteral("AcDbBlockReference"), QStringLiteral("INSERT")}},
        {DPI::POLYLINE, {QStringLiteral("AcDbPolyline"), QStringLiteral("LWPOLYLINE")}},
        {DPI::SPLINE, {QStringLiteral("AcDbSpline"), QStringLiteral("SPLINE")}},
        {DPI::SPLINEPOINTS, {QStringLiteral("AcDbSpline"), QStringLiteral("SPLINE")}},
        {DPI::HATCH, {QStringLiteral("AcDbHatch"), QStringLiteral("HATCH")}},
        {DPI::DIMLEADER, {QStringLiteral("AcDbLeader"), QStringLiteral("LEADER")}},
    };
    return kinds.value(type, {QStringLiteral("AcDbEntity"), QStringLiteral("UNKNOWN")});
}

cad::memory::TextState textStateOf(const QString& handle, const Data& d) {
    cad::memory::TextState t;
    t.handle = handle;
    t.layer = d.value(DPI::LAYER).toString();
    t.contents = d.value(DPI::TEXTCONTENT).toString();
    // LibreCAD's plugin interface tells neither the alignment nor a second point: a text is placed by
    // the one point it reports, as a left-aligned text is.
    t.alignment = cad::kAlignLeft;
    t.insertion = {d.value(DPI::STARTX).toDouble(), d.value(DPI::STARTY).toDouble(), 0};
    t.alignmentPoint = t.insertion;
    return t;
}

// What LibreCAD is told of a text: its contents and placement point.
Data writableData(const cad::memory::TextState& t) {
    const cad::Point& p = t.alignment == cad::kAlignLeft ? t.insertion : t.alignmentPoint;
    return Data{{DPI::TEXTCONTENT, t.contents}, {DPI::STARTX, p[0]}, {DPI::STARTY, p[1]}};
}

// The entity LibreCAD added last: where it puts an entity it has just replaced or added.
qulonglong lastId(Document_Interface& doc) {
    QList<Plug_Entity*> all;
    doc.getAllEntities(&all, true);
    const qulonglong id = all.isEmpty() ? 0 : idIn(dataOf(*all.last()));
    qDeleteAll(all);
    return id;
}

// Whether Escape was pressed anywhere in LibreCAD while this lives. LibreCAD's selection ends on Escape
// as on Enter and may keep what was selected: this tells the two apart.
class EscapeWatch final : public QObject {
public:
    EscapeWatch() { QCoreApplication::instance()->installEventFilter(this); }
    bool pressed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            pressed = true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QString handleOfId(qulonglong id) {
    return QString::number(id, 16).toUpper();
}

Mirror::Mirror(cad::memory::MemoryModel& m) : model(m) {
    model.setObserver(this);
}

Mirror::~Mirror() {
    model.setObserver(nullptr);
}

void Mirror::setChangeNotifier(std::function<void()> n) {
    notify = std::move(n);
}

QString Mirror::handleOf(qulonglong id) const {
    return handles.value(id, handleOfId(id));
}

std::optional<qulonglong> Mirror::idOf(const QString& handle) const {
    if (auto it = ids.constFind(handle); it != ids.constEnd())
        return *it;
    bool ok = false;
    const qulonglong id = handle.toULongLong(&ok, 16);
    if (!ok || handles.contains(id))
        return std::nullopt;
    return id;
}

void Mirror::rebind(const QString& handle, qulonglong id) {
    // The entity's earlier ids keep their handle: LibreCAD never gives an id twice, and its undo and redo
    // bring back an entity under an earlier id.
    ids.insert(handle, id);
    handles.insert(id, handle);
}

Plug_Entity* Mirror::findEntity(Document_Interface& doc, const QString& handle) {
    const auto id = idOf(handle);
    if (!id)
        return nullptr;
    QList<Plug_Entity*> all;
    doc.getAllEntities(&all, true);
    Plug_Entity* found = nullptr;
    for (Plug_Entity* e : all) {
        if (!found && idIn(dataOf(*e)) == *id)
            found = e;
        else
            delete e;
    }
    return found;
}

void Mirror::refresh(Document_Interface& doc) {
    if (hasPending())
        apply(doc);
    QList<Plug_Entity*> all;
    doc.getAllEntities(&all, true);
    reading = true;
    QSet<QString> seen;
    for (Plug_Entity* e : all) {
        const Data d = dataOf(*e);
        delete e;
        const qulonglong id = idIn(d);
        const QString handle = handleOf(id);
        if (idOf(handle) != id)
            rebind(handle, id);
        seen.insert(handle);
        const int type = d.value(DPI::ETYPE).toInt();
        if (type != DPI::TEXT) {
            if (!model.contains(handle)) {
                const auto [className, dxfType] = kindOf(type);
                model.addEntity(handle, className, dxfType, d.value(DPI::LAYER).toString());
            }
            continue;
        }
        const cad::memory::TextState now = textStateOf(handle, d);
        const auto held = model.text(handle);
        if (!held) {
            model.addText(now);
            continue;
        }
        // Changed in LibreCAD since the last reading: the model follows.
        auto text = model.entityObject(handle)->QueryText();
        if (held->contents != now.contents)
            text->SetContents(now.contents);
        if (held->insertion != now.insertion || held->alignment != now.alignment) {
            text->SetAlignment(now.alignment);
            text->SetInsertionPoint(now.insertion);
            text->SetAlignmentPoint(now.alignmentPoint);
        }
    }
    for (const QString& handle : model.handles())
        if (!seen.contains(handle))
            model.eraseBehindBack(handle);
    reading = false;
}

void Mirror::apply(Document_Interface& doc) {
    for (const QString& handle : std::exchange(pendingCopies, {})) {
        const auto t = model.text(handle);
        if (!t || pendingErased.remove(handle))
            continue;
        pendingChanged.removeAll(handle);
        std::unique_ptr<Plug_Entity> fresh(doc.newEntity(DPI::TEXT));
        if (!fresh)
            continue;
        Data d = writableData(*t);
        d.insert(DPI::LAYER, t->layer);
        fresh->updateData(&d);
        doc.addEntity(fresh.get());
        rebind(handle, idIn(dataOf(*fresh)));
        // A wrapper made by newEntity deletes its entity with itself, and the drawing holds that entity
        // now: the small wrapper is left alone.
        fresh.release();
    }
    for (const QString& handle : std::exchange(pendingChanged, {})) {
        const auto t = model.text(handle);
        std::unique_ptr<Plug_Entity> e(findEntity(doc, handle));
        if (!t || !e)
            continue;
        Data d = writableData(*t);
        e->updateData(&d);
        rebind(handle, lastId(doc));
    }
    for (const QString& handle : std::exchange(pendingErased, {})) {
        if (std::unique_ptr<Plug_Entity> e{findEntity(doc, handle)})
            doc.removeEntity(e.get());
        ids.remove(handle);
    }
    pendingView = false;
    doc.updateView();
}

bool Mirror::hasPending() const {
    return !pendingChanged.isEmpty() || !pendingCopies.isEmpty() || !pendingErased.isEmpty() || pendingView;
}

bool Mirror::forget() {
    const bool dropped = hasPending();
    pendingChanged.clear();
    pendingCopies.clear();
    pendingErased.clear();
    pendingView = false;
    ids.clear();
    handles.clear();
    model.clear();
    return dropped;
}

std::optional<QStringList> Mirror::select(Document_Interface& doc, const QString& prompt) {
    QList<Plug_Entity*> picked;
    const EscapeWatch escape;
    if (!doc.getSelect(&picked, prompt) || escape.pressed) {
        qDeleteAll(picked);
        return std::nullopt;
    }
    QStringList out;
    for (Plug_Entity* e : picked) {
        out << handleOf(idIn(dataOf(*e)));
        delete e;
    }
    return out;
}

void Mirror::changed(const QString& handle) {
    if (reading)
        return;
    if (!pendingChanged.contains(handle) && !pendingCopies.contains(handle))
        pendingChanged << handle;
    if (notify)
        notify();
}

void Mirror::textChanged(const QString& handle) {
    changed(handle);
}

void Mirror::textCopied(const QString& sourceHandle, const QString& newHandle) {
    Q_UNUSED(sourceHandle);
    if (reading)
        return;
    pendingCopies << newHandle;
    if (notify)
        notify();
}

void Mirror::entityErased(const QString& handle) {
    if (reading)
        return;
    pendingChanged.removeAll(handle);
    if (!pendingCopies.removeAll(handle))
        pendingErased.insert(handle);
    if (notify)
        notify();
}

void Mirror::textUpdated(const QString& handle) {
    Q_UNUSED(handle);
    if (reading)
        return;
    pendingView = true;
    if (notify)
        notify();
}

void Mirror::regenerated() {
    textUpdated({});
}

void Mirror::undoGroupClosed() {
    if (hasPending() && notify)
        notify();
}

} // namespace zelto::librecad
