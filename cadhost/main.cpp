// cadhost's entry point: opens the drawing named on the command line and serves it on the session bus.
#include "cad/dbus/DbusCad.h"
#include "cad/dbus/DbusServer.h"
#include "cadhost/HostDrawing.h"
#include "cadhost/HostWindow.h"
#include "cadhost/Recovery.h"
#include "cadhost/Translations.h"
#include "cadhost/WindowPlace.h"

#include <QApplication>
#include <QByteArrayView>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusError>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <utility>

namespace {

// Help, version and a screenshot need no screen: without a display they run offscreen instead of failing
// to start.
void needNoDisplayFor(int argc, char** argv) {
    // Each of these variables means a display, or an explicit choice of platform, is already
    // there; it is then left as it is, even for help or a screenshot.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // Only the arguments are scanned, not parsed: startsWith catches both "--screenshot=x.png" and
    // "--screenshot x.png".
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "-v" || arg == "--version" ||
            arg.startsWith("--screenshot")) {
            // This has to happen before the QApplication is built, because the platform plugin is
            // chosen when it is constructed.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must run before app, which reads QT_QPA_PLATFORM as it starts.
    needNoDisplayFor(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cadhost"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("cadhost"));

    const cadhost::Translations translations;

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "A small CAD: shows a DXF drawing, lets the editor pick and change its texts over D-Bus, "
                "and saves it."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QCoreApplication::translate(
            "main",
            "Opens the drawing without serving it, saves a picture of the window to <png> and quits."),
        QStringLiteral("png"));
    parser.addOption(screenshot);
    const QCommandLineOption recoveryOption(
        QStringLiteral("recovery"),
        QCoreApplication::translate(
            "main", "What to do with unsaved changes that an earlier cadhost left for the drawing: ask "
                    "(the default), restore or discard."),
        QStringLiteral("choice"), QStringLiteral("ask"));
    parser.addOption(recoveryOption);
    parser.addPositionalArgument(QStringLiteral("drawing"),
                                 QCoreApplication::translate("main", "The DXF drawing to open."),
                                 QStringLiteral("[drawing.dxf]"));
    // For --help, --version or an unknown option, process() prints and ends the program here, so
    // nothing below runs.
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    const QString shotPath = parser.value(screenshot);
    const QString recoveryChoice = parser.value(recoveryOption);
    // Names match exactly and case-sensitively: "Restore" finds no entry, leaves choice empty and
    // exits with 2.
    const std::pair<const char*, cadhost::RecoveryChoice> choices[] = {
        {"ask", cadhost::RecoveryChoice::Ask},
        {"restore", cadhost::RecoveryChoice::Restore},
        {"discard", cadhost::RecoveryChoice::Discard}};
    std::optional<cadhost::RecoveryChoice> choice;
    for (const auto& [name, value] : choices)
        if (recoveryChoice == QLatin1String(name))
            choice = value;
    if (!choice) {
        std::fprintf(stderr, "cadhost: --recovery takes ask, restore or discard, not \"%s\"\n",
                     qPrintable(recoveryChoice));
        // Status 2 marks bad usage, apart from the 1 of a failed open or screenshot.
        return 2;
    }

    cadhost::HostDrawing drawing;
    // A screenshot leaves no trace.
    std::optional<cadhost::Recovery> recovery;
    // Without a Recovery, a screenshot run writes nothing to the recovery folder, and the window
    // gets a null pointer.
    if (shotPath.isEmpty())
        recovery.emplace(drawing, cadhost::Recovery::defaultFolder());
    cadhost::HostWindow window(drawing);
    window.setRecovery(recovery ? &*recovery : nullptr);

    QDBusConnection bus = QDBusConnection::sessionBus();
    // The server is built even for a screenshot but is only started below when no screenshot was
    // asked for, so it never takes the bus name then.
    cad::dbus::DbusServer server(drawing.model(), bus, &window);
    QObject::connect(&window, &cadhost::HostWindow::objectActivated, &server,
                     &cad::dbus::DbusServer::objectActivated);
    if (shotPath.isEmpty()) {
        if (!bus.isConnected()) {
            std::fprintf(stderr, "cadhost: no D-Bus session bus (%s); the editor cannot reach this window.\n",
                         qPrintable(bus.lastError().message()));
            window.showConnection(
                cadhost::HostWindow::tr("No D-Bus session bus: the editor cannot reach this window"));
        } else {
            // While another cadhost serves the editor, this window still shows and saves its drawing,
            // and waits for the name: it serves the editor as soon as the other one quits.
            const auto follow = [&] {
                // Reads serving() each time it is called, so the same lambda serves for the first
                // state after start() and for every later gain or loss of the name.
                window.showConnection(
                    server.serving() ? cadhost::HostWindow::tr("D-Bus: %1").arg(cad::dbus::kServiceName)
                                     : cadhost::HostWindow::tr("Waiting: another cadhost serves the editor"));
            };
            QObject::connect(&server, &cad::dbus::DbusServer::nameAcquired, &window, follow);
            QObject::connect(&server, &cad::dbus::DbusServer::nameLost, &window, follow);
            try {
                // start() reports a refusal by throwing CadError; follow() then shows the state it
                // left right away instead of waiting for a signal.
                server.start();
                follow();
            } catch (const cad::CadError& e) {
                std::fprintf(stderr, "cadhost: cannot serve the drawing as %s: %s\n", cad::dbus::kServiceName,
                             qPrintable(e.message()));
                window.showConnection(cadhost::HostWindow::tr("Not connected: the bus refused this window"));
            }
        }
    }

    if (!files.isEmpty()) {
        if (shotPath.isEmpty()) {
            // Recovery is offered only for a drawing that actually opened.
            if (window.openFile(files.first()))
                window.offerRecovery(*choice);
        } else {
            // No one is there to close a message box.
            try {
                // The drawing is opened directly rather than through the window, so a failure is
                // printed and ends the run with status 1 instead of opening a dialog.
                drawing.open(files.first());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "cadhost: %s\n", e.what());
                return 1;
            }
        }
    }
    // A screenshot shows the window at its default size and remembers nothing.
    const cadhost::WindowPlace place;
    if (shotPath.isEmpty())
        place.restore(window);
    window.show();

    if (!shotPath.isEmpty()) {
        // The 300 ms delay lets the event loop show and paint the window before it is grabbed; the
        // exit status tells whether the PNG was written.
        QTimer::singleShot(300, &window, [&] {
            const bool ok = window.grab().save(shotPath);
            if (!ok)
                std::fprintf(stderr, "cadhost: cannot write %s\n", qPrintable(shotPath));
            QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    const int code = app.exec();
    // The window's place is saved only after the event loop ends, and never for a screenshot run.
    if (shotPath.isEmpty())
        place.save(window);
    return code;
}
