// The open drawing: document, served model and scene kept in step.
#include "cadhost/HostDrawing.h"

#include "cadhost/DxfScene.h"

#include <QFileInfo>

namespace cadhost {

HostDrawing::HostDrawing(cad::memory::MemoryModel& model, QObject* parent) : QObject(parent), served(model) {
    served.setHandleAllocator([this] { return nextHandle(); });
    served.setObserver(this);
    served.setNoDrawingReason(tr("No drawing is open."));
}

HostDrawing::~HostDrawing() {
    served.setObserver(nullptr);
    served.setHandleAllocator(nullptr);
}

void HostDrawing::open(const QString& path) {
    dxf::Document loaded = dxf::Document::load(path);
    const int repairs = loaded.repairDuplicateHandles();
    document = std::move(loaded);
    repaired = repairs;
    aliases.clear();
    // The previous drawing's entities leave the model without being mirrored anywhere.
    served.setObserver(nullptr);
    served.clear();
    builder = std::make_unique<SceneBuilder>(document);
    fillModel();
    served.setFullName(QFileInfo(path).absoluteFilePath());
    served.setObserver(this);
    drawn = builder->build();
    filePath = path;
    served.setNoDrawingReason({});
    wasModified = document.isModified();
    emit pathChanged(filePath);
    emit opened();
    emit modifiedChanged(wasModified);
}

void HostDrawing::fillModel() {
    withoutHandle = 0;
    for (const dxf::Entity& e : document.entities()) {
        const QString h = e.handle();
        if (h.isEmpty()) {
            ++withoutHandle;
            continue;
        }
        // Paper space is neither drawn nor picked, so the editor never meets it.
        if (builder->inPaperSpace(e))
            continue;
        const QString type = e.type();
        if (type == u"TEXT") {
            cad::memory::TextState t;
            t.handle = h;
            t.layer = e.layer();
            t.contents = e.string(1);
            t.alignment = e.textAlignment();
            t.insertion = e.point(10);
            t.alignmentPoint = e.has(11) ? e.point(11) : e.point(10);
            served.addText(t);
        } else {
            served.addEntity(h, classNameFor(type), type, e.layer());
        }
    }
}

void HostDrawing::save() {
    if (!isOpen())
        throw dxf::DxfError(tr("No drawing is open."));
    document.save(filePath);
    noteModified();
}

void HostDrawing::saveAs(const QString& path) {
    if (!isOpen())
        throw dxf::DxfError(tr("No drawing is open."));
    document.save(path);
    filePath = path;
    served.setFullName(QFileInfo(path).absoluteFilePath());
    emit pathChanged(filePath);
    noteModified();
}

QString HostDrawing::nextHandle() const {
    bool ok = false;
    quint64 seed =
        document.headerVariable(QStringLiteral("$HANDSEED")).value_or(QString()).toULongLong(&ok, 16);
    if (!ok) {
        // No seed: above the largest handle the model knows.
        seed = 1;
        for (const QString& h : served.handles())
            seed = std::max(seed, h.toULongLong(nullptr, 16) + 1);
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
            if (e.string(1) != t->contents)
                document.setTextContents(h, t->contents);
            if (e.textAlignment() != t->alignment)
                document.setTextAlignment(h, t->alignment);
            if (e.point(10) != t->insertion)
                document.setInsertionPoint(h, t->insertion);
            if ((t->alignment != 0 || e.has(11)) && e.point(11) != t->alignmentPoint)
                document.setAlignmentPoint(h, t->alignmentPoint);
        });
    } catch (const cad::CadError&) {
        // The document refused the value (a line break, a coordinate that is not a number): the model
        // takes back what the document holds, so that the two never disagree, and the caller is told.
        restoreText(handle);
        redraw(handle);
        noteModified();
        throw;
    }
    redraw(handle);
    noteModified();
}

void HostDrawing::restoreText(const QString& handle) {
    const dxf::Entity e = document.findByHandle(docHandle(handle));
    if (!e.isValid())
        return;
    served.setObserver(nullptr);
    try {
        const auto text = served.application()->ActiveDrawing()->ObjectByHandle(handle)->QueryText();
        text->SetContents(e.string(1));
        text->SetAlignment(e.textAlignment());
        text->SetInsertionPoint(e.point(10));
        text->SetAlignmentPoint(e.has(11) ? e.point(11) : e.point(10));
    } catch (const cad::CadError&) {
    }
    served.setObserver(this);
}

void HostDrawing::textCopied(const QString& sourceHandle, const QString& newHandle) {
    try {
        asCadError([&] {
            const QString got = document.copyEntity(docHandle(sourceHandle));
            if (got != newHandle)
                aliases.insert(newHandle, got);
        });
    } catch (const cad::CadError&) {
        // No copy in the document: none in the model either.
        served.eraseBehindBack(newHandle);
        throw;
    }
    redraw(newHandle);
    noteModified();
}

void HostDrawing::entityErased(const QString& handle) {
    asCadError([&] { document.erase(docHandle(handle)); });
    aliases.remove(handle);
    drawn.remove(handle);
    emit sceneChanged();
    noteModified();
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
    const dxf::Entity e = document.findByHandle(docHandle(modelHandle));
    if (builder)
        builder->redraw(drawn, e, modelHandle);
    emit sceneChanged();
}

void HostDrawing::noteModified() {
    if (document.isModified() == wasModified)
        return;
    wasModified = document.isModified();
    emit modifiedChanged(wasModified);
}

} // namespace cadhost
