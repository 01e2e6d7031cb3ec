// The open drawing: its DXF document, the in-memory model served to the editor, and the scene on screen,
// kept in step with each other.
#pragma once

#include "cad/memory/MemoryCad.h"
#include "cadhost/Scene.h"
#include "cadhost/dxf/DxfDocument.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUndoStack>

#include <vector>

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
    // a CAD's audit does (the drawing is then modified; the file changes when it is saved). A drawing with
    // structural damage opens with what can be read (dxf::Document::recover; repairs() says what was
    // repaired; the file is not touched). Throws dxf::DxfError (with the line for a malformed file) for
    // what no recover reads; on failure the drawing open before stays as it was.
    void open(const QString& path);
    // Saves to the file opened (or last saved as). Throws dxf::DxfError; nothing is open is an error too,
    // and so is a drawing recovered from a damaged file and not yet saved, unless replaceDamaged.
    void save(bool replaceDamaged = false);
    // Saves to another file, which becomes the drawing's file. Throws dxf::DxfError.
    void saveAs(const QString& path);
    // Opens the drawing of path from a copy kept elsewhere (a recovery file): the drawing is path's, with
    // the copy's contents and unsaved changes (nothing to undo). Throws dxf::DxfError as open() does.
    void openRecovered(const QString& path, const QString& copy);

    bool isOpen() const { return !filePath.isEmpty(); }
    QString path() const { return filePath; }
    // Unsaved changes: the undo stack stands elsewhere than where the drawing was opened or saved.
    bool isModified() const { return !steps.isClean(); }

    // --- undo ---
    // Every change through the model is one step, or part of the step of the undo group open around it.
    // Undo and redo are refused (false) while a group is open.
    bool canUndo() const { return !groupOpen() && steps.canUndo(); }
    bool canRedo() const { return !groupOpen() && steps.canRedo(); }
    QString undoText() const { return steps.undoText(); }
    QString redoText() const { return steps.redoText(); }
    bool undo();
    bool redo();
    const QUndoStack& undoStack() const { return steps; }
    const dxf::Document& doc() const { return document; }
    const Scene& scene() const { return drawn; }
    // Shows or hides a layer in the view (the drawing is not changed).
    void setLayerShown(int layer, bool shown);
    cad::memory::MemoryModel& model() { return served; }
    // Entities of the document left out of the model because they have no handle (R12 without handles).
    int unhandledEntities() const { return withoutHandle; }
    // Records of the open drawing that got a fresh handle because an earlier record had theirs.
    int repairedHandles() const { return repaired; }
    // What was repaired when the open drawing was read from a damaged file (empty for a sound one).
    const std::vector<dxf::Repair>& repairs() const { return document.repairs(); }
    // The drawing was recovered from a damaged file that nothing has replaced yet.
    bool isRecovered() const { return recoveredUnsaved; }

signals:
    // A new drawing was opened (the scene was rebuilt from scratch).
    void opened();
    // The scene changed: items were redrawn, added or removed.
    void sceneChanged();
    void modifiedChanged(bool modified);
    // The drawing's file changed (open or save as).
    void pathChanged(const QString& path);
    // The drawing was saved (previousPath: its file before, which differs after a save as).
    void saved(const QString& previousPath);
    // The drawing changed (a change through the model, an undo or a redo).
    void edited();
    // A step ended: a change outside an undo group, an undo group closed, an undo or a redo.
    void stepCompleted();
    // What undo and redo can do changed (their texts, or whether they are allowed).
    void undoStateChanged();

private:
    // DrawingObserver: every change the automation interface makes is written into the document.
    void textChanged(const QString& handle) override;
    void textCopied(const QString& sourceHandle, const QString& newHandle) override;
    void entityErased(const QString& handle) override;
    void textUpdated(const QString& handle) override;
    void regenerated() override;
    void undoGroupOpened() override;
    void undoGroupClosed() override;

    class Step;
    // A model handle's document handle before and after a step changed it (empty: none).
    struct AliasChange {
        QString handle;
        QString before;
        QString after;
    };
    bool groupOpen() const { return served.undoGroupDepth() > 0; }
    void load(const QString& path, const QString& from);
    // Ends the step of a change made outside an undo group.
    void changeDone();
    // Puts what was recorded since the last step on the undo stack (nothing when the document did not
    // change).
    void finishStep();
    // Takes a step back (undo) or makes it again.
    void apply(const Step& step, bool forward);
    // Sets (or with an empty docHandle removes) a model handle's alias, noted for the step.
    void setAlias(const QString& handle, const QString& docHandle);
    void putAlias(const QString& handle, const QString& docHandle);

    // The document's handle for a model handle (the same but for a copy whose handle the document
    // could not give out as the model asked).
    QString docHandle(const QString& modelHandle) const { return aliases.value(modelHandle, modelHandle); }
    // The handle the document's next copy will get: $HANDSEED, stepped past handles in use.
    QString nextHandle() const;
    void redraw(const QString& modelHandle);
    // The model handle's entity as the document now holds it, on the scene (or off it when gone).
    void putOnScene(const QString& modelHandle);
    // Puts the document's contents, alignment and points of a text back into the model.
    void restoreText(const QString& modelHandle);
    void fillModel();
    // A text of the document as the model holds it (a multi-line text's contents with their codes).
    static cad::memory::TextState textStateOf(const dxf::Entity& e, const QString& layer);
    // Adds the attributes of a block reference to the model, tied to it.
    template <class LayerOf> void addAttributes(const dxf::Entity& insert, LayerOf& layerOf);
    void noteModified();

    cad::memory::MemoryModel& served;
    dxf::Document document;
    Scene drawn;
    std::unique_ptr<SceneBuilder> builder;
    QString filePath;
    QHash<QString, QString> aliases;
    // The block reference of each attribute the model holds.
    QHash<QString, QString> attributeOwner;
    int withoutHandle = 0;
    int repaired = 0;
    bool recoveredUnsaved = false;
    bool wasModified = false;
    QUndoStack steps;
    // What the model and the aliases changed since the last step.
    std::vector<cad::memory::EntityChange> pendingModel;
    std::vector<AliasChange> pendingAliases;
};

} // namespace cadhost
