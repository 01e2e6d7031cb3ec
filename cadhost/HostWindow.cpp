// cadhost's main window.
#include "cadhost/HostWindow.h"

#include "cadhost/DrawingView.h"
#include "cadhost/HostDrawing.h"
#include "cadhost/LayersDock.h"
#include "cadhost/Recovery.h"
#include "cadhost/WindowActivation.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>

namespace cadhost {

namespace {
// Qt's %n plural form, with the count as n; when nothing is picked the suffix is empty, so the
// prompt ends without a bracket.
QString picked(int count) {
    return count > 0 ? HostWindow::tr("  [%n picked]", nullptr, count) : QString();
}
// Over the drawing.
QString pickPrompt(int count) {
    return HostWindow::tr(
               "Pick texts: click, or drag a box left→right (inside) or right→left (touching). Shift "
               "removes. Enter or right click: done, Esc: cancel.") +
           picked(count);
}
// In the status bar, beside the connection.
QString pickStatus(int count) {
    return HostWindow::tr("Picking for the editor. Enter: done, Esc: cancel.") + picked(count);
}
} // namespace

namespace {
// What the recover repaired: count, then the first few repairs with their lines (all of them for a box).
QString repairSummary(const std::vector<dxf::Repair>& repairs, std::size_t shown, const QString& separator) {
    // Shows the first `shown` repairs, then how many were left out. For example, 25 repairs with
    // shown at 20 give "25 problems repaired: " followed by twenty "line N: what" items and "5
    // more", joined by the separator.
    QStringList items;
    for (std::size_t i = 0; i < repairs.size() && i < shown; ++i)
        items << HostWindow::tr("line %1: %2").arg(repairs[i].line).arg(repairs[i].what);
    if (repairs.size() > shown)
        items << HostWindow::tr("%n more", nullptr, int(repairs.size() - shown));
    return HostWindow::tr("%n problems repaired: ", nullptr, int(repairs.size())) + items.join(separator);
}
} // namespace

// The platform's bindings for the standard key, plus the fallback if it is not already among them.
// Where the platform binds nothing to the key, the list is the fallback alone, so the usual Ctrl
// shortcut always works.
QList<QKeySequence> shortcutsFor(QKeySequence::StandardKey key, const QKeySequence& fallback) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (!keys.contains(fallback))
        keys.append(fallback);
    return keys;
}

// The layers dock is made before buildMenus, which takes its toggle action. buildMenus runs before
// updateTitle and the connections that call it, because updateTitle enables saveAction and
// saveAsAction.
HostWindow::HostWindow(HostDrawing& d, QWidget* parent) : QMainWindow(parent), drawing(d) {
    drawingView = new DrawingView(this);
    drawingView->setScene(&drawing.scene());
    setCentralWidget(drawingView);
    status = new QLabel(this);
    // Long messages are cut at the window's edge instead of widening the window.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A stretch of 1 gives the status label the spare width; the connection label stays at the
    // right as a permanent widget.
    statusBar()->addWidget(status, 1);
    connection = new QLabel(this);
    statusBar()->addPermanentWidget(connection);
    layersDock = new LayersDock(drawing, this);
    addDockWidget(Qt::LeftDockWidgetArea, layersDock);
    buildMenus();
    setAcceptDrops(true);
    resize(1000, 700);

    // After each open, whose scene was rebuilt from scratch, the view is given the drawing's scene
    // again.
    connect(&drawing, &HostDrawing::opened, this, [this] { drawingView->setScene(&drawing.scene()); });
    // Scene changes go through paceRepaint, whose single-shot timer calls repaintNow, instead of
    // repainting at once.
    connect(&drawing, &HostDrawing::sceneChanged, this, &HostWindow::paceRepaint);
    repaintTimer.setSingleShot(true);
    connect(&repaintTimer, &QTimer::timeout, this, &HostWindow::repaintNow);
    connect(&drawing, &HostDrawing::modifiedChanged, this, [this] { updateTitle(); });
    connect(&drawing, &HostDrawing::pathChanged, this, [this] { updateTitle(); });
    // A pick ends either with the picked handles or with nullopt, and both paths go through
    // finishPick.
    connect(drawingView, &DrawingView::pickFinished, this, [this](const QStringList& h) { finishPick(h); });
    connect(drawingView, &DrawingView::pickCancelled, this, [this] { finishPick(std::nullopt); });
    // While a pick is under way, each change of selection refreshes the count in the prompt and
    // the status bar.
    connect(drawingView, &DrawingView::selectionChanged, this, [this] {
        if (drawingView->picking())
            showPrompt();
    });

    // The window serves the model as its pick handler and its window hooks; the destructor takes
    // both back.
    drawing.model().setPickHandler(this);
    drawing.model().setWindowHooks(this);
    // The editor's highlight is drawn without taking the focus or raising the window.
    drawing.model().setHighlighter(
        [this](const QStringList& handles) { drawingView->setHighlighted(handles); });
    connect(drawingView, &DrawingView::entityActivated, this, &HostWindow::objectActivated);
    updateTitle();
}

HostWindow::~HostWindow() {
    // The model's hooks are cleared first, so it cannot call back into a window that is being
    // destroyed.
    drawing.model().setPickHandler(nullptr);
    drawing.model().setWindowHooks(nullptr);
    drawing.model().setHighlighter({});
    // A caller still waiting for a pick is told it was cancelled.
    if (pickDone)
        std::exchange(pickDone, nullptr)(std::nullopt);
}

void HostWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."), this, &HostWindow::onOpen);
    open->setShortcuts(shortcutsFor(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    saveAction = file->addAction(tr("&Save"), this, [this] { saveFile(); });
    saveAction->setShortcuts(shortcutsFor(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
    saveAsAction = file->addAction(tr("Save &As..."), this, &HostWindow::onSaveAs);
    saveAsAction->setShortcuts(
        shortcutsFor(QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcuts(shortcutsFor(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    // The result of undo is not needed here: the action is disabled whenever undo would be
    // refused.
    undoAction = edit->addAction(tr("&Undo"), this, [this] { drawing.undo(); });
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction = edit->addAction(tr("&Redo"), this, [this] { drawing.redo(); });
    redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    connect(&drawing, &HostDrawing::undoStateChanged, this, &HostWindow::updateUndoActions);
    updateUndoActions();

    QMenu* view = menuBar()->addMenu(tr("&View"));
    QAction* fit = view->addAction(tr("Zoom to &Extents"), drawingView, &DrawingView::zoomExtents);
    fit->setShortcut(Qt::Key_Home);
    QAction* in = view->addAction(tr("Zoom &In"), this, [this] {
        // The zoom is about the centre of the view; 0.8 for Zoom Out undoes 1.25 exactly (1.25 ×
        // 0.8 = 1).
        drawingView->zoomAbout(QPointF(drawingView->width() / 2.0, drawingView->height() / 2.0), 1.25);
    });
    in->setShortcuts(shortcutsFor(QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Plus)));
    QAction* out = view->addAction(tr("Zoom &Out"), this, [this] {
        drawingView->zoomAbout(QPointF(drawingView->width() / 2.0, drawingView->height() / 2.0), 0.8);
    });
    out->setShortcuts(shortcutsFor(QKeySequence::ZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Minus)));
    view->addSeparator();
    QAction* weights = view->addAction(tr("&Lineweights"));
    weights->setObjectName(QStringLiteral("lineweightsAction"));
    weights->setCheckable(true);
    connect(weights, &QAction::toggled, drawingView, &DrawingView::setShowLineweights);
    QAction* panel = layersDock->toggleViewAction();
    panel->setText(tr("La&yers Panel"));
    view->addAction(panel);
}

void HostWindow::updateTitle() {
    // "[*]" is Qt's placeholder for the modified mark, shown only while windowModified is true.
    // Save and Save As stay disabled while no drawing is open.
    const QString name = drawing.isOpen() ? QFileInfo(drawing.path()).fileName() : tr("(no drawing)");
    setWindowTitle(name + QStringLiteral("[*] - cadhost"));
    setWindowModified(drawing.isModified());
    saveAction->setEnabled(drawing.isOpen());
    saveAsAction->setEnabled(drawing.isOpen());
}

void HostWindow::updateUndoActions() {
    undoAction->setEnabled(drawing.canUndo());
    // The step name from the drawing's undo stack goes into the menu text, for example "Undo Move
    // Text".
    undoAction->setText(drawing.canUndo() ? tr("&Undo %1").arg(drawing.undoText()) : tr("&Undo"));
    redoAction->setEnabled(drawing.canRedo());
    redoAction->setText(drawing.canRedo() ? tr("&Redo %1").arg(drawing.redoText()) : tr("&Redo"));
}

// Changes through the automation interface come in bursts of thousands of calls, and a repaint of the
// whole drawing after each one would cost every call as much as painting the drawing. The view is
// repainted at most once per pause: eight times what the last repaint took, within one screen refresh
// (16 ms) and a second. Painting then takes about a ninth of a long burst, and a lone change still shows
// at once.
void HostWindow::paceRepaint() {
    // A timer already running means a repaint is due: later changes are folded into it.
    if (repaintTimer.isActive())
        return;
    // With no repaint yet, since equals the pause, so the first change starts the timer at 0 ms.
    // For example, with a 40 ms pause and 10 ms since the last repaint, the timer waits 30 ms; 100
    // ms since gives 0, because of the max with 0.
    const qint64 since = sinceRepaint.isValid() ? sinceRepaint.elapsed() : repaintPauseMs;
    repaintTimer.start(int(std::max<qint64>(0, repaintPauseMs - since)));
}

void HostWindow::repaintNow() {
    QElapsedTimer took;
    took.start();
    // repaint() paints at once, unlike update(), so the time measured covers the whole paint.
    drawingView->sceneChanged();
    drawingView->repaint();
    // Eight times the paint time, kept between 16 and 1000 ms: 5 ms gives 40, 1 ms gives 16, 200
    // ms gives 1000.
    repaintPauseMs = std::clamp<qint64>(8 * took.elapsed(), 16, 1000);
    sinceRepaint.start();
}

void HostWindow::showStatus(const QString& text) {
    status->setText(text);
}

QString HostWindow::statusText() const {
    return status->text();
}

int HostWindow::countPassing(const QStringList& handles) const {
    // With a filter, only the handles it passes are counted; without one, every handle counts.
    return pickPasses ? int(std::count_if(handles.cbegin(), handles.cend(), pickPasses))
                      : int(handles.size());
}

void HostWindow::showPrompt() {
    // Without a filter, the view's own count is used and the handles are not fetched.
    const int count = pickPasses ? countPassing(drawingView->pickedHandles()) : drawingView->pickedCount();
    showStatus(pickStatus(count));
    drawingView->setPrompt(pickPrompt(count));
}

void HostWindow::showConnection(const QString& text) {
    connection->setText(text);
}

bool HostWindow::openFile(const QString& path) {
    // A pick under way is cancelled before the drawing it picks from is replaced.
    if (drawingView->picking())
        drawingView->cancelPick();
    try {
        // Any std::exception from opening is shown in a box, and false tells the caller nothing
        // new opened.
        drawing.open(path);
    } catch (const std::exception& e) {
        QMessageBox::critical(
            this, tr("Open Drawing"),
            tr("Could not open %1:\n%2").arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())));
        return false;
    }
    showOpened();
    // The box is not modal: open() returns at once and WA_DeleteOnClose frees the box when it
    // closes. It lists up to 20 repairs, one per line.
    if (!drawing.repairs().empty()) {
        // Told without waiting for an answer: the drawing is there to be looked at behind the box.
        auto* box = new QMessageBox(
            QMessageBox::Warning, tr("Drawing Recovered"),
            tr("%1 is damaged and was opened with what could be read.").arg(QFileInfo(path).fileName()),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("recoveredBox"));
        box->setInformativeText(repairSummary(drawing.repairs(), 20, QStringLiteral("\n")) +
                                QStringLiteral("\n\n") +
                                tr("The file itself is unchanged. Save the repaired drawing with Save As."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return true;
}

void HostWindow::showOpened() {
    // The status bar gets at most three repairs, then the handle notes; an empty join clears the
    // previous message.
    QStringList notes;
    if (!drawing.repairs().empty())
        notes << repairSummary(drawing.repairs(), 3, QStringLiteral("; ")) + QStringLiteral(".");
    if (drawing.repairedHandles() > 0)
        notes << tr("%n duplicate handles repaired; saving keeps the repair.", nullptr,
                    drawing.repairedHandles());
    if (drawing.unhandledEntities() > 0)
        notes << tr("%n entities have no handle and cannot be picked or edited.", nullptr,
                    drawing.unhandledEntities());
    showStatus(notes.join(QStringLiteral("  ")));
}

bool HostWindow::saveFile() {
    // Only a drawing recovered from a damaged file and not yet saved needs the question below.
    if (!drawing.isRecovered())
        return shown(tr("Save Drawing"), [this] { drawing.save(); });
    // The damaged file is the user's only copy of what could not be read: it is replaced only when the
    // user says so.
    QMessageBox box(
        QMessageBox::Warning, tr("Save Drawing"),
        tr("%1 was recovered from a damaged file. Save the repaired drawing under another name, or "
           "replace the damaged file with it?")
            .arg(QFileInfo(drawing.path()).fileName()),
        QMessageBox::Cancel, this);
    QPushButton* other = box.addButton(tr("Save &As..."), QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(tr("&Replace"), QMessageBox::DestructiveRole);
    box.setDefaultButton(other);
    box.exec();
    // Save As counts as saved only if it cleared the recovered state. If the user cancels the file
    // dialog, the drawing is still recovered and the result is false.
    if (box.clickedButton() == other) {
        onSaveAs();
        return !drawing.isRecovered();
    }
    if (box.clickedButton() == replace)
        return shown(tr("Save Drawing"), [this] { drawing.save(true); });
    // Cancel, or closing the box, saves nothing. The false result keeps mayDiscardChanges from
    // going on.
    return false;
}

bool HostWindow::saveFileAs(const QString& path) {
    return shown(tr("Save Drawing"), [&] { drawing.saveAs(path); });
}

// Runs the given save and reports an exception in a box. On success it shows the drawing's path,
// which after a save as is already the new one.
bool HostWindow::shown(const QString& title, const std::function<void()>& save) {
    try {
        save();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, title, QString::fromUtf8(e.what()));
        return false;
    }
    showStatus(tr("Saved %1").arg(QDir::toNativeSeparators(drawing.path())));
    return true;
}

void HostWindow::onOpen() {
    // Unsaved changes are settled before the dialog; cancelling there leaves everything as it was.
    // The dialog starts in the folder of the open drawing.
    if (!mayDiscardChanges())
        return;
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Drawing"), QFileInfo(drawing.path()).path(),
                                     tr("DXF drawings (*.dxf *.DXF);;All files (*)"));
    if (!path.isEmpty())
        openGivingUpChanges(path);
}

void HostWindow::openGivingUpChanges(const QString& path) {
    // The recovery object is told the changes were given up before the new drawing is opened. The
    // recovery offer comes only when the open succeeded.
    if (recovery)
        recovery->changesGivenUp();
    if (openFile(path))
        offerRecovery(RecoveryChoice::Ask);
}

void HostWindow::setRecovery(Recovery* r) {
    recovery = r;
}

QString HostWindow::offerRecovery(RecoveryChoice choice) {
    // Returns an empty string when there is no recovery object or nothing is pending. Otherwise it
    // returns the message it also shows in the status bar.
    if (!recovery || recovery->pending().isEmpty())
        return {};
    const QString name = QFileInfo(drawing.path()).fileName();
    const QString when = QLocale().toString(recovery->pendingTime(), QLocale::ShortFormat);
    if (choice == RecoveryChoice::Ask) {
        QMessageBox box(QMessageBox::Question, tr("Recover Unsaved Changes"),
                        tr("%1 has unsaved changes from %2, kept when cadhost ended without saving them.\n"
                           "Restore them, or discard them?")
                            .arg(name, when),
                        QMessageBox::NoButton, this);
        QPushButton* restore = box.addButton(tr("&Restore"), QMessageBox::AcceptRole);
        QAbstractButton* discard = box.addButton(QMessageBox::Discard);
        box.setDefaultButton(restore);
        box.exec();
        if (box.clickedButton() == restore)
            choice = RecoveryChoice::Restore;
        else if (box.clickedButton() == discard)
            choice = RecoveryChoice::Discard;
        else {
            // Neither Restore nor Discard (for example, the box was closed): the recovery file
            // stays, and the caller is told so.
            const QString kept =
                tr("The unsaved changes of %1 from %2 are kept for the next time it opens.").arg(name, when);
            showStatus(kept);
            return kept;
        }
    }
    QString message;
    if (choice == RecoveryChoice::Restore) {
        try {
            // A restore that fails is shown in a box and returns an empty string, with no status
            // message.
            recovery->restore();
        } catch (const std::exception& e) {
            QMessageBox::critical(this, tr("Recover Unsaved Changes"), QString::fromUtf8(e.what()));
            return {};
        }
        message = tr("Restored the unsaved changes of %1 from %2; save to keep them.").arg(name, when);
    } else {
        recovery->discard();
        message = tr("Discarded the unsaved changes of %1 from %2.").arg(name, when);
    }
    showStatus(message);
    return message;
}

void HostWindow::onSaveAs() {
    // Does nothing while no drawing is open. The dialog proposes the drawing's current path.
    if (!drawing.isOpen())
        return;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Drawing As"), drawing.path(),
                                                      tr("DXF drawings (*.dxf *.DXF)"));
    if (!path.isEmpty())
        saveFileAs(path);
}

bool HostWindow::mayDiscardChanges() {
    if (!drawing.isModified())
        return true;
    const auto answer = QMessageBox::question(
        this, tr("cadhost"),
        tr("%1 has unsaved changes. Save them?").arg(QFileInfo(drawing.path()).fileName()),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Choosing Save goes on only if the save happened; Discard goes on, and Cancel does not.
    if (answer == QMessageBox::Save)
        return saveFile();
    return answer == QMessageBox::Discard;
}

void HostWindow::closeEvent(QCloseEvent* event) {
    if (!mayDiscardChanges()) {
        event->ignore();
        return;
    }
    // The recovery object is told the changes were given up once the user has agreed to close. A
    // pending pick is cancelled so its caller is not left waiting.
    if (recovery)
        recovery->changesGivenUp();
    if (drawingView->picking())
        drawingView->cancelPick();
    event->accept();
}

namespace {
// The one local file a drag carries, or an empty string.
QString droppedFile(const QMimeData* data) {
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    // Accepts exactly one URL that is a local file. Several files or a remote URL give an empty
    // string, so the drag is refused.
    return urls.size() == 1 && urls[0].isLocalFile() ? urls[0].toLocalFile() : QString();
}
} // namespace

void HostWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void HostWindow::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    // The drop is accepted before the question about unsaved changes, which can still stop the
    // open.
    event->acceptProposedAction();
    if (mayDiscardChanges())
        openGivingUpChanges(path);
}

// --- picking ---

void HostWindow::startPick(std::function<bool(const QString& handle)> passes,
                           std::function<void(std::optional<QStringList>)> done) {
    // Only one pick at a time: an earlier caller still waiting is told its pick was cancelled.
    if (drawingView->picking())
        drawingView->cancelPick();
    // The new caller's callbacks are stored only after the earlier pick is cancelled, so that
    // cancellation reaches the earlier caller and not this one.
    pickDone = std::move(done);
    pickPasses = std::move(passes);
    bringToFront();
    drawingView->beginPick();
    showPrompt();
}

void HostWindow::cancelPick() {
    if (drawingView->picking())
        drawingView->cancelPick();
}

void HostWindow::finishPick(std::optional<QStringList> result) {
    showStatus(result ? tr("%n picked.", nullptr, countPassing(*result)) : tr("Pick cancelled."));
    // The filter and the callback are cleared before the callback runs. exchange makes the
    // callback run once, and a pick started from inside it keeps its own callback and filter.
    pickPasses = nullptr;
    if (pickDone)
        std::exchange(pickDone, nullptr)(std::move(result));
}

void HostWindow::bringToFront() {
    // A minimised window is first restored with state 1, which the error text in setState names as
    // restore.
    if (isMinimized())
        setState(1);
    show();
    raise();
    activateWindow();
    requestActivationForUser(*windowHandle());
}

// --- window hooks ---

quint64 HostWindow::handle() {
    // In Qt, winId() gives the native window id, creating the native window if needed.
    return quint64(winId());
}

int HostWindow::state() {
    // Minimised is checked first, so a minimised window reports as minimised even when it was
    // maximised before.
    if (isMinimized())
        return cad::kWindowMinimised;
    return isMaximized() ? cad::kWindowMaximised : cad::kWindowNormal;
}

void HostWindow::setState(int s) {
    switch (s) {
    case cad::kWindowNormal:
        // Only the minimised flag is cleared, so a window that was maximised before being
        // minimised comes back maximised.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        break;
    case cad::kWindowMinimised:
        showMinimized();
        break;
    case cad::kWindowMaximised:
        showMaximized();
        break;
    default:
        // Any other value is refused with an InvalidArgs error, and the window is not changed.
        throw cad::CadError(tr("Unknown window state %1 (1 restores, 2 minimises, 3 maximises).").arg(s),
                            QStringLiteral("InvalidArgs"));
    }
}

// --- scripting ---

void HostWindow::open(const QString& path) {
    if (drawingView->picking())
        drawingView->cancelPick();
    // Unlike openFile, this path opens no dialog: a DxfError goes back to the caller as a
    // cad::CadError.
    asCadError([&] { drawing.open(path); });
    showOpened();
    // No one may be there to answer: a recovery file stays for the next time the window opens it.
    if (recovery && !recovery->pending().isEmpty())
        showStatus(tr("%1 has unsaved changes from an earlier cadhost: open it from the File menu to restore "
                      "them.")
                       .arg(QFileInfo(path).fileName()));
}

void HostWindow::save() {
    // save() is called without replaceDamaged, so a recovered and unsaved drawing makes it throw,
    // and the caller gets that as a cad::CadError.
    asCadError([this] { drawing.save(); });
}

void HostWindow::saveAs(const QString& path) {
    asCadError([&] { drawing.saveAs(path); });
}

bool HostWindow::undo() {
    // Returns false when undo is refused: there is nothing to undo, or an undo group is open.
    return drawing.undo();
}

bool HostWindow::redo() {
    return drawing.redo();
}

void HostWindow::doubleClick(const QString& handle) {
    // The view reports whether it found an entity with the handle; if it did not, the caller gets
    // a NotFound error.
    if (!drawingView->doubleClickEntity(handle))
        throw cad::CadError(QStringLiteral("No entity bears the handle \"%1\".").arg(handle),
                            QStringLiteral("NotFound"));
}

} // namespace cadhost
