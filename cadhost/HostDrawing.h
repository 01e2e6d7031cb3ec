// The open drawing: its DXF document, the in-memory model served to the editor, and the scene on screen,
// kept in step with each other.
#pragma once

#include "cad/memory/MemoryCad.h"
#include "cadhost/Scene.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace cadhost {

class SceneBuilder;

// Runs body; a dxf::DxfError it throws is thrown on as cad::CadError, as the automation interface reports
// every failure.
template <class F> void asCadError(F&& body) {
    try {
        body();
    } catch (const dxf::DxfError& e) {
        throw cad::CadError(e.message());
    }
}

class HostDrawing : public QObject, private cad::memory::DrawingObserver {
    Q_OBJECT
public:
    // model: the model the automation interface serves; it must outlive this object. Its contents are
    // replaced by every open(), and its observer and handle allocator are this object's.
    explicit HostDrawing(cad::memory::MemoryModel& model, QObject* parent = nullptr);
    ~HostDrawing() override;

    // Opens a DXF file: the document, the model (one text per TEXT, one entity per other entity with a
    // handle, model space only) and the scene. Records that repeat a handle get fresh ones in memory, as
    // a CAD's audit does (the drawing is then modified; the file changes when it is saved). Throws
    // dxf::DxfError (with the line for a malformed file); on failure the drawing open before stays as it was.
    void open(const QString& path);
    // Saves to the file opened (or last saved as). Throws dxf::DxfError; nothing is open is an error too.
    void save();
    // Saves to another file, which becomes the drawing's file. Throws dxf::DxfError.
    void saveAs(const QString& path);

    bool isOpen() const { return !filePath.isEmpty(); }
    QString path() const { return filePath; }
    bool isModified() const { return document.isModified(); }
    const dxf::Document& doc() const { return document; }
    const Scene& scene() const { return drawn; }
    // Shows or hides a layer in the view (the drawing is not changed).
    void setLayerShown(int layer, bool shown);
    cad::memory::MemoryModel& model() { return served; }
    // Entities of the document left out of the model because they have no handle (R12 without handles).
    int unhandledEntities() const { return withoutHandle; }
    // Records of the open drawing that got a fresh handle because an earlier record had theirs.
    int repairedHandles() const { return repaired; }

signals:
    // A new drawing was opened (the scene was rebuilt from scratch).
    void opened();
    // The scene changed: items were redrawn, added or removed.
    void sceneChanged();
    void modifiedChanged(bool modified);
    // The drawing's file changed (open or save as).
    void pathChanged(const QString& path);

private:
    // DrawingObserver: every change the automation interface makes is written into the document.
    void textChanged(const QString& handle) override;
    void textCopied(const QString& sourceHandle, const QString& newHandle) override;
    void entityErased(const QString& handle) override;
    void textUpdated(const QString& handle) override;
    void regenerated() override;

    // The document's handle for a model handle (the same but for a copy whose handle the document
    // could not give out as the model asked).
    QString docHandle(const QString& modelHandle) const { return aliases.value(modelHandle, modelHandle); }
    // The handle the document's next copy will get: $HANDSEED, stepped past handles in use.
    QString nextHandle() const;
    void redraw(const QString& modelHandle);
    // Puts the document's contents, alignment and points of a text back into the model.
    void restoreText(const QString& modelHandle);
    void fillModel();
    void noteModified();

    cad::memory::MemoryModel& served;
    dxf::Document document;
    Scene drawn;
    std::unique_ptr<SceneBuilder> builder;
    QString filePath;
    QHash<QString, QString> aliases;
    int withoutHandle = 0;
    int repaired = 0;
    bool wasModified = false;
};

} // namespace cadhost
