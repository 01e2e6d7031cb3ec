// The plugin object: owns the bus name while LibreCAD runs and serves the drawing through the in-memory
// mirror. LibreCAD hands out its document only while it runs a plugin command, so the plugin runs its own
// menu item whenever it needs the document: to pick, to read the drawing and to write changes back.
#include "ZeltoPlugin.h"

#include "LibrecadDrawing.h"
#include "LibrecadObjects.h"

#include "cad/dbus/DbusCad.h"
#include "cad/dbus/DbusServer.h"
#include "document_interface.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

const QString kMenuEntry = QStringLiteral("ZeltoEdit link");

QMainWindow* libreCadWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w))
            return main;
    return nullptr;
}

// The drawing window whose document LibreCAD hands to the plugin's command: its current one.
QMdiSubWindow* currentDrawingWindow() {
    QMainWindow* main = libreCadWindow();
    QMdiArea* area = main ? main->findChild<QMdiArea*>() : nullptr;
    return area ? area->currentSubWindow() : nullptr;
}

// The file of a drawing window as far as LibreCAD shows it: the window's title bears the file name only,
// the recent-files entries (newest first) the whole path. A drawing never saved has no file.
QString fullNameOf(const QMdiSubWindow& window) {
    const QString fileName = window.windowTitle().section(QStringLiteral("[*]"), 0, 0);
    if (!fileName.contains(u'.'))
        return {};
    if (QMainWindow* main = libreCadWindow())
        for (const QAction* a : main->findChildren<QAction*>()) {
            const QString path = a->data().toString();
            if (QFileInfo(path).isAbsolute() && QFileInfo(path).fileName() == fileName)
                return path;
        }
    return fileName;
}

} // namespace

struct ZeltoPlugin::Impl : cad::memory::PickHandler, cad::memory::WindowHooks, cad::ScriptingHost {
    ZeltoPlugin& plugin;
    cad::memory::MemoryModel model;
    zelto::librecad::Mirror mirror{model};
    std::unique_ptr<cad::dbus::DbusServer> server;
    QString status;
    QTimer flushTimer;
    // What the next run of the menu item does for the server; empty when the user chose the item.
    std::function<void(Document_Interface&)> job;
    // LibreCAD's document while the menu item runs (a pick waits inside it while the editor calls on).
    Document_Interface* current = nullptr;
    // The drawing window the mirror holds; another one current in LibreCAD is another document.
    QPointer<QMdiSubWindow> mirrored;
    // Set when the drawing changed under the editor's unwritten changes, for the call that wanted them.
    std::optional<cad::CadError> dropped;
    // LibreCAD's drawing objects of the window they were read from (see DrawingObjects), and the entities
    // hidden while LibreCAD drops its steps to redo as the plugin's command begins.
    std::optional<zelto::librecad::DrawingObjects> objects;
    QPointer<QMdiSubWindow> objectsWindow;
    std::optional<QList<const void*>> hiddenForDrop;

    explicit Impl(ZeltoPlugin& p) : plugin(p) {
        model.setPickHandler(this);
        model.setWindowHooks(this);
        // Copies get handles far above any id LibreCAD gives out, until they exist in the drawing.
        model.setHandleAllocator(
            [n = quint64(0x7000000000000000ULL)]() mutable { return zelto::librecad::handleOfId(++n); });
        // The editor's changes reach LibreCAD in one undo step after a burst of calls, or, inside an
        // undo group of the editor, when the group ends.
        flushTimer.setSingleShot(true);
        flushTimer.setInterval(50);
        QObject::connect(&flushTimer, &QTimer::timeout, &plugin, [this] {
            if (!mirror.hasPending() || model.undoGroupDepth() != 0)
                return;
            try {
                write();
            } catch (const cad::CadError& e) {
                // No call waits for these changes: LibreCAD's status bar tells the user.
                showStatus(QObject::tr("ZeltoEdit: %1").arg(e.message()));
            }
        });
        mirror.setChangeNotifier([this] { flushTimer.start(); });
        // An undo group's changes reach LibreCAD when the group ends, before its EndUndoMark answers:
        // what did not land fails that call.
        mirror.setFlusher([this] { write(); });
    }

    // Writes what is pending into LibreCAD's drawing now, as one step of its undo.
    void write() {
        flushTimer.stop();
        runWithDocument([this](Document_Interface& doc) { mirror.apply(doc); });
    }

    void start() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            showStatus(QObject::tr("ZeltoEdit: no D-Bus session bus; the editor cannot reach LibreCAD"));
            return;
        }
        server = std::make_unique<cad::dbus::DbusServer>(model, bus, this);
        // Each command of the editor starts with one of these: the mirror is read afresh from LibreCAD
        // (after writing what is pending), so the editor sees the drawing as the user left it. Inside an
        // undo group (one command of the editor) the mirror stands as the command left it.
        server->setCallHook([this](const QString&, const QString& method) {
            static const QStringList entries{QStringLiteral("ActiveDrawing"),
                                             QStringLiteral("ObjectByHandle"), QStringLiteral("QueuePick"),
                                             QStringLiteral("PickOnScreen")};
            if (entries.contains(method) && model.undoGroupDepth() == 0)
                runWithDocument([this](Document_Interface& doc) { mirror.refresh(doc); });
        });
        const auto serving = [this] {
            showStatus(QObject::tr("ZeltoEdit: the editor reaches this drawing (D-Bus: %1)")
                           .arg(QLatin1String(cad::dbus::kServiceName)));
        };
        // Another CAD (cadhost) that serves first keeps the name; the plugin waits for it in the bus's
        // queue and serves once that one quits.
        QObject::connect(server.get(), &cad::dbus::DbusServer::nameAcquired, &plugin, serving);
        try {
            if (server->start())
                serving();
            else
                showStatus(
                    QObject::tr("ZeltoEdit: %1 is served by another CAD (cadhost?); this plugin serves "
                                "LibreCAD's drawing once that one quits")
                        .arg(QLatin1String(cad::dbus::kServiceName)));
        } catch (const cad::CadError& e) {
            server.reset();
            showStatus(QObject::tr("ZeltoEdit: %1 is served by another CAD (cadhost?); this plugin serves "
                                   "nothing: %2")
                           .arg(QLatin1String(cad::dbus::kServiceName), e.message()));
        }
    }

    // Says message on LibreCAD's status bar for a while (it covers LibreCAD's own status widgets) and on
    // its standard output; a status is said again when the user chooses the menu item.
    void showStatus(const QString& message) {
        status = message;
        say(message);
    }
    static void say(const QString& message) {
        qInfo("%s", qPrintable(message));
        if (QMainWindow* w = libreCadWindow())
            w->statusBar()->showMessage(message, 15000);
    }

    // LibreCAD's current drawing window. Once its main window was minimised it may have none current until
    // the user activates one again: the one the mirror holds becomes current again.
    QMdiSubWindow* drawingWindow() {
        QMdiSubWindow* window = currentDrawingWindow();
        if (!window && mirrored && mirrored->mdiArea()) {
            mirrored->mdiArea()->setActiveSubWindow(mirrored);
            window = currentDrawingWindow();
        }
        return window;
    }

    // Called with each document LibreCAD hands over: when its current drawing window is another than
    // the mirrored one, the mirror starts again as a new document, so the editor writes nothing it read
    // from one drawing into another.
    void followDocument() {
        QMdiSubWindow* window = currentDrawingWindow();
        if (window != mirrored) {
            if (mirror.forget()) {
                const QString message = QObject::tr("The drawing current in LibreCAD changed before the "
                                                    "editor's last changes were written; they were not "
                                                    "written.");
                say(QObject::tr("ZeltoEdit: %1").arg(message));
                dropped = cad::CadError(message, QStringLiteral("OtherDrawing"));
            }
            mirrored = window;
        }
        model.setFullName(window ? fullNameOf(*window) : QString());
    }

    QAction* menuAction() const {
        for (QAction* a : plugin.findChildren<QAction*>())
            if (a->data().toString() == kMenuEntry)
                return a;
        return nullptr;
    }

    // Runs f with LibreCAD's document, through the plugin's menu item; throws CadError when LibreCAD has
    // no drawing open.
    void runWithDocument(std::function<void(Document_Interface&)> f) {
        if (current) {
            f(*current);
            return;
        }
        QAction* action = menuAction();
        if (!action || !drawingWindow())
            throw cad::CadError(QObject::tr("LibreCAD has no drawing open."));
        // LibreCAD disables its plugins' items while its window is inactive (after it was minimised, say)
        // and enables them only when a drawing window is activated, yet runs them on the current drawing
        // window, which stays.
        action->setEnabled(true);
        // A failure leaves LibreCAD's command as a value and is thrown once LibreCAD is back.
        std::optional<cad::CadError> failure;
        job = [&f, &failure](Document_Interface& doc) {
            try {
                f(doc);
            } catch (const cad::CadError& e) {
                failure = e;
            }
        };
        dropped.reset();
        hideForRedoDrop();
        action->trigger();
        showAfterRedoDrop();
        if (job) {
            job = nullptr;
            throw cad::CadError(QObject::tr("LibreCAD did not run the ZeltoEdit command."));
        }
        if (auto lost = std::exchange(dropped, std::nullopt))
            throw *lost;
        if (failure)
            throw *failure;
    }

    // LibreCAD opens an undo step around each run of the plugin's command, and when steps to redo are left
    // (after an undo in LibreCAD) it drops them first: see DrawingObjects::hideShown.
    void hideForRedoDrop() {
        auto* redo = window().findChild<QAction*>(QStringLiteral("EditRedo"));
        if (objects && objectsWindow && objectsWindow == drawingWindow() && (!redo || redo->isEnabled()))
            hiddenForDrop = objects->hideShown();
    }
    void showAfterRedoDrop() {
        if (auto hidden = std::exchange(hiddenForDrop, std::nullopt))
            objects->showAgain(*hidden);
    }
    // Called as each run of the plugin's command begins, with its document.
    void takeObjects(Document_Interface& doc) {
        showAfterRedoDrop();
        QMdiSubWindow* window = currentDrawingWindow();
        if (window == objectsWindow)
            return;
        objects = zelto::librecad::DrawingObjects::of(doc);
        objectsWindow = window;
        if (!objects)
            qInfo("ZeltoEdit: LibreCAD's objects are not laid out as expected; an undo of a large change "
                  "in LibreCAD may make its next command slow");
    }

    // --- PickHandler: LibreCAD's own selection, entered after the call that asked for it has returned ---
    // Texts the user selected in LibreCAD before "取得" (with a window, a crossing, Select All or any other
    // of its selection tools) are the pick at once; with nothing selected, the user clicks the texts.
    void startPick(std::function<bool(const QString&)> passes,
                   std::function<void(std::optional<QStringList>)> done) override {
        Q_UNUSED(passes); // LibreCAD counts the selection itself
        QTimer::singleShot(0, &plugin, [this, done] {
            std::optional<QStringList> picked;
            try {
                runWithDocument([this, &picked](Document_Interface& doc) {
                    mirror.refresh(doc);
                    activate();
                    const QString prompt = QObject::tr(
                        "ZeltoEdit: click the texts to edit, then press Enter (Escape cancels); or select "
                        "them first with a window in LibreCAD, then click 取得");
                    // LibreCAD shows the prompt over its command line; the status bar holds it too, for
                    // as long as the pick lasts.
                    qInfo("%s", qPrintable(prompt));
                    window().statusBar()->showMessage(prompt);
                    // LibreCAD's selection ends on Enter when something is selected, and ignores it
                    // otherwise: an Enter waiting for it takes what the user selected before.
                    if (QWidget* view = graphicView())
                        QCoreApplication::postEvent(
                            view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier));
                    picked = mirror.select(doc, prompt);
                    window().statusBar()->clearMessage();
                    // Picked is picked: the next pick starts from nothing selected.
                    if (auto* deselect = window().findChild<QAction*>(QStringLiteral("DeselectAll")))
                        deselect->trigger();
                });
            } catch (const cad::CadError& e) {
                showStatus(e.message());
            }
            done(picked);
        });
    }

    // The view of LibreCAD's current drawing window, which takes its keys.
    QWidget* graphicView() {
        QMdiSubWindow* window = drawingWindow();
        if (!window)
            return nullptr;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->inherits("QG_GraphicView"))
                return w;
        return nullptr;
    }

    // --- ScriptingHost: LibreCAD's own File menu ---
    void open(const QString& path) override {
        Q_UNUSED(path);
        throw cad::CadError(QObject::tr("Open is not offered in LibreCAD: open the drawing in LibreCAD."),
                            QStringLiteral("Failed"));
    }
    void save() override {
        if (mirror.hasPending())
            write();
        // LibreCAD saves its current drawing window, and does nothing without one.
        auto* action = window().findChild<QAction*>(QStringLiteral("FileSave"));
        if (!action || !action->isEnabled() || !drawingWindow())
            throw cad::CadError(QObject::tr("LibreCAD cannot save now."));
        action->trigger();
    }
    // LibreCAD's own Edit ▸ Undo (the editor's changes of one undo group are one step there); the mirror
    // then reads the drawing afresh. LibreCAD opens an undo step around every run of a plugin's item,
    // which drops the steps to redo: a redo after the plugin has read the drawing finds nothing.
    bool undo() override {
        if (mirror.hasPending())
            write();
        auto* action = window().findChild<QAction*>(QStringLiteral("EditUndo"));
        if (!action || !action->isEnabled() || !drawingWindow())
            return false;
        action->trigger();
        runWithDocument([this](Document_Interface& doc) { mirror.refresh(doc); });
        return true;
    }
    void saveAs(const QString& path) override {
        Q_UNUSED(path);
        throw cad::CadError(QObject::tr("Save As is not offered in LibreCAD: use its File menu."),
                            QStringLiteral("Failed"));
    }

    // --- WindowHooks: 1 normal, 2 minimised, 3 maximised ---
    QMainWindow& window() {
        QMainWindow* w = libreCadWindow();
        if (!w)
            throw cad::CadError(QObject::tr("LibreCAD's main window is gone."));
        return *w;
    }
    quint64 handle() override { return quint64(window().winId()); }
    int state() override {
        const QMainWindow& w = window();
        return w.isMinimized() ? 2 : w.isMaximized() ? 3 : 1;
    }
    void activate() override {
        QMainWindow& w = window();
        if (w.isMinimized())
            w.showNormal();
        w.raise();
        w.activateWindow();
    }
    void setState(int s) override {
        QMainWindow& w = window();
        if (s == 1)
            w.showNormal();
        else if (s == 2)
            w.showMinimized();
        else if (s == 3)
            w.showMaximized();
        else
            throw cad::CadError(
                QObject::tr("Unknown window state %1 (1 restores, 2 minimises, 3 maximises).").arg(s));
    }
};

ZeltoPlugin::ZeltoPlugin() : d(std::make_unique<Impl>(*this)) {
    // LibreCAD creates the plugin while it builds its main window: serve once that stands.
    QTimer::singleShot(0, this, [this] { d->start(); });
}

ZeltoPlugin::~ZeltoPlugin() = default;

QString ZeltoPlugin::name() const {
    return QStringLiteral("ZeltoEdit");
}

PluginCapabilities ZeltoPlugin::getCapabilities() const {
    PluginCapabilities caps;
    caps.menuEntryPoints.append(PluginMenuLocation(QStringLiteral("plugins_menu"), kMenuEntry));
    return caps;
}

void ZeltoPlugin::execComm(Document_Interface* doc, QWidget* parent, QString cmd) {
    Q_UNUSED(parent);
    Q_UNUSED(cmd);
    d->takeObjects(*doc);
    const QScopedValueRollback<Document_Interface*> inside(d->current, doc);
    d->followDocument();
    if (d->job) {
        auto job = std::move(d->job);
        d->job = nullptr;
        job(*doc);
        return;
    }
    // Chosen by the user: bring the mirror up to date and say whether the editor can reach LibreCAD.
    if (d->server)
        d->mirror.refresh(*doc);
    d->showStatus(d->status);
}
