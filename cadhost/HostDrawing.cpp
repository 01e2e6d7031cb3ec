// The open drawing: the document served as it is, and the scene on screen.
#include "cadhost/HostDrawing.h"

#include "cadhost/DxfScene.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <future>

namespace cadhost {

// One undo step: what the document changed, and the entities to draw again. Made after the changes, so
// the first redo (the push) does nothing.
class HostDrawing::Step : public QUndoCommand {
public:
    Step(HostDrawing& host, const QString& name, dxf::Change doc, QStringList handles)
        : QUndoCommand(name), host(host), doc(std::move(doc)), handles(std::move(handles)) {}
    void undo() override { host.apply(*this, false); }
    void redo() override {
        if (!std::exchange(pushed, true))
            return;
        host.apply(*this, true);
    }

    HostDrawing& host;
    dxf::Change doc;
    QStringList handles; // each once
    bool pushed = false;
};

namespace {

bool isTextType(QByteArrayView type) {
    return type == "TEXT" || type == "MTEXT" || type == "ATTRIB";
}

} // namespace

HostDrawing::HostDrawing(QObject* parent) : QObject(parent) {
    served.setNoDrawingReason(tr("No drawing is open."));
    connect(&steps, &QUndoStack::cleanChanged, this, [this] { noteModified(); });
    connect(&steps, &QUndoStack::indexChanged, this, &HostDrawing::undoStateChanged);
}

HostDrawing::~HostDrawing() = default;

void HostDrawing::open(const QString& path) {
    load(path, path);
}

void HostDrawing::openRecovered(const QString& path, const QString& copy) {
    load(path, copy);
    // Unsaved changes with nothing to take back: no place on the stack is clean.
    steps.resetClean();
    noteModified();
}

void HostDrawing::load(const QString& path, const QString& from) {
    // A damaged drawing opens with what can be read, as a CAD's recover opens it; what no recover can
    // read keeps the reason the plain reading gave.
    dxf::Document loaded = [&] {
        try {
            return dxf::Document::load(from);
        } catch (const dxf::DxfError& damaged) {
            try {
                return dxf::Document::recover(from);
            } catch (const dxf::DxfError&) {
                throw damaged;
            }
        }
    }();
    const bool mended = !loaded.repairs().empty();
    const int repairs = loaded.repairDuplicateHandles();
    // The previous drawing's objects close; its open undo groups end without a step.
    replacing = true;
    served.newDocument(servesAny);
    replacing = false;
    document = std::move(loaded);
    repaired = repairs;
    document.startRecording();
    attributeOwner.clear();
    builder = std::make_unique<SceneBuilder>(document);
    // The attributes' owners and the scene only read the document: they are found side by side.
    std::future<void> scan = std::async(std::launch::async, [this] { scanAttributes(); });
    Scene scene = builder->build();
    scan.get();
    served.setFullName(QFileInfo(path).absoluteFilePath());
    pending.clear();
    steps.clear();
    // Repaired handles are unsaved changes, with nothing to take back.
    if (document.isModified())
        steps.resetClean();
    drawn = std::move(scene);
    filePath = path;
    recoveredUnsaved = mended;
    served.setNoDrawingReason({});
    wasModified = isModified();
    emit pathChanged(filePath);
    emit opened();
    emit modifiedChanged(wasModified);
    emit undoStateChanged();
}

void HostDrawing::scanAttributes() {
    withoutHandle = 0;
    servesAny = false;
    document.forEachEntity([&](const dxf::Entity& e) {
        if (e.handleView().isEmpty()) {
            ++withoutHandle;
            return;
        }
        // Paper space is neither drawn nor picked, so the editor never meets it.
        if (builder->inPaperSpace(e))
            return;
        servesAny = true;
        if (e.typeView() != "INSERT")
            return;
        QString owner;
        for (const dxf::Entity& a : e.attached()) {
            if (a.typeView() != "ATTRIB" || a.handleView().isEmpty())
                continue;
            if (owner.isEmpty())
                owner = e.handle();
            attributeOwner.insert(a.handle(), owner);
        }
    });
}

dxf::Entity HostDrawing::servedEntity(const QString& handle) const {
    if (!builder)
        return {};
    const dxf::Entity e = document.findByHandle(handle);
    if (!e.isValid())
        return {};
    if (e.typeView() == "ATTRIB")
        return attributeOwner.contains(e.handle()) ? e : dxf::Entity();
    return builder->inPaperSpace(e) ? dxf::Entity() : e;
}

bool HostDrawing::contains(const QString& handle) const {
    return servedEntity(handle).isValid();
}

QString HostDrawing::className(const QString& handle) const {
    const dxf::Entity e = servedEntity(handle);
    return e.isValid() ? classNameFor(e.type()) : QString();
}

QString HostDrawing::dxfType(const QString& handle) const {
    const dxf::Entity e = servedEntity(handle);
    return e.isValid() ? e.type() : QString();
}

QString HostDrawing::layer(const QString& handle) const {
    const dxf::Entity e = servedEntity(handle);
    return e.isValid() ? e.layer() : QString();
}

std::optional<cad::memory::TextState> HostDrawing::text(const QString& handle) const {
    const dxf::Entity e = servedEntity(handle);
    if (!e.isValid() || !isTextType(e.typeView()))
        return std::nullopt;
    return textStateOf(e);
}

cad::memory::TextState HostDrawing::textStateOf(const dxf::Entity& e) {
    cad::memory::TextState t;
    t.handle = e.handle();
    t.layer = e.layer();
    t.contents = e.textContents();
    t.insertion = e.point(10);
    // An MTEXT is placed by its insertion point; its group 11 is its direction.
    const bool mtext = e.typeView() == "MTEXT";
    t.alignment = mtext ? 0 : e.textAlignment();
    t.alignmentPoint = !mtext && e.has(11) ? e.point(11) : t.insertion;
    return t;
}

QStringList HostDrawing::attributes(const QString& blockReference) const {
    QStringList out;
    const dxf::Entity insert = servedEntity(blockReference);
    if (!insert.isValid())
        return out;
    for (const dxf::Entity& a : insert.attached())
        if (a.typeView() == "ATTRIB" && !a.handleView().isEmpty())
            out << a.handle();
    return out;
}

QStringList HostDrawing::handles() const {
    QStringList out;
    if (!builder)
        return out;
    document.forEachEntity([&](const dxf::Entity& e) {
        if (e.handleView().isEmpty() || builder->inPaperSpace(e))
            return;
        out << e.handle();
        if (e.typeView() == "INSERT")
            for (const dxf::Entity& a : e.attached())
                if (a.typeView() == "ATTRIB" && attributeOwner.contains(a.handle()))
                    out << a.handle();
    });
    return out;
}

void HostDrawing::setText(const cad::memory::TextState& t) {
    const QString& h = t.handle;
    const dxf::Entity e = servedEntity(h);
    if (!e.isValid())
        throw cad::CadError(tr("The drawing has no text %1.").arg(h), QStringLiteral("NotFound"));
    const cad::memory::TextState was = textStateOf(e);
    pending.push_back(Edit{h, was.contents != t.contents     ? EditKind::Contents
                              : was.alignment != t.alignment ? EditKind::Alignment
                                                             : EditKind::Move});
    const auto done = qScopeGuard([&] {
        redraw(h);
        changeDone();
    });
    asCadError([&] {
        // Only what differs is written, so that untouched tags keep their bytes.
        if (was.contents != t.contents)
            document.setTextContents(h, t.contents);
        if (e.point(10) != t.insertion)
            document.setInsertionPoint(h, t.insertion);
        if (e.typeView() == "MTEXT")
            return; // placed by its insertion point alone
        if (e.textAlignment() != t.alignment)
            document.setTextAlignment(h, t.alignment);
        if ((t.alignment != 0 || e.has(11)) && e.point(11) != t.alignmentPoint)
            document.setAlignmentPoint(h, t.alignmentPoint);
    });
}

QString HostDrawing::copyText(const QString& handle) {
    QString copy;
    try {
        asCadError([&] { copy = document.copyEntity(handle); });
    } catch (const cad::CadError&) {
        changeDone();
        throw;
    }
    pending.push_back(Edit{copy, EditKind::Copy});
    redraw(copy);
    changeDone();
    return copy;
}

void HostDrawing::erase(const QString& handle) {
    pending.push_back(Edit{handle, EditKind::Erase});
    try {
        asCadError([&] { document.erase(handle); });
    } catch (const cad::CadError&) {
        changeDone();
        throw;
    }
    drawn.remove(handle);
    emit sceneChanged();
    changeDone();
}

QString HostDrawing::stepName(const std::vector<Edit>& edits) {
    if (edits.size() == 1) {
        switch (edits.front().kind) {
        case EditKind::Copy:
            return tr("Copy Text");
        case EditKind::Erase:
            return tr("Erase");
        case EditKind::Contents:
            return tr("Change Text");
        case EditKind::Alignment:
            return tr("Change Alignment");
        case EditKind::Move:
            break;
        }
        return tr("Move Text");
    }
    QSet<QString> handles;
    for (const Edit& e : edits)
        handles.insert(e.handle);
    return handles.size() == 1 ? tr("Edit Text") : tr("Edit %1 Texts").arg(handles.size());
}

void HostDrawing::undoGroupOpened() {
    emit undoStateChanged();
}

void HostDrawing::undoGroupClosed() {
    if (replacing)
        return;
    finishStep();
    emit undoStateChanged();
}

void HostDrawing::changeDone() {
    emit edited();
    if (!groupOpen())
        finishStep();
}

void HostDrawing::finishStep() {
    dxf::Change doc = document.takeChange();
    const std::vector<Edit> edits = std::exchange(pending, {});
    if (doc.isEmpty()) {
        // Nothing the file holds changed (a value set to what it was, a refused one): no step.
        return;
    }
    if (doc.leavesEntitiesAsTheyWere()) {
        // A group that took back what it did (a copy erased again): an Undo after it must take back the
        // change before it, so there is no step, and the handles it gave out are given out again.
        document.revert(doc);
        return;
    }
    QStringList handles;
    QSet<QString> seen;
    for (const Edit& e : edits) {
        if (seen.contains(e.handle))
            continue;
        seen.insert(e.handle);
        handles << e.handle;
    }
    steps.push(new Step(*this, stepName(edits), std::move(doc), std::move(handles)));
    emit stepCompleted();
}

void HostDrawing::save(bool replaceDamaged) {
    if (!isOpen())
        throw dxf::DxfError(tr("No drawing is open."));
    if (recoveredUnsaved && !replaceDamaged)
        throw dxf::DxfError(
            tr("%1 was recovered from a damaged file: save the repaired drawing under another "
               "name (Save As), or confirm that it replaces the damaged file.")
                .arg(QFileInfo(filePath).fileName()));
    document.save(filePath);
    recoveredUnsaved = false;
    steps.setClean();
    noteModified();
    emit saved(filePath);
}

void HostDrawing::saveAs(const QString& path) {
    if (!isOpen())
        throw dxf::DxfError(tr("No drawing is open."));
    document.save(path);
    recoveredUnsaved = false;
    const QString previous = std::exchange(filePath, path);
    served.setFullName(QFileInfo(path).absoluteFilePath());
    steps.setClean();
    emit pathChanged(filePath);
    noteModified();
    emit saved(previous);
}

bool HostDrawing::undo() {
    if (!canUndo())
        return false;
    steps.undo();
    emit stepCompleted();
    return true;
}

bool HostDrawing::redo() {
    if (!canRedo())
        return false;
    steps.redo();
    emit stepCompleted();
    return true;
}

void HostDrawing::apply(const Step& step, bool forward) {
    if (forward)
        document.reapply(step.doc);
    else
        document.revert(step.doc);
    for (const QString& h : step.handles)
        putOnScene(h);
    emit sceneChanged();
    emit edited();
}

void HostDrawing::textUpdated(const QString& handle) {
    redraw(handle);
}

void HostDrawing::setLayerShown(int layer, bool shown) {
    drawn.setLayerVisible(layer, shown);
    emit sceneChanged();
}

void HostDrawing::regenerated() {
    std::vector<bool> shown;
    for (const SceneLayer& l : drawn.layers())
        shown.push_back(l.visible);
    drawn = builder->build();
    // What the user hid stays hidden.
    for (size_t i = 0; i < shown.size() && i < drawn.layers().size(); ++i)
        drawn.setLayerVisible(int(i), shown[i]);
    emit sceneChanged();
}

void HostDrawing::redraw(const QString& handle) {
    putOnScene(handle);
    emit sceneChanged();
}

void HostDrawing::putOnScene(const QString& handle) {
    // An attribute is drawn with its block reference.
    const QString shown = attributeOwner.value(handle, handle);
    const dxf::Entity e = document.findByHandle(shown);
    if (builder)
        builder->redraw(drawn, e, shown);
}

void HostDrawing::noteModified() {
    if (isModified() == wasModified)
        return;
    wasModified = isModified();
    emit modifiedChanged(wasModified);
}

} // namespace cadhost
