// Reading LibreCAD's entities into the in-memory model and writing the editor's changes back.
#include "LibrecadDrawing.h"

#include "LibrecadObjects.h"

#include "document_interface.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointF>
#include <QScopedValueRollback>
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

// LibreCAD keeps an MTEXT's paragraph breaks as line breaks; the model keeps the contents as a DXF
// file holds them, breaks as \P.
QString mtextContentsOf(const QString& librecadText) {
    QString out = librecadText;
    return out.replace(QLatin1Char('\n'), QLatin1String("\\P"));
}
QString librecadTextOf(const QString& mtextContents) {
    QString out = mtextContents;
    return out.replace(QLatin1String("\\P"), QLatin1String("\n"));
}

cad::memory::TextState textStateOf(const QString& handle, const Data& d, bool mtext) {
    cad::memory::TextState t;
    t.handle = handle;
    t.layer = d.value(DPI::LAYER).toString();
    t.contents = d.value(DPI::TEXTCONTENT).toString();
    if (mtext)
        t.contents = mtextContentsOf(t.contents);
    // LibreCAD's plugin interface tells neither the alignment nor a second point: a text is placed by
    // the one point it reports, as a left-aligned text is.
    t.alignment = cad::kAlignLeft;
    t.insertion = {d.value(DPI::STARTX).toDouble(), d.value(DPI::STARTY).toDouble(), 0};
    t.alignmentPoint = t.insertion;
    return t;
}

// What LibreCAD is told of a text: its contents and placement point.
Data writableData(const cad::memory::TextState& t, bool mtext) {
    const cad::Point& p = t.alignment == cad::kAlignLeft ? t.insertion : t.alignmentPoint;
    return Data{{DPI::TEXTCONTENT, mtext ? librecadTextOf(t.contents) : t.contents},
                {DPI::STARTX, p[0]},
                {DPI::STARTY, p[1]}};
}

quint64 mixed(quint64 x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// What a document shows, in one number: the objects of the entities shown (whatever their order) and
// the layers' names. 0 when it cannot tell.
quint64 signatureOf(Document_Interface& doc, const QList<Plug_Entity*>& shown) {
    quint64 sum = mixed(quint64(shown.size()));
    for (const Plug_Entity* e : shown) {
        const void* object = objectOf(e);
        if (!object)
            return 0;
        sum += mixed(quint64(quintptr(object)));
    }
    return (sum ^ qHash(doc.getAllLayer().join(QChar(0)))) | 1;
}

// The entities a document shows, by id, read once for a whole write.
class EntityIndex {
public:
    explicit EntityIndex(Document_Interface& doc) {
        doc.getAllEntities(&all, true);
        byId.reserve(all.size());
        for (Plug_Entity* e : all)
            byId.insert(idIn(dataOf(*e)), e);
    }
    ~EntityIndex() { qDeleteAll(all); }
    EntityIndex(const EntityIndex&) = delete;
    EntityIndex& operator=(const EntityIndex&) = delete;
    Plug_Entity* find(std::optional<qulonglong> id) const { return id ? byId.value(*id) : nullptr; }

private:
    QList<Plug_Entity*> all;
    QHash<qulonglong, Plug_Entity*> byId;
};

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

void Mirror::refresh(Document_Interface& doc) {
    if (hasPending())
        apply(doc);
    QList<Plug_Entity*> all;
    doc.getAllEntities(&all, true);
    const quint64 signature = signatureOf(doc, all);
    if (readValid && signature == readSignature) {
        qDeleteAll(all);
        return;
    }
    const QScopedValueRollback<bool> quiet(reading, true);
    QSet<QString> seen;
    seen.reserve(all.size());
    for (Plug_Entity* e : all) {
        const Data d = dataOf(*e);
        delete e;
        const qulonglong id = idIn(d);
        const QString handle = handleOf(id);
        if (idOf(handle) != id)
            rebind(handle, id);
        seen.insert(handle);
        const int type = d.value(DPI::ETYPE).toInt();
        const bool mtext = type == DPI::MTEXT;
        if (type != DPI::TEXT && !mtext) {
            if (!model.contains(handle)) {
                const auto [className, dxfType] = kindOf(type);
                model.addEntity(handle, className, dxfType, d.value(DPI::LAYER).toString());
            }
            continue;
        }
        const cad::memory::TextState now = textStateOf(handle, d, mtext);
        const auto held = model.text(handle);
        if (!held) {
            model.addText(now, mtext ? cad::memory::TextKind::MText : cad::memory::TextKind::Text);
            continue;
        }
        if (mtext) {
            // The model takes LibreCAD's contents as they are, codes and all.
            if (*held != now)
                model.resetText(now);
            continue;
        }
        // Changed in LibreCAD since the last reading: the model follows.
        if (held->contents == now.contents && held->insertion == now.insertion &&
            held->alignment == now.alignment)
            continue;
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
    readSignature = signature;
    readValid = signature != 0;
}

void Mirror::apply(Document_Interface& doc) {
    // Whatever happens below, nothing stays pending and the next reading reads the document afresh.
    const QList<QString> copies = std::exchange(copyOrder, {});
    const QSet<QString> copiesLeft = std::exchange(copyPending, {});
    const QList<QString> changes = std::exchange(changedOrder, {});
    const QSet<QString> changesLeft = std::exchange(changedPending, {});
    const QSet<QString> erased = std::exchange(pendingErased, {});
    readValid = false;

    for (const QString& handle : copies) {
        const auto t = model.text(handle);
        if (!t || !copiesLeft.contains(handle))
            continue;
        const bool mtext = isMText(handle);
        std::unique_ptr<Plug_Entity> fresh(doc.newEntity(mtext ? DPI::MTEXT : DPI::TEXT));
        if (!fresh)
            continue;
        Data d = writableData(*t, mtext);
        d.insert(DPI::LAYER, t->layer);
        fresh->updateData(&d);
        doc.addEntity(fresh.get());
        rebind(handle, idIn(dataOf(*fresh)));
        // A wrapper made by newEntity deletes its entity with itself, and the drawing holds that entity
        // now: the small wrapper is left alone.
        fresh.release();
    }
    QStringList lost;
    if (!changesLeft.isEmpty() || !erased.isEmpty()) {
        const EntityIndex index(doc);
        // LibreCAD replaces each changed text by a new entity at the document's end.
        QStringList replaced;
        for (const QString& handle : changes) {
            const auto t = model.text(handle);
            if (!t || !changesLeft.contains(handle))
                continue;
            Plug_Entity* e = index.find(idOf(handle));
            if (!e) {
                lost << handle;
                continue;
            }
            // Only what differs: LibreCAD lays a text's letters out again for each field it is given.
            const Data now = dataOf(*e);
            Data d = writableData(*t, isMText(handle));
            if (now.value(DPI::TEXTCONTENT).toString() == d.value(DPI::TEXTCONTENT).toString())
                d.remove(DPI::TEXTCONTENT);
            if (now.value(DPI::STARTX).toDouble() == d.value(DPI::STARTX).toDouble() &&
                now.value(DPI::STARTY).toDouble() == d.value(DPI::STARTY).toDouble()) {
                d.remove(DPI::STARTX);
                d.remove(DPI::STARTY);
            }
            if (d.isEmpty())
                continue;
            e->updateData(&d);
            replaced << handle;
        }
        for (const QString& handle : erased) {
            if (Plug_Entity* e = index.find(idOf(handle)))
                doc.removeEntity(e);
            ids.remove(handle);
        }
        lost += bindReplacements(doc, replaced);
    }
    // LibreCAD redraws its view when the plugin's command ends. Its updateView would also walk every
    // letter of every text twice (to deselect, to recompute the extents, which LibreCAD widens as each
    // replacement arrives): half a second for ten thousand texts.
    if (!lost.isEmpty()) {
        constexpr int kNamed = 10;
        throw cad::CadError(
            QStringLiteral("LibreCAD's drawing no longer holds %1 of the texts changed (handles %2%3): those "
                           "changes were not written")
                .arg(lost.size())
                .arg(QStringList(lost.mid(0, kNamed)).join(QStringLiteral(", ")),
                     lost.size() > kNamed ? QStringLiteral(", …") : QString()),
            QStringLiteral("NotFound"));
    }
}

QStringList Mirror::bindReplacements(Document_Interface& doc, const QStringList& replaced) {
    if (replaced.isEmpty())
        return {};
    QList<Plug_Entity*> all;
    doc.getAllEntities(&all, true);
    QStringList unbound;
    const qsizetype first = all.size() - replaced.size();
    for (qsizetype k = 0; k < replaced.size(); ++k) {
        const QString& handle = replaced[k];
        const Data d = first + k >= 0 ? dataOf(*all[first + k]) : Data();
        const auto t = model.text(handle);
        const bool mtext = isMText(handle);
        if (d.value(DPI::ETYPE).toInt() == (mtext ? DPI::MTEXT : DPI::TEXT) && t &&
            d.value(DPI::TEXTCONTENT).toString() == (mtext ? librecadTextOf(t->contents) : t->contents))
            rebind(handle, idIn(d));
        else
            unbound << handle;
    }
    qDeleteAll(all);
    return unbound;
}

bool Mirror::isMText(const QString& handle) const {
    try {
        return model.entityObject(handle)->ClassName() == cad::kMTextClass;
    } catch (const cad::CadError&) {
        return false;
    }
}

bool Mirror::hasPending() const {
    return !changedPending.isEmpty() || !copyPending.isEmpty() || !pendingErased.isEmpty();
}

bool Mirror::forget() {
    const bool dropped = hasPending();
    changedOrder.clear();
    changedPending.clear();
    copyOrder.clear();
    copyPending.clear();
    pendingErased.clear();
    readValid = false;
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

void Mirror::setFlusher(std::function<void()> f) {
    flush = std::move(f);
}

// A change outside an undo group reaches LibreCAD shortly after the burst of calls that made it; inside
// one, when the group ends.
void Mirror::pendingNow() {
    if (notify && model.undoGroupDepth() == 0)
        notify();
}

void Mirror::changed(const QString& handle) {
    if (reading)
        return;
    if (!copyPending.contains(handle) && !changedPending.contains(handle)) {
        changedPending.insert(handle);
        changedOrder << handle;
    }
    pendingNow();
}

void Mirror::textChanged(const QString& handle) {
    changed(handle);
}

void Mirror::textCopied(const QString& sourceHandle, const QString& newHandle) {
    Q_UNUSED(sourceHandle);
    if (reading)
        return;
    copyPending.insert(newHandle);
    copyOrder << newHandle;
    pendingNow();
}

void Mirror::entityErased(const QString& handle) {
    if (reading)
        return;
    changedPending.remove(handle);
    if (!copyPending.remove(handle))
        pendingErased.insert(handle);
    pendingNow();
}

void Mirror::regenerated() {
    if (hasPending() && flush && model.undoGroupDepth() == 0)
        flush();
}

void Mirror::undoGroupClosed() {
    if (hasPending() && flush)
        flush();
}

} // namespace zelto::librecad
