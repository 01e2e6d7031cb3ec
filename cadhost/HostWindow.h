// cadhost's main window: the drawing, the File menu, the on-screen pick and the window the automation
// interface reports.
#pragma once

#include "cad/Serving.h"
#include "cad/memory/ServedObjects.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;

namespace cadhost {

class DrawingView;
class HostDrawing;
class LayersDock;
class Recovery;

// The platform's keys for a standard action, with fallback added: the key scheme of a bare X11 window
// manager has no key for some of them (Save As), and a menu must not show a key that does nothing.
QList<QKeySequence> shortcutsFor(QKeySequence::StandardKey key, const QKeySequence& fallback);

// What to do with a recovery file found for a drawing being opened.
enum class RecoveryChoice { Ask, Restore, Discard };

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

    // The recovery file keeper (may be nullptr: no recovery); it must outlive the window.
    void setRecovery(Recovery* recovery);
    // When the open drawing has a recovery file left by a cadhost that ended with unsaved changes: says
    // so, and restores or discards it as choice says or, for Ask, as the user answers (closing the
    // question leaves the file for the next time). Returns the message shown in the status bar (empty
    // when there was no recovery file).
    QString offerRecovery(RecoveryChoice choice);

    // --- PickHandler: brings the window to the front and lets the user pick; the prompt counts the
    // picked entities that pass the filter ---
    void startPick(std::function<bool(const QString& handle)> passes,
                   std::function<void(std::optional<QStringList>)> done) override;
    void cancelPick() override;

    // --- WindowHooks: 1 normal, 2 minimised, 3 maximised ---
    quint64 handle() override;
    int state() override;
    // 1 restores (from minimised to what it was before), 2 minimises, 3 maximises; anything else throws
    // cad::CadError.
    void setState(int state) override;
    // Brings the window to the front with the focus, restored when minimised.
    void activate() override { bringToFront(); }

    // --- ScriptingHost: the same as the File menu, failures thrown as cad::CadError ---
    void open(const QString& path) override;
    void save() override;
    void saveAs(const QString& path) override;
    bool undo() override;
    bool redo() override;
    // The view's double click on the entity; NotFound when no entity of the drawing bears the handle.
    void doubleClick(const QString& handle) override;

    // A plain message for the status bar (also used for the pick prompt).
    void showStatus(const QString& text);
    QString statusText() const;
    // Whether and as what the editor reaches this window, kept at the right of the status bar.
    void showConnection(const QString& text);

signals:
    // The user double-clicked an entity outside a pick (the server tells the editor).
    void objectActivated(const QString& handle);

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
    // The Edit menu's undo and redo: enabled when allowed, named after the step they take.
    void updateUndoActions();
    void bringToFront();
    void finishPick(std::optional<QStringList> result);
    // The pick's prompt with the count picked so far that passes the filter, over the drawing and
    // (shorter) in the status bar.
    void showPrompt();
    // How many of handles the running pick's filter lets through.
    int countPassing(const QStringList& handles) const;
    // Asks before the drawing's unsaved changes would be lost; false when the user cancels.
    bool mayDiscardChanges();
    // Saves by save(), reporting a failure in a message box and success in the status bar.
    bool shown(const QString& title, const std::function<void()>& save);
    void onOpen();
    // Opens another drawing after the user gave up the open one's changes (its recovery file goes too),
    // then offers the new one's recovery file.
    void openGivingUpChanges(const QString& path);
    void onSaveAs();
    // The drawing changed: the view is repainted soon, but not more often than the pause after the
    // last repaint allows.
    void paceRepaint();
    void repaintNow();

    HostDrawing& drawing;
    Recovery* recovery = nullptr;
    DrawingView* drawingView = nullptr;
    LayersDock* layersDock = nullptr;
    QLabel* status = nullptr;
    QLabel* connection = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    std::function<void(std::optional<QStringList>)> pickDone;
    QTimer repaintTimer;
    QElapsedTimer sinceRepaint;
    qint64 repaintPauseMs = 0;
    std::function<bool(const QString& handle)> pickPasses;
};

} // namespace cadhost
