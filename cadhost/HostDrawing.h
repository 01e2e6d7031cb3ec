// The open drawing: its DXF document, served to the editor as it is, and the scene on screen.
#pragma once

#include "cad/memory/EntityStore.h"
#include "cad/memory/ServedObjects.h"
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

class HostDrawing : public QObject, private cad::memory::EntityStore {
    Q_OBJECT
public:
    explicit HostDrawing(QObject* parent = nullptr);
    ~HostDrawing() override;

    // Opens a DXF file: the document and the scene. The automation interface serves the entities of
    // model space that have a handle (a TEXT, an MTEXT and a block reference's ATTRIB as texts). Records that
    // repeat a handle get fresh ones in memory, as a CAD's audit does (the drawing is then modified; the file
    // changes when it is saved). A drawing with structural damage opens with what can be read
    // (dxf::Document::recover; repairs() says what was repaired; the file is not touched). Throws
    // dxf::DxfError (with the line for a malformed file) for what no recover reads; on failure the drawing
    // open before stays as it was.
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
    // Every change through the automation interface is one step, or part of the step of the undo group open
    // around it. Undo and redo are refused (false) while a group is open.
    bool canUndo() const { return !groupOpen() && steps.canUndo(); }
    bool canRedo() const { return !groupOpen() && steps.canRedo(); }
    QString undoText() const { return steps.undoText(); }
    QString redoText() const { return steps.redoText(); }
    bool undo();
    bool redo();
    const dxf::Document& doc() const { return document; }
    const Scene& scene() const { return drawn; }
    // Shows or hides a layer in the view (the drawing is not changed).
    void setLayerShown(int layer, bool shown);
    // The automation interface's objects over the document.
    cad::memory::ServedObjects& model() { return served; }
    // Entities of the document that are not served because they have no handle (R12 without handles).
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
    // The drawing changed (a change through the automation interface, an undo or a redo).
    void edited();
    // A step ended: a change outside an undo group, an undo group closed, an undo or a redo.
    void stepCompleted();
    // What undo and redo can do changed (their texts, or whether they are allowed).
    void undoStateChanged();

private:
    // EntityStore: the served entities are the document's, and every change goes straight into it.
    bool contains(const QString& handle) const override;
    QString className(const QString& handle) const override;
    QString dxfType(const QString& handle) const override;
    QString layer(const QString& handle) const override;
    std::optional<cad::memory::TextState> text(const QString& handle) const override;
    QStringList attributes(const QString& blockReference) const override;
    QStringList handles() const override;
    void setText(const cad::memory::TextState& text) override;
    QString copyText(const QString& handle) override;
    void erase(const QString& handle) override;
    void textUpdated(const QString& handle) override;
    void regenerated() override;
    void undoGroupOpened() override;
    void undoGroupClosed() override;

    class Step;
    // What one change through the automation interface did, for the name of its step.
    enum class EditKind { Copy, Erase, Contents, Alignment, Move };
    struct Edit {
        QString handle;
        EditKind kind;
    };
    // The name of a step in the Edit menu: what one change did, or how many texts a group changed.
    static QString stepName(const std::vector<Edit>& edits);
    bool groupOpen() const { return served.undoGroupDepth() > 0; }
    void load(const QString& path, const QString& from);
    // The served entity of a handle, or an invalid one: a live entity of model space, or an attribute of
    // a served block reference.
    dxf::Entity servedEntity(const QString& handle) const;
    // Notes the block reference of every attribute of model space, and whether anything is served.
    void scanAttributes();
    // Ends the step of a change made outside an undo group.
    void changeDone();
    // Puts what the document recorded since the last step on the undo stack (nothing when it did not
    // change).
    void finishStep();
    // Takes a step back (undo) or makes it again.
    void apply(const Step& step, bool forward);
    void redraw(const QString& handle);
    // The entity as the document now holds it, on the scene (or off it when gone).
    void putOnScene(const QString& handle);
    // A text of the document as the automation interface serves it (a multi-line text's contents with
    // their codes).
    static cad::memory::TextState textStateOf(const dxf::Entity& e);
    void noteModified();

    dxf::Document document;
    Scene drawn;
    std::unique_ptr<SceneBuilder> builder;
    QString filePath;
    // The block reference of each served attribute.
    QHash<QString, QString> attributeOwner;
    int withoutHandle = 0;
    int repaired = 0;
    bool servesAny = false; // the open document has a served entity
    bool recoveredUnsaved = false;
    bool wasModified = false;
    bool replacing = false; // a new document is taking the open one's place
    QUndoStack steps;
    // What the changes since the last step did.
    std::vector<Edit> pending;
    // Last: its objects reach this store until they are gone.
    cad::memory::ServedObjects served{*this};
};

} // namespace cadhost
