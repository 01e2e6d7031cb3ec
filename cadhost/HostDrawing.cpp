// The open drawing: document, served model and scene kept in step.
#include "cadhost/HostDrawing.h"

#include "cadhost/DxfScene.h"

#include "cad/HandleKeys.h"

#include <QFileInfo>
#include <QSet>

#include <array>
#include <future>

namespace cadhost {

// One undo step: what the document, the model and the aliases changed. Made after the changes, so the
// first redo (the push) does nothing.
class HostDrawing::Step : public QUndoCommand {
public:
    Step(HostDrawing& host, const QString& name, dxf::Change doc,
         std::vector<cad::memory::EntityChange> model, std::vector<AliasChange> aliases)
        : QUndoCommand(name), host(host), doc(std::move(doc)), model(std::move(model)),
          aliases(std::move(aliases)) {}
    void undo() override { host.apply(*this, false); }
    void redo() override {
        if (!std::exchange(pushed, true))
            return;
        host.apply(*this, true);
    }

    HostDrawing& host;
    dxf::Change doc;
    std::vector<cad::memory::EntityChange> model;
    std::vector<AliasChange> aliases;
    bool pushed = false;
};

namespace {

// The name of a step in the Edit menu: what one change did, or how many texts a group changed.
QString stepName(const std::vector<cad::memory::EntityChange>& changes) {
    QSet<QString> handles;
    for (const auto& c : changes)
        handles.insert(c.handle);
    if (changes.size() == 1) {
        const auto& c = changes.front();
        if (!c.before)
            return HostDrawing::tr("Copy Text");
        if (!c.after)
            return HostDrawing::tr("Erase");
        const cad::memory::TextState& b = c.before->state;
        const cad::memory::TextState& a = c.after->state;
        if (b.contents != a.contents)
            return HostDrawing::tr("Change Text");
        if (b.alignment != a.alignment)
            return HostDrawing::tr("Change Alignment");
        return HostDrawing::tr("Move Text");
    }
    return handles.size() == 1 ? HostDrawing::tr("Edit Text")
                               : HostDrawing::tr("Edit %1 Texts").arg(handles.size());
}

} // namespace

HostDrawing::HostDrawing(cad::memory::MemoryModel& model, QObject* parent) : QObject(parent), served(model) {
    served.setHandleAllocator([this] { return nextHandle(); });
    served.setObserver(this);
    served.setNoDrawingReason(tr("No drawing is open."));
    served.setJournal(&pendingModel);
    connect(&steps, &QUndoStack::cleanChanged, this, [this] { noteModified(); });
    connect(&steps, &QUndoStack::indexChanged, this, &HostDrawing::undoStateChanged);
}

HostDrawing::~HostDrawing() {
    served.setJournal(nullptr);
    served.setObserver(nullptr);
    served.setHandleAllocator(nullptr);
}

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
    document = std::move(loaded);
    repaired = repairs;
    document.startRecording();
    aliases.clear();
    attributeOwner.clear();
    // The previous drawing's entities leave the model without being mirrored anywhere.
    served.setObserver(nullptr);
    served.setJournal(nullptr);
    served.clear();
    builder = std::make_unique<SceneBuilder>(document);
    // The model and the scene only read the document: they are made side by side.
    std::future<void> model = std::async(std::launch::async, [this] { fillModel(); });
    Scene scene = builder->build();
    model.get();
    served.setJournal(&pendingModel);
    served.setFullName(QFileInfo(path).absoluteFilePath());
    served.setObserver(this);
    pendingModel.clear();
    pendingAliases.clear();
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

namespace {

// The key of an entity's handle, without making a string of it when it is in the usual form.
quint64 keyOf(cad::memory::MemoryModel& model, const dxf::Entity& e, QByteArrayView handle) {
    std::array<char16_t, 16> buf;
    if (const auto upper = dxf::upperHandle(handle, buf))
        if (const auto value = cad::HandleKeys::valueOf(*upper))
            return *value;
    return model.handleKey(e.handle());
}

} // namespace

void HostDrawing::fillModel() {
    withoutHandle = 0;
    served.reserve(qsizetype(document.entityBound()));
    // A drawing repeats a few types and layers many times: each is numbered once, looked up by its bytes
    // in the document (which stays as it is while the model fills), so that no entity but a text costs
    // a string.
    QHash<QByteArrayView, quint32> kinds;
    struct Layer {
        QString name;
        quint32 number;
    };
    QHash<QByteArrayView, Layer> layers;
    const auto layerOf = [&](const dxf::Entity& e) -> const Layer& {
        // A value line never holds a line break: "\n" stands for no group 8 (layer "0").
        const QByteArrayView raw = e.rawView(8).value_or(QByteArrayView("\n"));
        if (const auto it = layers.constFind(raw); it != layers.cend())
            return *it;
        const QString name = e.layer();
        return *layers.insert(raw, Layer{name, served.layerNumber(name)});
    };
    document.forEachEntity([&](const dxf::Entity& e) {
        const QByteArrayView handle = e.handleView();
        if (handle.isEmpty()) {
            ++withoutHandle;
            return;
        }
        // Paper space is neither drawn nor picked, so the editor never meets it.
        if (builder->inPaperSpace(e))
            return;
        const QByteArrayView type = e.typeView();
        if (type == "TEXT" || type == "MTEXT") {
            served.addText(textStateOf(e, layerOf(e).name),
                           type == "TEXT" ? cad::memory::TextKind::Text : cad::memory::TextKind::MText);
            return;
        }
        auto kind = kinds.constFind(type);
        if (kind == kinds.cend()) {
            const QString name = e.type();
            kind = kinds.insert(type, served.kindNumber(classNameFor(name), name));
        }
        served.addEntity(keyOf(served, e, handle), *kind, layerOf(e).number);
        if (type == "INSERT")
            addAttributes(e, layerOf);
    });
}

cad::memory::TextState HostDrawing::textStateOf(const dxf::Entity& e, const QString& layer) {
    cad::memory::TextState t;
    t.handle = e.handle();
    t.layer = layer;
    t.contents = e.textContents();
    t.insertion = e.point(10);
    // An MTEXT is placed by its insertion point; its group 11 is its direction.
    const bool mtext = e.typeView() == "MTEXT";
    t.alignment = mtext ? 0 : e.textAlignment();
    t.alignmentPoint = !mtext && e.has(11) ? e.point(11) : t.insertion;
    return t;
}

template <class LayerOf> void HostDrawing::addAttributes(const dxf::Entity& insert, LayerOf& layerOf) {
    QStringList handles;
    for (const dxf::Entity& a : insert.attached()) {
        if (a.typeView() != "ATTRIB" || a.handleView().isEmpty())
            continue;
        const QString h = a.handle();
        if (served.contains(h))
            continue; // a handle repeated: the attribute stays out of reach, as an entity without one
        served.addText(textStateOf(a, layerOf(a).name), cad::memory::TextKind::Attribute);
        attributeOwner.insert(h, insert.handle());
        handles << h;
    }
    if (!handles.isEmpty())
        served.setAttributes(insert.handle(), handles);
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

QString HostDrawing::nextHandle() const {
    bool ok = false;
    quint64 seed =
        document.headerVariable(QStringLiteral("$HANDSEED")).value_or(QString()).toULongLong(&ok, 16);
    if (!ok) {
        // No seed: above the largest handle the model knows.
        seed = std::max<quint64>(1, served.largestHandleValue() + 1);
    }
    for (;; ++seed) {
        const QString h = QString::number(seed, 16).toUpper();
        if (!served.contains(h) && !document.findByHandle(h).isValid() && !aliases.contains(h))
            return h;
    }
}

void HostDrawing::textChanged(const QString& handle) {
    const std::optional<cad::memory::TextState> t = served.text(handle);
    if (!t)
        return;
    const QString h = docHandle(handle);
    try {
        asCadError([&] {
            const dxf::Entity e = document.findByHandle(h);
            if (!e.isValid())
                throw dxf::DxfError(tr("The drawing has no text %1.").arg(h));
            // Only what differs is written, so that untouched tags keep their bytes.
            if (e.textContents() != t->contents)
                document.setTextContents(h, t->contents);
            if (e.point(10) != t->insertion)
                document.setInsertionPoint(h, t->insertion);
            if (e.typeView() == "MTEXT")
                return; // placed by its insertion point alone
            if (e.textAlignment() != t->alignment)
                document.setTextAlignment(h, t->alignment);
            if ((t->alignment != 0 || e.has(11)) && e.point(11) != t->alignmentPoint)
                document.setAlignmentPoint(h, t->alignmentPoint);
        });
    } catch (const cad::CadError&) {
        // The document refused the value (a line break, a coordinate that is not a number): the model
        // takes back what the document holds, so that the two never disagree, and the caller is told.
        restoreText(handle);
        redraw(handle);
        changeDone();
        throw;
    }
    redraw(handle);
    changeDone();
}

void HostDrawing::restoreText(const QString& handle) {
    const dxf::Entity e = document.findByHandle(docHandle(handle));
    if (!e.isValid())
        return;
    const std::optional<cad::memory::TextState> was = served.text(handle);
    if (!was)
        return;
    cad::memory::TextState t = textStateOf(e, was->layer);
    t.handle = handle;
    served.resetText(t);
}

void HostDrawing::textCopied(const QString& sourceHandle, const QString& newHandle) {
    try {
        asCadError([&] {
            const QString got = document.copyEntity(docHandle(sourceHandle));
            if (got != newHandle)
                setAlias(newHandle, got);
        });
    } catch (const cad::CadError&) {
        // No copy in the document: none in the model either, and nothing to undo.
        served.eraseBehindBack(newHandle);
        if (!pendingModel.empty() && pendingModel.back().handle == newHandle)
            pendingModel.pop_back();
        changeDone();
        throw;
    }
    redraw(newHandle);
    changeDone();
}

void HostDrawing::entityErased(const QString& handle) {
    try {
        asCadError([&] { document.erase(docHandle(handle)); });
    } catch (const cad::CadError&) {
        changeDone();
        throw;
    }
    setAlias(handle, QString());
    drawn.remove(handle);
    emit sceneChanged();
    changeDone();
}

void HostDrawing::setAlias(const QString& handle, const QString& docHandle) {
    const QString was = aliases.value(handle);
    if (was == docHandle)
        return;
    pendingAliases.push_back(AliasChange{handle, was, docHandle});
    putAlias(handle, docHandle);
}

void HostDrawing::putAlias(const QString& handle, const QString& docHandle) {
    if (docHandle.isEmpty())
        aliases.remove(handle);
    else
        aliases.insert(handle, docHandle);
}

void HostDrawing::undoGroupOpened() {
    emit undoStateChanged();
}

void HostDrawing::undoGroupClosed() {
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
    std::vector<cad::memory::EntityChange> model = std::exchange(pendingModel, {});
    std::vector<AliasChange> moved = std::exchange(pendingAliases, {});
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
    const QString name = stepName(model);
    steps.push(new Step(*this, name, std::move(doc), std::move(model), std::move(moved)));
    emit stepCompleted();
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
    if (forward) {
        document.reapply(step.doc);
        served.reapply(step.model);
        for (const AliasChange& a : step.aliases)
            putAlias(a.handle, a.after);
    } else {
        document.revert(step.doc);
        served.revert(step.model);
        for (auto it = step.aliases.rbegin(); it != step.aliases.rend(); ++it)
            putAlias(it->handle, it->before);
    }
    QSet<QString> done;
    for (const auto& c : step.model) {
        if (done.contains(c.handle))
            continue;
        done.insert(c.handle);
        putOnScene(c.handle);
    }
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
    // A copy whose document handle differs from the model's is drawn under the model's handle.
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        drawn.remove(it.value());
        redraw(it.key());
    }
    emit sceneChanged();
}

void HostDrawing::redraw(const QString& modelHandle) {
    putOnScene(modelHandle);
    emit sceneChanged();
}

void HostDrawing::putOnScene(const QString& modelHandle) {
    // An attribute is drawn with its block reference.
    const QString shown = attributeOwner.value(modelHandle, modelHandle);
    const dxf::Entity e = document.findByHandle(docHandle(shown));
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
