// cadhost's main window: the drawing, the File menu, the on-screen pick and the window the automation
// interface reports.
#pragma once

#include "cad/Serving.h"
#include "cad/memory/MemoryCad.h"

#include <QMainWindow>

#include <functional>
#include <optional>

class QLabel;

namespace cadhost {

class DrawingView;
class HostDrawing;
class LayersDock;

class HostWindow : public QMainWindow,
                   public cad::memory::PickHandler,
                   public cad::memory::WindowHooks,
                   public cad::ScriptingHost {
    Q_OBJECT
public:
    // drawing must outlive the window; the window installs itself as the model's pick handler and
    // window hooks.
    explicit HostWindow(HostDrawing& drawing, QWidget* parent = nullptr);
    ~HostWindow() override;

    DrawingView* view() const { return drawingView; }
    LayersDock* layers() const { return layersDock; }

    // Opens a file for the user: a failure is shown in a message box (with the line of a malformed
    // file) and the drawing open before stays. Returns whether it opened.
    bool openFile(const QString& path);
    // Saves for the user; a failure is shown in a message box. Returns whether it saved.
    bool saveFile();
    bool saveFileAs(const QString& path);

    // --- PickHandler: brings the window to the front and lets the user pick ---
    void startPick(std::function<void(std::optional<QStringList>)> done) override;
    void cancelPick() override;

    // --- WindowHooks: 1 normal, 2 minimised, 3 maximised ---
    quint64 handle() override;
    int state() override;
    // 1 restores (from minimised to what it was before), 2 minimises, 3 maximises; anything else throws
    // cad::CadError.
    void setState(int state) override;

    // --- ScriptingHost: the same as the File menu, failures thrown as cad::CadError ---
    void open(const QString& path) override;
    void save() override;
    void saveAs(const QString& path) override;

    // A plain message for the status bar (also used for the pick prompt).
    void showStatus(const QString& text);
    QString statusText() const;
    // Whether and as what the editor reaches this window, kept at the right of the status bar.
    void showConnection(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    // A DXF file dropped on the window opens (after the question about unsaved changes).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    // What the status bar says about a drawing just opened: repaired handles, entities without one.
    void showOpened();
    void updateTitle();
    void bringToFront();
    void finishPick(std::optional<QStringList> result);
    // The pick's prompt with the count picked so far, over the drawing and (shorter) in the status bar.
    void showPrompt(int count);
    // Asks before the drawing's unsaved changes would be lost; false when the user cancels.
    bool mayDiscardChanges();
    // Saves by save(), reporting a failure in a message box and success in the status bar.
    template <class F> bool shown(const QString& title, F&& save);
    void onOpen();
    void onSaveAs();

    HostDrawing& drawing;
    DrawingView* drawingView = nullptr;
    LayersDock* layersDock = nullptr;
    QLabel* status = nullptr;
    QLabel* connection = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    std::function<void(std::optional<QStringList>)> pickDone;
};

} // namespace cadhost
